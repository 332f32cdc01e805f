#pragma once

// An embedded editor's window: a child of the host's window (or a window of its own on the desktop, for a
// host that asks the UI to show itself), painted in the stage's colour, that embeds one XEmbed client, the
// helper's plug holding the web view, at its own size. Inside a host's window it fills that window in
// device pixels, whatever else resizes it: a host that scales its own windows (a GTK 3 host under
// GDK_SCALE) may size ours in its own pixels. It talks to the X server over a connection of its own
// through XCB, where an error about a window that has gone (the helper died) is an event to drop, never
// a call of the host's X error handler.

#include "BridgeScript.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class EmbeddingWindow
{
public:
    static constexpr std::uint32_t stageColour = mavrisk::stageColour;
    static constexpr std::uint32_t messageColour = 0xe8d9b8;

    struct Size
    {
        int width;
        int height;
    };
    // Inside `parent`, or on the desktop when it is 0, at the `natural` size, which its size hints give as
    // its natural and, until setMinimumSize(), its smallest size: some hosts size their dialog to the
    // smallest size they read at opening (Audacity), others to the natural one (jalv); nothing without an
    // X display.
    static std::unique_ptr<EmbeddingWindow> create(std::uint32_t parent, Size natural);
    ~EmbeddingWindow();

    EmbeddingWindow(const EmbeddingWindow&) = delete;
    EmbeddingWindow& operator=(const EmbeddingWindow&) = delete;

    std::uint32_t id() const { return window; }
    int width() const { return currentWidth; }
    int height() const { return currentHeight; }
    // The X connection's descriptor, readable when events arrive.
    int descriptor() const { return xcb_get_file_descriptor(connection); }

    struct Changes
    {
        bool resized = false;
        bool closed = false;  // the user closed a window on the desktop
        bool exposed = false; // a part of the window came into view (the first time: the host shows it)
    };
    // Handles every event that has arrived.
    Changes processEvents();

    // The smallest size the size hints give from now on; hosts read it when they next query the hints.
    void setMinimumSize(Size minimum);
    void resize(int width, int height);
    void show();
    void hide();
    // A short text in place of the client, for when there is none (the web view could not start, or died).
    void showMessage(const std::string& text);

    // Until the client has gone from our window, or the time is up.
    void waitForClientToLeave(std::chrono::milliseconds longest);

private:
    EmbeddingWindow(xcb_connection_t* connection, xcb_screen_t* screen);
    xcb_atom_t atom(const char* name);
    void adopt(xcb_window_t client);
    void followParent(xcb_window_t newParent);
    void fillParent();
    void followClientMapping();
    void paint();

    xcb_connection_t* connection;
    xcb_screen_t* screen;
    xcb_window_t window = 0;
    xcb_window_t parent = 0;
    xcb_window_t client = 0;
    // The parent's size once the parent has reported one; until then ours is our own.
    std::optional<Size> parentSize;
    Size naturalSize{};
    int left = 0;
    int top = 0;
    bool onDesktop = false;
    int currentWidth = 0;
    int currentHeight = 0;
    std::string message;
    xcb_atom_t xembed = 0;
    xcb_atom_t xembedInfo = 0;
    xcb_atom_t wmProtocols = 0;
    xcb_atom_t wmDeleteWindow = 0;
};
