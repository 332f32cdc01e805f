// What mavrisk-render reads and writes: the formats musicians keep, made here with the audio library's own
// writers (64-bit float WAV by hand, which JUCE cannot write), and files that are not what they say.
#include "AudioCodecs.h"
#include "RenderProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using RenderProcess::read;
using RenderProcess::run;

constexpr double rate = 44100.0;

// Each channel its own: a sine at its own pitch under a little noise, on the 16-bit grid and below half
// scale, where every writer here stores it exactly (JUCE's writers scale floats by 2^31 - 1, which moves a
// sample on the grid at or above half scale down a step).
juce::AudioBuffer<float> signal(int channels, int samples = 66150)
{
    juce::AudioBuffer<float> audio(channels, samples);
    juce::Random random(channels);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
        {
            const double v =
                0.3 * std::sin(2.0 * juce::MathConstants<double>::pi * 110.0 * (c + 1) * i / rate) +
                0.1 * (random.nextDouble() - 0.5);
            audio.setSample(c, i, static_cast<float>(std::round(v * 32768.0) / 32768.0));
        }
    return audio;
}

juce::AudioBuffer<float> pick(const juce::AudioBuffer<float>& audio, int left, int right)
{
    juce::AudioBuffer<float> two(2, audio.getNumSamples());
    two.copyFrom(0, 0, audio, left - 1, 0, audio.getNumSamples());
    two.copyFrom(1, 0, audio, right - 1, 0, audio.getNumSamples());
    return two;
}

void write(std::unique_ptr<juce::AudioFormat> format, const juce::File& file,
           const juce::AudioBuffer<float>& audio, int bits, double sampleRate = rate)
{
    std::unique_ptr<juce::OutputStream> out = file.createOutputStream();
    ASSERT_NE(out, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(
        out.get(), sampleRate, static_cast<unsigned int>(audio.getNumChannels()), bits, {}, 0));
    ASSERT_NE(writer, nullptr) << file.getFileName();
    out.release();
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()));
}

// A 64-bit float WAV as sox and editors write one: format tag 3, or WAVE_FORMAT_EXTENSIBLE with the float
// subformat; a LIST chunk before the format, so the reader has to walk the chunks.
void writeFloat64Wav(const juce::File& file, const std::vector<std::vector<double>>& channels,
                     bool extensible)
{
    const auto n = static_cast<int>(channels.size());
    const auto frames = channels.front().size();
    juce::MemoryOutputStream out;
    out.write("RIFF\0\0\0\0WAVELIST\4\0\0\0INFOfmt ", 28);
    out.writeInt(extensible ? 40 : 16);
    out.writeShort(static_cast<short>(extensible ? 0xFFFE : 3));
    out.writeShort(static_cast<short>(n));
    out.writeInt(static_cast<int>(rate));
    out.writeInt(static_cast<int>(rate) * n * 8);
    out.writeShort(static_cast<short>(n * 8));
    out.writeShort(64);
    if (extensible)
    {
        out.writeShort(22);
        out.writeShort(64);
        out.writeInt(0);
        out.write("\3\0\0\0\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71", 16);
    }
    out.write("data", 4);
    out.writeInt(static_cast<int>(frames) * n * 8);
    for (size_t i = 0; i < frames; ++i)
        for (const auto& channel : channels)
            out.writeDouble(channel[i]);
    juce::MemoryBlock bytes = out.getMemoryBlock();
    const auto riffSize = static_cast<juce::uint32>(bytes.getSize() - 8);
    for (int k = 0; k < 4; ++k)
        bytes[4 + k] = static_cast<char>((riffSize >> (8 * k)) & 0xff);
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
}

std::vector<std::vector<double>> doubles(const juce::AudioBuffer<float>& audio)
{
    // Each sample moved off the float grid by a few billionths, so the reader has to round.
    std::vector<std::vector<double>> channels(static_cast<size_t>(audio.getNumChannels()));
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            channels[static_cast<size_t>(c)].push_back(audio.getSample(c, i) + 1e-9 * (i % 5 - 2));
    return channels;
}

