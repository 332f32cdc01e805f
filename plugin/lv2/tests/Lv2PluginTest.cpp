// The LV2 plug-in as a host loads it, through lilv: whatever features the host gives, any frame count,
// position reports that move the grid at their frame, hostile control values, the factory presets, and a
// run that allocates and locks nothing.
#include "HostParameters.h"
#include "Lv2Host.h"
#include "MavriskDSP.h"

#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <lv2/time/time.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#ifdef MAVRISK_COUNTS_ALLOCATIONS
#include "AudioThreadGuard.h"
#endif

namespace
{
constexpr double rate = 48000.0;

// The features a host hands over: urid:map or not, and the maximum block length as an option of some
// numeric type and size, or none.
struct Features
{
    enum class Block
    {
        none,
        int32,
        int64,
        int64TypedAsInt, // eight bytes under the type of a four-byte int, as Audacity gives it
        float32,
        float64
    };

    UridMap uris;
    LV2_Feature map{LV2_URID__map, uris.map()};
    std::int32_t int32 = 1024;
    std::int64_t int64 = 1024;
    float float32 = 1024.0f;
    double float64 = 1024.0;
    std::vector<LV2_Options_Option> options;
    LV2_Feature optionsFeature{LV2_OPTIONS__options, nullptr};
    std::vector<const LV2_Feature*> list;

    Features(bool withMap, Block block)
    {
        if (withMap)
            list.push_back(&map);
        const LV2_URID key = uris(LV2_BUF_SIZE__maxBlockLength);
        const auto option = [&](const char* type, std::uint32_t size, const void* value) {
            options.push_back({LV2_OPTIONS_INSTANCE, 0, key, size, uris(type), value});
        };
        switch (block)
        {
        case Block::none:
            break;
        case Block::int32:
            option(LV2_ATOM__Int, 4, &int32);
            break;
        case Block::int64:
            option(LV2_ATOM__Long, 8, &int64);
            break;
        case Block::int64TypedAsInt:
            option(LV2_ATOM__Int, 8, &int64);
            break;
        case Block::float32:
            option(LV2_ATOM__Float, 4, &float32);
            break;
        case Block::float64:
            option(LV2_ATOM__Double, 8, &float64);
            break;
        }
        if (!options.empty())
        {
            options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
            optionsFeature.data = options.data();
            list.push_back(&optionsFeature);
        }
        list.push_back(nullptr);
    }
};

void fillNoise(Lv2Instance& host, std::uint32_t frames, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (auto& channel : host.in)
        for (std::uint32_t i = 0; i < frames; ++i)
            channel[i] = noise(random);
}

// A busy scene: lanes by chance, rearrange, reverse, the pad held.
void busyScene(Lv2Instance& host)
{
    host.setControl("lane_1_16_prob", 0.5f);
    host.setControl("lane_1_8t_prob", 0.3f);
    host.setControl("global_rearrange_prob", 0.4f);
    host.setControl("global_reverse_prob", 0.3f);
    host.setControl("pad_hold", 1.0f);
    host.setControl("pad_x", 0.3f);
}

using Stereo = std::array<std::vector<float>, 2>;

// Room for a run of the longest length in each channel, silent.
Stereo silentStereo()
{
    return {std::vector<float>(Lv2Instance::maxFrames), std::vector<float>(Lv2Instance::maxFrames)};
}

// An engine driven directly, with the zones every format feeds.
struct Reference
{
    std::unique_ptr<MavriskDSP> engine = std::make_unique<MavriskDSP>();
    std::map<std::string, HostParameter> bySymbol;
    float* beatPhase = nullptr;
    float* playing = nullptr;

