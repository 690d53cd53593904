// The updater's end when the window closes while a worker cannot finish:
// a check waiting for another instance's updates.lock, and a download from
// a server that trickles the installer. The headless frames of the program
// (the frame driver) stop at the stage, SIGTERM closes them as it closes
// the window, and the program must end with status 0 within 3 s: the
// worker is reported on standard error and left to end with the process.
#include "fake_appimage.hpp"
#include "https_test_server.hpp"
#include "lock_holder.hpp"
#include "sample_replies.hpp"
#include "test_authority.hpp"

#include "settings/prefs_file.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace update_shutdown_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TempDir;
using test_support::write_file;
using update_kit_test::ScriptedReply;

// What the window's close must fit in.
constexpr auto close_deadline = 3s;
// How long the driver may take to reach its stage (it starts sanitized).
constexpr auto stage_deadline = 60s;

// The frame driver started with `environment`, its standard output and
// error read line by line.
class Driver {
public:
    explicit Driver(const std::vector<std::string>& environment) {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(LUTMORA_FRAME_DRIVER), nullptr};
        std::vector<char*> envp;
        for (const std::string& entry : environment) {
            envp.push_back(const_cast<char*>(entry.c_str()));
        }
        envp.push_back(nullptr);
        const int spawned =
            ::posix_spawn(&pid_, LUTMORA_FRAME_DRIVER, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        if (spawned != 0) {
            throw std::runtime_error("cannot start the frame driver");
        }
        out_ = ::fdopen(out[0], "r");
        err_fd_ = err[0];
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;
    ~Driver() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            (void)::waitpid(pid_, nullptr, 0);
        }
        std::fclose(out_);
        ::close(err_fd_);
    }

    // The next line it prints, without its line feed; empty at its end.
    std::string line() {
        char buffer[512];
        if (std::fgets(buffer, sizeof buffer, out_) == nullptr) {
            return {};
        }
        std::string text(buffer);
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return text;
    }

    // Sends SIGTERM and waits at most `deadline` for the end; its status
    // (-1 when it did not end) and how long it took.
    std::pair<int, std::chrono::milliseconds> terminate(std::chrono::milliseconds deadline) {
        const auto sent = std::chrono::steady_clock::now();
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (std::chrono::steady_clock::now() - sent < deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - sent)};
            }
            std::this_thread::sleep_for(1ms);
        }
        return {-1, deadline};
    }

    // Everything it wrote to standard error; call after it ended.
    std::string errors() {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(err_fd_, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    pid_t pid_ = -1;
    std::FILE* out_ = nullptr;
    int err_fd_ = -1;
};

class UpdateShutdownTest : public ::testing::Test {
protected:
    UpdateShutdownTest() {
        write_file(dir.path("trust.pem"), authority.certificate_pem());
        fs::create_directories(fs::path(settings()).parent_path());
        // Automatic checks off: the user asks for the check.
        write_file(settings(),
                   update_kit::serialize_prefs(update_kit::Prefs{false, 0, std::nullopt}));
    }

    [[nodiscard]] std::string settings() const {
        return dir.path("config/velmor-software/lutmora/updates.json");
    }

    [[nodiscard]] std::vector<std::string> environment(const std::string& close_at) const {
        return {"XDG_CONFIG_HOME=" + dir.path("config"),
                "XDG_CACHE_HOME=" + dir.path("cache"),
                "HOME=" + dir.path(""),
                "UPDATE_TEST_ORIGIN=" + server.origin(),
                "UPDATE_TEST_TRUST=" + dir.path("trust.pem"),
                "UPDATE_TEST_CLOSE_AT=" + close_at};
    }

    // Closes the driver that stopped at its stage and checks its end.
    void expect_closed_in_time(Driver& driver, const char* what) {
        const auto [status, took] = driver.terminate(close_deadline);
        const std::string errors = driver.errors();
        std::cout << what << ": exit status " << status << " " << took.count()
                  << " ms after SIGTERM; standard error: " << errors;
        ASSERT_NE(status, -1) << what << ": still running 3 s after SIGTERM";
        EXPECT_EQ(status, 0);
        EXPECT_EQ(driver.line(), "Closed");
        EXPECT_NE(errors.find("did not end within 1500 ms; it is left to end with the program"),
                  std::string::npos)
            << "the late worker is reported";
    }

    TempDir dir;
    update_kit_test::TestAuthority authority{"Lutmora test root"};
    update_kit_test::HttpsTestServer server{
        authority.issue_server(update_kit_test::loopback_names())};
};

TEST_F(UpdateShutdownTest, ACheckWaitingForAnotherInstancesLockDoesNotHoldTheClose) {
    server.set_responder([](const update_kit_test::RecordedRequest&) {
        return ScriptedReply{200, {}, update_kit_test::up_to_date_reply()};
    });
    const std::string lock = dir.path("config/velmor-software/lutmora/updates.lock");
    update_kit_test::LockHolder other_instance(lock);
    Driver driver(environment("Check"));
    ASSERT_EQ(driver.line(), "Check");
    ASSERT_TRUE(update_kit_test::wait_for_lock_waiter(lock)) << "the check waits for the lock";
    expect_closed_in_time(driver, "updates.lock held by another process");
}

TEST_F(UpdateShutdownTest, ADownloadFromASlowServerDoesNotHoldTheClose) {
    const std::string installer(1 << 20, 'x');
    const update_kit::Download release = update_kit_test::release_of(installer, server.origin());
    nlohmann::ordered_json offer = update_kit_test::offer_reply(server.origin());
    offer["download"]["size"] = release.size;
    offer["download"]["sha256"] = release.sha256;
    // The responder keeps its own copies: the server's thread is still in
    // the trickle when this body's locals are gone.
    server.set_responder(
        [offer = offer.dump(), installer](const update_kit_test::RecordedRequest& request) {
            if (request.target.starts_with("/api/")) {
                return ScriptedReply{200, {}, offer};
            }
            // A byte every few seconds: the transfer never stalls long enough
            // to fail, and never ends.
            ScriptedReply trickle{200, {}, installer};
            trickle.chunk_size = 1;
            trickle.pause = 4s;
            return trickle;
        });
    Driver driver(environment("Download"));
    ASSERT_EQ(driver.line(), "Check");
    ASSERT_EQ(driver.line(), "Available");
    ASSERT_EQ(driver.line(), "Download");
    const auto asked = std::chrono::steady_clock::now();
    while (server.requests().size() < 2 &&
           std::chrono::steady_clock::now() - asked < stage_deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(server.requests().size(), 2u) << "the installer is being downloaded";
    const auto [status, took] = driver.terminate(close_deadline);
    const std::string errors = driver.errors();
    std::cout << "an installer download stuck on a slow server: exit status " << status << " "
              << took.count() << " ms after SIGTERM; standard error: " << errors << '\n';
    ASSERT_NE(status, -1) << "still running 3 s after SIGTERM";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(driver.line(), "Closed");
}

} // namespace
} // namespace update_shutdown_test