juce::AudioBuffer<float> nearestFloats(const std::vector<std::vector<double>>& channels)
{
    juce::AudioBuffer<float> audio(static_cast<int>(channels.size()), static_cast<int>(channels[0].size()));
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample(c, i,
                            static_cast<float>(channels[static_cast<size_t>(c)][static_cast<size_t>(i)]));
    return audio;
}

juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes;
}

// The file's first `fraction` of bytes, as a download or a copy that stopped.
void cutOff(const juce::File& from, const juce::File& to, double fraction)
{
    const auto bytes = bytesOf(from);
    ASSERT_GT(bytes.getSize(), 0u) << from.getFileName();
    ASSERT_TRUE(to.replaceWithData(bytes.getData(),
                                   static_cast<size_t>(static_cast<double>(bytes.getSize()) * fraction)));
}

// Where the last Ogg page starts (the one that ends the file).
size_t lastOggPage(const juce::MemoryBlock& bytes)
{
    for (auto start = bytes.getSize() - 27; start > 0; --start)
        if (std::memcmp(static_cast<const char*>(bytes.getData()) + start, "OggS", 4) == 0)
            return start;
    return 0;
}

// Ogg's page checksum: CRC-32 with the polynomial 0x04c11db7, unreflected, over the page with its checksum
// field zeroed.
juce::uint32 oggChecksum(const juce::uint8* page, size_t size)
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

// A stream whose last page, checksum and all, says it ends a billion samples in.
void announceABillionSamples(const juce::File& ogg, const juce::File& to)
{
    auto bytes = bytesOf(ogg);
    const auto start = lastOggPage(bytes);
    ASSERT_GT(start, 0u);
    auto* page = static_cast<juce::uint8*>(bytes.getData()) + start;
    const juce::uint64 granule = 1000000000;
    for (int k = 0; k < 8; ++k)
        page[6 + k] = static_cast<juce::uint8>(granule >> (8 * k));
    std::fill(page + 22, page + 26, juce::uint8{0});
    const auto crc = oggChecksum(page, bytes.getSize() - start);
    for (int k = 0; k < 4; ++k)
        page[22 + k] = static_cast<juce::uint8>(crc >> (8 * k));
    ASSERT_TRUE(to.replaceWithData(bytes.getData(), bytes.getSize()));
}

// A FLAC stream whose STREAMINFO announces 2,147,418,112 samples.
void announceTwoBillionSamples(const juce::File& flac, const juce::File& to)
{
    auto bytes = bytesOf(flac);
    auto* b = static_cast<juce::uint8*>(bytes.getData());
    ASSERT_EQ(std::memcmp(b, "fLaC", 4), 0);
    ASSERT_EQ(b[4] & 0x7f, 0); // STREAMINFO first: the total is bits 4 to 39 of its bytes 13 to 17
    b[8 + 13] &= 0xf0;
    const juce::uint8 total[] = {0x7f, 0xff, 0x00, 0x00};
    std::copy(total, total + 4, b + 8 + 14);
    ASSERT_TRUE(to.replaceWithData(bytes.getData(), bytes.getSize()));
}

// A WAV whose format chunk says it has `channels` channels.
void claimChannels(const juce::File& wav, const juce::File& to, int channels)
{
    auto bytes = bytesOf(wav);
    auto* b = static_cast<char*>(bytes.getData());
    const auto* fmt = std::search(b, b + bytes.getSize(), "fmt ", "fmt " + 4);
    ASSERT_NE(fmt, b + bytes.getSize());
    const auto at = static_cast<size_t>(fmt - b) + 10;
    bytes[at] = static_cast<char>(channels & 0xff);
    bytes[at + 1] = static_cast<char>(channels >> 8);
    ASSERT_TRUE(to.replaceWithData(bytes.getData(), bytes.getSize()));
}

