// The helper process of the web-view components of one host process: one WebKitGTK view per
// component, each inside a GtkPlug embedded (XEmbed) into that component's window, all in one web
// context and related to each other so that they share one web process. It is driven by frames on
// the socket it inherits as descriptor 3 and leaves when that socket closes, so it never outlives
// the host.

#include "../WebViewFrames.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <utility>

using mavrisk::webview::Frame;
using mavrisk::webview::FrameReader;
using mavrisk::webview::FrameType;

namespace
{
// window.__JUCE__.backend as the page sees it, ahead of every other script of a document.
constexpr const char* integrationScript = R"JS((function () {
  if (window.__JUCE__) return;
  const listeners = new Map();
  let nextListenerId = 0;
  window.__JUCE__ = {
    initialisationData: {},
    backend: {
      emitEvent(eventId, payload) {
        window.webkit.messageHandlers.__mavrisk_backend.postMessage(JSON.stringify({ eventId: String(eventId), payload: payload }));
      },
      addEventListener(eventId, listener) {
        const id = ++nextListenerId;
        if (!listeners.has(eventId)) listeners.set(eventId, new Map());
        listeners.get(eventId).set(id, listener);
        return [eventId, id];
      },
      removeEventListener(token) {
        const forEvent = listeners.get(token[0]);
        if (forEvent) forEvent.delete(token[1]);
      },
      emitByBackend(eventId, payloadJson) {
        const forEvent = listeners.get(eventId);
        if (!forEvent) return;
        const payload = JSON.parse(payloadJson);
        for (const listener of Array.from(forEvent.values())) listener(payload);
      },
    },
  };
})();)JS";

constexpr const char* messageHandlerName = "__mavrisk_backend";

struct View
{
    std::string id;
    GtkWidget* plug = nullptr;
    WebKitWebView* view = nullptr;
    GtkWidget* cover = nullptr; // over the page until the host reveals it
    GdkRGBA coverColour{};
    std::string allowedOrigin;
    bool gone = false; // its web process ended
};

struct Helper
{
    int fd = -1;
    FrameReader frames;
    WebKitWebContext* context = nullptr;
    std::map<std::string, View*> views;
    std::map<std::uint64_t, std::pair<WebKitURISchemeRequest*, std::string>> pendingRequests; // request, view
    std::map<std::uint64_t, std::pair<std::string, std::string>> pendingNavigations;          // view, address
    std::uint64_t nextRequestId = 1;
    // A view of no window, on a blank page, started with the helper: WebKit's web process starts with it,
    // before the first editor's window is up, and the first view shares it.
    WebKitWebView* warmView = nullptr;
};

Helper helper;

// Each view's window lives inside a window of the host, which the host may destroy at any moment (an
// editor closing before its view's close frame arrives here): requests on a window that has gone are
// answered BadWindow, BadDrawable or BadPixmap, or BadPicture for painting through the RENDER extension,
// which GDK would take for a fault of ours and end the helper on.
XErrorHandler gdkErrorHandler = nullptr;
int renderBadPicture = -1;

int ignoreVanishedWindows(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable ||
        error->error_code == BadPixmap || error->error_code == renderBadPicture)
        return 0;
    return gdkErrorHandler != nullptr ? gdkErrorHandler(display, error) : 0;
}

void quit()
{
    if (gtk_main_level() > 0)
        gtk_main_quit();
    else
        std::exit(0);
}

void send(const Frame& frame)
{
    if (!mavrisk::webview::writeFrame(helper.fd, frame))
        quit();
}

bool parseNumber(const std::string& text, long long& out)
{
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && !text.empty() && end == text.c_str() + text.size();
}

// The page's scale, device pixels per CSS pixel: as text with a point whatever the locale, 1/4 to 8.
bool parseScale(const std::string& text, double& out)
{
    char* end = nullptr;
    out = g_ascii_strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && out >= 0.25 && out <= 8.0;
}

View* viewFor(const WebKitWebView* webView)
{
    for (auto& [id, view] : helper.views)
        if (view->view == webView)
            return view;
    return nullptr;
}

View* viewFor(const std::string& id)
{
    const auto found = helper.views.find(id);
    return found != helper.views.end() ? found->second : nullptr;
}

