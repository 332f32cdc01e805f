// The editor's window inside a host's window, on a real X server (the test runs under Xvfb): it fills
// its parent in device pixels whatever else sizes it, as a host that scales its own windows sizes it in
// its own pixels (suil under GDK_SCALE=2 sizes it to half the parent and centres it there).

#include "EmbeddingWindow.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace
{
struct Geometry
{
    int x, y, width, height;
    bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g)
{
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

// A host of ours: its own X connection and windows, as a host has. The connection stays for every test:
// an X server resets itself when its last client leaves, and refuses clients while it does.
class HostWindows : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { connection = xcb_connect(nullptr, nullptr); }
    static void TearDownTestSuite() { xcb_disconnect(connection); }
    void SetUp() override
    {
        ASSERT_EQ(xcb_connection_has_error(connection), 0) << "no X server";
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    }

    xcb_window_t createWindow(xcb_window_t parent, int width, int height)
    {
        const xcb_window_t id = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, parent, 0, 0,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(connection, id);
        xcb_flush(connection);
        return id;
    }

    void configure(xcb_window_t id, Geometry g)
    {
        const std::uint32_t values[] = {static_cast<std::uint32_t>(g.x), static_cast<std::uint32_t>(g.y),
                                        static_cast<std::uint32_t>(g.width),
                                        static_cast<std::uint32_t>(g.height)};
        xcb_configure_window(connection, id,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_flush(connection);
    }

    Geometry geometry(xcb_window_t id)
    {
        auto* reply = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
        const Geometry g{reply->x, reply->y, reply->width, reply->height};
        std::free(reply);
        return g;
    }

    // Lets the editor's window handle its events, as the host's idle calls do, until its geometry is the
    // one wanted and it knows its size (or five seconds have passed).
    Geometry settle(EmbeddingWindow& window, Geometry wanted)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        Geometry seen{};
        do
        {
            window.processEvents();
            seen = geometry(window.id());
            if (seen == wanted && window.width() == wanted.width && window.height() == wanted.height)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < deadline);
        return seen;
    }

    static inline xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
};

TEST_F(HostWindows, TheEditorsWindowFillsItsParentWhoeverResizesEither)
{
    const xcb_window_t parent = createWindow(screen->root, 300, 200);
    auto window = EmbeddingWindow::create(parent, {1400, 781});
    ASSERT_NE(window, nullptr);
    // Made at its natural size, which the parent has not reported yet.
    EXPECT_EQ(settle(*window, {0, 0, 1400, 781}), (Geometry{0, 0, 1400, 781}));

    struct Step
    {
        const char* what;
        bool onParent;
        Geometry set;
    };
    const Step steps[] = {
        {"the host opens its area at twice the size", true, {0, 0, 2800, 1562}},
        {"a wrapper sizes the editor in its own pixels and centres it", false, {700, 390, 1400, 781}},
        {"it moves it off the corner", false, {-700, -390, 2800, 1562}},
        {"the musician makes the host's window smaller", true, {0, 0, 900, 600}},
        {"a wrapper sizes the editor larger than the area", false, {0, 0, 1800, 1200}},
    };
    for (const auto& step : steps)
    {
        configure(step.onParent ? parent : window->id(), step.set);
        const auto area = geometry(parent);
        EXPECT_EQ(settle(*window, {0, 0, area.width, area.height}), (Geometry{0, 0, area.width, area.height}))
            << step.what;
        EXPECT_EQ(window->width(), area.width) << step.what;
        EXPECT_EQ(window->height(), area.height) << step.what;
    }
}

TEST_F(HostWindows, AHostThatMovesTheEditorIntoAnotherWindowIsFollowedThere)
{
    const xcb_window_t first = createWindow(screen->root, 1400, 781);
    const xcb_window_t second = createWindow(screen->root, 1000, 700);
    auto window = EmbeddingWindow::create(first, {1400, 781});
    ASSERT_NE(window, nullptr);
    xcb_reparent_window(connection, window->id(), second, 0, 0);
    xcb_flush(connection);
    settle(*window, {0, 0, 1400, 781});

    configure(second, {0, 0, 1200, 800});
    EXPECT_EQ(settle(*window, {0, 0, 1200, 800}), (Geometry{0, 0, 1200, 800}));
    // The first window is none of its business any more: its change reaches the editor before a foreign
    // resize of the editor's own, which takes it back to the second's size, not the first's.
    configure(first, {0, 0, 500, 300});
    configure(window->id(), {0, 0, 300, 300});
    EXPECT_EQ(settle(*window, {0, 0, 1200, 800}), (Geometry{0, 0, 1200, 800}));
}

TEST_F(HostWindows, AWindowOnTheDesktopKeepsTheSizeItIsGiven)
{
    auto window = EmbeddingWindow::create(0, {1400, 781});
    ASSERT_NE(window, nullptr);
    window->resize(900, 500);
    const auto seen = settle(*window, {0, 0, 900, 500});
    EXPECT_EQ(seen.width, 900);
    EXPECT_EQ(seen.height, 500);
}

// The size hints a host's embedding wrapper reads (suil: the base size is the natural one, the minimum
// the smallest it lets the window be). At opening the smallest is the natural size, since Audacity sizes
// its dialog to the smallest size it reads then; afterwards the one the editor allows.
TEST_F(HostWindows, TheSizeHintsGiveTheNaturalSizeAndTheSmallestAllowed)
{
    const xcb_window_t parent = createWindow(screen->root, 100, 100);
    auto window = EmbeddingWindow::create(parent, {2800, 1562});
    ASSERT_NE(window, nullptr);
    struct Hints
    {
        std::uint32_t flags, minimumWidth, minimumHeight, baseWidth, baseHeight;
        bool operator==(const Hints&) const = default;
    };
    // The window's own connection sets them; ours may ask before the server has that request.
    const auto hintsBecome = [&](const Hints& wanted)
    {
        Hints seen{};
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             std::chrono::steady_clock::now() < deadline && !(seen == wanted);
             std::this_thread::sleep_for(std::chrono::milliseconds(5)))
        {
            auto* reply =
                xcb_get_property_reply(connection,
                                       xcb_get_property(connection, 0, window->id(), XCB_ATOM_WM_NORMAL_HINTS,
                                                        XCB_ATOM_WM_SIZE_HINTS, 0, 18),
                                       nullptr);
            if (reply != nullptr && xcb_get_property_value_length(reply) == 18 * 4)
            {
                const auto* h = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
                seen = {h[0], h[5], h[6], h[15], h[16]};
            }
            std::free(reply);
        }
        return seen;
    };
    constexpr std::uint32_t flags = 8 | 16 | 256; // size, minimum size, base size
    EXPECT_EQ(hintsBecome({flags, 2800, 1562, 2800, 1562}), (Hints{flags, 2800, 1562, 2800, 1562}));
    window->setMinimumSize({700, 390});
    EXPECT_EQ(hintsBecome({flags, 700, 390, 2800, 1562}), (Hints{flags, 700, 390, 2800, 1562}));
}
} // namespace
