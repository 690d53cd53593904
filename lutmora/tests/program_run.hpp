// Runs the lutmora executable with arguments and collects what it prints
// and its exit status.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace program_test {

// Starts the executable in a forked child whose standard output and error lead into two pipes,
// then collects both texts and the exit status. The environment is prepared before the fork, and
// the parent reads both pipes to their end before it reaps the child. Reading ends only when no
// process holds a pipe's write end, which governs the order of the closes.
struct ProgramRun {
    std::string out;
    std::string err;
    int status = -1;
};

inline std::string drain(int fd) {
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

// Variables to set (a value) or remove (none) in the program's environment;
// the rest is the test's own.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The test's environment with `changes` made, as "NAME=value" entries.
inline std::vector<std::string> changed_environment(const EnvironmentChanges& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // An entry without '=' counts as a name in full, because substr accepts npos as a length.
        const std::string_view name = text.substr(0, text.find('='));
        const bool changed =
            std::ranges::any_of(changes, [&](const auto& change) { return change.first == name; });
        if (!changed) {
            entries.emplace_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            entries.push_back(name + "=" + *value);
        }
    }
    return entries;
}

inline ProgramRun run_program(std::vector<std::string> arguments,
                              const EnvironmentChanges& changes = {}) {
    std::vector<std::string> environment = changed_environment(changes);
    // These pointers lead into the strings of `environment`, which must stay unchanged until
    // execve.
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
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
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only if execve fails. _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    // While the parent held these write ends, drain() would never see the end of the output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    ProgramRun run;
    run.out = drain(out_pipe[0]);
    run.err = drain(err_pipe[0]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // An exit code of 2 gives 2; death by a signal gives -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace program_test
