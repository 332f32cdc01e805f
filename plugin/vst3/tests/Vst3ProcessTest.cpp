#include "Vst3Host.h"

#include "FloatWav.h"
#include "HostParameters.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>

#if MAVRISK_COUNTS_ALLOCATIONS
#include "AudioThreadGuard.h"
#endif

using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3host::Module;
using vst3host::Plugin;

namespace
{
const Module& module()
{
    static const Module loaded(MAVRISK_VST3_BUNDLE);
    return loaded;
}

std::vector<float> noise(std::size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    std::vector<float> v(length);
    for (auto& x : v)
        x = sample(random);
    return v;
}

struct Event
{
    std::size_t sample;
    const char* path; // after "/Mavrisk/"
    float value;      // in the parameter's own units
};

ProcessContext stoppedAt120()
{
    ProcessContext context{};
    context.state = ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid;
    context.sampleRate = 48000.0;
    context.tempo = 120.0;
    context.projectTimeMusic = 0.0;
    return context;
}

// Renders through the plug-in in host blocks of `block` samples, each event a point at its offset in the
// block it falls in.
void renderWithEvents(Plugin& plugin, std::vector<float>& left, std::vector<float>& right,
                      const std::vector<Event>& events, int block)
{
    auto context = stoppedAt120();
    std::size_t next = 0;
    for (std::size_t start = 0; start < left.size(); start += static_cast<std::size_t>(block))
    {
        const int frames =
            static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), left.size() - start));
        vst3host::ParameterChanges changes;
        for (; next < events.size() && events[next].sample < start + static_cast<std::size_t>(frames); ++next)
        {
            const auto path = std::string("/Mavrisk/") + events[next].path;
            const auto index = *hostParameterIndex(path);
            const auto& parameter = hostParameters()[index];
            const double normalised = parameter.isSwitch ? (events[next].value >= 0.5f ? 1.0 : 0.0)
                                                         : parameter.range.toNormalised(events[next].value);
            changes.queue(parameter.vst3Id)
                .points.emplace_back(static_cast<int32>(events[next].sample - start), normalised);
        }
        ASSERT_EQ(plugin.process(left, right, start, frames, &changes, &context), kResultOk);
    }
}

// What mavrisk-render makes of the input with the same events, stopped at 120 BPM; nothing when it fails.
std::optional<floatwav::Stereo> renderedByTheRenderer(const std::vector<float>& left,
                                                      const std::vector<float>& right,
                                                      const std::vector<Event>& events, int rate)
{
    const auto dir =
        std::filesystem::temp_directory_path() / ("mavrisk-vst3-render-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto input = (dir / "in.wav").string();
    const auto output = (dir / "out.wav").string();
    if (!floatwav::write(input, left, right, rate))
        return std::nullopt;
    std::string command =
        std::string(MAVRISK_RENDER) + " " + input + " " + output + " --stopped --float --bpm 120";
    for (const auto& e : events)
        command += " --at " + std::to_string(e.sample) + " " + e.path + "=" + std::to_string(e.value);
    const bool rendered = std::system(command.c_str()) == 0;
    auto read = rendered ? floatwav::read(output) : std::nullopt;
    std::filesystem::remove_all(dir);
    return read;
}

// The samples where two renders differ.
std::size_t differingSamples(const std::vector<float>& left, const std::vector<float>& right,
                             const floatwav::Stereo& other)
{
    std::size_t differing = 0;
    for (std::size_t i = 0; i < left.size(); ++i)
        differing += (left[i] != other.left[i] || right[i] != other.right[i]) ? 1 : 0;
    return differing;
}
} // namespace

