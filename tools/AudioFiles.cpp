#include "AudioFiles.h"

#include "AudioCodecs.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace AudioFiles
{
namespace
{
// JUCE's PCM readers loop forever on frames wider than their 5,760-byte buffer; no musician's file has more.
constexpr int maxChannels = 256;
// Decoded a piece at a time, so a file announcing more audio than it holds is caught before memory is
// spent on what it announced.
constexpr int piece = 65536;

enum class Kind
{
    wav,
    aiff,
    flac,
    oggVorbis,
    unknown
};

// By the first bytes, not the name: a file is what it holds.
Kind kindOf(const char (&head)[12])
{
    const auto is = [&](int at, const char* tag) { return std::memcmp(head + at, tag, 4) == 0; };
    if ((is(0, "RIFF") || is(0, "RF64")) && is(8, "WAVE"))
        return Kind::wav;
    if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC")))
        return Kind::aiff;
    if (is(0, "fLaC") || std::memcmp(head, "ID3", 3) == 0) // libFLAC skips an ID3v2 tag in front
        return Kind::flac;
    if (is(0, "OggS"))
        return Kind::oggVorbis;
    return Kind::unknown;
}

// The input as the decoders read it, noting when one wants more than the file holds.
class WatchedInput final : public juce::InputStream
{
public:
    explicit WatchedInput(std::unique_ptr<juce::InputStream> in) : source(std::move(in)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override
    {
        const bool exhausted = source->isExhausted();
        askedAtTheEnd = askedAtTheEnd || exhausted;
        return exhausted;
    }
    int read(void* destination, int bytes) override
    {
        const int got = source->read(destination, bytes);
        cameShort = cameShort || got < bytes;
        gotNothing = gotNothing || (bytes > 0 && got <= 0);
        return got;
    }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition(juce::int64 position) override { return source->setPosition(position); }

    // Forgets what opening the file did, which reads ahead and seeks about freely.
    void watch() { cameShort = askedAtTheEnd = gotNothing = false; }

    bool cameShort = false;     // a read returned fewer bytes than asked for
    bool askedAtTheEnd = false; // the reader asked whether anything was left, and nothing was
    bool gotNothing = false;    // a read returned nothing at all

private:
    std::unique_ptr<juce::InputStream> source;
};

// Whether the decoder wanted audio the file does not hold, once `done` of the `length` samples announced
// are read.
bool ranOut(Kind kind, const WatchedInput& in, juce::int64 done, juce::int64 length)
{
    switch (kind)
    {
    case Kind::flac:
        // libFLAC asks whether the file is over before each read, and has to read at the end only when a
        // frame goes on past it.
        return in.askedAtTheEnd;
    case Kind::oggVorbis:
        // libvorbisfile reads ahead in blocks, and JUCE decodes 4,096 samples at a time: once a read has
        // found nothing, whatever the file still holds comes within the next piece.
        return in.gotNothing && length - done > piece;
    case Kind::wav:
    case Kind::aiff:
    case Kind::unknown:
        break;
    }
    // The PCM readers read exactly the frames the header announces.
    return in.cameShort;
}

// Whether an Ogg stream ends with its last page whole: one cut off ends inside a page, or after a page that
// is not marked as the last.
bool endsWithItsLastPage(juce::InputStream& in)
{
    const auto size = in.getTotalLength();
    const auto window =
        static_cast<int>(std::min<juce::int64>(size, 27 + 255 + 255 * 255)); // the largest page
    juce::MemoryBlock tail;
    in.setPosition(size - window);
    if (in.readIntoMemoryBlock(tail, window) != static_cast<size_t>(window))
        return false;
    in.setPosition(0);
    const auto* bytes = static_cast<const juce::uint8*>(tail.getData());
    for (int start = window - 27; start >= 0; --start)
    {
        if (std::memcmp(bytes + start, "OggS", 4) != 0)
            continue;
        const int segments = bytes[start + 26];
        int end = start + 27 + segments;
        if (end > window)
            continue;
        for (int i = 0; i < segments; ++i)
            end += bytes[start + 27 + i];
        if (end == window)
            return (bytes[start + 5] & 0x04) != 0; // end of stream
    }
    return false;
}

// A WAV file of 64-bit float samples, which JUCE's WAV reader refuses (it reads up to 32 bits per sample).
struct Float64Wav
{
    int channels = 0;
    double sampleRate = 0.0;
    juce::int64 dataStart = 0;
    juce::int64 dataBytes = 0;
};

std::optional<Float64Wav> float64Wav(juce::InputStream& in)
{
    // The subformat GUID of WAVE_FORMAT_EXTENSIBLE after its two-byte format tag.
    static constexpr juce::uint8 extensibleTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::optional<Float64Wav> found;
    in.setPosition(12);
    while (true)
    {
        char header[8];
        if (in.read(header, 8) != 8)
            break;
        const auto size = static_cast<juce::uint32>(juce::ByteOrder::littleEndianInt(header + 4));
        const auto next = in.getPosition() + size + (size & 1);
        if (std::memcmp(header, "fmt ", 4) == 0)
        {
            juce::uint8 fmt[40] = {};
            const int got = in.read(fmt, static_cast<int>(std::min<juce::uint32>(size, sizeof fmt)));
            if (got < 16)
                break;
            const auto tag = juce::ByteOrder::littleEndianShort(fmt);
            const bool isFloat =
                tag == 3 ||
                (tag == 0xFFFE && got >= 40 && juce::ByteOrder::littleEndianShort(fmt + 24) == 3 &&
                 std::memcmp(fmt + 26, extensibleTail, sizeof extensibleTail) == 0);
            if (!isFloat || juce::ByteOrder::littleEndianShort(fmt + 14) != 64)
                break;
            found = Float64Wav{juce::ByteOrder::littleEndianShort(fmt + 2),
                               static_cast<double>(juce::ByteOrder::littleEndianInt(fmt + 4)), 0, 0};
        }
        else if (std::memcmp(header, "data", 4) == 0)
        {
            if (found)
            {
                found->dataStart = in.getPosition();
                found->dataBytes = size;
            }
            break;
        }
        if (!in.setPosition(next))
            break;
    }
    in.setPosition(0);
    if (found && found->dataStart == 0)
        return std::nullopt; // no audio after the format: left to JUCE's reader, which refuses it
    return found;
}

class Float64WavReader final : public juce::AudioFormatReader
{
public:
    Float64WavReader(juce::InputStream* in, const Float64Wav& layout)
        : AudioFormatReader(in, "WAV file"), dataStart(layout.dataStart)
    {
        sampleRate = layout.sampleRate;
        numChannels = static_cast<unsigned int>(layout.channels);
        bitsPerSample = 64;
        usesFloatingPointData = true;
        lengthInSamples = layout.channels > 0 ? layout.dataBytes / (8 * layout.channels) : 0;
    }

    bool readSamples(int* const* destination, int destinationChannels, int offset, juce::int64 start,
                     int samples) override
    {
        clearSamplesBeyondAvailableLength(destination, destinationChannels, offset, start, samples,
                                          lengthInSamples);
        const auto frameBytes = static_cast<size_t>(numChannels) * 8;
        input->setPosition(dataStart + start * static_cast<juce::int64>(frameBytes));
        const int framesAtOnce = 1024;
        std::vector<char> frames(frameBytes * framesAtOnce);
        for (int done = 0; done < samples;)
        {
            const int n = std::min(framesAtOnce, samples - done);
            const auto wanted = static_cast<int>(frameBytes) * n;
            const int got = std::max(0, input->read(frames.data(), wanted));
            std::fill(frames.begin() + got, frames.begin() + wanted, 0); // a cut-off file: the watcher saw it
            for (int c = 0; c < std::min(destinationChannels, static_cast<int>(numChannels)); ++c)
                if (destination[c] != nullptr)
                {
                    auto* out = reinterpret_cast<float*>(destination[c]) + offset + done;
                    for (int i = 0; i < n; ++i)
                    {
                        const auto bits = juce::ByteOrder::littleEndianInt64(
                            frames.data() + static_cast<size_t>(i) * frameBytes + static_cast<size_t>(c) * 8);
                        // Rounded to the nearest float, as a host converts a double.
                        out[i] = static_cast<float>(std::bit_cast<double>(bits));
                    }
                }
            done += n;
        }
        return true;
    }

private:
    juce::int64 dataStart;
};

// Passes an Ogg stream on with a fixed serial number in every page. JUCE's Ogg writer draws the serial from
// the system random, which cannot be seeded, and the same audio should give the same bytes; a file holds one
// stream, so its serial needs to differ from no other. The writer writes whole pages, each sent on once
// complete.
class FixedSerialOgg final : public juce::OutputStream
{
public:
    explicit FixedSerialOgg(std::unique_ptr<juce::OutputStream> out) : destination(std::move(out)) {}

    void flush() override { destination->flush(); }
    bool setPosition(juce::int64) override { return false; }
    juce::int64 getPosition() override { return position; }
    bool write(const void* data, size_t bytes) override
    {
        pending.append(data, bytes);
        position += static_cast<juce::int64>(bytes);
        auto* page = static_cast<juce::uint8*>(pending.getData());
        size_t size = pending.getSize();
        while (size >= 27 && size >= 27u + page[26])
        {
            size_t length = 27u + page[26];
            for (int i = 0; i < page[26]; ++i)
                length += page[27 + i];
            if (size < length)
                break;
            for (int k = 0; k < 4; ++k)
            {
                page[14 + k] = static_cast<juce::uint8>(serial >> (8 * k));
                page[22 + k] = 0;
            }
            const auto crc = checksum(page, length);
            for (int k = 0; k < 4; ++k)
                page[22 + k] = static_cast<juce::uint8>(crc >> (8 * k));
            if (!destination->write(page, length))
                return false;
            page += length;
            size -= length;
        }
        pending.removeSection(0, pending.getSize() - size);
        return true;
    }

private:
    static constexpr juce::uint32 serial = 0x6b72764d; // "Mvrk"

    // Ogg's page checksum: CRC-32 with the polynomial 0x04c11db7, unreflected, over the page with its
    // checksum field zeroed.
    static juce::uint32 checksum(const juce::uint8* page, size_t size)
    {
        juce::uint32 crc = 0;
        for (size_t i = 0; i < size; ++i)
        {
            crc ^= static_cast<juce::uint32>(page[i]) << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }
        return crc;
    }

    std::unique_ptr<juce::OutputStream> destination;
    juce::MemoryBlock pending;
    juce::int64 position = 0;
};

juce::String damaged(Kind kind)
{
    switch (kind)
    {
    case Kind::wav:
        return "a WAV file in an encoding this tool does not read (it reads 8, 16, 24 and 32-bit PCM and "
               "32 and 64-bit float), or a damaged one";
    case Kind::aiff:
        return "an AIFF file in an encoding this tool does not read, or a damaged one";
    case Kind::flac:
        return "not a FLAC stream this tool can decode (damaged, cut off before its audio, or another "
               "format behind an ID3 tag)";
    case Kind::oggVorbis:
        return "not an Ogg Vorbis stream (Opus and Ogg FLAC are not read), or a damaged one";
    case Kind::unknown:
        break;
    }
    return "not a WAV, AIFF, FLAC or Ogg Vorbis file";
}

juce::String count(juce::int64 n, const char* what)
{
    return juce::String(n) + " " + what + (n == 1 ? "" : "s");
}
} // namespace

std::variant<Input, juce::String> read(const juce::File& file, const std::optional<ChannelPair>& channels,
                                       double silenceAfterSeconds)
{
    const auto name = file.getFullPathName().quoted();
    std::unique_ptr<juce::InputStream> stream = file.createInputStream();
    if (stream == nullptr)
        return "cannot read input " + name;
    const auto fileSize = stream->getTotalLength();
    if (fileSize == 0)
        return "input " + name + " is empty";
    char head[12] = {};
    stream->read(head, sizeof head);
    stream->setPosition(0);
    const auto kind = kindOf(head);
    if (kind == Kind::unknown)
        return "cannot read input " + name + ": " + damaged(kind);
    if (kind == Kind::oggVorbis && !endsWithItsLastPage(*stream))
        return "input " + name + " is cut off: its last Ogg page is missing or incomplete";

    // The reader owns the stream; `watched` lives as long as the reader.
    auto* watched = new WatchedInput(std::move(stream));
    std::unique_ptr<juce::AudioFormatReader> reader;
    switch (kind)
    {
    case Kind::wav:
        if (const auto layout = float64Wav(*watched))
            reader = std::make_unique<Float64WavReader>(watched, *layout);
        else
            reader.reset(juce::WavAudioFormat().createReaderFor(watched, true));
        break;
    case Kind::aiff:
        reader.reset(juce::AiffAudioFormat().createReaderFor(watched, true));
        break;
    case Kind::flac:
        reader.reset(AudioCodecs::flac()->createReaderFor(watched, true));
        break;
    case Kind::oggVorbis:
        reader.reset(AudioCodecs::oggVorbis()->createReaderFor(watched, true));
        break;
    case Kind::unknown:
        break;
    }
    if (reader == nullptr)
        return "cannot read input " + name + ": " + damaged(kind);
    watched->watch();

    const bool pcm = kind == Kind::wav || kind == Kind::aiff;
    const auto bits = reader->bitsPerSample;
    if (pcm && bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
        return "cannot read input " + name + ": " + damaged(kind) + "; this one has " + juce::String(bits) +
               "-bit samples";
    const double sampleRate = reader->sampleRate;
    const auto fileChannels = static_cast<int>(reader->numChannels);
    const auto length = reader->lengthInSamples;
    if (!(sampleRate >= 1.0 && sampleRate <= INT_MAX) || fileChannels < 1 || length < 0)
        return "input " + name + " has no audio";
    if (fileChannels > maxChannels)
        return "input " + name + " has " + count(fileChannels, "channel") +
               "; this tool reads files of up to " + juce::String(maxChannels);
    if (pcm && length * fileChannels * static_cast<juce::int64>(bits / 8) > fileSize)
        return "input " + name + " is cut off: its header announces " + count(length, "sample") +
               ", more than the file holds";

    ChannelPair pair{1, fileChannels == 1 ? 1 : 2};
    if (channels)
        pair = *channels;
    else if (fileChannels > 2)
        return "input " + name + " has " + count(fileChannels, "channel") +
               " and the effect is stereo: name the two to use with --channels (e.g. --channels 1,2)";
    for (const int c : {pair.left, pair.right})
        if (c > fileChannels)
            return "input " + name + " has " + count(fileChannels, "channel") + ": there is no channel " +
                   juce::String(c) + " for --channels";

    const auto silence = std::llround(silenceAfterSeconds * sampleRate);
    if (length + silence > INT_MAX)
        return "input " + name + " is too long";

    Input input;
    input.sampleRate = sampleRate;
    std::vector<float*> destinations(static_cast<size_t>(fileChannels), nullptr);
    for (juce::int64 done = 0; done < length;)
    {
        const auto n = static_cast<int>(std::min<juce::int64>(piece, length - done));
        if (done + n > input.audio.getNumSamples())
            input.audio.setSize(2, static_cast<int>(std::min(length, std::max(done + n, 2 * done))), true);
        std::fill(destinations.begin(), destinations.end(), nullptr);
        destinations[static_cast<size_t>(pair.left - 1)] =
            input.audio.getWritePointer(0, static_cast<int>(done));
        if (pair.right != pair.left)
            destinations[static_cast<size_t>(pair.right - 1)] =
                input.audio.getWritePointer(1, static_cast<int>(done));
        reader->read(destinations.data(), fileChannels, done, n);
        if (pair.right == pair.left)
            input.audio.copyFrom(1, static_cast<int>(done), input.audio, 0, static_cast<int>(done), n);
        done += n;
        if (ranOut(kind, *watched, done, length))
            return "input " + name + " is cut off or damaged: it holds less audio than the " +
                   count(length, "sample") + " its header announces";
    }
    input.audio.setSize(2, static_cast<int>(length + silence), true, true);

    for (int c = 0; c < 2; ++c)
    {
        const auto* samples = input.audio.getReadPointer(c);
        for (juce::int64 i = 0; i < length; ++i)
            if (!std::isfinite(samples[i]))
                return "input " + name + " holds a sample that is not a finite 32-bit float (channel " +
                       juce::String(c == 0 ? pair.left : pair.right) + ", sample " + juce::String(i) + ")";
    }
    return input;
}

juce::String formatName(Format format)
{
    switch (format)
    {
    case Format::wav:
        return "WAV";
    case Format::aiff:
        return "AIFF";
    case Format::flac:
        return "FLAC";
    case Format::oggVorbis:
        break;
    }
    return "Ogg Vorbis";
}

std::variant<Encoding, juce::String> encodingFor(const juce::File& output, std::optional<int> bits,
                                                 bool floatSamples, std::optional<int> quality)
{
    Encoding encoding;
    const auto extension = output.getFileExtension().toLowerCase();
    if (extension == ".wav")
        encoding.format = Format::wav;
    else if (extension == ".aif" || extension == ".aiff")
        encoding.format = Format::aiff;
    else if (extension == ".flac")
        encoding.format = Format::flac;
    else if (extension == ".ogg")
        encoding.format = Format::oggVorbis;
    else
        return "cannot write " + output.getFullPathName().quoted() +
               ": the output's name must end in .wav, .aif, .aiff, .flac or .ogg";

    const auto name = formatName(encoding.format);
    if (encoding.format == Format::oggVorbis)
    {
        if (floatSamples || bits)
            return "Ogg Vorbis has no bit depth: leave out " +
                   juce::String(floatSamples ? "--float" : "--bits") + " (--quality sets how much it keeps)";
        encoding.quality = quality.value_or(encoding.quality);
        return encoding;
    }
    if (quality)
        return "--quality is for Ogg Vorbis output; " + name + " keeps every bit";
    if (floatSamples)
    {
        if (encoding.format != Format::wav)
            return name + " cannot hold float samples: use --bits 16 or 24, or a .wav output for --float";
        encoding.bitsPerSample = 32;
        return encoding;
    }
    encoding.bitsPerSample = bits.value_or(24);
    return encoding;
}

std::unique_ptr<juce::AudioFormatWriter>
createWriter(const Encoding& encoding, std::unique_ptr<juce::OutputStream>& stream, double sampleRate)
{
    std::unique_ptr<juce::AudioFormat> format;
    switch (encoding.format)
    {
    case Format::wav:
        format = std::make_unique<juce::WavAudioFormat>();
        break;
    case Format::aiff:
        format = std::make_unique<juce::AiffAudioFormat>();
        break;
    case Format::flac:
        format = AudioCodecs::flac();
        break;
    case Format::oggVorbis:
        format = AudioCodecs::oggVorbis();
        stream = std::make_unique<FixedSerialOgg>(std::move(stream));
        break;
    }
    const int bits = encoding.format == Format::oggVorbis ? 32 : encoding.bitsPerSample;
    const int qualityIndex = encoding.format == Format::oggVorbis ? encoding.quality : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format->createWriterFor(stream.get(), sampleRate, 2, bits, {}, qualityIndex));
    if (writer != nullptr)
        stream.release();
    return writer;
}
} // namespace AudioFiles