    Reference()
    {
        engine->init(static_cast<int>(rate));
        HostParameterCollector collector;
        engine->buildUserInterface(&collector);
        for (auto& p : collector.parameters)
        {
            *p.zone = p.range.defaultValue;
            bySymbol[p.symbol] = p;
        }
        for (auto& p : collector.hidden)
            (p.symbol == "host_beat_phase" ? beatPhase : playing) = p.zone;
    }
    void set(const std::string& symbol, float value)
    {
        const auto& p = bySymbol.at(symbol);
        *p.zone = p.range.legalValue(value);
    }
    // The same controls on the plug-in's ports and in this engine.
    void setBoth(Lv2Instance& host, const std::map<std::string, float>& controls)
    {
        for (const auto& [symbol, value] : controls)
        {
            host.setControl(symbol, value);
            set(symbol, value);
        }
    }
    void render(const Lv2Instance& source, std::uint32_t from, std::uint32_t frames, Stereo& out)
    {
        const float* in[2] = {source.in[0].data() + from, source.in[1].data() + from};
        float* to[2] = {out[0].data() + from, out[1].data() + from};
        engine->compute(static_cast<int>(frames), in, to);
    }
};
} // namespace

TEST(Lv2Plugin, RunsTheSameWhateverFeaturesTheHostGivesAndHowManyFrames)
{
    const Lv2World world;
    ASSERT_NE(world.plugin(), nullptr) << "no plug-in in " MAVRISK_LV2_BUNDLE;
    struct Case
    {
        const char* name;
        bool withMap;
        Features::Block block;
    };
    const Case cases[] = {{"urid:map alone", true, Features::Block::none},
                          {"a 4-byte int", true, Features::Block::int32},
                          {"an 8-byte long", true, Features::Block::int64},
                          {"8 bytes typed as a 4-byte int", true, Features::Block::int64TypedAsInt},
                          {"a float", true, Features::Block::float32},
                          {"a double", true, Features::Block::float64},
                          {"no features at all", false, Features::Block::none}};
    // Every instance hears the same noise in the same runs; the output must not depend on the features.
    const std::uint32_t runs[] = {0, 1, 4096, 10000, 0, 16384, 333};
    std::vector<std::vector<float>> reference;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Features features(c.withMap, c.block);
        auto host = Lv2Instance::create(world, rate, features.list.data(), features.uris);
        ASSERT_NE(host, nullptr);
        busyScene(*host);
        std::vector<float> heard;
        unsigned seed = 1;
        for (const auto frames : runs)
        {
            fillNoise(*host, frames, seed++);
            host->run(frames);
            for (std::uint32_t i = 0; i < frames; ++i)
                for (const auto& channel : host->out)
                {
                    ASSERT_TRUE(std::isfinite(channel[i]));
                    heard.push_back(channel[i]);
                }
        }
        // No host tempo reported: the BPM control's, at the value the control tree declares.
        EXPECT_EQ(host->hostTempo,
                  hostParameters()[*hostParameterIndex(ControlPaths::bpm)].range.defaultValue);
        if (reference.empty())
            reference.push_back(heard);
        else
            EXPECT_EQ(heard, reference.front());
    }
}

// The engine reads the host's position once per block, so a report inside a run must split it there: the
// audio before the report still follows the old position, the audio after it the new one.
TEST(Lv2Plugin, APositionReportMovesTheGridAtItsFrame)
{
    const Lv2World world;
    Features features(true, Features::Block::none);
    auto host = Lv2Instance::create(world, rate, features.list.data(), features.uris);
    ASSERT_NE(host, nullptr);
    Reference reference;
    reference.setBoth(
        *host, {{"global_reverse_prob", 1.0f}, {"global_granularity", 4.0f}, {"lane_1_16_prob", 0.6f}});
    auto expected = silentStereo();
    const float bpm = 133.0f;
    *reference.playing = 1.0f;
    reference.set("global_bpm", bpm);

    // Run 1: playing from bar 2 beat 1 (quarter note 9). Run 2: a jump to bar 7 beat 2.5 (quarter note
    // 30.5, phase 6.5) at frame 1000, then 3096 frames more from there.
    fillNoise(*host, 4096, 7);
    host->reportPosition(0, 1.0, bpm, 2, 1.0);
    host->run(4096);
    *reference.beatPhase = 9.0f;
    reference.render(*host, 0, 4096, expected);
    for (int ch = 0; ch < 2; ++ch)
        ASSERT_EQ(std::memcmp(host->out[ch].data(), expected[ch].data(), 4096 * sizeof(float)), 0) << "run 1";
    EXPECT_EQ(host->hostTempo, bpm);

    fillNoise(*host, 4096, 8);
    host->reportPosition(1000, 1.0, bpm, 7, 2.5);
    host->run(4096);
    // Before the report: the transport carried on from run 1's position.
    const double carriedOn = 9.0 + 4096.0 * 1.0 * bpm / (60.0 * rate);
    *reference.beatPhase = static_cast<float>(std::fmod(carriedOn, 12.0));
    reference.render(*host, 0, 1000, expected);
    *reference.beatPhase = 6.5f;
    reference.render(*host, 1000, 3096, expected);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(std::memcmp(host->out[ch].data(), expected[ch].data(), 4096 * sizeof(float)), 0) << "run 2";

    // Unsplit, the same run sounds otherwise: the report is heard where it was placed.
    Reference unsplit;
    for (const auto& [symbol, value] : std::map<std::string, float>{{"global_reverse_prob", 1.0f},
                                                                    {"global_granularity", 4.0f},
                                                                    {"lane_1_16_prob", 0.6f},
                                                                    {"global_bpm", bpm}})
        unsplit.set(symbol, value);
    *unsplit.playing = 1.0f;
    *unsplit.beatPhase = 9.0f;
    auto other = silentStereo();
    fillNoise(*host, 4096, 7);
    unsplit.render(*host, 0, 4096, other);
    fillNoise(*host, 4096, 8);
    *unsplit.beatPhase = static_cast<float>(std::fmod(carriedOn, 12.0));
    unsplit.render(*host, 0, 4096, other);
    EXPECT_NE(std::memcmp(other[0].data() + 1000, expected[0].data() + 1000, 3096 * sizeof(float)), 0);
}

