/*
 * Opens its own XCB connection and creates one window, either a child of a given host window or a
 * top-level window on the screen's root. It watches that window's substructure, so the first
 * window created in it or reparented into it becomes the embedded client. processEvents drains the
 * queued events and keeps the shared state in step: whether a client is held and mapped, our size
 * and position, and the parent's size that our window is made to cover. Requests made inside
 * private helpers go out with the flush of the public call that ran them. paint draws a centred
 * message only while no client is held.
 */
#include "EmbeddingWindow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <vector>

namespace
{
// XEmbed's message opcode that tells a client it has been embedded, and the flag bit in the second
// word of the client's _XEMBED_INFO property that asks for mapping.
constexpr std::uint32_t xembedEmbeddedNotify = 0;
constexpr std::uint32_t xembedMapped = 1;

// WM_NORMAL_HINTS as ICCCM lays it out; hosts' embedding wrappers read the minimum size from it.
struct SizeHints
{
    // Eighteen 32-bit fields, so the property written from it is sizeof / 4 = 18 items of format
    // 32.
    std::uint32_t flags, x, y, width, height, minWidth, minHeight, maxWidth, maxHeight, widthInc, heightInc,
        minAspectNum, minAspectDen, maxAspectNum, maxAspectDen, baseWidth, baseHeight, gravity;
};
// ICCCM flag bits for the program-specified size, minimum size and base size fields.
constexpr std::uint32_t programSize = 8;
constexpr std::uint32_t programMinimumSize = 16;
constexpr std::uint32_t programBaseSize = 256; // the size an embedding wrapper takes as the natural one

// Frees an XCB reply, which the library allocates with malloc, when the holder leaves scope; a
// null reply is harmless because free ignores null.
template <typename Reply> struct Freed
{
    Reply* reply;
    ~Freed() { std::free(reply); }
};
} // namespace

std::unique_ptr<EmbeddingWindow> EmbeddingWindow::create(std::uint32_t parent, Size natural)
{
    int screenNumber = 0;
    // xcb_connect returns a connection object even when it fails, so the error check and
    // disconnect are what release it; screenNumber comes from the display name.
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection))
    {
        xcb_disconnect(connection);
        return nullptr;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps through the roots to the default screen; the rem check stops at the last one.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    std::unique_ptr<EmbeddingWindow> result(new EmbeddingWindow(connection, screens.data));

    auto& w = *result;
    w.onDesktop = parent == 0;
    w.parent = w.onDesktop ? w.screen->root : parent;
    // X refuses windows of zero width or height, so a natural size of 0 becomes 1.
    w.currentWidth = std::max(1, natural.width);
    w.currentHeight = std::max(1, natural.height);
    w.window = xcb_generate_id(connection);
    // Exposure drives painting, structure notify reports our own size, position and reparenting,
    // and substructure notify reports children being created, reparented or destroyed, which is
    // how the client is found.
    const std::uint32_t values[] = {stageColour, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                                     XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, w.window, w.parent, 0, 0,
                      static_cast<std::uint16_t>(w.currentWidth), static_cast<std::uint16_t>(w.currentHeight),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);

    w.xembed = w.atom("_XEMBED");
    w.xembedInfo = w.atom("_XEMBED_INFO");
    w.wmProtocols = w.atom("WM_PROTOCOLS");
    w.wmDeleteWindow = w.atom("WM_DELETE_WINDOW");

    // Set before setMinimumSize, which writes naturalSize as the base size; the minimum starts
    // equal to it.
    w.naturalSize = {w.currentWidth, w.currentHeight};
    w.setMinimumSize(w.naturalSize);
    // A desktop window gets a title and takes part in WM_DELETE_WINDOW, so closing it arrives as a
    // client message; it stays unmapped until show().
    if (w.onDesktop)
    {
        const char title[] = "Mavrisk";
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, w.window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            sizeof title - 1, title);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, w.window, w.wmProtocols, XCB_ATOM_ATOM, 32, 1,
                            &w.wmDeleteWindow);
    }
    else
    {
        // Inside a host window it watches that window's size and maps itself at once.
        w.followParent(w.parent);
        xcb_map_window(connection, w.window);
        // A round trip: once it is back, the server has taken our interest in the parent, so every change
        // the host makes to it after we return reaches us.
        const Freed<xcb_get_geometry_reply_t> synced{
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, w.parent), nullptr)};
    }
    xcb_flush(connection);
    return result;
}

