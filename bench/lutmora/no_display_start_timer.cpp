// A start without a display: the time from starting the program (fork and
// exec) until it has exited, with DISPLAY, WAYLAND_DISPLAY and
// SDL_VIDEODRIVER unset, so that no window system is reachable. The program
// must fail there with exit status 1 and its one line on standard error
// before any font work; a round that ends otherwise stops the command. Each
// round runs the program with a fresh home directory and runtime directory.
//
//   lutmora-no-display-start LUTMORA [ROUNDS]
//
// Run it in the optimised build, for example
//   build/release/bench/lutmora/lutmora-no-display-start build/release/lutmora/lutmora 11
// Goal: a median under 300 ms.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double goal_ms = 300.0;

// What one round saw: its time and the program's standard error.
struct Round {
    double ms = 0.0;
    int status = 0;
    std::string errors;
};

std::optional<Round> time_start(const char* program) {
    char pattern[] = "/tmp/lutmora-no-display-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return std::nullopt;
    }
    const std::string home = pattern;
    const std::string runtime = home + "/runtime";
    const std::string errors = home + "/stderr";
    std::error_code ignored;
    if (mkdir(runtime.c_str(), 0700) != 0) {
        std::filesystem::remove_all(home, ignored);
        return std::nullopt;
    }
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        const int out = open("/dev/null", O_WRONLY);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
            _exit(126);
        }
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child < 0) {
        std::filesystem::remove_all(home, ignored);
        return std::nullopt;
    }
    Round round;
    if (waitpid(child, &round.status, 0) != child) {
        std::filesystem::remove_all(home, ignored);
        return std::nullopt;
    }
    round.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::ifstream text(errors);
    round.errors.assign(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(home, ignored);
    return round;
}

bool failed_as_it_should(const Round& round) {
    return WIFEXITED(round.status) && WEXITSTATUS(round.status) == 1 &&
           round.errors.starts_with("Lutmora could not start: ");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: lutmora-no-display-start LUTMORA [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 7;
    std::vector<double> times;
    for (int number = 1; number <= rounds; ++number) {
        const std::optional<Round> round = time_start(argv[1]);
        if (!round) {
            std::fprintf(stderr, "round %d: the program could not be started\n", number);
            return 1;
        }
        if (!failed_as_it_should(*round)) {
            std::fprintf(stderr, "round %d: status %d, standard error: %s\n", number, round->status,
                         round->errors.c_str());
            return 1;
        }
        std::printf("round %d: failed after %.1f ms\n", number, round->ms);
        times.push_back(round->ms);
    }
    std::ranges::sort(times);
    const double median = times[times.size() / 2];
    std::printf("median start to failure without a display: %.1f ms (min %.1f, max %.1f; goal "
                "under %.0f ms)\n",
                median, times.front(), times.back(), goal_ms);
    return 0;
}
