#pragma once

// The parameter bridge's rules, whatever holds the parameters: page changes ("uiParamChange") become
// parameter changes, a full sync answers "uiReady", and a poll pushes every change made elsewhere, and the
// host tempo, into the page as window.setParam(path, value) expressions. Every value that crosses is
// traced. Plain C++: the JUCE editor drives it over its processor's parameters, the LV2 UI over the
// plug-in's control ports.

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
    // Sets the parameter to `x` (own units) as one gesture of its own; gives its new normalised value.
    virtual float set(std::size_t index, float x) = 0;
    // The tempo the host last reported.
    virtual float hostTempo() const = 0;
};

class BridgeCore
{
public:
    using ScriptSink = std::function<void(const std::string&)>; // evaluates one expression in the page
    using TraceSink = std::function<void(const std::string&)>;  // writes one trace line

    static constexpr std::string_view tempoPath = "/Mavrisk/Global/BPM";
    static constexpr std::string_view granularityPath = "/Mavrisk/Global/Granularity";
    static constexpr int granularityIndexToMusical[5] = {2, 4, 8, 16, 32};

    // A missing sink means no web view (nothing pushed, nothing traced) or no trace log.
    BridgeCore(BridgeParameters& parameters, ScriptSink script, TraceSink trace);

    // A page change; a path that names no parameter is ignored.
    void uiParamChange(std::string_view path, double value);
    void uiReady();
    void poll();
    void pushParamToUI(std::string_view path, float value);

    // Fixed-point with exactly `decimals` digits and '.' whatever the locale.
    static std::string formatFixed(double value, int decimals);
    // A page value of Granularity (2 … 32) as the parameter's index 0 … 4; ties go to the smaller option.
    static int granularityIndexFor(double pageValue);
    // `text` as a JSON string literal.
    static std::string jsonString(std::string_view text);

private:
    float pageValueOf(std::size_t index) const;

    BridgeParameters& parameters;
    std::vector<std::string> paths;
    std::unordered_map<std::string, std::size_t> indexByPath;
    std::vector<std::optional<float>> lastSentValues; // in page units, by parameter index
    float lastSentBpm = -1.0f;
    bool uiIsReady = false;

    ScriptSink evaluate;
    TraceSink trace;
};
} // namespace mavrisk
