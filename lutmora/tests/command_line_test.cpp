// The command line: the road it chooses, what each road prints and its exit status.
#include "shell/command_line.hpp"

#include "program_run.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {
namespace command_line_test {

using namespace lutmora::shell;
using namespace program_test;

TEST(CommandLine, ChoosesTheRoadFromTheWholeArgumentList) {
    struct Case {
        std::vector<std::string_view> arguments;
        Road expected;
    };
    // An empty argument is still a path, unlike no argument at all. After --project the next
    // argument is taken as it stands, so even --version is a file name there, while a bare name
    // with a leading dash is refused unless written with ./ before it. The acceptance arguments
    // are accepted in one order only.
    const Case cases[] = {
        {{}, OpenWindow{}},
        {{"--help"}, PrintUsage{}},
        {{"--version"}, PrintVersion{}},
        {{"song.lutmora"}, OpenWindow{"song.lutmora"}},
        {{""}, OpenWindow{""}},
        {{"./-odd.lutmora"}, OpenWindow{"./-odd.lutmora"}},
        {{"-odd.lutmora"}, RefuseArguments{}},
        {{"--HELP"}, RefuseArguments{}},
        {{"--project", "song.lutmora"}, OpenWindow{"song.lutmora"}},
        {{"--project", "--version"}, OpenWindow{"--version"}},
        {{"--project", ""}, OpenWindow{""}},
        {{"--project"}, RefuseArguments{}},
        {{"--help", "--version"}, RefuseArguments{}},
        {{"--version", "x"}, RefuseArguments{}},
        {{"--acceptance-smoke", "--output-dir", "/tmp/out"}, RunAcceptance{"/tmp/out"}},
        {{"--acceptance-smoke", "--output-dir", ""}, RunAcceptance{""}},
        {{"--output-dir", "/tmp/out", "--acceptance-smoke"}, RefuseArguments{}},
        {{"--acceptance-smoke", "--output-dir", "/tmp/out", "extra"}, RefuseArguments{}},
        {{"--output-dir=/tmp/out"}, RefuseArguments{}},
        {{"song\xFF.lutmora"}, RefuseArguments{}},
    };
    for (const Case& c : cases) {
        std::string trace;
        // The brackets keep an empty argument visible in the trace, as [], where no arguments
        // leave it blank.
        for (std::string_view a : c.arguments) {
            trace += "[" + std::string(a) + "]";
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(choose_road(c.arguments), c.expected);
    }
}

TEST(ProgramEntry, PrintsOnTheRightStreamAndExitsWithTheRoadsStatus) {
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
        int status;
    };
    // Refused arguments leave standard output empty and exit with 2, which keeps them apart from
    // the status 1 of a failed start.
    const Case cases[] = {
        {{"--help"},
         "Lutmora\n\nUsage: lutmora [project.lutmora | --project <path> | --version | "
         "--acceptance-smoke --output-dir <existing-empty-directory>]\n",
         "",
         0},
        {{"--version"}, "lutmora 0.2.2\n", "", 0},
        {{"--help", "--version"}, "", "Unknown arguments. Run lutmora --help.\n", 2},
        {{"-x"}, "", "Unknown arguments. Run lutmora --help.\n", 2},
        {{"a", "b", "c", "d"}, "", "Unknown arguments. Run lutmora --help.\n", 2},
    };
    for (const Case& c : cases) {
        // front() requires every row to have at least one argument, so the run without arguments
        // cannot be added to this table.
        SCOPED_TRACE(c.arguments.front());
        const ProgramRun run = run_program(c.arguments);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, c.status);
    }
}

// Without a display SDL would fall back to its invisible offscreen driver
// and the program would run with no window; it is refused instead, with
// SDL's own words after the start-failure line.
TEST(ProgramEntry, WithoutADisplayTheWindowRoadFailsWithTheStartFailureLine) {
    const test_support::TempDir home;
    // Unsetting WAYLAND_DISPLAY is not enough on its own: the Wayland client library then tries
    // the default socket name in XDG_RUNTIME_DIR. A fresh, empty directory has no such socket,
    // even when the test runs inside a desktop session.
    std::filesystem::create_directory(home.path("runtime"));
    // The XDG rules want the runtime directory open to its owner alone.
    std::filesystem::permissions(home.path("runtime"), std::filesystem::perms::owner_all);
    // SDL_VIDEODRIVER is among the variables because a value from the developer's shell would
    // choose the driver and change the outcome. HOME points into the temporary directory so that
    // the run does not depend on the user's own files.
    const ProgramRun window = run_program({}, {{"DISPLAY", std::nullopt},
                                               {"WAYLAND_DISPLAY", std::nullopt},
                                               {"SDL_VIDEODRIVER", std::nullopt},
                                               {"XDG_RUNTIME_DIR", home.path("runtime")},
                                               {"HOME", home.path()}});
    EXPECT_EQ(window.status, 1);
    constexpr std::string_view line =
        "Lutmora could not start: The window system is not available: ";
    // Together the conditions ask for exactly one line with a reason in it. The prefix and a line
    // feed alone make line.size() + 1 characters, so anything longer has reason text, and the
    // first line feed must also be the last character.
    EXPECT_TRUE(window.err.starts_with(line) && window.err.size() > line.size() + 1 &&
                window.err.ends_with("\n") && window.err.find('\n') == window.err.size() - 1)
        << window.err;
    EXPECT_EQ(window.out, "");
}

} // namespace command_line_test
} // namespace
