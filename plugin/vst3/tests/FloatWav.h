/*
 * Writes and reads stereo 32-bit IEEE float WAV files for the tests. write builds the whole file
 * in memory, a 44-byte RIFF header followed by interleaved left and right samples, and saves it in
 * one go. read loads the whole file, walks its chunks and returns the samples of the first data
 * chunk that comes after a stereo float fmt chunk. Both functions handle numbers as little-endian
 * bytes, whatever the machine's own byte order.
 */
#pragma once

// Stereo 32-bit float WAV files, as the renderer reads and writes them with --float.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace floatwav
{
struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

// right is read at every index of left, so it must hold at least as many samples; only left's
// length sets the frame count.
inline bool write(const std::string& path, const std::vector<float>& left, const std::vector<float>& right,
                  int rate)
{
    // Appends the lowest `bytes` bytes of value, least significant first.
    const auto put = [](std::string& out, std::uint32_t value, int bytes)
    {
        for (int b = 0; b < bytes; ++b)
            out += static_cast<char>((value >> (8 * b)) & 0xff);
    };
    // Example: 100 frames give 100 × 2 × 4 = 800 data bytes and a RIFF size of 36 + 800 = 836.
    const auto dataBytes = static_cast<std::uint32_t>(left.size() * 2 * sizeof(float));
    std::string file = "RIFF";
    put(file, 36 + dataBytes, 4);
    file += "WAVEfmt ";
    put(file, 16, 4);
    put(file, 3, 2); // IEEE float
    put(file, 2, 2);
    put(file, static_cast<std::uint32_t>(rate), 4);
    // Bytes per second is rate × 2 channels × 4 bytes, so 48000 gives 384000; the next field, 8,
    // is the bytes per frame.
    put(file, static_cast<std::uint32_t>(rate) * 8, 4);
    put(file, 8, 2);
    put(file, 32, 2);
    file += "data";
    put(file, dataBytes, 4);
    for (std::size_t i = 0; i < left.size(); ++i)
        for (const float sample : {left[i], right[i]})
        {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &sample, sizeof bits);
            put(file, bits, 4);
        }
    std::ofstream out(path, std::ios::binary);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

// The samples of a stereo float file, whatever other chunks it holds; nothing for anything else.
inline std::optional<Stereo> read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty and fails the size check below.
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto get = [&](std::size_t at, int bytes)
    {
        std::uint32_t value = 0;
        for (int b = bytes - 1; b >= 0; --b)
            value = (value << 8) | static_cast<unsigned char>(file[at + static_cast<std::size_t>(b)]);
        return value;
    };
    if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0)
        return std::nullopt;
    bool isFloat = false;
    int channels = 0;
    for (std::size_t at = 12; at + 8 <= file.size();)
    {
        const auto id = file.substr(at, 4);
        const std::size_t size = get(at + 4, 4);
        // A chunk that claims to run past the end of the file fails the whole read.
        if (at + 8 + size > file.size())
            return std::nullopt;
        if (id == "fmt ")
        {
            const auto format = get(at + 8, 2);
            channels = static_cast<int>(get(at + 10, 2));
            // Float means 32 bits per sample with format tag 3, or the extensible tag 0xfffe whose
            // sub-format, read at byte 24 of the chunk body, starts with 3.
            isFloat = get(at + 22, 2) == 32 &&
                      (format == 3 || (format == 0xfffe && size >= 40 && get(at + 32, 2) == 3));
        }
        else if (id == "data" && isFloat && channels == 2)
        {
            Stereo audio;
            // Each frame is 8 bytes; a trailing partial frame is dropped.
            for (std::size_t i = 0; i + 8 <= size; i += 8)
                for (int c = 0; c < 2; ++c)
                {
                    const std::uint32_t bits = get(at + 8 + i + 4 * static_cast<std::size_t>(c), 4);
                    float sample = 0.0f;
                    std::memcpy(&sample, &bits, sizeof sample);
                    (c == 0 ? audio.left : audio.right).push_back(sample);
                }
            return audio;
        }
        // Chunks are padded to an even size, so a 5-byte chunk moves the cursor on by 8 + 5 + 1 =
        // 14 bytes.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}
} // namespace floatwav
