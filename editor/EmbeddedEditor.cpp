#include "EmbeddedEditor.h"

#include "BridgeScript.h"
#include "GdkScale.h"
#include "Mavrisk_BinaryData.h"
#include "PageEvent.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

namespace mavrisk
{
using webview::Frame;
using webview::FrameType;
using webview::SharedHelper;

namespace
{
// The address the helper loads the page from; it asks for the page under the path "/".
constexpr const char* pageAddress = "juce://juce.backend/";
} // namespace

float EmbeddedEditor::legalScale(float scale)
{
    return std::isfinite(scale) ? std::clamp(scale, smallestScale, largestScale) : 1.0f;
}

namespace
{
int scaled(int pixels, float scale)
{
    return static_cast<int>(std::lround(static_cast<float>(pixels) * scale));
}
} // namespace

EmbeddingWindow::Size EmbeddedEditor::naturalSize(float scale)
{
    return {scaled(naturalWidth, scale), scaled(naturalHeight, scale)};
}

EmbeddingWindow::Size EmbeddedEditor::minimumSize(float scale)
{
    return {scaled(minimumWidth, scale), scaled(minimumHeight, scale)};
}

std::unique_ptr<EmbeddedEditor> EmbeddedEditor::create(std::uint32_t parent, BridgeParameters& parameters,
                                                       SizeRequest requestSize,
                                                       std::optional<float> hostScale)
{
    if (hostScale)
        hostScale = legalScale(*hostScale);
    const float scale = hostScale.value_or(1.0f);
    auto window = EmbeddingWindow::create(parent, naturalSize(scale));
    if (window == nullptr)
        return nullptr;
    std::unique_ptr<EmbeddedEditor> editor(
        new EmbeddedEditor(std::move(window), parameters, std::move(requestSize), hostScale));
    if (editor->requestSize)
        editor->requestSize(naturalSize(scale).width, naturalSize(scale).height);
    editor->startView();
    return editor;
}

EmbeddedEditor::EmbeddedEditor(std::unique_ptr<EmbeddingWindow> window, BridgeParameters& parameters,
                               SizeRequest sizeRequest, std::optional<float> hostScale)
    : embedding(std::move(window)), traceLog(TraceLog::open()),
      bridge(
          parameters, [this](const std::string& script) { evaluate(script); },
          [this](const std::string& line) { trace(line); }),
      requestSize(std::move(sizeRequest)), scale(hostScale)
{
}

EmbeddedEditor::~EmbeddedEditor()
{
    stopView();
    // The helper takes its window out of ours when it closes the view: give it a moment, so that it never
    // paints into a window that has gone.
    embedding->waitForClientToLeave(std::chrono::milliseconds(250));
}

void EmbeddedEditor::startView()
{
    std::string failure;
    viewId = SharedHelper::instance().attach(*this, failure);
    if (!viewId)
        return fail(failure);
    char cover[8];
    std::snprintf(cover, sizeof cover, "#%06x", stageColour);
    send({FrameType::init,
          {std::to_string(embedding->id()), std::to_string(embedding->width()),
           std::to_string(embedding->height()), "1", "", cover, bridgeScript()}});
    sendScale();
    send({FrameType::navigate, {pageAddress}});
    coveredSince = std::chrono::steady_clock::now();
}

void EmbeddedEditor::revealPage()
{
    coveredSince.reset();
    send({FrameType::reveal, {}});
}

void EmbeddedEditor::stopView()
{
    coveredSince.reset();
    if (!viewId)
        return;
    send({FrameType::close, {}});
    SharedHelper::instance().detach(*viewId);
    viewId.reset();
}

void EmbeddedEditor::fail(const std::string& reason)
{
    stopView();
    embedding->showMessage(reason);
}

bool EmbeddedEditor::send(Frame frame)
{
    if (!viewId)
        return false;
    frame.fields.insert(frame.fields.begin(), *viewId);
    return SharedHelper::instance().send(frame);
}

// Request 0: nobody waits for the result.
void EmbeddedEditor::evaluate(const std::string& script)
{
    send({FrameType::evaluate, {"0", script}});
}

void EmbeddedEditor::trace(const std::string& line)
{
    if (traceLog != nullptr)
        traceLog->write(line);
}

bool EmbeddedEditor::idle()
{
    SharedHelper::instance().dispatch();
    const auto changes = embedding->processEvents();
    if (changes.resized)
        send({FrameType::resize, {std::to_string(embedding->width()), std::to_string(embedding->height())}});
    closed = closed || changes.closed;
    if (changes.exposed && smallerSizesWanted)
    {
        smallerSizesWanted = false;
        embedding->setMinimumSize(minimumSize(scale.value_or(1.0f)));
        if (requestSize)
            requestSize(embedding->width(), embedding->height());
    }
    if (coveredSince && viewId && std::chrono::steady_clock::now() - *coveredSince >= revealTimeout)
    {
        revealPage();
        trace(pageShownIncompleteLine);
    }
    bridge.poll();
    return closed;
}

void EmbeddedEditor::show()
{
    closed = false;
    embedding->show();
}

void EmbeddedEditor::hide()
{
    embedding->hide();
}

void EmbeddedEditor::resize(int width, int height)
{
    embedding->resize(width, height);
}

void EmbeddedEditor::setScale(float hostScale)
{
    const float previous = scale.value_or(1.0f);
    scale = legalScale(hostScale);
    if (*scale == previous)
        return sendScale();
    // The size the musician chose, at the new scale.
    const float change = *scale / previous;
    if (requestSize)
        requestSize(scaled(embedding->width(), change), scaled(embedding->height(), change));
    sendScale();
}

// The page is drawn at the host's scale, or, where the host declares none, at the desktop's: a GTK 3 host
// under GDK_SCALE sizes its windows in its own pixels, our requests included, and hands us that many times
// as many device pixels.
void EmbeddedEditor::sendScale()
{
    char text[32];
    const auto written = std::to_chars(
        text, text + sizeof text, scale.value_or(legalScale(static_cast<float>(gdkScale().value_or(1)))));
    send({FrameType::scale, {std::string(text, written.ptr)}});
}

void EmbeddedEditor::helperStopped()
{
    viewId.reset(); // the helper has detached every view already
    fail("The editor's web view stopped.");
}

void EmbeddedEditor::handleFrame(Frame frame)
{
    switch (frame.type)
    {
    case FrameType::resourceRequest:
        return handleResourceRequest(frame);
    case FrameType::pageEvent:
        if (frame.fields.size() == 1)
            handlePageEvent(frame.fields[0]);
        return;
    case FrameType::viewGone:
        return fail("The editor's web view stopped.");
    default:
        return; // started, evaluation results nobody waits for, and anything not for the host
    }
}

void EmbeddedEditor::handlePageEvent(const std::string& json)
{
    const auto event = readPageEvent(json);
    if (!event)
        return;
    if (event->eventId == "uiComplete")
        revealPage();
    else
        bridge.pageEvent(*event);
}

// The page for the root, nothing for anything else; request ids belong to the helper, so the reply
// goes without the view's id.
void EmbeddedEditor::handleResourceRequest(const Frame& frame)
{
    if (frame.fields.size() != 2 || frame.fields[0].empty() ||
        frame.fields[0].find_first_not_of("0123456789") != std::string::npos)
        return;
    auto& shared = SharedHelper::instance();
    const auto& path = frame.fields[1];
    if (!path.empty() && path != "/")
    {
        shared.send({FrameType::resourceReply, {frame.fields[0], "0", "", ""}});
        return;
    }
    const std::string_view page(Mavrisk_BinaryData::Mavrisk_html,
                                static_cast<std::size_t>(Mavrisk_BinaryData::Mavrisk_htmlSize));
    shared.send({FrameType::resourceReply, {frame.fields[0], "1", "text/html", page}});
}
} // namespace mavrisk
