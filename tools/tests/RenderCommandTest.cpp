#include "RenderProcess.h"
#include "StateBlob.h"

#include <gtest/gtest.h>

// Runs the mavrisk-render command as a user would, on a drum loop from mavrisk-drumloop.
namespace
{
using RenderProcess::read;
using RenderProcess::run;

juce::StringArray concat(juce::StringArray head, const juce::StringArray& tail)
{
    head.addArray(tail);
    return head;
}

// The first and last samples of channel 0 at or after `from` where the two differ, or -1.
std::pair<int, int> departures(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from)
{
    int first = -1;
    int last = -1;
    for (int i = from; i < std::min(a.getNumSamples(), b.getNumSamples()); ++i)
        if (a.getSample(0, i) != b.getSample(0, i))
        {
            if (first < 0)
                first = i;
            last = i;
        }
    return {first, last};
}

struct RenderCommand : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    juce::TemporaryFile folderName;
    juce::File folder;
    juce::File loop;

    void SetUp() override
    {
        folder = folderName.getFile();
        ASSERT_TRUE(folder.createDirectory());
        loop = folder.getChildFile("loop.wav");
        juce::ChildProcess process;
        ASSERT_TRUE(process.start(juce::StringArray{MAVRISK_DRUMLOOP, loop.getFullPathName()}));
        process.waitForProcessToFinish(60000);
        ASSERT_TRUE(loop.existsAsFile());
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::String path(const char* name) const { return folder.getChildFile(name).getFullPathName(); }
};
} // namespace

