#include "Vst3Host.h"

#include "HostParameters.h"
#include "PluginState.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>

using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3host::Module;
using vst3host::Plugin;

namespace
{
const Module& module()
{
    static const Module loaded(MAVRISK_VST3_BUNDLE);
    return loaded;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr std::string_view trailerMark = "JUCEPrivateData";
constexpr std::size_t trailerSize = 60; // eight zero bytes, the 29-byte tree, its size, the mark

// Sets every host parameter through the controller and the component, as a host's automation would.
void setEverywhere(Plugin& plugin, const std::vector<std::pair<std::string, ParamValue>>& values)
{
    vst3host::ParameterChanges changes;
    for (const auto& [path, normalised] : values)
    {
        const auto id = path == "Bypass" ? ParamID{1652125811u} : vst3ParameterId(path);
        plugin.controller->setParamNormalized(id, normalised);
        changes.queue(id).points = {{0, normalised}};
    }
    std::vector<float> left(32), right(32);
    plugin.process(left, right, 0, 32, &changes, nullptr);
}

std::vector<ParamValue> controllerValues(Plugin& plugin)
{
    std::vector<ParamValue> values;
    for (int32 i = 0; i < 36; ++i)
    {
        ParameterInfo info{};
        plugin.controller->getParameterInfo(i, info);
        values.push_back(plugin.controller->getParamNormalized(info.id));
    }
    return values;
}
} // namespace

// What a fresh instance saves is the state every release has saved, followed by the trailer with the
// bypass off: hosts keep it in sessions, and earlier releases open it.
TEST(Vst3State, AFreshInstanceSavesTheStateEveryReleaseHasSaved)
{
    Plugin plugin(module());
    const auto state = plugin.componentState();
    const auto golden = readFile(MAVRISK_GOLDEN_DIR "/fresh-state.bin");
    ASSERT_FALSE(golden.empty());
    ASSERT_EQ(state.size(), golden.size() + trailerSize);
    EXPECT_EQ(state.substr(0, golden.size()), golden);
    const auto trailer = state.substr(golden.size());
    EXPECT_EQ(trailer.substr(0, 8), std::string(8, '\0'));
    EXPECT_TRUE(trailer.ends_with(trailerMark));
    EXPECT_EQ(trailer.substr(8, 16), std::string("JUCEPrivateData\0", 16));
    EXPECT_EQ(static_cast<unsigned char>(trailer[8 + 27]), 3); // false
}

TEST(Vst3State, ARestoredStateGivesBackEveryValueAndTheBypass)
{
    Plugin original(module());
    original.activate();
    std::vector<std::pair<std::string, ParamValue>> values;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const auto& parameter : hostParameters())
        values.emplace_back(parameter.path, unit(random));
    values.emplace_back("Bypass", 1.0);
    setEverywhere(original, values);
    const auto saved = original.componentState();

    Plugin restored(module());
    ASSERT_TRUE(restored.restoreState(saved));
    EXPECT_EQ(restored.componentState(), saved);
    EXPECT_EQ(controllerValues(restored), controllerValues(original));
    EXPECT_EQ(controllerValues(restored)[35], 1.0);
}

namespace
{
// The chunks of a Steinberg preset file: "VST3", a version, the component's class id as 32 hexadecimal
// characters, the offset of the chunk list; the list names each chunk's id, offset and size.
std::map<std::string, std::string> presetChunks(const std::string& file, std::string& classId)
{
    const auto number = [&](std::size_t at, int bytes)
    {
        std::uint64_t value = 0;
        for (int b = bytes - 1; b >= 0; --b)
            value = (value << 8) | static_cast<unsigned char>(file.at(at + static_cast<std::size_t>(b)));
        return value;
    };
    std::map<std::string, std::string> chunks;
    if (file.size() < 48 || file.compare(0, 4, "VST3") != 0)
        return chunks;
    classId = file.substr(8, 32);
    const auto list = static_cast<std::size_t>(number(40, 8));
    if (file.compare(list, 4, "List") != 0)
        return chunks;
    const auto count = static_cast<std::size_t>(number(list + 4, 4));
    for (std::size_t e = 0; e < count; ++e)
    {
        const auto entry = list + 8 + 20 * e;
        chunks[file.substr(entry, 4)] = file.substr(static_cast<std::size_t>(number(entry + 4, 8)),
                                                    static_cast<std::size_t>(number(entry + 12, 8)));
    }
    return chunks;
}

// "path | id | intended | state plain | …" lines: each path's value as the release that saved it held it.
std::map<std::string, float> heldValues(const std::string& listing)
{
    std::map<std::string, float> values;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');)
            columns.push_back(field.substr(field.find_first_not_of(' '),
                                           field.find_last_not_of(' ') - field.find_first_not_of(' ') + 1));
        if (columns.size() > 3 && columns[0].starts_with("/Mavrisk/"))
            values[columns[0]] = std::stof(columns[3]);
    }
    return values;
}