// A host's automation lands on its sample: the block is split there, so a render with changes inside
// blocks is the renderer's render with the same events, bit for bit.
TEST(Vst3Process, ParameterChangesInsideABlockLandOnTheirSampleAsTheRendererPlacesThem)
{
    const std::vector<Event> events = {
        {40003, "1-8/Trig", 1.0f},
        {52011, "Global/Rearrange_Prob", 0.7f},
        {61111, "1-8/Trig", 0.0f},
        {70007, "Pad/X", 0.2f},
        {70007, "Pad/Touch", 1.0f},
        {83333, "Pad/Y", 0.6f},
        {95005, "Pad/Touch", 0.0f},
        {100001, "Global/Stop_Mode", 0.0f},
        {100001, "Global/Stop", 1.0f},
        {108999, "Global/Stop", 0.0f},
        {120017, "Global/Granularity", 1.0f},
        {121000, "1-16/Prob", 0.4f},
        {150123, "Global/Mix", 0.55f},
        {160321, "Global/Reverse_Prob", 0.6f},
    };
    const std::size_t length = 200000;
    const auto dryLeft = noise(length, 1);
    const auto dryRight = noise(length, 2);

    const auto rendered = renderedByTheRenderer(dryLeft, dryRight, events, 48000);
    ASSERT_TRUE(rendered);
    ASSERT_EQ(rendered->left.size(), length);

    for (const int block : {512, 333})
    {
        SCOPED_TRACE(block);
        Plugin plugin(module(), 48000.0, block);
        plugin.activate();
        auto left = dryLeft;
        auto right = dryRight;
        renderWithEvents(plugin, left, right, events, block);
        EXPECT_EQ(differingSamples(left, right, *rendered), 0u);
    }
}

// The plug-in runs the engine at the rate the host sets up, up to 384 kHz, its rings sized on activation:
// a held quarter, a bar looped at the slowest tempo and the pad's echo render as the renderer renders them
// at that rate.
TEST(Vst3Process, RendersAsTheRendererAtEveryRate)
{
    for (const int rate : {22050, 96000, 352800, 384000})
    {
        SCOPED_TRACE(rate);
        const auto at = [rate](double seconds) { return static_cast<std::size_t>(seconds * rate); };
        const std::vector<Event> events = {
            {at(0.3), "1-4/Trig", 1.0f},  {at(1.4), "1-4/Trig", 0.0f},  {at(1.5), "Global/BPM", 60.0f},
            {at(1.5), "1-1/Trig", 1.0f},  {at(6.0), "1-1/Trig", 0.0f},  {at(6.1), "Pad/Y", 0.8f},
            {at(6.1), "Pad/Touch", 1.0f}, {at(6.9), "Pad/Touch", 0.0f},
        };
        const auto dryLeft = noise(at(7.5), 3);
        const auto dryRight = noise(at(7.5), 4);
        const auto rendered = renderedByTheRenderer(dryLeft, dryRight, events, rate);
        ASSERT_TRUE(rendered);
        ASSERT_EQ(rendered->left.size(), dryLeft.size());

        Plugin plugin(module(), rate, 1024);
        plugin.activate();
        auto left = dryLeft;
        auto right = dryRight;
        renderWithEvents(plugin, left, right, events, 1024);
        EXPECT_EQ(differingSamples(left, right, *rendered), 0u);
    }
}

// Bypass crossfades to the dry input over 128 samples and back, the engine running on beneath.
TEST(Vst3Process, BypassCrossfadesToTheDryInputAndBack)
{
    Plugin plugin(module());
    plugin.activate();
    const std::size_t length = 48128;
    auto left = noise(length, 3);
    auto right = noise(length, 4);
    const auto dry = left;
    vst3host::ParameterChanges first;
    first.queue(vst3ParameterId("/Mavrisk/1-16/Trig")).points = {{0, 1.0}}; // a repeat, unlike the input
    first.queue(1652125811u).points = {{300, 1.0}};
    ASSERT_EQ(plugin.process(left, right, 0, 512, &first, nullptr), kResultOk);
    for (std::size_t start = 512; start < length; start += 512)
        plugin.process(left, right, start, static_cast<int>(std::min<std::size_t>(512, length - start)),
                       nullptr, nullptr);
    // The change's sample is 1/128 of the way, and from 127 samples later on the output is the dry input.
    for (std::size_t i = 300 + 127; i < length; ++i)
        ASSERT_EQ(left[i], dry[i]) << i;
    for (std::size_t i = 299; i < 300 + 127; ++i)
        EXPECT_NE(left[i], dry[i]) << i;
}