// A host's tempo that a float cannot hold (sent as a double) is no tempo: the engine keeps the BPM
// control's, and the host tempo port never reports infinity.
TEST(Lv2Plugin, AHostTempoPastAFloatsRangeLeavesTheTempoToTheBpmControl)
{
    const Lv2World world;
    const double hostile = 1e300;
    Features features(true, Features::Block::none);
    auto host = Lv2Instance::create(world, rate, features.list.data(), features.uris);
    ASSERT_NE(host, nullptr);
    Reference reference;
    reference.setBoth(*host, {{"global_bpm", 97.3f}, {"lane_1_16_prob", 0.6f}, {"global_granularity", 4.0f}});
    *reference.playing = 1.0f;
    auto expected = silentStereo();
    fillNoise(*host, 4096, 7);
    host->reportPosition(0, 1.0, hostile, 2, 1.0, true);
    host->run(4096);
    *reference.beatPhase = 9.0f;
    reference.render(*host, 0, 4096, expected);
    fillNoise(*host, 4096, 8);
    host->run(4096);
    *reference.beatPhase = static_cast<float>(9.0 + 4096.0 * double{97.3f} / (60.0 * rate));
    reference.render(*host, 0, 4096, expected);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(std::memcmp(host->out[ch].data(), expected[ch].data(), 4096 * sizeof(float)), 0)
            << "channel " << ch;
    EXPECT_EQ(host->hostTempo, 97.3f) << "the tempo followed: the BPM control's";
}