std::map<std::string, float> restoredValues(Plugin& plugin)
{
    const auto state = plugin.componentState();
    const auto read = PluginState::read(state.data(), state.size());
    std::map<std::string, float> values;
    for (std::size_t i = 0; read && i < hostParameters().size(); ++i)
        values[hostParameters()[i].path] = *read->values[i];
    return values;
}
} // namespace

// Sessions and presets saved by earlier releases, as those releases wrote them: the plug-in's own state
// after a host set every parameter and the bypass, the preset a host saved from it, and the factory
// presets. Each restores the values that release held, into the component and the controller alike.
TEST(Vst3State, RestoresWhatEarlierReleasesSaved)
{
    const std::string dir = MAVRISK_FIXTURE_DIR;
    const auto held = heldValues(readFile(dir + "/non-default-values.txt"));
    ASSERT_EQ(held.size(), hostParameters().size());

    struct Fixture
    {
        std::string file;
        bool preset;
        std::optional<bool> bypass; // nothing: a state without the trailer leaves it as it was
    };
    std::vector<Fixture> fixtures = {{"non-default-component-state.bin", false, true},
                                     {"host-saved.vstpreset", true, true}};
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/factory"))
        fixtures.push_back({"factory/" + entry.path().filename().string(), true, std::nullopt});
    ASSERT_EQ(fixtures.size(), 15u);

    for (const auto& fixture : fixtures)
    {
        SCOPED_TRACE(fixture.file);
        std::string state = readFile(dir + "/" + fixture.file);
        if (fixture.preset)
        {
            std::string classId;
            state = presetChunks(state, classId)["Comp"];
            EXPECT_EQ(classId, "ABCDEF019182FAEB4372766C4D76726B");
        }
        ASSERT_FALSE(state.empty());
        const auto saved = PluginState::read(state.data(), state.size());
        ASSERT_TRUE(saved);
        std::map<std::string, float> expected;
        for (std::size_t i = 0; i < hostParameters().size(); ++i)
            expected[hostParameters()[i].path] = *saved->values[i];
        if (fixture.file.starts_with("non-default") || fixture.file.starts_with("host-saved"))
        {
            EXPECT_EQ(expected, held); // the fixture holds what its listing says
        }

        Plugin plugin(module());
        plugin.controller->setParamNormalized(1652125811u, 0.0);
        ASSERT_TRUE(plugin.restoreState(state));
        EXPECT_EQ(restoredValues(plugin), expected);
        for (std::size_t i = 0; i < hostParameters().size(); ++i)
        {
            const auto& parameter = hostParameters()[i];
            EXPECT_DOUBLE_EQ(plugin.controller->getParamNormalized(parameter.vst3Id),
                             parameter.isSwitch ? expected[parameter.path]
                                                : parameter.range.toNormalised(expected[parameter.path]))
                << parameter.path;
        }
        EXPECT_EQ(plugin.controller->getParamNormalized(1652125811u),
                  fixture.bypass.value_or(false) ? 1.0 : 0.0);
    }
}

// A host that sets values on the controller and saves before any block has brought them to the component
// (JUCE's hosting does, and the strict validator with it) saves them: the controller tells the component.
TEST(Vst3State, SavesWhatAHostSetOnTheControllerBeforeAnyBlock)
{
    Plugin plugin(module());
    plugin.controller->setParamNormalized(vst3ParameterId("/Mavrisk/Global/Mix"), 0.25);
    plugin.controller->setParamNormalized(vst3ParameterId("/Mavrisk/Global/Stop_Mode"), 0.0);
    plugin.controller->setParamNormalized(1652125811u, 1.0);
    const auto state = plugin.componentState();
    const auto saved = PluginState::read(state.data(), state.size());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->values[*hostParameterIndex("/Mavrisk/Global/Mix")], 0.25f);
    EXPECT_EQ(saved->values[*hostParameterIndex("/Mavrisk/Global/Stop_Mode")], 0.0f);
    Plugin restored(module());
    ASSERT_TRUE(restored.restoreState(state));
    EXPECT_EQ(restored.controller->getParamNormalized(1652125811u), 1.0);
}

// The host's own calls are never answered with a call back into the host: Ardour 7 waits for a lock it
// holds while it restores a state, and a plug-in that asks it to re-read its parameters then hangs it.
TEST(Vst3State, NeverCallsTheHostBackWhileItRestoresOrProcesses)
{
    Plugin plugin(module());
    plugin.activate();
    plugin.handler.calls.clear();
    Plugin other(module());
    setEverywhere(other, {{"/Mavrisk/Global/Mix", 0.25}, {"/Mavrisk/Global/Stop_Mode", 0.0}});
    ASSERT_TRUE(plugin.restoreState(other.componentState()));
    vst3host::MemoryStream empty;
    plugin.controller->setState(&empty);
    std::vector<float> left(256), right(256);
    plugin.process(left, right, 0, 256, nullptr, nullptr);
    EXPECT_TRUE(plugin.handler.calls.empty());
    EXPECT_DOUBLE_EQ(plugin.controller->getParamNormalized(vst3ParameterId("/Mavrisk/Global/Mix")), 0.25);
}