// Where the plug-in's resource provider answers (WebBrowserComponent::getResourceProviderRoot).
constexpr const char* providerRoot = "juce://juce.backend/";

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer)
{
    const View* view = viewFor(webkit_uri_scheme_request_get_web_view(request));
    if (view == nullptr)
    {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such view");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const std::uint64_t id = helper.nextRequestId++;
    helper.pendingRequests[id] = {WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), view->id};
    const char* path = webkit_uri_scheme_request_get_path(request);
    send({FrameType::resourceRequest, {view->id, std::to_string(id), path != nullptr ? path : ""}});
}

// The bytes of a frame's field handed to GLib as they are, without a copy: a page is megabytes.
GBytes* bytesTakenFrom(std::string&& field)
{
    auto* owned = new std::string(std::move(field));
    return g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
}

void finishRequest(WebKitURISchemeRequest* request, const std::string& allowedOrigin, int status,
                   const std::string& mime, std::string&& bytes)
{
    const auto size = bytes.size();
    GBytes* data = bytesTakenFrom(std::move(bytes));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status),
                                          status == 200 ? "OK" : "Not Found");
    if (!mime.empty())
        webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    if (!allowedOrigin.empty())
    {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", allowedOrigin.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(data);
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    const auto* view = static_cast<const View*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value))
        return;
    char* text = jsc_value_to_string(value);
    send({FrameType::pageEvent, {view->id, text}});
    g_free(text);
}

struct Evaluation
{
    std::string view;
    std::string request;
    bool asCall;
};

// WebKit keeps something of every distinct script it evaluates (about 2 KB each), and automation sends
// the page thousands a minute, all of one shape: "window.setParam(\"/Mavrisk/1-8/Prob\", 0.250000);".
// A script that is one call of a function reached from window is run by this unchanging function
// instead, with the arguments parsed as JSON; arguments that are not JSON are evaluated as before.
constexpr const char* callFunction = R"(
const call = /^window((?:\.[A-Za-z_$][\w$]*)+)\(([^]*)\);?$/.exec(source);
let args = null;
if (call) {
  try { args = JSON.parse('[' + call[2] + ']'); } catch (e) {}
}
if (args === null) return (0, eval)(source);
const names = call[1].slice(1).split('.');
let target = window;
for (const name of names.slice(0, -1)) target = target[name];
return target[names[names.length - 1]](...args);
)";

bool looksLikeACall(std::string_view script)
{
    return script.rfind("window.", 0) == 0 && (script.ends_with(")") || script.ends_with(");"));
}

void onEvaluated(GObject* source, GAsyncResult* result, gpointer data)
{
    const std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(data));
    GError* error = nullptr;
    JSCValue* value =
        evaluation->asCall
            ? webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)
            : webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value == nullptr)
    {
        send({FrameType::evaluateResult,
              {evaluation->view, evaluation->request, "0",
               error != nullptr ? error->message : "evaluation failed"}});
        if (error != nullptr)
            g_error_free(error);
        return;
    }
    // Undefined (and anything JSON cannot express) comes back as an empty result.
    char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    send({FrameType::evaluateResult,
          {evaluation->view, evaluation->request, "1", json != nullptr ? json : ""}});
    g_free(json);
    g_object_unref(value);
}

// One web process serves every view; when it ends, every view it served shows nothing.
void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
{
    auto* view = static_cast<View*>(data);
    view->gone = true;
    send({FrameType::viewGone, {view->id}});
}

WebKitWebContext* sharedContext()
{
    if (helper.context == nullptr)
    {
        // Nothing is written under the user's home: an ephemeral context keeps cookies, caches and
        // storage in memory. Every view lives in this one context.
        helper.context = webkit_web_context_new_ephemeral();
        // Not the document-viewer model: without a memory cache every element that shows a picture
        // decodes its own copy (seventeen knobs, each 34 MB of filmstrip pixels), and painting waits
        // for all of them.
        webkit_web_context_set_cache_model(helper.context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
        webkit_web_context_register_uri_scheme(helper.context, "juce", onSchemeRequest, nullptr, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(helper.context);
        webkit_security_manager_register_uri_scheme_as_secure(security, "juce");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "juce");
    }
    return helper.context;
}

// A view whose web process still runs, for a new view to share it.
WebKitWebView* liveView()
{
    for (const auto& [id, view] : helper.views)
        if (!view->gone)
            return view->view;
    return helper.warmView;
}

void onWarmProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer)
{
    g_object_unref(helper.warmView);
    helper.warmView = nullptr;
}