EmbeddingWindow::EmbeddingWindow(xcb_connection_t* c, xcb_screen_t* s) : connection(c), screen(s)
{
}

EmbeddingWindow::~EmbeddingWindow()
{
    // The client leaves our window before it goes, as XEmbed wants: destroyed with ours, it would vanish
    // under its owner (the helper), which may still be painting into it.
    if (client != 0)
    {
        xcb_unmap_window(connection, client);
        xcb_reparent_window(connection, client, screen->root, 0, 0);
    }
    // After the disconnect the connection pointer is dead, so nothing may use this object
    // afterwards.
    xcb_destroy_window(connection, window);
    xcb_flush(connection);
    xcb_disconnect(connection);
}

xcb_atom_t EmbeddingWindow::atom(const char* name)
{
    // only_if_exists is 0, so a new name is created as an atom; a failed round trip gives
    // XCB_ATOM_NONE.
    const Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr)};
    return reply.reply != nullptr ? reply.reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

EmbeddingWindow::Changes EmbeddingWindow::processEvents()
{
    Changes changes;
    // xcb_poll_for_event never blocks, so the loop ends once the queue is empty; the caller runs
    // this when descriptor() is readable.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection))
    {
        const Freed<xcb_generic_event_t> freed{event};
        // The mask clears the high bit that marks events sent by other clients, so those take the
        // same path; X errors have type 0 and fall to default.
        switch (event->response_type & 0x7f)
        {
        case XCB_CREATE_NOTIFY:
        {
            const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
            // Only the first child while no client is held is adopted; later ones are left alone.
            if (created->parent == window && client == 0)
                adopt(created->window);
            break;
        }
        case XCB_REPARENT_NOTIFY:
        {
            // Three cases: our own window moved into a new host window, a window moved into ours
            // (adopted like a created one), or the client moved out of ours, after which it is no
            // longer ours to size or map.
            const auto* moved = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
            if (moved->window == window && !onDesktop)
            {
                // A host that moves the editor into a window of its own: that window's size is the one
                // to take, also if it changed before its changes reached us.
                followParent(moved->parent);
                const Freed<xcb_get_geometry_reply_t> area{
                    xcb_get_geometry_reply(connection, xcb_get_geometry(connection, parent), nullptr)};
                if (area.reply != nullptr)
                {
                    parentSize = Size{area.reply->width, area.reply->height};
                    fillParent();
                }
            }
            else if (moved->parent == window && client == 0)
                adopt(moved->window);
            else if (moved->window == client && moved->parent != window)
                client = 0;
            break;
        }
        case XCB_DESTROY_NOTIFY:
            // The destroy can arrive both through our substructure mask and through the client's
            // own structure mask; the second one finds client already 0. Painting then brings back
            // the message if one is set.
            if (reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == client)
            {
                client = 0;
                paint();
            }
            break;
        case XCB_PROPERTY_NOTIFY:
        {
            const auto* changed = reinterpret_cast<xcb_property_notify_event_t*>(event);
            // A changed _XEMBED_INFO may flip the mapped flag.
            if (changed->window == client && changed->atom == xembedInfo)
                followClientMapping();
            break;
        }
        case XCB_CONFIGURE_NOTIFY:
        {
            const auto* configured = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            // Configure events for the parent arrive only because followParent selected them on
            // it.
            if (configured->window == parent && !onDesktop)
            {
                parentSize = Size{configured->width, configured->height};
                fillParent();
            }
            if (configured->window != window)
                break;
            // Recorded so fillParent can tell whether something moved us off 0,0.
            left = configured->x;
            top = configured->y;
            if (configured->width != currentWidth || configured->height != currentHeight)
            {
                currentWidth = configured->width;
                currentHeight = configured->height;
                // The client follows our size.
                if (client != 0)
                {
                    const std::uint32_t size[] = {static_cast<std::uint32_t>(currentWidth),
                                                  static_cast<std::uint32_t>(currentHeight)};
                    xcb_configure_window(connection, client,
                                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
                }
                changes.resized = true;
            }
            // Example: the parent is 800×600 and something configures ours to 400×300 at 200,150;
            // fillParent asks for 0,0,800,600, and the configure that comes back matches, so it
            // stops there.
            fillParent();
            break;
        }
        case XCB_EXPOSE:
            changes.exposed = true;
            // count is the number of expose events still to come in this series, so painting at 0
            // repaints once per series, while exposed is set by each event.
            if (reinterpret_cast<xcb_expose_event_t*>(event)->count == 0)
                paint();
            break;
        case XCB_CLIENT_MESSAGE:
        {
            const auto* clientMessage = reinterpret_cast<xcb_client_message_event_t*>(event);
            // With format 32, data32[0] holds the protocol atom.
            if (clientMessage->type == wmProtocols && clientMessage->data.data32[0] == wmDeleteWindow)
                changes.closed = true;
            break;
        }
        default:
            break; // errors included: a request on a client that has just gone
        }
    }
    // Sends the configure and map requests the handlers queued.
    xcb_flush(connection);
    return changes;
}

// The parent's size changes reach us from now on; its size counts from the first it reports.
void EmbeddingWindow::followParent(xcb_window_t newParent)
{
    // Event masks are per client, so selecting here leaves the host's own events on that window
    // unchanged. parentSize is reset so fillParent waits for the new parent's size instead of
    // using the old one.
    parent = newParent;
    parentSize.reset();
    const std::uint32_t events[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_change_window_attributes(connection, parent, XCB_CW_EVENT_MASK, events);
}

// Another hand may have sized or moved our window (suil sizes it to its host's allocation, in the host's
// pixels, and centres it there): it goes back to covering the parent.
void EmbeddingWindow::fillParent()
{
    // Nothing to do before the parent's size is known, or when we already cover it exactly, which
    // is what ends the configure round trip.
    if (!parentSize ||
        (left == 0 && top == 0 && currentWidth == parentSize->width && currentHeight == parentSize->height))
        return;
    const std::uint32_t geometry[] = {0, 0, static_cast<std::uint32_t>(std::max(1, parentSize->width)),
                                      static_cast<std::uint32_t>(std::max(1, parentSize->height))};
    xcb_configure_window(connection, window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         geometry);
}

// The client becomes ours: it follows our size, and shows when it says it wants to be mapped.
void EmbeddingWindow::adopt(xcb_window_t newClient)
{
    // Property changes report _XEMBED_INFO updates; structure notify reports the client's
    // destruction or reparenting.
    client = newClient;
    const std::uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_change_window_attributes(connection, client, XCB_CW_EVENT_MASK, events);
    const std::uint32_t size[] = {static_cast<std::uint32_t>(currentWidth),
                                  static_cast<std::uint32_t>(currentHeight)};
    xcb_configure_window(connection, client, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);

    // Zero-initialised, so data32[2] (detail) and data32[4] (protocol version) are 0, and
    // data32[3] names the embedder. Sent with an empty event mask, it goes to the client that
    // created the window.
    xcb_client_message_event_t notify{};
    notify.response_type = XCB_CLIENT_MESSAGE;
    notify.format = 32;
    notify.window = client;
    notify.type = xembed;
    notify.data.data32[0] = XCB_CURRENT_TIME;
    notify.data.data32[1] = xembedEmbeddedNotify;
    notify.data.data32[3] = window;
    xcb_send_event(connection, 0, client, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    // The client may already have asked to be mapped before it was adopted.
    followClientMapping();
}

void EmbeddingWindow::followClientMapping()
{
    // Reads two 32-bit words, version and flags; a null reply means the request failed.
    const Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, client, xembedInfo, XCB_GET_PROPERTY_TYPE_ANY, 0, 2),
        nullptr)};
    if (reply.reply == nullptr)
        return; // the client has gone
    // Without the property the client is mapped at once, as XEmbed says.
    bool mapped = true;
    // Eight bytes cover both words, and the flags are the second. Example: flags 1 maps the
    // client, flags 0 unmaps it.
    if (reply.reply->format == 32 && xcb_get_property_value_length(reply.reply) >= 8)
        mapped =
            (static_cast<const std::uint32_t*>(xcb_get_property_value(reply.reply))[1] & xembedMapped) != 0;
    if (mapped)
        xcb_map_window(connection, client);
    else
        xcb_unmap_window(connection, client);
}

