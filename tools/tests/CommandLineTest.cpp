// Every command-line tool reads its command line alike: --help prints its usage and ends with 0; an
// unknown option, a missing or an extra argument is refused with a one-line error and 2; and no tool writes
// a file named like an option.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The test's own environment is passed on to each spawned tool.
extern char** environ;

namespace
{
namespace fs = std::filesystem;

// exitCode stays -1 when the spawn fails or the tool does not exit normally.
struct Ran
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string.
std::string contents(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Runs `tool` with `arguments` in `folder`, its output and errors caught in files outside it.
Ran run(const fs::path& folder, const std::string& tool, const std::vector<std::string>& arguments)
{
    // The capture files go in the folder's parent, so the folder holds only what the tool itself
    // writes.
    const auto out = folder.parent_path() / "out.txt";
    const auto err = folder.parent_path() / "err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The tool runs inside the folder, so any relative path it writes lands where the test looks
    // for it. This uses the _np spawn extension.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    Ran ran;
    // tool is used as the path as given, with no PATH search.
    if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) == 0)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        ran.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read whether or not the spawn succeeded. A missing file gives an empty string.
    ran.out = contents(out);
    ran.err = contents(err);
    return ran;
}
} // namespace

TEST(CommandLine, EveryToolAnswersHelpAndRefusesWhatItCannotRead)
{
    struct Case
    {
        const char* tool;
        std::vector<std::string> arguments;
        int exitCode;
        // For exit 0 this text is looked for on standard output, otherwise on the error stream.
        const char* says; // in the usage on the output for 0, in the one-line error otherwise
    };
    // Each MAVRISK_ macro is used as the path of a tool's executable.
    const Case cases[] = {
        {MAVRISK_DRUMLOOP, {"--help"}, 0, "usage: mavrisk-drumloop OUTPUT.wav"},
        {MAVRISK_DRUMLOOP, {"-h"}, 0, "usage: mavrisk-drumloop"},
        {MAVRISK_DRUMLOOP, {}, 2, "missing arguments"},
        {MAVRISK_DRUMLOOP, {"--loud", "x.wav"}, 2, "unknown option --loud"},
        {MAVRISK_DRUMLOOP, {"a.wav", "b.wav"}, 2, "unexpected argument b.wav"},
        {MAVRISK_DRUMLOOP, {"-"}, 2, "unknown option -"},
        {MAVRISK_PRESET_WRITER, {"--help"}, 0, "usage: mavrisk-presets OUTPUT_FOLDER PLUGIN_URI"},
        {MAVRISK_PRESET_WRITER, {"out"}, 2, "missing arguments"},
        {MAVRISK_PRESET_WRITER, {"out", "uri", "more"}, 2, "unexpected argument more"},
        {MAVRISK_PRESET_WRITER, {"--force", "out", "uri"}, 2, "unknown option --force"},
        {MAVRISK_SOAK, {"--help"}, 0, "usage: mavrisk-soak [--minutes N] [--seed S]"},
        {MAVRISK_SOAK, {"--hours", "1"}, 2, "unknown option --hours"},
        {MAVRISK_SOAK, {"--minutes"}, 2, "--minutes needs a value"},
        {MAVRISK_SOAK, {"--minutes", "ten"}, 2, "--minutes: 'ten' is not a number"},
        {MAVRISK_SOAK, {"10"}, 2, "unexpected argument 10"},
        {MAVRISK_RENDER, {"--help"}, 0, "usage: mavrisk-render INPUT OUTPUT [options]"},
        {MAVRISK_RENDER, {}, 2, "expected INPUT and OUTPUT"},
        {MAVRISK_RENDER, {"in.wav", "out.wav", "extra.wav"}, 2, "expected INPUT and OUTPUT"},
        {MAVRISK_RENDER, {"in.wav", "--help-me"}, 2, "unknown option --help-me"},
    };
    // The process id keeps runs of this test in separate folders.
    const auto scratch = fs::temp_directory_path() / ("mavrisk-command-line-" + std::to_string(getpid()));
    for (const auto& c : cases)
    {
        std::string shown = fs::path(c.tool).filename().string();
        for (const auto& a : c.arguments)
            shown += " " + a;
        SCOPED_TRACE(shown);
        const auto folder = scratch / "cwd";
        // Cleared for every case, so a file left by one case cannot fail the next.
        fs::remove_all(scratch);
        fs::create_directories(folder);

        const auto ran = run(folder, c.tool, c.arguments);
        EXPECT_EQ(ran.exitCode, c.exitCode) << ran.err;
        if (c.exitCode == 0)
        {
            EXPECT_NE(ran.out.find(c.says), std::string::npos) << ran.out;
            EXPECT_TRUE(ran.err.empty()) << ran.err;
        }
        else
        {
            EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
            // The first newline must be the last character, so the error is exactly one line.
            EXPECT_EQ(ran.err.find('\n'), ran.err.size() - 1) << "one line: " << ran.err;
        }
        // No case may leave a file in the working folder, including one named after an argument.
        EXPECT_TRUE(fs::is_empty(folder)) << "a file was written: " << fs::directory_iterator(folder)->path();
    }
    fs::remove_all(scratch);
}