// Where two renders part, or nothing when they agree sample for sample.
std::string difference(const juce::AudioBuffer<float>& heard, const juce::AudioBuffer<float>& expected)
{
    if (heard.getNumChannels() != expected.getNumChannels() ||
        heard.getNumSamples() != expected.getNumSamples())
        return "heard " + std::to_string(heard.getNumChannels()) + " channels of " +
               std::to_string(heard.getNumSamples()) + " samples, expected " +
               std::to_string(expected.getNumChannels()) + " of " + std::to_string(expected.getNumSamples());
    for (int c = 0; c < heard.getNumChannels(); ++c)
        for (int i = 0; i < heard.getNumSamples(); ++i)
            if (heard.getSample(c, i) != expected.getSample(c, i))
                return "channel " + std::to_string(c) + ", sample " + std::to_string(i) + ": heard " +
                       std::to_string(heard.getSample(c, i)) + ", expected " +
                       std::to_string(expected.getSample(c, i));
    return {};
}

struct RenderFormats : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    juce::TemporaryFile folderName;
    juce::File folder;

    void SetUp() override
    {
        folder = folderName.getFile();
        ASSERT_TRUE(folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }
};
} // namespace

TEST_F(RenderFormats, ReadsWhatMusiciansKeepAndRefusesWhatIsNotWhole)
{
    const auto stereo = signal(2);
    const auto mono = signal(1);
    const auto six = signal(6);
    const auto longer = signal(2, 3 * 44100);
    const auto brief = signal(2, 2000);
    const auto stereoDoubles = doubles(stereo);
    const auto monoDoubles = doubles(mono);

    // Sources the cases below copy, cut, rename or alter.
    const auto flac = [] { return AudioCodecs::flac(); };
    const auto ogg = [] { return AudioCodecs::oggVorbis(); };
    const auto wav = [] { return std::make_unique<juce::WavAudioFormat>(); };
    const auto aiff = [] { return std::make_unique<juce::AiffAudioFormat>(); };
    write(flac(), file("stereo.flac"), stereo, 24);
    write(flac(), file("longer.flac"), longer, 24);
    write(flac(), file("brief.flac"), brief, 16);
    write(ogg(), file("stereo.ogg"), stereo, 32);
    write(ogg(), file("mono.ogg"), mono, 32);
    write(wav(), file("stereo.wav"), stereo, 24);
    write(wav(), file("mono8.wav"), mono, 8);
    write(aiff(), file("stereo.aif"), stereo, 24);
    writeFloat64Wav(file("stereo-f64.wav"), stereoDoubles, true);
    if (HasFatalFailure())
        return;
    // Lossy or coarser than the signal: what the library's own readers decode.
    const auto stereoOgg = read(file("stereo.ogg"));
    const auto monoOgg = read(file("mono.ogg"));
    const auto mono8 = read(file("mono8.wav"));

    struct Case
    {
        juce::String name;
        std::function<void(const juce::File&)> make;
        juce::StringArray options;
        std::optional<juce::AudioBuffer<float>> heard; // what reaches the effect; nothing for a refusal
        const char* refusal = "";
    };
    const auto copyOf = [&](const char* source)
    { return [this, source](const juce::File& to) { ASSERT_TRUE(file(source).copyFileTo(to)); }; };
    const auto cut = [&](const char* source, double fraction)
    { return [this, source, fraction](const juce::File& to) { cutOff(file(source), to, fraction); }; };
    const auto writing = [](std::function<std::unique_ptr<juce::AudioFormat>()> format,
                            const juce::AudioBuffer<float>& audio, int bits)
    { return [format, audio, bits](const juce::File& to) { write(format(), to, audio, bits); }; };
    auto withNaN = stereo;
    withNaN.setSample(1, 1000, std::numeric_limits<float>::quiet_NaN());
    auto tooLarge = monoDoubles;
    tooLarge[0][5] = 1e300;

    const std::vector<Case> cases = {
        {"stereo.flac", copyOf("stereo.flac"), {}, stereo},
        {"mono16.flac", writing(flac, mono, 16), {}, pick(mono, 1, 1)},
        {"longer.flac", copyOf("longer.flac"), {}, longer},
        {"brief.flac", copyOf("brief.flac"), {}, brief},
        {"stereo.ogg", copyOf("stereo.ogg"), {}, stereoOgg},
        {"mono.ogg", copyOf("mono.ogg"), {}, pick(monoOgg, 1, 1)},
        {"stereo-f64.wav", copyOf("stereo-f64.wav"), {}, nearestFloats(stereoDoubles)},
        {"mono-f64.wav",
         [&](const juce::File& to) { writeFloat64Wav(to, monoDoubles, false); },
         {},
         pick(nearestFloats(monoDoubles), 1, 1)},
        {"stereo.aif", copyOf("stereo.aif"), {}, stereo},
        {"stereo16.aiff", writing(aiff, stereo, 16), {}, stereo},
        {"mono8.wav", copyOf("mono8.wav"), {}, pick(mono8, 1, 1)},
        {"swapped.wav", copyOf("stereo.wav"), {"--channels", "2,1"}, pick(stereo, 2, 1)},
        // More than two channels: refused unless two are named.
        {"six.wav",
         writing(wav, six, 24),
         {},
         std::nullopt,
         "has 6 channels and the effect is stereo: name the two to use with --channels (e.g. --channels "
         "1,2)"},
        {"six.wav", writing(wav, six, 24), {"--channels", "1,2"}, pick(six, 1, 2)},
        {"six.wav", writing(wav, six, 24), {"--channels", "5,3"}, pick(six, 5, 3)},
        {"six.wav", writing(wav, six, 24), {"--channels", "4,4"}, pick(six, 4, 4)},
        {"six.flac", writing(flac, six, 16), {"--channels", "6,1"}, pick(six, 6, 1)},
        {"six.wav",
         writing(wav, six, 24),
         {"--channels", "7,1"},
         std::nullopt,
         "has 6 channels: there is no channel 7 for --channels"},
        {"mono.wav",
         writing(wav, mono, 16),
         {"--channels", "1,2"},
         std::nullopt,
         "has 1 channel: there is no channel 2 for --channels"},
        // The bytes decide, not the name.
        {"wav-bytes.flac", copyOf("stereo.wav"), {}, stereo},
        {"flac-bytes.wav", copyOf("stereo.flac"), {}, stereo},
        {"ogg-bytes.aif", copyOf("stereo.ogg"), {}, stereoOgg},
        // Not whole.
        {"cut.flac", cut("stereo.flac", 0.6), {}, std::nullopt, "is cut off or damaged: it holds less audio"},
        {"cut-longer.flac", cut("longer.flac", 0.97), {}, std::nullopt, "is cut off or damaged"},
        {"cut-brief.flac", cut("brief.flac", 0.8), {}, std::nullopt, "is cut off or damaged"},
        {"header-only.flac",
         cut("brief.flac", 0.004),
         {},
         std::nullopt,
         "not a FLAC stream this tool can decode"},
        {"lying.flac",
         [&](const juce::File& to) { announceTwoBillionSamples(file("stereo.flac"), to); },
         {},
         std::nullopt,
         "holds less audio than the 2147418112 samples its header announces"},
        {"cut.wav",
         cut("stereo.wav", 0.6),
         {},
         std::nullopt,
         "is cut off: its header announces 66150 samples, more than the file holds"},
        {"cut-by-a-frame.wav",
         [&](const juce::File& to) { cutOff(file("stereo.wav"), to, 0.9999); },
         {},
         std::nullopt,
         "is cut off or damaged"},
        {"cut.aif", cut("stereo.aif", 0.7), {}, std::nullopt, "is cut off"},
        {"cut-f64.wav", cut("stereo-f64.wav", 0.7), {}, std::nullopt, "is cut off"},
        {"cut.ogg",
         cut("stereo.ogg", 0.7),
         {},
         std::nullopt,
         "is cut off: its last Ogg page is missing or incomplete"},
        {"cut-between-pages.ogg",
         [&](const juce::File& to)
         {
             const auto bytes = bytesOf(file("stereo.ogg"));
             ASSERT_TRUE(to.replaceWithData(bytes.getData(), lastOggPage(bytes)));
         },
         {},
         std::nullopt,
         "is cut off: its last Ogg page is missing or incomplete"},
        {"lying.ogg",
         [&](const juce::File& to) { announceABillionSamples(file("stereo.ogg"), to); },
         {},
         std::nullopt,
         "is cut off or damaged"},
        // Not audio, or not a sample the effect can take.
        {"empty.flac",
         [](const juce::File& to) { ASSERT_TRUE(to.replaceWithText("")); },
         {},
         std::nullopt,
         "is empty"},
        {"text.ogg",
         [](const juce::File& to) { ASSERT_TRUE(to.replaceWithText("not audio")); },
         {},
         std::nullopt,
         "not a WAV, AIFF, FLAC or Ogg Vorbis file"},
        {"channels.wav",
         [&](const juce::File& to) { claimChannels(file("stereo.wav"), to, 3000); },
         {"--channels", "1,2"},
         std::nullopt,
         "has 3000 channels; this tool reads files of up to 256"},
        {"nan.wav",
         writing(wav, withNaN, 32),
         {},
         std::nullopt,
         "holds a sample that is not a finite 32-bit float (channel 2, sample 1000)"},
        {"too-large-f64.wav",
         [&](const juce::File& to) { writeFloat64Wav(to, tooLarge, false); },
         {},
         std::nullopt,
         "holds a sample that is not a finite 32-bit float (channel 1, sample 5)"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name.toStdString() + " " + c.options.joinIntoString(" ").toStdString());
        const auto input = file("in").getChildFile(c.name);
        ASSERT_TRUE(input.getParentDirectory().createDirectory());
        input.deleteFile();
        c.make(input);
        if (HasFatalFailure())
            return;
        const auto output = file("heard.wav");
        output.deleteFile();
        // At Mix 0 the effect passes what it hears through untouched.
        juce::StringArray arguments{input.getFullPathName(), output.getFullPathName(), "--float", "--set",
                                    "Global/Mix=0"};
        arguments.addArray(c.options);
        const auto result = run(arguments);
        if (c.heard)
        {
            EXPECT_EQ(result.exitCode, 0) << result.output;
            EXPECT_EQ(difference(read(output), *c.heard), "");
            continue;
        }
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_TRUE(result.output.contains(c.refusal)) << result.output;
        EXPECT_EQ(result.output.trim().indexOfChar('\n'), -1) << "one line: " << result.output;
        EXPECT_FALSE(output.exists());
    }
    juce::Array<juce::File> leftovers;
    folder.findChildFiles(leftovers, juce::File::findFiles, true, "*.partial*");
    EXPECT_TRUE(leftovers.isEmpty());
}

