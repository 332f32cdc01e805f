#include "MavriskDSP.h"

#include "Meta.h"
#include "UI.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

void MavriskDSP::buildUserInterface(UI* ui)
{
    describeControls(*ui, zones);
}

// The "*.lib" entries name the standard signal-processing library definitions (basic elements, delays,
// filters, maths) that the engine's algorithms reproduce; they record provenance for tools that read
// metadata. None of those libraries is compiled in: everything the engine runs is in this folder.
// They are the Faust libraries, and the keys have the form the Faust compiler gives them (library/key).
void MavriskDSP::metadata(Meta* m)
{
    m->declare("author", "Corvelle");
    m->declare("basics.lib/name", "Basic Element Library");
    m->declare("basics.lib/version", "1.12.0");
    m->declare("compile_options", "C++20, 32-bit float, no fast-math, floating-point contraction off");
    m->declare("delays.lib/name", "Delay Library");
    m->declare("delays.lib/version", "1.1.0");
    m->declare("filename", "Mavrisk");
    m->declare("filters.lib/lowpass0_highpass1", "Julius O. Smith III");
    m->declare("filters.lib/name", "Filter Library");
    m->declare("filters.lib/tf1s:author", "Julius O. Smith III");
    m->declare("filters.lib/version", "1.3.0");
    m->declare("maths.lib/name", "Math Library");
    m->declare("maths.lib/version", "2.8.0");
    m->declare("name", "Mavrisk");
    m->declare("noises.lib/name", "Noise Generator Library");
    m->declare("noises.lib/version", "1.4.1");
    m->declare("platform.lib/name", "Generic Platform Library");
    m->declare("platform.lib/version", "1.3.0");
    m->declare("signals.lib/name", "Signal Routing Library");
    m->declare("signals.lib/version", "1.5.0");
    m->declare("version", MAVRISK_VERSION);
}

void MavriskDSP::instanceInit(int sampleRate)
{
    instanceConstants(sampleRate);
    instanceResetUserInterface();
    instanceClear();
}

void MavriskDSP::instanceConstants(int sampleRate)
{
    constants = EngineConstants::forSampleRate(sampleRate);
    silenceRings();
}

void MavriskDSP::silenceRings()
{
    const auto silence = [](auto& ring, std::int32_t length)
    { ring.assign(static_cast<std::size_t>(length), vec::Float2{}); };
    silence(captureRing, constants.captureRing.length);
    silence(sliceRing, constants.captureRing.length);
    overwrittenSlices.fill(vec::Float2{});
    silence(tapeRing, constants.tapeRing.length);
    silence(reverseRing, constants.tapeRing.length);
    silence(echoLine, static_cast<std::int32_t>(constants.echoLineLength));
}

void MavriskDSP::instanceClear()
{
    writeCounter = 0;
    tapeCounter = 0;
    clock = {};
    random = {};
    pad = {};
    lanes = {};
    player = {};
    sliceEffects = {};
    echo = {};
    blockers = {};
    echoChannels = {};
    std::fill(echoLine.begin(), echoLine.end(), vec::Float2{});
}

Voice MavriskDSP::voiceAt(int index) const
{
    return index < XYPad::firstVoice ? lanes.voice(index) : pad.voice(index - XYPad::firstVoice);
}

std::unique_ptr<dsp> MavriskDSP::clone()
{
    return std::make_unique<MavriskDSP>(*this);
}

namespace
{
// Whether every sample of both channels is finite (neither infinite nor NaN).
bool allFinite(const float* left, const float* right, int count)
{
    std::uint32_t nonFinite = 0;
    for (int i = 0; i < count; ++i)
    {
        const std::uint32_t l = std::bit_cast<std::uint32_t>(left[i]) & 0x7f800000u;
        const std::uint32_t r = std::bit_cast<std::uint32_t>(right[i]) & 0x7f800000u;
        nonFinite |=
            static_cast<std::uint32_t>(l == 0x7f800000u) | static_cast<std::uint32_t>(r == 0x7f800000u);
    }
    return nonFinite == 0;
}
} // namespace