void EmbeddingWindow::waitForClientToLeave(std::chrono::milliseconds longest)
{
    const auto deadline = std::chrono::steady_clock::now() + longest;
    // processEvents clears client when the client is destroyed or reparented away.
    while (client != 0 && std::chrono::steady_clock::now() < deadline)
    {
        processEvents();
        if (client != 0)
        {
            pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
            // Waits up to 10 ms for more events instead of spinning, so the loop may run about
            // that much past the deadline.
            poll(&readable, 1, 10);
        }
    }
}

// The hints give the natural size as the base size, which embedding wrappers take as the natural one.
void EmbeddingWindow::setMinimumSize(Size minimum)
{
    // The property is replaced whole, so each call writes the current size, base size and minimum
    // together.
    SizeHints hints{};
    hints.flags = programSize | programMinimumSize | programBaseSize;
    hints.width = static_cast<std::uint32_t>(currentWidth);
    hints.height = static_cast<std::uint32_t>(currentHeight);
    hints.baseWidth = static_cast<std::uint32_t>(naturalSize.width);
    hints.baseHeight = static_cast<std::uint32_t>(naturalSize.height);
    // Clamped to 1 like every size here.
    hints.minWidth = static_cast<std::uint32_t>(std::max(1, minimum.width));
    hints.minHeight = static_cast<std::uint32_t>(std::max(1, minimum.height));
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, sizeof hints / 4, &hints);
    xcb_flush(connection);
}