namespace
{
// Damage done to the time port's bytes of one position report, as the forge lays them out.
using TimeDamage = std::function<void(std::vector<std::uint8_t>&, UridMap&)>;
constexpr std::size_t sequenceUnit = 8;
constexpr std::size_t eventBodySize = 24;
constexpr std::size_t firstValueSize = 48;

void put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

std::uint32_t get(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// The second of two runs of a playing scene, whose time port holds a jump to bar 7 at frame 1000, damaged
// by `damage`, or holds nothing when there is no damage to do.
std::vector<float> secondRunWithJump(const TimeDamage* damage)
{
    const Lv2World world;
    Features features(true, Features::Block::none);
    auto host = Lv2Instance::create(world, rate, features.list.data(), features.uris);
    host->setControl("lane_1_16_prob", 0.6f);
    host->setControl("global_reverse_prob", 1.0f);
    host->setControl("global_granularity", 4.0f);
    fillNoise(*host, 4096, 7);
    host->reportPosition(0, 1.0, 133.0, 2, 1.0);
    host->run(4096);
    fillNoise(*host, 4096, 8);
    if (damage == nullptr)
        host->run(4096);
    else
    {
        host->reportPosition(1000, 1.0, 133.0, 7, 2.5);
        auto bytes = host->takeQueuedTimeBytes();
        (*damage)(bytes, features.uris);
        host->runWithTimeBytes(4096, bytes);
    }
    std::vector<float> heard(host->out[0].begin(), host->out[0].begin() + 4096);
    heard.insert(heard.end(), host->out[1].begin(), host->out[1].begin() + 4096);
    return heard;
}
} // namespace

// The time port holds what the host wrote, and sizes inside it may lie: a report that does not fit where
// it says it is, or is timed in beats, is skipped; nothing is read past the port's bytes (which the
// sanitizer run checks) and no size loops the audio thread (an alarm ends the child that hangs).
TEST(Lv2Plugin, AMalformedTimeReportIsSkippedNeverReadPastOrLoopedOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto withoutReport = secondRunWithJump(nullptr);
    const TimeDamage none = [](auto&, auto&) {};
    ASSERT_NE(secondRunWithJump(&none), withoutReport) << "the jump must be heard when it is whole";

    const std::vector<std::pair<const char*, TimeDamage>> cases = {
        {"an event longer than its sequence", [](auto& b, auto&) { put(b, eventBodySize, 0xFFFFFFF0u); }},
        {"an object shorter than its header", [](auto& b, auto&) { put(b, eventBodySize, 4); }},
        {"a property longer than its object",
         [](auto& b, auto&) { put(b, firstValueSize, get(b, eventBodySize)); }},
        {"a property whose size wraps the step to the next to nothing",
         [](auto& b, auto&) { put(b, firstValueSize, 0xFFFFFFF0u); }},
        {"an event header cut off by the sequence's end",
         [](auto& b, auto&)
         {
             b.resize(sizeof(LV2_Atom) + sizeof(LV2_Atom_Sequence_Body) + 12);
             put(b, 0, sizeof(LV2_Atom_Sequence_Body) + 12);
         }},
        {"events timed in beats",
         [](auto& b, UridMap& uris) { put(b, sequenceUnit, uris(LV2_ATOM__beatTime)); }},
    };
    for (const auto& [what, damage] : cases)
        EXPECT_EXIT(
            {
                alarm(20);
                std::_Exit(secondRunWithJump(&damage) == withoutReport ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << what;
}

namespace
{
// Sequences of three reports with their words overwritten by sizes, types and values that break walks,
// and cut short: every run ends, and its audio stays finite. Exits 0 when all did.
[[noreturn]] void runFuzzedTimeSequences()
{
    const Lv2World world;
    Features features(true, Features::Block::none);
    auto host = Lv2Instance::create(world, rate, features.list.data(), features.uris);
    busyScene(*host);
    auto& uris = features.uris;
    const std::uint32_t words[] = {0u,
                                   1u,
                                   4u,
                                   7u,
                                   8u,
                                   16u,
                                   24u,
                                   0x7FFFFFFFu,
                                   0x80000000u,
                                   0xFFFFFFE9u,
                                   0xFFFFFFF0u,
                                   0xFFFFFFFFu,
                                   uris(LV2_ATOM__Object),
                                   uris(LV2_ATOM__Blank),
                                   uris(LV2_ATOM__Int),
                                   uris(LV2_ATOM__Long),
                                   uris(LV2_ATOM__Float),
                                   uris(LV2_ATOM__Double),
                                   uris(LV2_TIME__Position),
                                   uris(LV2_TIME__bar),
                                   uris(LV2_TIME__beatsPerMinute),
                                   uris(LV2_ATOM__frameTime),
                                   uris(LV2_ATOM__beatTime)};
    std::mt19937 random(20261214);
    const auto below = [&](std::size_t n)
    { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int i = 0; i < 2000; ++i)
    {
        host->reportPosition(100, 1.0, 90.0 + i % 50, i % 9, 0.25 * (i % 4));
        host->reportPosition(400, i % 3 == 0 ? 0.0 : 1.0, 140.0, 3, 1.5, true);
        host->reportPosition(900, 1.0, 120.0, 1, 0.0);
        auto bytes = host->takeQueuedTimeBytes();
        for (std::size_t n = 1 + below(3); n > 0; --n)
        {
            const std::size_t at = 4 * (1 + below(bytes.size() / 4 - 1)); // the size stays the host's
            const std::uint32_t old = get(bytes, at);
            const std::uint32_t value = below(4) == 0   ? static_cast<std::uint32_t>(random())
                                        : below(4) == 0 ? old + 8 - static_cast<std::uint32_t>(below(17))
                                                        : words[below(std::size(words))];
            put(bytes, at, value);
        }
        if (below(8) == 0) // cut short, as a host that sizes it so would
        {
            const std::size_t size = below(get(bytes, 0) + 1);
            bytes.resize(sizeof(LV2_Atom) + size);
            put(bytes, 0, static_cast<std::uint32_t>(size));
        }
        fillNoise(*host, 1024, static_cast<unsigned>(i));
        host->runWithTimeBytes(1024, bytes);
        for (const auto& channel : host->out)
            for (std::uint32_t f = 0; f < 1024; ++f)
                if (!std::isfinite(channel[f]))
                    std::_Exit(1);
    }
    std::_Exit(0);
}
} // namespace

TEST(Lv2Plugin, GrammarFuzzedTimeSequencesNeverBreakARun)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(120);
            runFuzzedTimeSequences();
        },
        ::testing::ExitedWithCode(0), "");
}

#ifdef MAVRISK_COUNTS_ALLOCATIONS // a sanitizer reserves more address space than any limit left here
namespace
{
// Instantiates with only a little more address space than the process holds, far less than an engine's
// rings; exits 0 when the plug-in was refused.
[[noreturn]] void instantiateShortOfMemory(const Lv2World& world, Features& features)
{
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t inUse = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit limit{inUse + (4 << 20), inUse + (4 << 20)};
    setrlimit(RLIMIT_AS, &limit);
    std::_Exit(lilv_plugin_instantiate(world.plugin(), rate, features.list.data()) == nullptr ? 0 : 1);
}
} // namespace

// A host short of memory is told the plug-in could not be made; no exception reaches its C code, where
// it would end the host.
TEST(Lv2Plugin, AnInstanceThatCannotBeMadeIsRefusedNotThrown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Lv2World world;
    Features features(true, Features::Block::none);
    EXPECT_EXIT(instantiateShortOfMemory(world, features), ::testing::ExitedWithCode(0), "");
}
#endif

TEST(Lv2Plugin, AHostWithoutATimePortLeavesTheTempoToTheBpmControl)
{
    const Lv2World world;
    Features features(true, Features::Block::none);
    auto host = Lv2Instance::create(world, rate, features.list.data(), features.uris, false);
    ASSERT_NE(host, nullptr);
    Reference reference;
    reference.setBoth(*host, {{"global_bpm", 97.3f}, {"lane_1_8_prob", 1.0f}});
    auto expected = silentStereo();
    for (int run = 0; run < 8; ++run)
    {
        fillNoise(*host, 5000, static_cast<unsigned>(run));
        host->run(5000);
        reference.render(*host, 0, 5000, expected);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ(std::memcmp(host->out[ch].data(), expected[ch].data(), 5000 * sizeof(float)), 0) << run;
    }
    EXPECT_EQ(host->hostTempo, 97.3f); // the tempo followed: no host reported one
}

TEST(Lv2Plugin, HostileControlValuesNeverReachTheAudio)
{
    const Lv2World world;
    Features features(true, Features::Block::none);
    auto host = Lv2Instance::create(world, rate, features.list.data(), features.uris);
    ASSERT_NE(host, nullptr);
    HostParameterCollector collector;
    std::make_unique<MavriskDSP>()->buildUserInterface(&collector);
    const float hostile[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f, 1e-42f};
    for (const float value : hostile)
    {
        for (const auto& p : collector.parameters)
            host->setControl(p.symbol, value);
        for (int run = 0; run < 20; ++run)
        {
            fillNoise(*host, 2048, static_cast<unsigned>(run));
            host->run(2048);
            for (const auto& channel : host->out)
                for (std::uint32_t i = 0; i < 2048; ++i)
                    ASSERT_TRUE(std::isfinite(channel[i]) && std::abs(channel[i]) < 4.0f)
                        << value << " at " << i;
        }
    }
}

// Every run hears the controls as the ports hold them, whatever they held before: a value a port held
// earlier, the same values after an activation (which starts the engine afresh), the value a port held
// before a NaN (which leaves the last value in place).
TEST(Lv2Plugin, EveryRunHearsTheControlsThePortsHold)
{
    const Lv2World world;
    Features features(true, Features::Block::none);
    auto host = Lv2Instance::create(world, rate, features.list.data(), features.uris, false);
    ASSERT_NE(host, nullptr);
    Reference reference;
    struct Step
    {
        const char* name;
        std::map<std::string, float> controls; // on the ports and in the reference
        bool activate;
        const char* nanPort; // a port set to NaN, which the reference does not hear
    };
    const Step steps[] = {
        {"repeats, half wet", {{"lane_1_8_prob", 1.0f}, {"global_mix", 0.5f}}, false, nullptr},
        {"all wet", {{"global_mix", 1.0f}}, false, nullptr},
        {"half wet again", {{"global_mix", 0.5f}}, false, nullptr},
        {"activated with the ports as they are", {}, true, nullptr},
        {"a NaN in the mix", {}, false, "global_mix"},
        {"all wet after the NaN", {{"global_mix", 1.0f}}, false, nullptr},
        {"half wet after the NaN", {{"global_mix", 0.5f}}, false, nullptr},
        {"activated again", {}, true, nullptr},
    };
    std::map<std::string, float> held;
    auto expected = silentStereo();
    unsigned seed = 1;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        reference.setBoth(*host, step.controls);
        for (const auto& [symbol, value] : step.controls)
            held[symbol] = value;
        if (step.nanPort != nullptr)
            host->setControl(step.nanPort, std::nanf(""));
        if (step.activate)
        {
            host->reactivate();
            reference.engine->instanceInit(static_cast<int>(rate));
            for (const auto& [symbol, p] : reference.bySymbol)
                *p.zone = p.range.defaultValue;
            for (const auto& [symbol, value] : held)
                reference.set(symbol, value);
        }
        for (int run = 0; run < 3; ++run)
        {
            fillNoise(*host, 12000, seed++);
            host->run(12000);
            reference.render(*host, 0, 12000, expected);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(std::memcmp(host->out[ch].data(), expected[ch].data(), 12000 * sizeof(float)), 0)
                    << run;
        }
    }
}

