// A dbus-daemon of a test's own, listening on a socket in a directory the
// test owns. It counts as up once the daemon has printed its address, which
// it does only after it listens: waiting for the socket file instead races
// the daemon's bind against its listen, and a client connecting in between
// is refused on a loaded machine. A daemon that cannot raise its file limit
// (a container's hard limit) only warns and serves; a test skips, saying
// why, only where none starts at all.
#pragma once

#include <base_core/testing/temp_dir.hpp>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace base_core::testing {

class PrivateBus {
public:
    // Starts the daemon with its configuration and socket in `directory`.
    explicit PrivateBus(const std::string& directory) {
        const std::string socket = directory + "/bus_socket";
        const std::string config = directory + "/bus.conf";
        test_support::write_file(
            config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                    "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:path=" +
                        socket +
                        "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                        "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            failure_ = "no pipe for the bus address";
            return;
        }
        constexpr int address_fd = 3;
        std::string config_argument = "--config-file=" + config;
        std::string address_argument = "--print-address=" + std::to_string(address_fd);
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--nofork"),
                        const_cast<char*>("--nopidfile"), config_argument.data(),
                        address_argument.data(),          nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], address_fd);
        // Its complaints about resource limits are no concern of a test.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        if (spawned != 0) {
            pid_ = -1;
            ::close(ends[0]);
            failure_ = "dbus-daemon could not be started";
            return;
        }
        read_address(ends[0]);
        ::close(ends[0]);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    [[nodiscard]] bool running() const { return pid_ > 0 && !address_.empty(); }
    // The address clients connect to, once running.
    [[nodiscard]] const std::string& address() const { return address_; }
    // Why it is not running (empty while it is).
    [[nodiscard]] const std::string& failure() const { return failure_; }

private:
    // The daemon's first line on the pipe, waited for at most a minute (a
    // loaded machine starts it late, never that late).
    void read_address(int fd) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        std::string line;
        while (line.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                give_up - std::chrono::steady_clock::now());
            pollfd wanted{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&wanted, 1, static_cast<int>(left.count())) <= 0) {
                failure_ = "dbus-daemon did not report its address within 60 s";
                return;
            }
            char buffer[512];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) {
                failure_ = "dbus-daemon ended before it reported its address";
                return;
            }
            line.append(buffer, static_cast<std::size_t>(got));
        }
        address_ = line.substr(0, line.find('\n'));
    }

    pid_t pid_ = -1;
    std::string address_;
    std::string failure_;
};

} // namespace base_core::testing