TEST_F(RenderFormats, WritesTheFormatItsNameAsksForAlwaysTheSameBytes)
{
    write(std::make_unique<juce::WavAudioFormat>(), file("in.wav"), signal(2), 24);
    if (HasFatalFailure())
        return;
    const auto render = [&](const juce::String& name, const juce::StringArray& options)
    {
        juce::StringArray arguments{file("in.wav").getFullPathName(),
                                    file(name).getFullPathName(),
                                    "--set",
                                    "1-16/Prob=0.3",
                                    "--set",
                                    "Global/Reverse_Prob=0.3",
                                    "--tail",
                                    "0.5"};
        arguments.addArray(options);
        return run(arguments);
    };
    ASSERT_EQ(render("24.wav", {}).exitCode, 0);
    ASSERT_EQ(render("16.wav", {"--bits", "16"}).exitCode, 0);
    ASSERT_EQ(render("float.wav", {"--float"}).exitCode, 0);
    const auto float32 = read(file("float.wav"));
    ASSERT_EQ(float32.getNumSamples(), 66150 + 22050);

    struct Case
    {
        const char* name;
        juce::StringArray options;
        const char* format; // as JUCE's readers name it
        int bits;
        const char* sameAudioAs; // none for Ogg Vorbis, which keeps it only nearly
    };
    const Case cases[] = {
        {"a.wav", {}, "WAV file", 24, "24.wav"},
        {"a16.wav", {"--bits", "16"}, "WAV file", 16, "16.wav"},
        {"afloat.wav", {"--float"}, "WAV file", 32, "float.wav"},
        {"a.flac", {}, "FLAC file", 24, "24.wav"},
        {"a16.flac", {"--bits", "16"}, "FLAC file", 16, "16.wav"},
        {"a.aif", {}, "AIFF file", 24, "24.wav"},
        {"A16.AIFF", {"--bits", "16"}, "AIFF file", 16, "16.wav"},
        {"a.ogg", {}, "Ogg-Vorbis file", 16, nullptr},
        {"a2.ogg", {"--quality", "2"}, "Ogg-Vorbis file", 16, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto again = "again-" + juce::String(c.name);
        ASSERT_EQ(render(c.name, c.options).exitCode, 0);
        ASSERT_EQ(render(again, c.options).exitCode, 0);
        EXPECT_EQ(bytesOf(file(c.name)), bytesOf(file(again)));

        const auto in = RenderProcess::reader(file(c.name));
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(in->getFormatName(), c.format);
        EXPECT_EQ(in->bitsPerSample, static_cast<unsigned int>(c.bits));
        EXPECT_EQ(in->sampleRate, rate);
        const auto audio = read(file(c.name));
        if (c.sameAudioAs != nullptr)
        {
            EXPECT_EQ(difference(audio, read(file(c.sameAudioAs))), "");
            continue;
        }
        // Lossy, but the same two channels at the same times.
        ASSERT_EQ(audio.getNumChannels(), 2);
        ASSERT_EQ(audio.getNumSamples(), float32.getNumSamples());
        for (int channel = 0; channel < 2; ++channel)
        {
            juce::AudioBuffer<float> error(1, audio.getNumSamples());
            error.copyFrom(0, 0, audio, channel, 0, audio.getNumSamples());
            error.addFrom(0, 0, float32, channel, 0, audio.getNumSamples(), -1.0f);
            EXPECT_LT(error.getRMSLevel(0, 0, error.getNumSamples()),
                      0.3f * float32.getRMSLevel(channel, 0, float32.getNumSamples()));
        }
    }
    EXPECT_LT(file("a2.ogg").getSize(), file("a.ogg").getSize()) << "--quality 2 keeps less than 6";

    // Rates a format cannot take are refused before the render, writing nothing.
    struct Refused
    {
        double sampleRate;
        const char* output;
        const char* says;
    };
    for (const auto& r : {Refused{384000.0, "fast.ogg", "cannot write Ogg Vorbis at 384000 Hz"},
                          Refused{700000.0, "fast.flac", "cannot write FLAC at 700000 Hz"}})
    {
        const auto fast = file(juce::String(r.sampleRate) + ".wav");
        write(std::make_unique<juce::WavAudioFormat>(), fast, signal(2, 1000), 24, r.sampleRate);
        const auto result = run({fast.getFullPathName(), file(r.output).getFullPathName()});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.output.contains(r.says)) << result.output;
        EXPECT_FALSE(file(r.output).exists());
    }
    juce::Array<juce::File> leftovers;
    folder.findChildFiles(leftovers, juce::File::findFiles, true, "*.partial*");
    EXPECT_TRUE(leftovers.isEmpty());
}

