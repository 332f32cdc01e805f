#include "MavriskLv2Ui.h"

#include "BridgeScript.h"
#include "Lv2Ports.h"
#include "Mavrisk_BinaryData.h"
#include "PageEvent.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

using mavrisk::webview::Frame;
using mavrisk::webview::FrameType;

namespace
{
// The address the helper loads the page from; it asks for the page under the path "/".
constexpr const char* pageAddress = "juce://juce.backend/";
} // namespace

MavriskLv2Ui::PortParameters::PortParameters(MavriskLv2Ui& owner, std::vector<HostParameter> list)
    : parameters(std::move(list)), ui(owner)
{
    for (const auto& p : parameters)
        values.push_back(p.range.defaultValue);
}

// A page change: the parameter takes the value at once, and the host hears it between the touch
// notifications of its gesture.
float MavriskLv2Ui::PortParameters::set(std::size_t index, float x)
{
    const auto& range = parameters[index].range;
    values[index] = range.legalValue(x);
    if (ui.host.write != nullptr)
        ui.host.write(ui.host.controller, Lv2Ports::controlPortsStart + static_cast<std::uint32_t>(index),
                      sizeof(float), 0, &values[index]);
    return range.toNormalised(values[index]);
}

void MavriskLv2Ui::PortParameters::touch(std::size_t index, bool grabbed)
{
    if (const auto* touch = ui.host.touch)
        touch->touch(touch->handle, Lv2Ports::controlPortsStart + static_cast<std::uint32_t>(index), grabbed);
}

std::unique_ptr<MavriskLv2Ui> MavriskLv2Ui::create(const Host& host)
{
    auto window = EmbeddingWindow::create(host.parent, stageWidth, stageHeight);
    if (window == nullptr)
        return nullptr;
    std::unique_ptr<MavriskLv2Ui> ui(new MavriskLv2Ui(host, std::move(window)));
    if (host.resize != nullptr)
        host.resize->ui_resize(host.resize->handle, stageWidth, stageHeight);
    ui->startView();
    return ui;
}

MavriskLv2Ui::MavriskLv2Ui(const Host& h, std::unique_ptr<EmbeddingWindow> window)
    : host(h), embedding(std::move(window)), traceLog(mavrisk::TraceLog::open()),
      parameters(*this, hostParameters()),
      bridge(
          parameters, [this](const std::string& script) { evaluate(script); },
          [this](const std::string& line) { trace(line); })
{
}

MavriskLv2Ui::~MavriskLv2Ui()
{
    stopView();
    // The helper takes its window out of ours when it closes the view: give it a moment, so that it never
    // paints into a window that has gone.
    embedding->waitForClientToLeave(std::chrono::milliseconds(250));
}

void MavriskLv2Ui::startView()
{
    std::string failure;
    viewId = mavrisk::webview::SharedHelper::instance().attach(*this, failure);
    if (!viewId)
        return fail(failure);
    char cover[8];
    std::snprintf(cover, sizeof cover, "#%06x", mavrisk::stageColour);
    send({FrameType::init,
          {std::to_string(embedding->id()), std::to_string(embedding->width()),
           std::to_string(embedding->height()), "1", "", cover, mavrisk::bridgeScript()}});
    send({FrameType::navigate, {pageAddress}});
    coveredSince = std::chrono::steady_clock::now();
}

void MavriskLv2Ui::revealPage()
{
    coveredSince.reset();
    send({FrameType::reveal, {}});
}

void MavriskLv2Ui::stopView()
{
    coveredSince.reset();
    if (!viewId)
        return;
    send({FrameType::close, {}});
    mavrisk::webview::SharedHelper::instance().detach(*viewId);
    viewId.reset();
}

void MavriskLv2Ui::fail(const std::string& reason)
{
    stopView();
    embedding->showMessage(reason);
}

bool MavriskLv2Ui::send(Frame frame)
{
    if (!viewId)
        return false;
    frame.fields.insert(frame.fields.begin(), *viewId);
    return mavrisk::webview::SharedHelper::instance().send(frame);
}

// Request 0: nobody waits for the result.
void MavriskLv2Ui::evaluate(const std::string& script)
{
    send({FrameType::evaluate, {"0", script}});
}

void MavriskLv2Ui::trace(const std::string& line)
{
    if (traceLog != nullptr)
        traceLog->write(line);
}

void MavriskLv2Ui::portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
{
    if (format != 0 || size != sizeof(float) || buffer == nullptr)
        return;
    const float value = *static_cast<const float*>(buffer);
    if (std::isnan(value))
        return;
    if (port == Lv2Ports::hostTempo)
    {
        // A host shows an output port as 0 until it has run the plug-in once; the engine never follows a
        // tempo of 0 (nor one past a float's range), and the page shows the one it follows.
        if (value > 0.0f && std::isfinite(value))
            parameters.tempo = value;
    }
    else if (port >= Lv2Ports::controlPortsStart && port < Lv2Ports::controlPortsStart + parameters.size())
    {
        const auto index = port - Lv2Ports::controlPortsStart;
        parameters.values[index] = parameters.parameters[index].range.legalValue(value);
    }
}

int MavriskLv2Ui::idle()
{
    mavrisk::webview::SharedHelper::instance().dispatch();
    const auto changes = embedding->processEvents();
    if (changes.resized)
        send({FrameType::resize, {std::to_string(embedding->width()), std::to_string(embedding->height())}});
    closed = closed || changes.closed;
    if (coveredSince && viewId && std::chrono::steady_clock::now() - *coveredSince >= revealTimeout)
    {
        revealPage();
        trace(mavrisk::pageShownIncompleteLine);
    }
    bridge.poll();
    return closed ? 1 : 0;
}

void MavriskLv2Ui::show()
{
    closed = false;
    embedding->show();
}

void MavriskLv2Ui::hide()
{
    embedding->hide();
}

void MavriskLv2Ui::resize(int width, int height)
{
    embedding->resize(width, height);
}

void MavriskLv2Ui::helperStopped()
{
    viewId.reset(); // the helper has detached every view already
    fail("The editor's web view stopped.");
}

void MavriskLv2Ui::handleFrame(Frame frame)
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

void MavriskLv2Ui::handlePageEvent(const std::string& json)
{
    const auto event = mavrisk::readPageEvent(json);
    if (!event)
        return;
    if (event->eventId == "uiComplete")
        revealPage();
    else
        bridge.pageEvent(*event);
}

// The page for the root, nothing for anything else; request ids belong to the helper, so the reply
// goes without the view's id.
void MavriskLv2Ui::handleResourceRequest(const Frame& frame)
{
    if (frame.fields.size() != 2 || frame.fields[0].empty() ||
        frame.fields[0].find_first_not_of("0123456789") != std::string::npos)
        return;
    auto& shared = mavrisk::webview::SharedHelper::instance();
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
