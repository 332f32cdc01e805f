// A small VST3 host of ours for the editor: a top-level X window holding the plug-in's view, the run loop
// it asks its frame for (descriptors and timers, served on this one thread), and a frame that answers a
// resize request by resizing the window and telling the view, as Ardour does. With --scale, it gives the
// view its interface scale before opening it, through PreSonus's interface, as Ardour does. Driven from
// stdin:
//   set <path> <value in the parameter's own units>   (the host's automation: the controller hears it)
//   get <path>                                          -> VALUE <path> <value>
//   scale <factor>      (a new interface scale for the open view, through Steinberg's interface)
//   quit
// It prints OPENED once the view is attached; the window's title is "Mavrisk VST3".

#include "HostParameters.h"
#include "Vst3Host.h"

#include "PresonusViewScaling.h"

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

using namespace Steinberg;
using Clock = std::chrono::steady_clock;

namespace
{
// The run loop handed to the plug-in only records descriptors and timers; main's loop polls and
// fires them on the main thread. Its reference counts are fixed at 1 because it lives on main's
// stack for the whole session.
class RunLoop final : public Linux::IRunLoop
{
public:
    tresult PLUGIN_API queryInterface(const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        // As Ardour: one handler a descriptor, whoever asks.
        if (handler == nullptr || fd < 0 || handlers.contains(fd))
            return kInvalidArgument;
        handlers[fd] = handler;
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override
    {
        // Removes every descriptor registered to that handler; an unknown handler is not an error.
        std::erase_if(handlers, [&](const auto& entry) { return entry.second == handler; });
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler,
                                     Linux::TimerInterval milliseconds) override
    {
        // A zero interval is refused, since main's loop would then fire that timer on every pass.
        if (handler == nullptr || milliseconds == 0)
            return kInvalidArgument;
        // last starts at now, so a timer first fires one interval after it is registered.
        timers.push_back({handler, std::chrono::milliseconds(milliseconds), Clock::now()});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override
    {
        std::erase_if(timers, [&](const Timer& t) { return t.handler == handler; });
        return kResultOk;
    }

    struct Timer
    {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point last;
    };
    std::map<int, Linux::IEventHandler*> handlers;
    std::vector<Timer> timers;
};

// The view's frame: a query for the run loop gets the RunLoop it was built with, and a resize
// request becomes a window resize.
class Frame final : public IPlugFrame
{
public:
    Frame(xcb_connection_t* x, xcb_window_t w, RunLoop& loop) : connection(x), window(w), runLoop(loop) {}

    tresult PLUGIN_API queryInterface(const TUID wanted, void** object) override
    {
        if (FUnknownPrivate::iidEqual(wanted, Linux::IRunLoop::iid))
        {
            *object = &runLoop;
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(wanted, FUnknown::iid) ||
            FUnknownPrivate::iidEqual(wanted, IPlugFrame::iid))
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // The window is resized and flushed first, then the view is told the new size, and the view's
    // own answer is returned.
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override
    {
        const uint32_t values[] = {static_cast<uint32_t>(size->getWidth()),
                                   static_cast<uint32_t>(size->getHeight())};
        xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        xcb_flush(connection);
        return view->onSize(size);
    }

private:
    xcb_connection_t* connection;
    xcb_window_t window;
    RunLoop& runLoop;
};

// Sets the window's title as an 8-bit string property, replacing any earlier title.
void setTitle(xcb_connection_t* x, xcb_window_t window, const std::string& title)
{
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
}
} // namespace

int main(int argc, char** argv)
{
    // Two forms are accepted: the bundle alone, or the bundle, --scale and a factor; anything else
    // prints the usage and exits with 2.
    const bool scaled = argc == 4 && std::strcmp(argv[2], "--scale") == 0;
    if (argc != 2 && !scaled)
    {
        std::cerr << "usage: mavrisk_vst3_editor_host BUNDLE [--scale FACTOR]" << std::endl;
        return 2;
    }
    vst3host::Module module(argv[1]);
    vst3host::Plugin plugin(module);
    // The component is made active and processing before the editor is created.
    plugin.activate();

    auto* view = plugin.controller->createView(Vst::ViewType::kEditor);
    // Only X11 embedding is offered, so a view that cannot embed in an X window ends the run with
    // 1.
    if (view == nullptr || view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue)
    {
        std::cerr << "no X11 editor" << std::endl;
        return 1;
    }
    if (scaled)
    {
        Presonus::IPlugInViewScaling* scaling = nullptr;
        if (view->queryInterface(Presonus::IPlugInViewScaling::iid, reinterpret_cast<void**>(&scaling)) !=
                kResultOk ||
            scaling == nullptr)
        {
            std::cerr << "the view takes no interface scale" << std::endl;
            return 1;
        }
        // The scale is set before the size is read and the view attached, so the view can report
        // and draw at that scale from the start; the interface is released once set.
        scaling->setContentScaleFactor(std::stof(argv[3]));
        scaling->release();
    }
    ViewRect size;
    view->getSize(&size);

    int screenNumber = 0;
    // A null display name takes the display from the environment; a failed connection ends the run
    // with 1.
    xcb_connection_t* x = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(x))
        return 1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const xcb_window_t window = xcb_generate_id(x);
    // The values follow the order of the mask bits, background pixel and then event mask;
    // structure-notify brings the ConfigureNotify events read in the loop.
    const uint32_t attributes[] = {screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    // The window opens at the view's reported size, at the screen's origin, with no border.
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
                      static_cast<uint16_t>(size.getWidth()), static_cast<uint16_t>(size.getHeight()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, attributes);
    setTitle(x, window, "Mavrisk VST3");
    xcb_map_window(x, window);
    xcb_flush(x);

    RunLoop runLoop;
    Frame frame(x, window, runLoop);
    // The frame is set before attached, so that the view can reach the run loop and request
    // resizes while it opens.
    view->setFrame(&frame);
    // The X window id travels as the value of the parent pointer, as the X11 embed type expects.
    if (view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)),
                       kPlatformTypeX11EmbedWindowID) != kResultOk)
    {
        std::cerr << "the view did not attach" << std::endl;
        return 1;
    }
    std::cout << "OPENED" << std::endl;