TEST_F(RenderCommand, TheSameCommandGivesTheSameBytes)
{
    const juce::StringArray scene = {"--set",       "1-16/Prob=0.3",
                                     "--set",       "Global/Rearrange_Prob=0.4",
                                     "--set",       "Global/Reverse_Prob=0.3",
                                     "--at",        "2s",
                                     "Pad/Touch=1", "--at",
                                     "3s",          "Pad/Touch=0",
                                     "--tail",      "1"};
    const auto first = concat({loop.getFullPathName(), path("a.wav")}, scene);
    const auto second = concat({loop.getFullPathName(), path("b.wav")}, scene);
    ASSERT_EQ(run(first).exitCode, 0);
    ASSERT_EQ(run(second).exitCode, 0);
    juce::MemoryBlock a, b;
    folder.getChildFile("a.wav").loadFileAsData(a);
    folder.getChildFile("b.wav").loadFileAsData(b);
    EXPECT_GT(a.getSize(), 1000u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(read(folder.getChildFile("a.wav")).getNumSamples(), read(loop).getNumSamples() + 48000);
}

TEST_F(RenderCommand, StoppedTransportGivesTheSameAudioForAnyBlockSize)
{
    const juce::StringArray scene = {
        "--stopped", "--float", "--set",      "1-8T/Prob=0.5", "--set", "Global/Slow_Prob=0.3",
        "--at",      "1.3s",    "1-4/Trig=1", "--at",          "2.1s",  "1-4/Trig=0"};
    const auto small = concat({loop.getFullPathName(), path("small.wav"), "--block", "64"}, scene);
    const auto large = concat({loop.getFullPathName(), path("large.wav"), "--block", "1000"}, scene);
    ASSERT_EQ(run(small).exitCode, 0);
    ASSERT_EQ(run(large).exitCode, 0);
    const auto a = read(folder.getChildFile("small.wav"));
    const auto b = read(folder.getChildFile("large.wav"));
    ASSERT_GT(a.getNumSamples(), 0);
    EXPECT_EQ(departures(a, b, 0).first, -1);
}

TEST_F(RenderCommand, AutomationLandsOnItsExactSample)
{
    const auto result = run({loop.getFullPathName(), path("trig.wav"), "--float", "--stopped", "--at", "1s",
                             "1-8/Trig=1", "--at", "2s", "/Mavrisk/1-8/Trig=0"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto [first, last] = departures(read(loop), read(folder.getChildFile("trig.wav")), 20000);
    EXPECT_EQ(first, 48000);
    EXPECT_EQ(last, 96000 + 126); // the stream is back in full 128 samples after the release
}

TEST_F(RenderCommand, LanesFollowTheTransport)
{
    // Half a beat into the song, a Prob-1 quarter lane starts on the next beat, 12,000 samples in;
    // with the transport stopped it follows its own clock, four sixteenths after the start.
    struct Case
    {
        bool stopped;
        int from, to;
    };
    for (const auto c : {Case{false, 12000, 12000}, Case{true, 24000, 24003}})
    {
        juce::StringArray arguments = {
            loop.getFullPathName(), path("lane.wav"), "--float", "--start", "0.5", "--set", "1-4/Prob=1"};
        if (c.stopped)
            arguments.add("--stopped");
        ASSERT_EQ(run(arguments).exitCode, 0);
        const int first = departures(read(loop), read(folder.getChildFile("lane.wav")), 10000).first;
        EXPECT_GE(first, c.from) << (c.stopped ? "stopped" : "playing");
        EXPECT_LE(first, c.to) << (c.stopped ? "stopped" : "playing");
    }
}

TEST_F(RenderCommand, ErrorsSayWhatIsWrongAndLeaveNoFile)
{
    folder.getChildFile("text.wav").replaceWithText("not audio");
    const auto locked = folder.getChildFile("locked");
    locked.createDirectory();
    locked.setReadOnly(true);
    const bool canLock = !locked.hasWriteAccess(); // root may write anywhere

    // 2 for a command line that cannot be read, 1 for a render that cannot be done.
    struct Case
    {
        juce::StringArray arguments;
        const char* message;
        int exitCode = 1;
    };
    const auto in = loop.getFullPathName();
    const auto out = path("out.wav");
    std::vector<Case> cases = {
        {{path("missing.wav"), out}, "cannot read input"},
        {{path("text.wav"), out}, "not a WAV, AIFF, FLAC or Ogg Vorbis file"},
        {{in, out, "--set", "1-8/Trgi=1"}, "unknown parameter '1-8/Trgi' (did you mean 1-8/Trig?)"},
        {{in, out, "--set", "Global/Mix=loud"}, "'loud' is not a number"},
        {{in, out, "--set", "1-8/Prob=7"},
         "--set 1-8/Prob: 7 is outside the range of /Mavrisk/1-8/Prob (0 to 1)"},
        {{in, out, "--set", "Global/BPM=59.9"},
         "59.9 is outside the range of /Mavrisk/Global/BPM (60 to 300)"},
        {{in, out, "--at", "1s", "Global/Granularity=-1"},
         "--at Global/Granularity: -1 is outside the range of /Mavrisk/Global/Granularity (0 to 4)"},
        {{in, out, "--at", "1.5x", "1-8/Trig=1"}, "'1.5x' is not a time", 2},
        {{in, in}, "would overwrite the input"},
        {{in, path("nowhere/out.wav")}, "cannot write to folder"},
        {{in, out, "--bogus"}, "unknown option --bogus", 2},
        {{in, out, "--preset", "Sixteen Stutter"},
         "no preset named \"Sixteen Stutter\" (see --list-presets)"},
        {{in, out, "--preset", "Chaos", "--state", path("state.bin")}, "--preset and --state", 2},
        {{in}, "expected INPUT and OUTPUT", 2},
        // The output's name gives its format, and the format what it can hold.
        {{in, path("out.mp3")}, "the output's name must end in .wav, .aif, .aiff, .flac or .ogg"},
        {{in, path("out")}, "the output's name must end in .wav, .aif, .aiff, .flac or .ogg"},
        {{in, path("out.flac"), "--float"}, "FLAC cannot hold float samples"},
        {{in, path("out.aiff"), "--float"}, "AIFF cannot hold float samples"},
        {{in, path("out.ogg"), "--bits", "24"}, "Ogg Vorbis has no bit depth: leave out --bits"},
        {{in, path("out.ogg"), "--float"}, "Ogg Vorbis has no bit depth: leave out --float"},
        {{in, out, "--quality", "4"}, "--quality is for Ogg Vorbis output"},
        {{in, out, "--bits", "20"}, "--bits must be 16 or 24", 2},
        {{in, out, "--bits", "16", "--float"}, "--float and --bits each give the output's samples", 2},
        {{in, path("out.ogg"), "--quality", "11"}, "--quality must be a whole number from 0 to 10", 2},
        {{in, path("out.ogg"), "--quality", "2.5"}, "--quality must be a whole number from 0 to 10", 2},
        {{in, out, "--channels", "0,1"}, "--channels '0,1' is not two channel numbers", 2},
        {{in, out, "--channels", "1"}, "--channels '1' is not two channel numbers", 2},
        {{in, out, "--channels", "1,2,3"}, "--channels '1,2,3' is not two channel numbers", 2},
        {{in, out, "--channels", "1,2", "--channels"}, "--channels needs two channel numbers", 2},
        {{in, out, "--channels", "3,1"}, "has 2 channels: there is no channel 3 for --channels"},
    };
    if (canLock)
        cases.push_back({{in, locked.getChildFile("out.wav").getFullPathName()}, "cannot write to folder"});

    for (const auto& c : cases)
    {
        const auto result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.message;
        EXPECT_TRUE(result.output.contains(c.message)) << result.output;
        EXPECT_EQ(result.output.trim().indexOfChar('\n'), -1) << "one line: " << result.output;
        juce::Array<juce::File> written;
        folder.findChildFiles(written, juce::File::findFiles, true, "out*");
        EXPECT_TRUE(written.isEmpty()) << c.message << ": wrote " << written[0].getFileName();
    }
    juce::Array<juce::File> leftovers;
    folder.findChildFiles(leftovers, juce::File::findFiles, true, "*.partial*");
    EXPECT_TRUE(leftovers.isEmpty());
    locked.setReadOnly(false);
}

TEST_F(RenderCommand, ListsEveryParameterAndSavesState)
{
    const auto list = run({"--list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(juce::StringArray::fromLines(list.output.trim()).size(), 35);
    EXPECT_TRUE(list.output.contains("/Mavrisk/Global/Slow_Amount")) << list.output;

    const auto state = folder.getChildFile("state.bin");
    ASSERT_EQ(run({loop.getFullPathName(), path("s.wav"), "--set", "Global/Mix=0.37", "--save-state",
                   state.getFullPathName()})
                  .exitCode,
              0);
    ASSERT_TRUE(state.existsAsFile());
    // The saved state starts a later render.
    ASSERT_EQ(run({loop.getFullPathName(), path("t.wav"), "--state", state.getFullPathName(), "--save-state",
                   path("again.bin")})
                  .exitCode,
              0);
    juce::MemoryBlock a, b;
    state.loadFileAsData(a);
    folder.getChildFile("again.bin").loadFileAsData(b);
    EXPECT_EQ(a, b);
    const std::string text(static_cast<const char*>(a.getData()) + 8, a.getSize() - 8);
    EXPECT_NE(text.find("<PARAM id=\"/Mavrisk/Global/Mix\" value=\"0.3700000047683716\"/>"),
              std::string::npos)
        << text;
}

TEST_F(RenderCommand, AHostileStateFileIsIgnored)
{
    // Deeper than any state, disguised from a naive tag count: as the XML text and as a saved blob.
    std::string deep = "<Mavrisk>";
    for (int i = 0; i < 200000; ++i)
        deep += "<a x=\"/>\">";
    const auto xml = folder.getChildFile("deep.xml");
    xml.replaceWithText(deep);
    const auto blob = StateBlob::wrap(deep);
    const auto bin = folder.getChildFile("deep.bin");
    bin.replaceWithData(blob.data(), blob.size());

    ASSERT_EQ(run({loop.getFullPathName(), path("fresh.wav"), "--save-state", path("fresh.state")}).exitCode,
              0);
    juce::MemoryBlock fresh;
    folder.getChildFile("fresh.state").loadFileAsData(fresh);
    for (const auto& file : {xml, bin})
    {
        const auto result = run({loop.getFullPathName(), path("out.wav"), "--state", file.getFullPathName(),
                                 "--save-state", path("after.state")});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_TRUE(folder.getChildFile("out.wav").existsAsFile()) << file.getFileName(); // it did not crash
        juce::MemoryBlock after;
        folder.getChildFile("after.state").loadFileAsData(after);
        EXPECT_EQ(after, fresh) << file.getFileName();
        folder.getChildFile("out.wav").deleteFile();
        folder.getChildFile("after.state").deleteFile();
    }
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

TEST_F(RenderCommand, EveryPresetChangesTheLoopInItsOwnWayAndAlwaysTheSame)
{
    const auto list = run({"--list-presets"});
    ASSERT_EQ(list.exitCode, 0);
    const auto names = juce::StringArray::fromLines(list.output.trim());
    ASSERT_GE(names.size(), 12);

    const auto dry = read(loop);
    std::vector<std::pair<juce::String, juce::AudioBuffer<float>>> renders;
    for (const auto& name : names)
    {
        SCOPED_TRACE(name.toStdString());
        ASSERT_EQ(run({loop.getFullPathName(), path("a.wav"), "--preset", name, "--float"}).exitCode, 0);
        ASSERT_EQ(run({loop.getFullPathName(), path("b.wav"), "--preset", name, "--float"}).exitCode, 0);
        juce::MemoryBlock a, b;
        folder.getChildFile("a.wav").loadFileAsData(a);
        folder.getChildFile("b.wav").loadFileAsData(b);
        EXPECT_EQ(a, b);

        auto audio = read(folder.getChildFile("a.wav"));
        ASSERT_EQ(audio.getNumSamples(), dry.getNumSamples());
        EXPECT_NE(departures(dry, audio, 0).first, -1) << "sounds like the dry loop";
        for (const auto& [other, earlier] : renders)
            EXPECT_NE(departures(earlier, audio, 0).first, -1) << "sounds like " << other;
        renders.emplace_back(name, std::move(audio));
    }
}