// Every view has these settings from its start: a view related to another shares its web process, which
// takes a change of compositing mode on a page it already serves badly. Software GL for a 60 fps canvas
// costs several times the CPU of plain software painting.
WebKitSettings* viewSettings()
{
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return settings;
}

void startWebProcess()
{
    WebKitSettings* settings = viewSettings();
    helper.warmView = WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedContext(), "settings", settings, nullptr)));
    g_object_unref(settings);
    g_signal_connect(helper.warmView, "web-process-terminated", G_CALLBACK(onWarmProcessTerminated), nullptr);
    webkit_web_view_load_uri(helper.warmView, "about:blank");
}

gboolean paintCover(GtkWidget*, cairo_t* cairo, gpointer data)
{
    const auto* view = static_cast<const View*>(data);
    gdk_cairo_set_source_rgba(cairo, &view->coverColour);
    cairo_paint(cairo);
    return TRUE;
}

// The plug window itself, seen before the view inside it has painted, in the cover's colour.
void paintBackground(GtkWidget* widget, const GdkRGBA& colour)
{
    GtkCssProvider* css = gtk_css_provider_new();
    gchar* colourText = gdk_rgba_to_string(&colour);
    gchar* rule = g_strdup_printf("* { background-color: %s; }", colourText);
    gtk_css_provider_load_from_data(css, rule, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_free(rule);
    g_free(colourText);
    g_object_unref(css);
}

void destroyView(View* view)
{
    helper.views.erase(view->id);
    std::erase_if(helper.pendingNavigations,
                  [view](const auto& pending) { return pending.second.first == view->id; });
    for (auto pending = helper.pendingRequests.begin(); pending != helper.pendingRequests.end();)
    {
        if (pending->second.second != view->id)
        {
            ++pending;
            continue;
        }
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the view closed");
        webkit_uri_scheme_request_finish_error(pending->second.first, error);
        g_error_free(error);
        g_object_unref(pending->second.first);
        pending = helper.pendingRequests.erase(pending);
    }
    if (view->plug != nullptr)
    {
        g_signal_handlers_disconnect_by_data(view->plug, view);
        gtk_widget_destroy(view->plug); // takes the web view with it
    }
    delete view;
}

void onPlugDestroyed(GtkWidget*, gpointer data)
{
    auto* view = static_cast<View*>(data);
    view->plug = nullptr;
    destroyView(view);
}

void createView(const Frame& init)
{
    long long window = 0, width = 0, height = 0;
    if (init.fields.size() < 7 || init.fields[0].empty() || viewFor(init.fields[0]) != nullptr ||
        !parseNumber(init.fields[1], window) || !parseNumber(init.fields[2], width) ||
        !parseNumber(init.fields[3], height))
        return;
    auto* view = new View;
    view->id = init.fields[0];
    const bool nativeIntegration = init.fields[4] == "1";
    view->allowedOrigin = init.fields[5];

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto addScript = [content](const std::string& source)
    {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    };
    if (nativeIntegration)
    {
        g_signal_connect(content, "script-message-received::__mavrisk_backend", G_CALLBACK(onScriptMessage),
                         view);
        webkit_user_content_manager_register_script_message_handler(content, messageHandlerName);
        addScript(integrationScript);
    }
    const bool covered = gdk_rgba_parse(&view->coverColour, init.fields[6].c_str()) != FALSE;
    for (std::size_t i = 7; i < init.fields.size(); ++i)
        addScript(init.fields[i]);

    WebKitSettings* settings = viewSettings();

    // Related to a view that runs, a new view shares its web process.
    WebKitWebView* related = liveView();
    view->view = WEBKIT_WEB_VIEW(
        related != nullptr ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings",
                                          settings, "related-view", related, nullptr)
                           : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedContext(),
                                          "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    g_signal_connect(view->view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), view);

    view->plug = gtk_plug_new(static_cast<Window>(window));
    g_signal_connect(view->plug, "destroy", G_CALLBACK(onPlugDestroyed), view);
    // The plug takes its size before it is shown, or it first paints a stale default size.
    gtk_window_resize(GTK_WINDOW(view->plug), static_cast<gint>(std::max(1LL, width)),
                      static_cast<gint>(std::max(1LL, height)));
    if (covered)
    {
        // The page lays itself out and paints under a cover of one colour, which the host takes away once
        // the page is complete: a musician sees that colour, then the whole page, nothing in between.
        paintBackground(view->plug, view->coverColour);
        webkit_web_view_set_background_color(view->view, &view->coverColour);
        GtkWidget* overlay = gtk_overlay_new();
        gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view->view));
        view->cover = gtk_drawing_area_new();
        g_signal_connect(view->cover, "draw", G_CALLBACK(paintCover), view);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), view->cover);
        gtk_container_add(GTK_CONTAINER(view->plug), overlay);
    }
    else
    {
        gtk_container_add(GTK_CONTAINER(view->plug), GTK_WIDGET(view->view));
    }
    if (covered)
    {
        // The plug's X window in the cover's colour as well: the server fills it with that from the moment
        // the embedder maps it, before GTK has painted anything into it.
        gtk_widget_realize(view->plug);
        GdkWindow* plugWindow = gtk_widget_get_window(view->plug);
        const auto channel = [](double c) { return static_cast<unsigned long>(c * 255.0 + 0.5); };
        XSetWindowBackground(GDK_WINDOW_XDISPLAY(plugWindow), GDK_WINDOW_XID(plugWindow),
                             channel(view->coverColour.red) << 16 | channel(view->coverColour.green) << 8 |
                                 channel(view->coverColour.blue));
    }
    gtk_widget_show_all(view->plug);
    helper.views[view->id] = view;
    send({FrameType::started, {view->id}});
}

