// What one trace line costs the message thread: the trace log as it writes now (a file kept open, one
// write a line) against a file opened and closed for every line (JUCE's FileLogger, as the editor used to
// write it). Lines of the shape automation writes.
#include "TraceLog.h"

#include <juce_core/juce_core.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace
{
const std::string line = "[DSP->UI] path=/Mavrisk/Global/Rearrange_Prob value=0.4213";

std::filesystem::path scratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "mavrisk-trace-bench-XXXXXX").string();
    return mkdtemp(pattern.data());
}

void keptOpen(benchmark::State& state)
{
    const auto folder = scratchFolder();
    {
        auto log = mavrisk::TraceLog::openIn(folder);
        for (auto _ : state)
            log->write(line);
    }
    std::filesystem::remove_all(folder);
    state.SetItemsProcessed(state.iterations());
}

void openedForEveryLine(benchmark::State& state)
{
    const auto folder = scratchFolder();
    {
        juce::FileLogger log(juce::File(folder.string()).getChildFile("ui_trace.log"),
                             "Mavrisk UI<->DSP trace", 128 * 1024);
        for (auto _ : state)
            log.logMessage(line);
    }
    std::filesystem::remove_all(folder);
    state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(keptOpen)->Name("trace line: file kept open (now)");
BENCHMARK(openedForEveryLine)->Name("trace line: file opened for every line (before)");
BENCHMARK_MAIN();
