// Writes a short drum loop (kick, snare, hats and a bass line) as a 24-bit stereo WAV file, the same
// bytes every time: the demo's source material, made here rather than downloaded.
#include "CommandLine.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace
{
constexpr int sampleRate = 48000;
constexpr double tempo = 120.0;
constexpr int bars = 4;
constexpr double twoPi = 2.0 * std::numbers::pi;

// The seed is fixed, so the noise, and with it the file, is the same on every run. Hits draw from
// one shared Noise, so the order of calls matters.
struct Noise
{
    std::uint32_t state = 22222;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of the state divided by 2^23 give a value in [-1, 1).
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

void addKick(std::vector<double>& left, std::vector<double>& right, size_t at)
{
    // The pitch falls from 155 Hz at the onset towards 45 Hz, so phase is accumulated sample by
    // sample rather than computed from t. 24000 samples is half a second, cut short at the loop's
    // end.
    double phase = 0.0;
    for (size_t i = 0; i < 24000 && at + i < left.size(); ++i)
    {
        const double t = static_cast<double>(i) / sampleRate;
        phase += twoPi * (45.0 + 110.0 * std::exp(-t * 30.0)) / sampleRate;
        const double s = 0.9 * std::sin(phase) * std::exp(-t * 7.0);
        left[at + i] += s;
        right[at + i] += s;
    }
}

void addSnare(std::vector<double>& left, std::vector<double>& right, size_t at, Noise& noise)
{
    double low = 0.0;
    for (size_t i = 0; i < 12000 && at + i < left.size(); ++i)
    {
        const double t = static_cast<double>(i) / sampleRate;
        const double n = noise.next();
        // low tracks the noise as a one-pole low-pass, so n - low is the noise without its lows.
        // It is mixed with a 185 Hz tone.
        low += 0.3 * (n - low);
        const double s = (0.45 * (n - low) + 0.3 * std::sin(twoPi * 185.0 * t)) * std::exp(-t * 22.0);
        left[at + i] += s;
        right[at + i] += s;
    }
}

void addHat(std::vector<double>& left, std::vector<double>& right, size_t at, Noise& noise, double pan)
{
    double previous = 0.0;
    for (size_t i = 0; i < 3000 && at + i < left.size(); ++i)
    {
        const double t = static_cast<double>(i) / sampleRate;
        const double n = noise.next();
        // The difference of successive noise values keeps only the bright part. A pan of -0.4
        // scales the left by 1.4 and the right by 0.6.
        const double s = 0.25 * (n - previous) * std::exp(-t * 90.0);
        previous = n;
        left[at + i] += s * (1.0 - pan);
        right[at + i] += s * (1.0 + pan);
    }
}

void addBass(std::vector<double>& left, std::vector<double>& right, size_t at, size_t length,
             double frequency)
{
    for (size_t i = 0; i < length && at + i < left.size(); ++i)
    {
        const double t = static_cast<double>(i) / sampleRate;
        // Rises linearly to 1 over the first 5 ms (t * 200 reaches 1 at t = 0.005), then decays.
        const double envelope = std::min(1.0, t * 200.0) * std::exp(-t * 3.0);
        const double s = 0.35 * envelope * std::tanh(2.5 * std::sin(twoPi * frequency * t));
        left[at + i] += s;
        right[at + i] += s;
    }
}

void put(std::FILE* f, std::uint32_t value, int bytes)
{
    for (int b = 0; b < bytes; ++b)
        std::fputc(static_cast<int>((value >> (8 * b)) & 0xff), f);
}
} // namespace

int main(int argc, char** argv)
{
    const auto line =
        CommandLine::read(argc, argv, "mavrisk-drumloop",
                          "usage: mavrisk-drumloop OUTPUT.wav\n\n"
                          "Writes the demo's drum loop: four bars of kick, snare, hats and bass, 24-bit "
                          "stereo at 48 kHz, the same bytes every time.\n",
                          {}, 1);
    const char* output = line.arguments[0].c_str();
    // 48000 * 60 / 120 / 4 = 6000 samples per sixteenth, so the loop is 6000 * 16 * 4 = 384000
    // samples, eight seconds.
    const auto sixteenth = static_cast<size_t>(sampleRate * 60.0 / tempo / 4.0);
    const size_t length = sixteenth * 16 * bars;
    std::vector<double> left(length, 0.0);
    std::vector<double> right(length, 0.0);
    Noise noise;

    const double bassLine[] = {55.0, 55.0, 65.41, 49.0};
    for (int bar = 0; bar < bars; ++bar)
        for (int step = 0; step < 16; ++step)
        {
            const size_t at = sixteenth * static_cast<size_t>(bar * 16 + step);
            // Kicks land on steps 0, 6 and 10, plus step 15 in bars two and four. A hat plays on
            // every step, alternating sides.
            if (step == 0 || step == 6 || step == 10 || (bar % 2 == 1 && step == 15))
                addKick(left, right, at);
            if (step == 4 || step == 12)
                addSnare(left, right, at, noise);
            addHat(left, right, at, noise, step % 2 == 0 ? -0.4 : 0.4);
            if (step % 4 == 0)
                addBass(left, right, at, sixteenth * 3, bassLine[bar] * (step == 8 ? 2.0 : 1.0));
        }

    std::FILE* f = std::fopen(output, "wb");
    if (f == nullptr)
    {
        std::fprintf(stderr, "mavrisk-drumloop: cannot write %s\n", output);
        return 1;
    }
    // 384000 frames of 6 bytes each make 2304000 data bytes. The RIFF size adds the 36 header
    // bytes that follow it.
    const auto dataBytes = static_cast<std::uint32_t>(length * 2 * 3);
    std::fputs("RIFF", f);
    put(f, 36 + dataBytes, 4);
    std::fputs("WAVEfmt ", f);
    put(f, 16, 4);
    put(f, 1, 2); // PCM
    put(f, 2, 2);
    put(f, sampleRate, 4);
    put(f, sampleRate * 2 * 3, 4);
    put(f, 6, 2);
    put(f, 24, 2);
    std::fputs("data", f);
    put(f, dataBytes, 4);
    for (size_t i = 0; i < length; ++i)
        for (const double s : {left[i], right[i]})
        {
            // tanh keeps each sample inside (-1, 1), so scaling by 8388607 fits a signed 24-bit
            // value. The low three bytes of its 32-bit two's-complement form are the little-endian
            // sample.
            const double clipped = std::tanh(0.8 * s);
            put(f, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(clipped * 8388607.0))),
                3);
        }
    return std::fclose(f) == 0 ? 0 : 1;
}