void handle(Frame& frame)
{
    if (frame.type == FrameType::init)
        return createView(frame);
    if (frame.type == FrameType::resourceReply)
    {
        long long id = 0;
        if (frame.fields.size() != 4 || !parseNumber(frame.fields[0], id))
            return;
        const auto navigation = helper.pendingNavigations.find(static_cast<std::uint64_t>(id));
        if (navigation != helper.pendingNavigations.end())
        {
            const auto [viewId, address] = navigation->second;
            helper.pendingNavigations.erase(navigation);
            if (View* view = viewFor(viewId))
            {
                if (frame.fields[1] == "1")
                {
                    GBytes* page = bytesTakenFrom(std::move(frame.fields[3]));
                    webkit_web_view_load_bytes(view->view, page, frame.fields[2].c_str(), nullptr,
                                               address.c_str());
                    g_bytes_unref(page);
                }
                else
                {
                    webkit_web_view_load_uri(view->view,
                                             address.c_str()); // WebKit asks again and shows the 404
                }
            }
            return;
        }
        const auto pending = helper.pendingRequests.find(static_cast<std::uint64_t>(id));
        if (pending == helper.pendingRequests.end())
            return;
        const auto [request, viewId] = pending->second;
        helper.pendingRequests.erase(pending);
        const View* view = viewFor(viewId);
        const std::string origin = view != nullptr ? view->allowedOrigin : std::string();
        if (frame.fields[1] == "1")
            finishRequest(request, origin, 200, frame.fields[2], std::move(frame.fields[3]));
        else
            finishRequest(request, origin, 404, "text/plain", {});
        g_object_unref(request);
        return;
    }

    View* view = frame.fields.empty() ? nullptr : viewFor(frame.fields[0]);
    if (view == nullptr)
        return; // a view this helper does not have (closed, never made): ignored, never trusted
    switch (frame.type)
    {
    case FrameType::navigate:
        if (frame.fields.size() != 2)
            return;
        // A page of the resource provider is fetched first and handed to WebKit whole: streamed through
        // the scheme handler, a document of megabytes reaches WebKit's parser in thousands of small
        // pieces, and parsing it takes seconds instead of milliseconds.
        if (frame.fields[1].rfind(providerRoot, 0) == 0)
        {
            const std::uint64_t id = helper.nextRequestId++;
            helper.pendingNavigations[id] = {view->id, frame.fields[1]};
            send({FrameType::resourceRequest,
                  {view->id, std::to_string(id), frame.fields[1].substr(std::strlen(providerRoot) - 1)}});
        }
        else
        {
            webkit_web_view_load_uri(view->view, frame.fields[1].c_str());
        }
        return;
    case FrameType::resize:
    {
        long long width = 0, height = 0;
        if (frame.fields.size() == 3 && parseNumber(frame.fields[1], width) &&
            parseNumber(frame.fields[2], height) && width > 0 && height > 0 && width < 100000 &&
            height < 100000)
            gtk_window_resize(GTK_WINDOW(view->plug), static_cast<gint>(width), static_cast<gint>(height));
        return;
    }
    case FrameType::scale:
    {
        // One CSS pixel is `scale` device pixels: text and shapes are drawn at that size, not enlarged
        // afterwards.
        double scale = 1.0;
        if (frame.fields.size() == 2 && parseScale(frame.fields[1], scale))
            webkit_web_view_set_zoom_level(view->view, scale);
        return;
    }
    case FrameType::evaluate:
    {
        long long id = 0;
        if (frame.fields.size() != 3 || !parseNumber(frame.fields[1], id) || id < 0)
            return;
        const std::string script(frame.fields[2]);
        // Request 0: nobody waits for the result, so none is sent (automation pushes thousands a minute).
        const auto reply = id == 0 ? GAsyncReadyCallback(nullptr) : onEvaluated;
        const auto evaluation = [&](bool asCall) {
            return id == 0 ? nullptr : new Evaluation{view->id, frame.fields[1], asCall};
        };
        if (looksLikeACall(script))
        {
            GVariantBuilder arguments;
            g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&arguments, "{sv}", "source", g_variant_new_string(script.c_str()));
            // WebKit only reads the arguments: a floating reference handed to it is never freed (a
            // thousand calls a second under automation).
            GVariant* sourceArgument = g_variant_ref_sink(g_variant_builder_end(&arguments));
            webkit_web_view_call_async_javascript_function(view->view, callFunction, -1, sourceArgument,
                                                           nullptr, nullptr, nullptr, reply,
                                                           evaluation(true));
            g_variant_unref(sourceArgument);
        }
        else
        {
            webkit_web_view_evaluate_javascript(view->view, script.data(), static_cast<gssize>(script.size()),
                                                nullptr, nullptr, nullptr, reply, evaluation(false));
        }
        return;
    }
    case FrameType::close:
        destroyView(view);
        return;
    case FrameType::reveal:
        if (view->cover != nullptr)
            gtk_widget_hide(view->cover);
        return;
    default:
        return; // not ours to handle, and never trusted
    }
}