#ifdef MAVRISK_COUNTS_ALLOCATIONS
TEST(Lv2Plugin, RunAllocatesAndLocksNothing)
{
    const Lv2World world;
    Features features(true, Features::Block::int32);
    auto host = Lv2Instance::create(world, rate, features.list.data(), features.uris);
    ASSERT_NE(host, nullptr);
    busyScene(*host);
    long allocations = 0;
    long locks = 0;
    for (int run = 0; run < 200; ++run)
    {
        fillNoise(*host, 16000, static_cast<unsigned>(run));
        if (run % 7 == 0)
            host->reportPosition(run % 3000, run % 2 == 0 ? 1.0 : 0.0, 90.0 + run, run, 0.5);
        host->setControl("global_granularity", static_cast<float>(run % 5));
        AudioThreadGuard guard;
        host->run(run % 11 == 0 ? 16000
                                : 3000 - static_cast<std::uint32_t>(run)); // beyond the announced 1024 too
        allocations += guard.allocations();
        locks += guard.locks();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
}
#endif

// Each factory preset, read by lilv as hosts read it, sets every control: the values its source names and
// the defaults elsewhere, as the parameter holds them.
TEST(Lv2Presets, EachSetsExactlyTheValuesItsSourceNames)
{
    const Lv2World world;
    UridMap uris;
    HostParameterCollector collector;
    std::make_unique<MavriskDSP>()->buildUserInterface(&collector);
    std::map<std::string, const HostParameter*> byPath;
    for (const auto& p : collector.parameters)
        byPath["/Mavrisk/" + p.path.substr(std::strlen("/Mavrisk/"))] = &p;

    int checked = 0;
    for (const auto& file : std::filesystem::directory_iterator(MAVRISK_PRESET_SOURCE_DIR))
    {
        if (file.path().extension() != ".preset")
            continue;
        SCOPED_TRACE(file.path().filename().string());
        std::map<std::string, float> expected;
        for (const auto& p : collector.parameters)
            expected[p.symbol] = p.range.defaultValue;
        std::ifstream in(file.path());
        for (std::string line; std::getline(in, line);)
        {
            const auto equals = line.find('=');
            if (line.empty() || line[0] == '#' || equals == std::string::npos)
                continue;
            auto trim = [](std::string s)
            {
                s.erase(0, s.find_first_not_of(" \t"));
                s.erase(s.find_last_not_of(" \t\r") + 1);
                return s;
            };
            const auto key = trim(line.substr(0, equals));
            if (key == "name")
                continue;
            const auto* parameter = byPath.at("/Mavrisk/" + key);
            expected[parameter->symbol] =
                parameter->range.legalValue(std::stof(trim(line.substr(equals + 1))));
        }

        const std::string uri = MAVRISK_LV2_URI "/presets/" + file.path().stem().string();
        LilvNode* node = world.uri(uri.c_str());
        lilv_world_load_resource(world.world(), node);
        LilvState* state = lilv_state_new_from_world(world.world(), uris.map(), node);
        lilv_node_free(node);
        ASSERT_NE(state, nullptr) << uri;
        std::map<std::string, float> set;
        lilv_state_restore(
            state, nullptr,
            [](const char* symbol, void* data, const void* value, std::uint32_t size, std::uint32_t)
            {
                if (size == sizeof(float))
                    (*static_cast<std::map<std::string, float>*>(data))[symbol] =
                        *static_cast<const float*>(value);
            },
            &set, 0, nullptr);
        lilv_state_free(state);
        EXPECT_EQ(set, expected);
        ++checked;
    }
    EXPECT_GE(checked, 12);
}

// What hosts read from the description: every port group named in both ways hosts look for (jalv reads
// lv2:name, others rdfs:label), whole-number ranges on the menus' integer ports, and the licence.
TEST(Lv2Description, NamesEveryGroupAndGivesIntegerPortsWholeNumbers)
{
    const Lv2World world;
    const auto* plugin = world.plugin();
    ASSERT_NE(plugin, nullptr);
    LilvWorld* w = world.world();
    LilvNode* groupKey = world.uri("http://lv2plug.in/ns/ext/port-groups#group");
    LilvNode* nameKey = world.uri("http://lv2plug.in/ns/lv2core#name");
    LilvNode* labelKey = world.uri("http://www.w3.org/2000/01/rdf-schema#label");
    LilvNode* integer = world.uri("http://lv2plug.in/ns/lv2core#integer");
    LilvNode* licenseKey = world.uri("http://usefulinc.com/ns/doap#license");

    int groupsSeen = 0;
    for (std::uint32_t p = 0; p < lilv_plugin_get_num_ports(plugin); ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        SCOPED_TRACE(symbol);
        if (LilvNode* group = lilv_port_get(plugin, port, groupKey))
        {
            LilvNode* name = lilv_world_get(w, group, nameKey, nullptr);
            LilvNode* label = lilv_world_get(w, group, labelKey, nullptr);
            ASSERT_NE(name, nullptr);
            ASSERT_NE(label, nullptr);
            EXPECT_STREQ(lilv_node_as_string(name), lilv_node_as_string(label));
            lilv_node_free(name);
            lilv_node_free(label);
            lilv_node_free(group);
            ++groupsSeen;
        }
        if (lilv_port_has_property(plugin, port, integer))
        {
            LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
            lilv_port_get_range(plugin, port, &defaultValue, &minimum, &maximum);
            for (LilvNode* bound : {defaultValue, minimum, maximum})
            {
                ASSERT_NE(bound, nullptr);
                EXPECT_TRUE(lilv_node_is_int(bound)) << lilv_node_as_string(bound);
                lilv_node_free(bound);
            }
        }
    }
    EXPECT_EQ(groupsSeen, 4 + 35); // the audio ports' two groups and every control's box

    LilvNodes* licences = lilv_plugin_get_value(plugin, licenseKey);
    ASSERT_NE(licences, nullptr);
    EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(licences)),
                 "https://spdx.org/licenses/GPL-3.0-or-later");
    lilv_nodes_free(licences);
    for (LilvNode* node : {groupKey, nameKey, labelKey, integer, licenseKey})
        lilv_node_free(node);
}
