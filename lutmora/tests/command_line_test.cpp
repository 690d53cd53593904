// The command line: the road it chooses, what each road prints and its exit status.
#include "shell/command_line.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

namespace {

using namespace lutmora::shell;

TEST(CommandLine, ChoosesTheRoadFromTheWholeArgumentList) {
    struct Case {
        std::vector<std::string_view> arguments;
        Road expected;
    };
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
        for (std::string_view a : c.arguments) {
            trace += "[" + std::string(a) + "]";
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(choose_road(c.arguments), c.expected);
    }
}

struct ProgramRun {
    std::string out;
    std::string err;
    int status = -1;
};

std::string drain(int fd) {
    std::string text;
    std::array<char, 512> buffer{};
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) {
            return text;
        }
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

ProgramRun run_program(std::vector<std::string> arguments) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(err_pipe[0]);
        std::vector<char*> argv;
        std::string program = LUTMORA_EXECUTABLE;
        argv.push_back(program.data());
        for (std::string& a : arguments) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    ProgramRun run;
    run.out = drain(out_pipe[0]);
    run.err = drain(err_pipe[0]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(ProgramEntry, PrintsOnTheRightStreamAndExitsWithTheRoadsStatus) {
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
        int status;
    };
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
        SCOPED_TRACE(c.arguments.front());
        const ProgramRun run = run_program(c.arguments);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, c.status);
    }
}

TEST(ProgramEntry, RoadsNotInThisBuildFailWithTheStartFailureLine) {
    const ProgramRun window = run_program({});
    EXPECT_EQ(window.status, 1);
    EXPECT_TRUE(window.err.starts_with("Lutmora could not start: ")) << window.err;

    const ProgramRun acceptance =
        run_program({"--acceptance-smoke", "--output-dir", "/nonexistent"});
    EXPECT_EQ(acceptance.status, 1);
    EXPECT_TRUE(acceptance.err.starts_with("Lutmora acceptance smoke: ")) << acceptance.err;
}

} // namespace