gboolean onReadable(GIOChannel*, GIOCondition, gpointer)
{
    char buffer[65536];
    const ssize_t n = recv(helper.fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR)
        return TRUE;
    if (n <= 0)
    {
        quit();
        return FALSE;
    }
    helper.frames.append(buffer, static_cast<std::size_t>(n));
    while (auto frame = helper.frames.next())
        handle(*frame);
    if (helper.frames.failed())
    {
        quit();
        return FALSE;
    }
    return TRUE;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--fd") != 0)
    {
        g_printerr("usage: %s --fd <descriptor>\n", argv[0]);
        return 2;
    }
    long long fd = -1;
    if (!parseNumber(argv[2], fd) || fd < 0 || fd > 1024)
        return 2;
    helper.fd = static_cast<int>(fd);
    std::signal(SIGPIPE, SIG_IGN);

    // Every size and scale comes from the editors, in device pixels: GTK's own scale (GDK_SCALE, and
    // GDK_DPI_SCALE for text, which desktops set in pairs such as 2 and 0.5) would count a second time, and
    // a zoom below 1 to undo it draws small text too large (WebKit's smallest font size).
    g_setenv("GDK_SCALE", "1", TRUE);
    g_setenv("GDK_DPI_SCALE", "1", TRUE);
    // XEmbed needs X11, also inside a Wayland session (through XWayland).
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv))
        return 1;
    gdkErrorHandler = XSetErrorHandler(ignoreVanishedWindows);
    int renderOpcode = 0, renderEvents = 0, renderErrors = 0;
    if (XQueryExtension(gdk_x11_get_default_xdisplay(), "RENDER", &renderOpcode, &renderEvents,
                        &renderErrors))
        renderBadPicture = renderErrors + 1; // BadPicture, the second of RENDER's errors

    startWebProcess();

    GIOChannel* channel = g_io_channel_unix_new(helper.fd);
    g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onReadable, nullptr);
    g_io_channel_unref(channel);
    gtk_main();
    return 0;
}
