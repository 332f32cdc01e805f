/*
 * Carries values both ways between a set of parameters and the page. The constructor indexes every
 * control path; pageEvent routes the page's events to uiParamChange, uiGesture and uiReady.
 * uiParamChange wraps each write in a host gesture, which it ends at once or keeps in `held` until
 * the page's pointer gesture ends. uiReady pushes every value and the tempo and then calls
 * pageSyncedCall; poll does nothing before uiReady and afterwards pushes only values that have
 * moved. Granularity is stored as an option index 0…4 but crosses to the page as its musical
 * value.
 */
#include "BridgeCore.h"

#include "BridgeScript.h"
#include "HostParameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace mavrisk
{
// lastSentValues starts with one empty slot per parameter, which poll treats as never sent.
BridgeCore::BridgeCore(BridgeParameters& p, ScriptSink script, TraceSink traceSink)
    : parameters(p), lastSentValues(p.size()), evaluate(std::move(script)), trace(std::move(traceSink))
{
    for (std::size_t i = 0; i < parameters.size(); ++i)
    {
        paths.push_back(parameters.path(i));
        // Should two parameters report the same path, emplace keeps the first index and page
        // changes reach only that one.
        indexByPath.emplace(paths.back(), i);
    }
}

BridgeCore::~BridgeCore()
{
    endGestures(); // the editor closes while the user holds a control
}

std::string BridgeCore::formatFixed(double value, int decimals)
{
    // Fixed notation of a large double can run to hundreds of digits; if it still does not fit,
    // to_chars reports an error and the result is "0".
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0");
}

int BridgeCore::granularityIndexFor(double pageValue)
{
    // NaN cannot come from the page's JSON; treat it like a missing value (0).
    const double k = std::round(std::isnan(pageValue) ? 0.0 : std::clamp(pageValue, -1.0e9, 1.0e9));
    int best = 0;
    for (int i = 1; i < 5; ++i)
        if (std::abs(granularityIndexToMusical[i] - k) < std::abs(granularityIndexToMusical[best] - k))
            best = i;
    return best;
}

std::string BridgeCore::jsonString(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            quoted += {'\\', c};
        else if (static_cast<unsigned char>(c) < 0x20)
        {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            quoted += escape;
        }
        else
            quoted += c;
    }
    return quoted + "\"";
}

float BridgeCore::pageValueOf(std::size_t index) const
{
    const float v = parameters.value(index);
    if (paths[index] != granularityPath)
        return v;
    // The stored option is rounded and clamped first, so an out-of-range value still shows as 2 or
    // 32.
    const auto option = static_cast<int>(std::clamp(std::round(v), 0.0f, 4.0f));
    return static_cast<float>(granularityIndexToMusical[option]);
}

void BridgeCore::pageEvent(const PageEvent& event)
{
    if (event.eventId == "uiParamChange")
        uiParamChange(event.path, event.value);
    else if (event.eventId == "uiGesture")
        uiGesture(event.value != 0.0);
    else if (event.eventId == "uiReady")
        uiReady();
}

void BridgeCore::uiParamChange(std::string_view path, double value)
{
    if (std::isnan(value))
        value = 0.0;
    const auto found = indexByPath.find(std::string(path));
    if (found == indexByPath.end())
        return;
    const auto index = found->second;
    // For Granularity the parameter gets the option index, while lastSentValues keeps the page's
    // own value.
    const double x = path == granularityPath ? static_cast<double>(granularityIndexFor(value)) : value;
    // Only a gesture under way fills `held`, so a parameter already held means this change
    // continues that gesture.
    const bool alreadyHeld = std::find(held.begin(), held.end(), index) != held.end();
    if (!alreadyHeld)
        parameters.beginGesture(index);
    const float normalised = parameters.set(index, static_cast<float>(x));
    if (gestureActive && !alreadyHeld)
        held.push_back(index);
    else if (!gestureActive)
        parameters.endGesture(index);
    if (trace)
        trace("[UI->DSP] path=" + paths[index] + " realValue=" + formatFixed(x, 4) +
              " normalised=" + formatFixed(normalised, 4));
    // Storing the page's value keeps poll from echoing it back, unless the parameter shows it
    // differently: a Granularity of 6 is stored as 6, but reads back as 4, so the next poll snaps
    // the page to 4.
    lastSentValues[index] = static_cast<float>(value);
}

void BridgeCore::uiGesture(bool active)
{
    // A repeated 'true' leaves `held` as it is, so the parameters it holds stay in their gestures.
    if (!active)
        endGestures();
    gestureActive = active;
}

void BridgeCore::endGestures()
{
    for (const auto index : held)
        parameters.endGesture(index);
    held.clear();
}

void BridgeCore::uiReady()
{
    // A new document: any gesture of the one before has ended with it.
    endGestures();
    gestureActive = false;
    uiIsReady = true;
    for (std::size_t i = 0; i < paths.size(); ++i)
    {
        // The tempo comes from the host, not from a parameter, and is pushed on its own after the
        // loop.
        if (paths[i] == ControlPaths::bpm)
            continue;
        const float v = pageValueOf(i);
        pushParamToUI(paths[i], v);
        lastSentValues[i] = v;
    }
    const float tempo = parameters.hostTempo();
    pushParamToUI(ControlPaths::bpm, tempo);
    lastSentBpm = tempo;
    if (trace)
        trace("[UI READY] full state sync sent (" + std::to_string(paths.size()) + " params + BPM)");
    // After the values: the page completes its first picture with them.
    if (evaluate)
        evaluate(pageSyncedCall);
}

void BridgeCore::poll()
{
    if (!uiIsReady)
        return;
    for (std::size_t i = 0; i < paths.size(); ++i)
    {
        if (paths[i] == ControlPaths::bpm)
            continue;
        const float v = pageValueOf(i);
        // A difference that is not a number counts as no change.
        if (!lastSentValues[i] || std::abs(*lastSentValues[i] - v) > 0.000001f)
        {
            pushParamToUI(paths[i], v);
            lastSentValues[i] = v;
        }
    }
    const float tempo = parameters.hostTempo();
    if (std::abs(tempo - lastSentBpm) > 0.001f)
    {
        pushParamToUI(ControlPaths::bpm, tempo);
        lastSentBpm = tempo;
    }
}

void BridgeCore::pushParamToUI(std::string_view path, float value)
{
    // Without a script sink nothing is pushed, and no trace line is written either.
    if (!evaluate)
        return;
    evaluate("window.setParam(" + jsonString(path) + ", " + formatFixed(value, 6) + ");");
    if (trace)
        trace("[DSP->UI] path=" + std::string(path) + " value=" + formatFixed(value, 4));
}
} // namespace mavrisk