void MavriskDSP::compute(int count, const float* const* inputs, float* const* outputs)
{
    if (count <= 0)
        return; // a block without samples changes nothing: the per-block work below assumes a first sample
    const auto clockBlock = TempoClock::prepareBlock(zones, constants);
    const auto padBlock = XYPad::prepareBlock(zones, constants, clockBlock);
    const auto laneBlock = RepeatLanes::prepareBlock(zones, clockBlock);
    const auto playerBlock = VoicePlayer::prepareBlock(zones, constants);
    const auto sliceBlock = SliceEffects::prepareBlock(zones, constants);
    const auto echoBlock = EchoMix::prepareBlock(zones, constants, clockBlock);
    lanes.beginBlock(laneBlock);

    // The channel pointers read once: otherwise every output store makes the compiler read them again.
    const float* inLeft = inputs[0];
    const float* inRight = inputs[1];
    float* outLeft = outputs[0];
    float* outRight = outputs[1];
    // Silent samples may leave the echo's line alone only when what they would write is +0, as it is for
    // any finite input.
    const bool finiteInput = allFinite(inLeft, inRight, count);

    // The transport's state holds for the block: one copy of the loop for each, with the state as a
    // compile-time constant, so that neither carries the other's work.
    const auto run = [&](auto playing)
    {
        TempoClock::Block clockFixed = clockBlock;
        clockFixed.playing = playing;
        RepeatLanes::Block lanesFixed = laneBlock;
        lanesFixed.playing = playing;

        // A sample that can decide something takes every stage's decision step: the block's first (presses,
        // releases, a new tempo or position), a grid point, a pass's end. On the samples up to the next one
        // nothing starts, ends or is drawn: the stages only count on, and the audio passes the stages that
        // have work. When nothing is heard, no slice effect plays and the echo is silent, that is the input
        // recorded and played on.
        const std::int32_t captureRingLength = constants.captureRing.length;
        const std::int32_t tapeRingLength = constants.tapeRing.length;
        const auto nextPositions = [&]
        {
            const std::int32_t w = writeCounter;
            const std::int32_t w2 = tapeCounter;
            writeCounter = (w + 1 == captureRingLength) ? 0 : w + 1;
            tapeCounter = (w2 + 1 == tapeRingLength) ? 0 : w2 + 1;
            return std::pair{w, w2};
        };

        // The voice heard, rearrange, slice effects and echo, and the audio through them: every sample but
        // a silent one, decided or not.
        const auto playVoice = [&](int i, const ClockEvents& tick, std::int32_t w, std::int32_t w2)
        {
            const VoicePlayer::Reads voiceReads = player.locate(voiceAt(player.readVoice()), w, playerBlock);
            player.decideRearrange(tick, clockBlock, playerBlock, random);
            const SliceEffects::Reads sliceReads = sliceEffects.decide(sliceBlock, tick, random, w2);
            const EchoMix::Gains echoGains = echo.advance(echoBlock, constants, pad.isEngaged());

            const vec::Float2 x = {inLeft[i], inRight[i]};
            const vec::Float2 repeat =
                player.process(voiceReads, x, w, playerBlock, captureRing, sliceRing, overwrittenSlices);
            const vec::Float2 sliced =
                sliceEffects.process(sliceReads, repeat, w2, tapeRing, reverseRing, blockers);
            const vec::Float2 y = echo.process(echoGains, sliced, x, echoLine, echoChannels, constants);
            outLeft[i] = y[0];
            outRight[i] = y[1];
            echo.finishSample();
        };

        // The decisions of a sample that can decide, before its audio.
        const auto decide = [&](const ClockEvents& tick, std::int32_t w)
        {
            random.advance();
            pad.engage(padBlock, tick.sixteenthTick);

            // A repeat started while a lane plays takes the audio just before the point being heard.
            const std::int32_t startSource = lanes.lowestActive() >= 0 ? player.playbackPosition() : w;
            lanes.advance(lanesFixed, tick, random);
            player.selectVoice(lanes.lowestActive(), pad.isEngaged(), pad.slot(),
                               lanes.startedLanes() | pad.startedVoices());
            pad.finishSample(padBlock, startSource);
            lanes.finishSample(startSource);
        };

        const auto playSilent = [&](int i, const EchoMix::Gains& echoGains)
        {
            const auto [w, w2] = nextPositions();
            const vec::Float2 x = {inLeft[i], inRight[i]};
            const vec::Float2 repeat =
                player.playSilent(x, w, playerBlock, captureRing, sliceRing, overwrittenSlices);
            const vec::Float2 sliced =
                SliceEffects::playPlain(repeat, w2, sliceBlock, tapeRing, reverseRing, blockers);
            const vec::Float2 y = EchoMix::playSilent(echoGains, sliced, x);
            outLeft[i] = y[0];
            outRight[i] = y[1];
            return w;
        };

        // The samples after a decision up to the next sample that decides (whose tick it takes) or the
        // block's end, while silent: returns the first sample it did not play.
        const auto playSilentRun = [&](int from, int decisionAt, ClockEvents& tick)
        {
            // With nothing playing a lane or pad slot has nothing to count: one sample leaves them as the
            // whole run does. The echo's gains hold once smoothing and echo time have settled.
            lanes.countSample();
            pad.countSample();
            const bool gainsHold = echo.isSettled(echoBlock, constants);
            EchoMix::Gains echoGains{};
            if (gainsHold)
                echoGains = echo.advance(echoBlock, constants, false); // changes nothing
            std::int32_t lastWrite = 0;
            int i = from;
            for (; i < count; ++i)
            {
                tick = clock.advance(clockFixed, false);
                if (i == decisionAt || tick.onGridPoint())
                    break;
                if (!gainsHold)
                    echoGains = echo.advance(echoBlock, constants, false);
                lastWrite = playSilent(i, echoGains);
            }
            if (const int samples = i - from; samples > 0)
            {
                player.passSilent(samples, lastWrite);
                sliceEffects.passPlain(samples, sliceBlock);
                echo.passSilent(samples);
            }
            return i;
        };

        // Silence is looked at again at the latest after a run this long, well before a tape pointer could
        // stop counting whole samples.
        constexpr int longestUndecidedRun = 1 << 16;
        ClockEvents tick = clock.advance(clockFixed, true);
        bool ticked = true;    // the clock has given this sample's tick
        int decisionAt = 0;    // the next sample that decides at the latest
        int undecidedFrom = 0; // the first sample after the last decision
        for (int i = 0; i < count; ++i)
        {
            if (!ticked)
                tick = clock.advance(clockFixed, false);
            ticked = false;
            const auto [w, w2] = nextPositions();
            const bool decides = i == decisionAt || tick.onGridPoint();
            if (decides)
            {
                random.skip(static_cast<std::uint32_t>(i - undecidedFrom));
                decide(tick, w);
            }
            else
            {
                player.selectVoice(lanes.lowestActive(), pad.isEngaged(), pad.slot(), 0);
                pad.countSample();
                lanes.countSample();
            }
            playVoice(i, tick, w, w2);
            if (!decides)
                continue;

            undecidedFrom = i + 1;
            decisionAt = i + std::min({lanes.samplesToPassEnd(lanesFixed), pad.samplesToPassEnd(),
                                       longestUndecidedRun});
            const bool silent =
                finiteInput && lanes.lowestActive() < 0 && !pad.isEngaged() && player.isSilent() &&
                sliceEffects.isPlain(tapeCounter, sliceBlock) &&
                echo.isSilent(pad.isEngaged(), echoChannels, constants) &&
                player.streamStaysFinite(writeCounter, count - i - 1, playerBlock, captureRing);
            if (silent)
            {
                i = playSilentRun(i + 1, decisionAt, tick) - 1;
                ticked = true;
            }
        }
        random.skip(static_cast<std::uint32_t>(count - undecidedFrom));
    };
    if (clockBlock.playing)
        run(std::true_type{});
    else
        run(std::false_type{});
}
