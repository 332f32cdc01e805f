/*
 * Renders each scene the engine benchmark times through an EngineHarness and compares a hash of
 * the output bits with a recorded value. render applies the scene's zone settings, sets the host
 * transport, then feeds the noise block by block, writing the host's beat position before each
 * block when playing; digest folds every output float's bit pattern, left channel then right, into
 * one 64-bit value. The parameterised test pairs each SceneRun with the digest its six seconds
 * must reproduce.
 */
#include "BenchmarkScenes.h"
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <ostream>

// Every scene the engine benchmark times, fed as the benchmark feeds it (its 64 blocks of noise over and
// over), at each of its rates and block sizes, stopped and with a host playing: six seconds of output
// reduced to a 64-bit digest of its bits. Work that makes the engine cheaper must keep every digest.
namespace
{
// One case: rate, block size, scene, host transport state, and the digest its output must match.
struct SceneRun
{
    int rate;
    int block;
    Scene scene;
    bool hostPlaying;
    std::uint64_t digest;
};

// gtest calls this to name a failing parameter readably instead of dumping its bytes.
void PrintTo(const SceneRun& r, std::ostream* os)
{
    *os << r.rate << " Hz, blocks of " << r.block << ", scene " << r.scene
        << (r.hostPlaying ? ", host playing" : ", stopped");
}

std::uint64_t digest(const std::vector<std::vector<float>>& audio)
{
    std::uint64_t h = 1469598103934665603ull; // FNV-1a
    for (const auto& channel : audio)
        for (const float s : channel)
        {
            // Hashing bit patterns rather than values means even a -0 turned into +0 changes the
            // digest.
            h ^= std::bit_cast<std::uint32_t>(s);
            h *= 1099511628211ull;
        }
    return h;
}

std::vector<std::vector<float>> render(const SceneRun& r)
{
    EngineHarness h(r.rate);
    for (const auto& setting : sceneSettings(r.scene))
        h.zone[setting.box + "/" + setting.label] = setting.value;
    // Only 64 blocks of input exist; the offset below cycles through them, so block 64 replays
    // block 0's noise.
    const auto input = noise(r.block * 64);
    const int total = 6 * r.rate;
    std::vector<std::vector<float>> output(2, std::vector<float>(static_cast<size_t>(total)));
    // The host plays at the engine's tempo from off the free-running grid (quarter 2.3) and writes its
    // position once per block.
    const double quartersPerSample = h.zone["Global/BPM"] / 60.0 / r.rate;
    h.zone["Host/Playing"] = r.hostPlaying ? 1.0f : 0.0f;
    // The last block may be short: at 48000 Hz, 288000 samples in blocks of 512 leave a final
    // block of 256.
    for (int done = 0; done < total; done += r.block)
    {
        // The position is written only at block starts, so with the host playing the block size
        // also shapes the output.
        if (r.hostPlaying)
            h.zone["Host/Beat Phase"] = static_cast<float>(std::fmod(2.3 + done * quartersPerSample, 12.0));
        // For example, with blocks of 128 the block at done = 8192 is block 64, giving offset (64
        // % 64) × 128 = 0.
        const size_t offset = static_cast<size_t>((done / r.block) % 64 * r.block);
        const float* in[2] = {input[0].data() + offset, input[1].data() + offset};
        float* out[2] = {output[0].data() + done, output[1].data() + done};
        h.engine->compute(std::min(r.block, total - done), in, out);
    }
    return output;
}

class BenchmarkScene : public testing::TestWithParam<SceneRun>
{
};
} // namespace

TEST_P(BenchmarkScene, GivesTheSameBitsAsBefore)
{
    const auto out = render(GetParam());
    // The actual digest is printed in hex so a mismatch can be compared at a glance.
    EXPECT_EQ(digest(out), GetParam().digest) << std::hex << "digest 0x" << digest(out);
}

// Some host-playing runs expect the same digest as their stopped counterparts: for those scenes
// the host position must leave every output bit unchanged.
INSTANTIATE_TEST_SUITE_P(
    EveryRateBlockAndScene, BenchmarkScene,
    testing::Values(SceneRun{48000, 32, idle, false, 0x8f991956dc445f79ull},
                    SceneRun{48000, 32, lanesAndRearrange, false, 0x209d826f1422c391ull},
                    SceneRun{48000, 32, everythingOn, false, 0x90338db5877efc66ull},
                    SceneRun{48000, 128, idle, false, 0x2250327c513ad013ull},
                    SceneRun{48000, 128, lanesAndRearrange, false, 0xde8c60d10201fbd0ull},
                    SceneRun{48000, 128, everythingOn, false, 0xb73b4de5fe9ddedeull},
                    SceneRun{48000, 512, idle, false, 0xeaacc84ac6d5e8aeull},
                    SceneRun{48000, 512, lanesAndRearrange, false, 0xa2966253b102bfa9ull},
                    SceneRun{48000, 512, everythingOn, false, 0x899fce1d8513c00aull},
                    SceneRun{192000, 32, idle, false, 0x2b57fff2529eca98ull},
                    SceneRun{192000, 32, lanesAndRearrange, false, 0xc49473c6e028696ull},
                    SceneRun{192000, 32, everythingOn, false, 0xdd7fa0f6fd72a348ull},
                    SceneRun{192000, 128, idle, false, 0x194858d199727c74ull},
                    SceneRun{192000, 128, lanesAndRearrange, false, 0x8a36357b32293f4ull},
                    SceneRun{192000, 128, everythingOn, false, 0x9f94170d6e844540ull},
                    SceneRun{192000, 512, idle, false, 0x4061a62c204d3a3bull},
                    SceneRun{192000, 512, lanesAndRearrange, false, 0xfea28f83d29e20eull},
                    SceneRun{192000, 512, everythingOn, false, 0x32e16a5d09eb7504ull},
                    SceneRun{48000, 128, idle, true, 0x2250327c513ad013ull},
                    SceneRun{48000, 128, lanesAndRearrange, true, 0x1e1450430c33533cull},
                    SceneRun{48000, 128, everythingOn, true, 0xb73b4de5fe9ddedeull},
                    SceneRun{192000, 128, idle, true, 0x194858d199727c74ull},
                    SceneRun{192000, 128, lanesAndRearrange, true, 0xd321ed520fcf278cull},
                    SceneRun{192000, 128, everythingOn, true, 0xbd529e4824d94722ull}));