TEST_F(RenderFormats, AFlacRendersBitForBitAsTheSameAudioInAFloatWav)
{
    const auto audio = signal(2);
    write(AudioCodecs::flac(), file("in.flac"), audio, 24);
    write(std::make_unique<juce::WavAudioFormat>(), file("in.wav"), audio, 32);
    if (HasFatalFailure())
        return;
    const std::pair<const char*, juce::StringArray> outputs[] = {{"float.wav", {"--float"}},
                                                                 {"24.flac", {"--bits", "24"}}};
    for (const auto& [output, options] : outputs)
    {
        SCOPED_TRACE(output);
        juce::MemoryBlock rendered[2];
        for (int i = 0; i < 2; ++i)
        {
            const auto in = file(i == 0 ? "in.flac" : "in.wav");
            const auto out = file(juce::String(i) + output);
            juce::StringArray arguments{in.getFullPathName(),
                                        out.getFullPathName(),
                                        "--set",
                                        "1-8/Prob=0.4",
                                        "--set",
                                        "Global/Rearrange_Prob=0.5",
                                        "--at",
                                        "0.5s",
                                        "Pad/Touch=1",
                                        "--at",
                                        "1s",
                                        "Pad/Touch=0"};
            arguments.addArray(options);
            ASSERT_EQ(run(arguments).exitCode, 0);
            rendered[i] = bytesOf(out);
        }
        EXPECT_GT(rendered[0].getSize(), 100000u);
        EXPECT_EQ(rendered[0], rendered[1]);
    }
}