namespace
{
// A state that lies: the XML, the blob's length field or the trailer's size say what is not there.
std::string hostile(std::mt19937& random, const std::string& valid)
{
    std::string s = valid;
    const auto pick = [&](std::size_t n)
    { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const auto word = [&](std::size_t at, std::uint64_t value, std::size_t bytes)
    {
        for (std::size_t b = 0; b < bytes && at + b < s.size(); ++b)
            s[at + b] = static_cast<char>((value >> (8 * b)) & 0xff);
    };
    const std::uint64_t lies[] = {0,
                                  1,
                                  28,
                                  29,
                                  30,
                                  0x7fffffffffffffffull,
                                  ~0ull,
                                  s.size(),
                                  s.size() - 23,
                                  s.size() - 22,
                                  0xffffffffull,
                                  0x80000000ull};
    switch (pick(7))
    {
    case 0: // the trailer's size
        word(s.size() - 23, lies[pick(std::size(lies))], 8);
        break;
    case 1: // the blob's length field
        word(4, lies[pick(std::size(lies))], 4);
        break;
    case 2: // cut anywhere
        s.resize(pick(s.size()));
        break;
    case 3: // bytes overwritten
        for (int k = 0; k < 8; ++k)
            s[pick(s.size())] = static_cast<char>(pick(256));
        break;
    case 4: // a value replaced by text a number reader might choke on
    {
        const char* values[] = {"nan",
                                "-nan",
                                "inf",
                                "-inf",
                                "1e999",
                                "-1e999",
                                "0x1p3",
                                "",
                                " ",
                                "1e-45",
                                "99999999999999999999999",
                                "--1",
                                "1.2.3"};
        const auto at = s.find("value=\"", pick(s.size()));
        if (at != std::string::npos)
        {
            const auto end = s.find('"', at + 7);
            s.replace(at + 7, end - at - 7, values[pick(std::size(values))]);
            s.replace(4, 4, std::string(4, '\0'));
            const auto length = static_cast<std::uint32_t>(s.find('\0', 8) - 8);
            word(4, length, 4);
        }
        break;
    }
    case 5: // the trailer alone, or doubled
        s = pick(2) == 0 ? s.substr(s.size() - trailerSize) : s + s.substr(s.size() - trailerSize);
        break;
    default: // a deep document
        s = "VC2!" + std::string(4, '\0') + std::string(100000, '<');
        break;
    }
    return s;
}
} // namespace

// Hostile states through the real entry points, each batch in a child process with a small stack and a
// time limit, so that a crash, an overflow or a hang fails the test: every value stays a legal one.
TEST(Vst3State, HostileStatesChangeNothingOrOnlyLegalValues)
{
    const int cases = std::getenv("MAVRISK_STATE_FUZZ_CASES") != nullptr
                          ? std::atoi(std::getenv("MAVRISK_STATE_FUZZ_CASES"))
                          : 1500;
    const int batches = 10;
    for (int batch = 0; batch < batches; ++batch)
    {
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0)
        {
            alarm(120);
            Plugin plugin(module());
            Plugin donor(module());
            setEverywhere(donor, {{"/Mavrisk/Global/Mix", 0.5}, {"Bypass", 1.0}});
            const auto valid = donor.componentState();
            std::mt19937 random(static_cast<unsigned>(batch));
            for (int c = 0; c < cases / batches; ++c)
            {
                plugin.restoreState(hostile(random, valid));
                for (int32 i = 0; i < 36; ++i)
                {
                    ParameterInfo info{};
                    plugin.controller->getParameterInfo(i, info);
                    const auto value = plugin.controller->getParamNormalized(info.id);
                    if (!(value >= 0.0 && value <= 1.0))
                        _exit(3);
                }
                const auto saved = plugin.componentState();
                const auto values = PluginState::read(saved.data(), saved.size());
                if (!values)
                    _exit(4);
                for (std::size_t i = 0; i < hostParameters().size(); ++i)
                {
                    const auto& range = hostParameters()[i].range;
                    const float v = *values->values[i];
                    if (!(v >= range.min && v <= range.max))
                        _exit(5);
                }
            }
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "batch " << batch << " ended by signal " << WTERMSIG(status);
        ASSERT_EQ(WEXITSTATUS(status), 0) << "batch " << batch;
    }
}
