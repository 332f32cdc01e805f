#pragma once

// The parameter bridge's rules, whatever holds the parameters: page changes ("uiParamChange") become
// parameter changes, a full sync answers "uiReady", and a poll pushes every change made elsewhere, and the
// host tempo, into the page as window.setParam(path, value) expressions. Every value that crosses is
// traced. Plain C++: the JUCE editor drives it over its processor's parameters, the LV2 UI over the
// plug-in's control ports.

#include "PageEvent.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mavrisk
{
// The parameters a bridge keeps in step with the page, each named by its control path.
class BridgeParameters
{
public:
    virtual ~BridgeParameters() = default;
    virtual std::size_t size() const = 0;
    virtual std::string path(std::size_t index) const = 0;
    // The value in the parameter's own units.
    virtual float value(std::size_t index) const = 0;
    // Sets the parameter to `x` (own units), inside a gesture; gives its new normalised value.
    virtual float set(std::size_t index, float x) = 0;
    // The user takes hold of the parameter and lets go of it, so that hosts record what happens between
    // (as automation, in their Touch mode) and play back the rest.
    virtual void beginGesture(std::size_t index) = 0;
    virtual void endGesture(std::size_t index) = 0;
    // The tempo the host last reported.
    virtual float hostTempo() const = 0;
};

class BridgeCore
{
public:
    using ScriptSink = std::function<void(const std::string&)>; // evaluates one expression in the page
    using TraceSink = std::function<void(const std::string&)>;  // writes one trace line

    static constexpr std::string_view granularityPath = "/Mavrisk/Global/Granularity";
    static constexpr int granularityIndexToMusical[5] = {2, 4, 8, 16, 32};

    // A missing sink means no web view (nothing pushed, nothing traced) or no trace log.
    BridgeCore(BridgeParameters& parameters, ScriptSink script, TraceSink trace);

    ~BridgeCore();
    BridgeCore(const BridgeCore&) = delete;
    BridgeCore& operator=(const BridgeCore&) = delete;

    // An event from the page: "uiParamChange", "uiGesture" and "uiReady" go to the calls below; any other
    // is not the bridge's.
    void pageEvent(const PageEvent& event);
    // A page change; a path that names no parameter is ignored. Inside a pointer gesture on the page
    // ("uiGesture"), the first change of a parameter begins its gesture and the gesture's end ends it;
    // outside one (a wheel turn, a key), every change is a gesture of its own.
    void uiParamChange(std::string_view path, double value);
    void uiGesture(bool active);
    void uiReady();
    void poll();

    // Fixed-point with exactly `decimals` digits and '.' whatever the locale.
    static std::string formatFixed(double value, int decimals);
    // A page value of Granularity (2 … 32) as the parameter's index 0 … 4; ties go to the smaller option.
    static int granularityIndexFor(double pageValue);
    // `text` as a JSON string literal.
    static std::string jsonString(std::string_view text);

private:
    float pageValueOf(std::size_t index) const;
    void pushParamToUI(std::string_view path, float value);
    void endGestures();

    BridgeParameters& parameters;
    std::vector<std::string> paths;
    std::unordered_map<std::string, std::size_t> indexByPath;
    std::vector<std::optional<float>> lastSentValues; // in page units, by parameter index
    float lastSentBpm = -1.0f;
    bool uiIsReady = false;
    bool gestureActive = false;
    std::vector<std::size_t> held; // the parameters in the pointer gesture under way

    ScriptSink evaluate;
    TraceSink trace;
};
} // namespace mavrisk