TEST_F(RenderFormats, HelpNamesTheFormats)
{
    const auto help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const auto* says : {".wav", ".aif", ".flac", ".ogg", "AIFF, FLAC or Ogg Vorbis", "64-bit float",
                             "--channels", "--bits", "--quality"})
        EXPECT_TRUE(help.output.contains(says)) << says;
}

TEST_F(RenderFormats, DamagedFilesAreRenderedOrRefusedWithOneLineNeverACrash)
{
    const auto audio = signal(2, 3000);
    write(AudioCodecs::flac(), file("small.flac"), audio, 24);
    write(AudioCodecs::oggVorbis(), file("small.ogg"), audio, 32);
    write(std::make_unique<juce::WavAudioFormat>(), file("small.wav"), audio, 24);
    write(std::make_unique<juce::AiffAudioFormat>(), file("small.aif"), audio, 16);
    writeFloat64Wav(file("small-f64.wav"), doubles(audio), true);
    if (HasFatalFailure())
        return;

    const int perFile =
        juce::SystemStats::getEnvironmentVariable("MAVRISK_AUDIO_FUZZ_CASES", "40").getIntValue();
    juce::Random random(1);
    for (const auto* name : {"small.flac", "small.ogg", "small.wav", "small.aif", "small-f64.wav"})
    {
        const auto original = bytesOf(file(name));
        const auto size = static_cast<int>(original.getSize());
        for (int i = 0; i < perFile; ++i)
        {
            auto bytes = original;
            juce::String damage;
            switch (i % 3)
            {
            case 0: // a few bytes changed, as often in the headers as anywhere
                for (int n = 1 + random.nextInt(4); --n >= 0;)
                {
                    const int at =
                        random.nextBool() ? random.nextInt(std::min(size, 64)) : random.nextInt(size);
                    bytes[at] = static_cast<char>(random.nextInt(256));
                    damage << "byte " << at << " = " << static_cast<int>(static_cast<juce::uint8>(bytes[at]))
                           << "; ";
                }
                break;
            case 1: // cut off anywhere
                bytes.setSize(static_cast<size_t>(random.nextInt(size)));
                damage << "cut to " << static_cast<int>(bytes.getSize()) << " bytes";
                break;
            default: // a size, count or rate in the headers at an extreme
            {
                const juce::uint32 extremes[] = {0, 1, 0x7fffffff, 0x80000000, 0xffffffff, 0x7fff0000};
                const auto value = extremes[random.nextInt(6)];
                const int at = random.nextInt(std::min(size, 128) - 4);
                for (int k = 0; k < 4; ++k)
                    bytes[at + k] = static_cast<char>((value >> (8 * k)) & 0xff);
                damage << "bytes " << at << " to " << at + 3 << " = "
                       << juce::String::toHexString(static_cast<juce::int64>(value));
            }
            }
            const auto damaged = file("damaged").withFileExtension(file(name).getFileExtension());
            ASSERT_TRUE(damaged.replaceWithData(bytes.getData(), bytes.getSize()));
            const auto output = file("out.wav");
            output.deleteFile();
            const auto result = run({damaged.getFullPathName(), output.getFullPathName()});
            SCOPED_TRACE(juce::String(name) + ": " + damage);
            ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 1)
                << result.exitCode << " " << result.output;
            if (result.exitCode == 1)
            {
                EXPECT_EQ(result.output.trim().indexOfChar('\n'), -1) << "one line: " << result.output;
                EXPECT_FALSE(output.exists());
            }
            else
                EXPECT_TRUE(output.existsAsFile());
        }
    }
}