// The editor shows the tempo the engine follows: the BPM parameter until a host reports one.
TEST(Vst3Process, ReportsTheTempoTheEngineFollows)
{
    Plugin plugin(module());
    plugin.activate();
    std::vector<float> left(256), right(256);
    vst3host::ParameterChanges bpm;
    bpm.queue(vst3ParameterId("/Mavrisk/Global/BPM")).points = {{0, (97.5 - 60.0) / 240.0}};
    const auto reported = [&](ProcessContext* context, vst3host::ParameterChanges* changes)
    {
        plugin.outputChanges.clear();
        plugin.process(left, right, 0, 256, changes, context);
        for (auto& q : plugin.outputChanges.queues)
            if (q.id == 0x68747070 && !q.points.empty())
                return q.points.back().second * 1000.0;
        return -1.0;
    };
    EXPECT_NEAR(reported(nullptr, &bpm), 97.5, 1e-3);
    EXPECT_EQ(reported(nullptr, nullptr), -1.0); // unchanged, not sent again
    auto context = stoppedAt120();
    context.tempo = 133.0;
    EXPECT_NEAR(reported(&context, nullptr), 133.0, 1e-3);
}

#if MAVRISK_COUNTS_ALLOCATIONS
// Its very first block included: a component made and processing before anything else of the module
// has run (each test runs in a process of its own) finds every table it needs already built.
TEST(Vst3Process, TheFirstBlockOfAFreshComponentNeitherAllocatesNorLocks)
{
    auto* component = static_cast<IComponent*>(module().create(0, IComponent::iid));
    component->initialize(nullptr);
    IAudioProcessor* processor = nullptr;
    ASSERT_EQ(component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor)),
              kResultOk);
    ProcessSetup setup{kRealtime, kSample32, 64, 44100.0};
    processor->setupProcessing(setup);
    component->setActive(true);
    processor->setProcessing(true);
    std::vector<float> left(64), right(64);
    float* channels[2] = {left.data(), right.data()};
    AudioBusBuffers buses;
    buses.numChannels = 2;
    buses.channelBuffers32 = channels;
    AudioBusBuffers outputs = buses;
    vst3host::ParameterChanges changes;
    changes.queue(vst3ParameterId("/Mavrisk/Global/BPM")).points = {{0, 0.5}};
    vst3host::ParameterChanges reported;
    reported.queue(0x68747070).points.reserve(8);
    ProcessData data;
    data.numSamples = 64;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &buses;
    data.outputs = &outputs;
    data.inputParameterChanges = &changes;
    data.outputParameterChanges = &reported;
    {
        AudioThreadGuard guard;
        processor->process(data);
        EXPECT_EQ(guard.allocations(), 0);
        EXPECT_EQ(guard.locks(), 0);
    }
    processor->setProcessing(false);
    component->setActive(false);
    processor->release();
    component->terminate();
    component->release();
}

// Whatever the host sends, process() neither allocates nor locks.
TEST(Vst3Process, NeitherAllocatesNorLocksWhileProcessing)
{
    Plugin plugin(module(), 48000.0, 512);
    plugin.activate();
    std::vector<float> left(4096), right(4096);
    std::mt19937 random(9);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    vst3host::ParameterChanges changes;
    changes.queues.reserve(64);
    for (int block = 0; block < 300; ++block)
    {
        changes.clear();
        for (int k = 0; k < 5; ++k)
        {
            const auto index = std::uniform_int_distribution<std::size_t>(0, 35)(random);
            const ParamID id = index == 35 ? 1652125811u : hostParameters()[index].vst3Id;
            auto& q = changes.queue(id);
            q.points.reserve(8);
            q.points.emplace_back(static_cast<int32>(unit(random) * 600), unit(random));
        }
        ProcessContext context{};
        context.state = (block % 3 ? ProcessContext::kPlaying : 0) | ProcessContext::kTempoValid |
                        (block % 7 ? ProcessContext::kProjectTimeMusicValid : 0);
        context.tempo = 80.0 + block;
        context.projectTimeMusic = block * 0.37;
        const int frames = 1 + (block * 37) % 2048; // longer than announced, too
        plugin.outputChanges.clear();
        AudioThreadGuard guard;
        plugin.process(left, right, 0, frames, &changes, block % 11 ? &context : nullptr);
        ASSERT_EQ(guard.allocations(), 0) << "block " << block;
        ASSERT_EQ(guard.locks(), 0) << "block " << block;
    }
}
#endif
