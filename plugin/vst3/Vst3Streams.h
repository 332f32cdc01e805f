#pragma once

#include <pluginterfaces/base/ibstream.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

// A state's bytes from and to a host's stream. A state of ours is a few kilobytes; a stream that goes on
// past a megabyte is not one, and reading stops there.
inline std::optional<std::string> readWholeStream(Steinberg::IBStream* stream, std::size_t limit = 1 << 20)
{
    if (stream == nullptr)
        return std::nullopt;
    std::string bytes;
    char chunk[4096];
    for (;;)
    {
        Steinberg::int32 read = 0;
        if (stream->read(chunk, static_cast<Steinberg::int32>(sizeof chunk), &read) != Steinberg::kResultOk ||
            read <= 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(std::min<Steinberg::int32>(read, sizeof chunk)));
        if (bytes.size() > limit)
            return std::nullopt;
    }
    return bytes;
}

inline bool writeWholeStream(Steinberg::IBStream* stream, const std::string& bytes)
{
    if (stream == nullptr)
        return false;
    std::size_t done = 0;
    while (done < bytes.size())
    {
        Steinberg::int32 written = 0;
        const auto size = static_cast<Steinberg::int32>(std::min<std::size_t>(bytes.size() - done, 1 << 16));
        if (stream->write(const_cast<char*>(bytes.data() + done), size, &written) != Steinberg::kResultOk ||
            written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}
