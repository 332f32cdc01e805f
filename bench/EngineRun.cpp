// The engine benchmark's scenes for a fixed number of blocks, for counting instructions under callgrind:
// unlike times, counts do not depend on the machine's load, and a fixed run gives the same count for the
// same engine every time.
//
//   mavrisk_engine_run RATE BLOCK SCENE PLAYING BLOCKS
//
// SCENE is 0 (idle), 1 (lanes and rearrange) or 2 (everything on); PLAYING 1 has a host playing at 120 BPM,
// its position given every block.
#include "SceneRun.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 6)
    {
        std::fprintf(stderr, "usage: %s RATE BLOCK SCENE PLAYING BLOCKS\n", argv[0]);
        return 2;
    }
    const int rate = std::atoi(argv[1]);
    const int blockSize = std::atoi(argv[2]);
    const int scene = std::atoi(argv[3]);
    const bool playing = std::atoi(argv[4]) != 0;
    const int blocks = std::atoi(argv[5]);
    if (rate <= 0 || blockSize <= 0 || scene < idle || scene > everythingOn || blocks <= 0)
    {
        std::fprintf(stderr, "%s: a rate, block size and block count above 0 and a scene of 0 to 2\n",
                     argv[0]);
        return 2;
    }

    flushDenormals();
    EngineHarness h(rate);
    setScene(h.zone, static_cast<Scene>(scene));
    const auto input = noise(blockSize * 64);
    std::vector<std::vector<float>> output(2, std::vector<float>(static_cast<std::size_t>(blockSize)));
    float* out[2] = {output[0].data(), output[1].data()};
    double quarterNotes = 0.0;
    float heard = 0.0f;
    for (int block = 0; block < blocks; ++block)
    {
        if (playing)
        {
            h.zone["Host/Playing"] = 1.0f;
            h.zone["Host/Beat Phase"] = static_cast<float>(std::fmod(quarterNotes, 12.0));
            quarterNotes += blockSize * 2.0 / rate;
        }
        const auto offset = static_cast<std::size_t>(block % 64 * blockSize);
        const float* in[2] = {input[0].data() + offset, input[1].data() + offset};
        h.engine->compute(blockSize, in, out);
        heard += std::abs(output[0][0]);
    }
    // The output is used, so the computation is not optimised away.
    std::printf("%d blocks of %d frames; first samples' sum %g\n", blocks, blockSize,
                static_cast<double>(heard));
    return 0;
}