    // The last size sent to the view, compared with each ConfigureNotify below.
    int width = size.getWidth();
    int height = size.getHeight();
    std::string input;
    bool running = true;
    while (running)
    {
        // The poll set is rebuilt on each pass because handlers can come and go; entries from
        // index 2 on follow the handler map's order.
        std::vector<pollfd> watched = {{STDIN_FILENO, POLLIN, 0}, {xcb_get_file_descriptor(x), POLLIN, 0}};
        for (const auto& [fd, handler] : runLoop.handlers)
            watched.push_back({fd, POLLIN, 0});
        // poll waits at most 100 ms, or until the earliest timer is due: a 30 ms timer that last
        // fired 20 ms ago cuts the wait to 10 ms, and an overdue timer's negative wait is clamped
        // to 0.
        auto wait = std::chrono::milliseconds(100);
        const auto now = Clock::now();
        for (const auto& t : runLoop.timers)
            wait = std::min(wait,
                            std::chrono::duration_cast<std::chrono::milliseconds>(t.last + t.interval - now));
        poll(watched.data(), watched.size(), static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));

        // POLLHUP counts too, so when stdin closes it is read once more, read returns 0 and the
        // loop stops.
        if ((watched[0].revents & (POLLIN | POLLHUP)) != 0)
        {
            char chunk[4096];
            const auto got = read(STDIN_FILENO, chunk, sizeof chunk);
            if (got <= 0)
                running = false;
            // Lines already buffered still run in the pass that sees the end of input; a last line
            // with no newline stays in input and never runs.
            input.append(chunk, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
            for (auto end = input.find('\n'); end != std::string::npos; end = input.find('\n'))
            {
                const std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                const auto verbEnd = line.find(' ');
                const std::string verb = line.substr(0, verbEnd);
                const std::string rest = verbEnd == std::string::npos ? "" : line.substr(verbEnd + 1);
                // The second word is looked up for every verb; an unknown path leaves index empty,
                // so set and get then do nothing.
                const std::string path = rest.substr(0, rest.find(' '));
                const auto index = hostParameterIndex(path);
                if (verb == "quit")
                    running = false;
                else if (verb == "scale")
                {
                    // A new scale for an open view goes through the content-scale interface; a
                    // view without that interface ignores the command.
                    IPlugViewContentScaleSupport* scaling = nullptr;
                    if (view->queryInterface(IPlugViewContentScaleSupport::iid,
                                             reinterpret_cast<void**>(&scaling)) == kResultOk &&
                        scaling != nullptr)
                    {
                        scaling->setContentScaleFactor(std::stof(rest));
                        scaling->release();
                    }
                }
                else if (verb == "set" && index)
                {
                    const auto& parameter = hostParameters()[*index];
                    // The value is the third word, in the parameter's own units; its range turns
                    // it into the normalised value the controller takes.
                    const float value = std::stof(rest.substr(rest.find(' ') + 1));
                    plugin.controller->setParamNormalized(parameter.vst3Id,
                                                          parameter.range.toNormalised(value));
                }
                else if (verb == "get" && index)
                {
                    const auto& parameter = hostParameters()[*index];
                    // The controller's current normalised value is turned back into the
                    // parameter's own units for printing.
                    const auto normalised = plugin.controller->getParamNormalized(parameter.vst3Id);
                    std::cout << "VALUE " << path << " "
                              << parameter.range.fromNormalised(static_cast<float>(normalised)) << std::endl;
                }
            }
        }
        while (auto* event = xcb_poll_for_event(x))
        {
            // The top bit marks events that other clients sent; masking it treats those the same
            // as server events.
            if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY)
            {
                const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                // Only size changes of this window reach the view, so a move alone does not call
                // onSize.
                if (configure->window == window && (configure->width != width || configure->height != height))
                {
                    width = configure->width;
                    height = configure->height;
                    ViewRect area(0, 0, width, height);
                    view->onSize(&area);
                }
            }
            // xcb_poll_for_event hands over a malloc'ed event, which is freed here.
            std::free(event);
        }
        for (std::size_t i = 2; i < watched.size(); ++i)
            if ((watched[i].revents & POLLIN) != 0)
                if (const auto handler = runLoop.handlers.find(watched[i].fd);
                    handler != runLoop.handlers.end())
                    handler->second->onFDIsSet(watched[i].fd);
        // Each due timer fires at most once per pass, and last is set before onTimer runs, so the
        // next interval counts from now rather than from the due time that was missed.
        for (auto& t : runLoop.timers)
            if (Clock::now() >= t.last + t.interval)
            {
                t.last = Clock::now();
                t.handler->onTimer();
            }
    }

    // Teardown runs in reverse order: the view is detached, loses its frame and is released before
    // the window and the connection it drew into are closed.
    view->removed();
    view->setFrame(nullptr);
    view->release();
    xcb_destroy_window(x, window);
    xcb_disconnect(x);
    return 0;
}