void EmbeddingWindow::resize(int width, int height)
{
    const std::uint32_t size[] = {static_cast<std::uint32_t>(std::max(1, width)),
                                  static_cast<std::uint32_t>(std::max(1, height))};
    // Only a request: currentWidth and currentHeight change when the CONFIGURE_NOTIFY comes back
    // through processEvents, and inside a host window fillParent then restores the parent's size
    // once that is known.
    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_flush(connection);
}

void EmbeddingWindow::show()
{
    // The desktop window needs this, since create() leaves it unmapped.
    xcb_map_window(connection, window);
    xcb_flush(connection);
}

void EmbeddingWindow::hide()
{
    xcb_unmap_window(connection, window);
    xcb_flush(connection);
}

void EmbeddingWindow::showMessage(const std::string& text)
{
    message = text;
    // paint's requests go out through this flush; when paint runs from processEvents they go out
    // with that call's flush.
    paint();
    xcb_flush(connection);
}

// The message in the server's fixed font, each line centred, on the stage colour.
void EmbeddingWindow::paint()
{
    // Width and height 0 clear to the window's edges, filling with the stageColour background
    // pixel; this runs even with a client present.
    xcb_clear_area(connection, 0, window, 0, 0, 0, 0);
    // With a client present the client covers the window, so no text is drawn.
    if (message.empty() || client != 0)
        return;
    const xcb_font_t font = xcb_generate_id(connection);
    // 5 is the length of the font name.
    xcb_open_font(connection, font, 5, "fixed");
    const xcb_gcontext_t context = xcb_generate_id(connection);
    const std::uint32_t values[] = {messageColour, stageColour, font};
    xcb_create_gc(connection, context, window, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT, values);

    std::vector<std::string> lines;
    // The loop runs while start <= size, so a trailing newline gives a final empty line: "a\nb"
    // gives "a", "b" and "a\n" gives "a", "". Each line is cut to 255 bytes because
    // xcb_image_text_8 takes an 8-bit length.
    for (std::size_t start = 0; start <= message.size();)
    {
        const auto end = std::min(message.find('\n', start), message.size());
        lines.push_back(message.substr(start, std::min<std::size_t>(end - start, 255)));
        start = end + 1;
    }
    constexpr int glyphWidth = 6; // the fixed font is 6 × 13
    constexpr int lineHeight = 15;
    // y is a baseline, hence the 10 below the top of the block. Example: height 300 with 3 lines
    // gives 150 − 22 + 10 = 138 for the first baseline.
    int y = currentHeight / 2 - static_cast<int>(lines.size()) * lineHeight / 2 + 10;
    for (const auto& line : lines)
    {
        // Example: width 400 and a 20-character line give (400 − 120) / 2 = 140; lines wider than
        // the window start at 4.
        const int x = std::max(4, (currentWidth - static_cast<int>(line.size()) * glyphWidth) / 2);
        xcb_image_text_8(connection, static_cast<std::uint8_t>(line.size()), window, context,
                         static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), line.c_str());
        y += lineHeight;
    }
    // Freed once the text requests are queued; the server runs requests in order.
    xcb_free_gc(connection, context);
    xcb_close_font(connection, font);
}
