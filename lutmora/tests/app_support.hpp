// What the application tests share: a clocked test ALSA output for the
// audio controller, a user's home of the test's own, the names of the program's
// threads, and the application started on its real services with dialogs
// that answer as told.
#pragma once

#include "file_worker_support.hpp"
#include "repaint_probe.hpp"

#include "state/app.hpp"

#include <audio_io_core/testing/alsa_test_config.hpp>
#include <base_core/testing/fake_environment.hpp>
#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace app_test {

// Makes the clocked test PCM ALSA's default output, once per process,
// before the first audio controller starts: unlike the null device, whose
// missing playback clock the device layer rightly reports after a while, it
// keeps an output healthy as a sound card would.
inline void use_test_audio_output() {
    static const bool done = [] {
        audio_io_core::testing::use_clocked_default();
        return true;
    }();
    (void)done;
}

// The program's worker threads (named "lutmora-…", as the kernel keeps the
// first 15 bytes) in the order of their thread ids. The test program's main
// thread is named the same way, and so is every thread until it names
// itself; those are left out.
inline std::vector<std::string> lutmora_threads() {
    std::string own;
    std::getline(std::ifstream("/proc/self/comm"), own);
    std::vector<std::pair<long, std::string>> tasks;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != own && name.starts_with("lutmora-")) {
            tasks.emplace_back(std::stol(task.path().filename().string()), name);
        }
    }
    std::ranges::sort(tasks);
    std::vector<std::string> names;
    for (auto& [id, name] : tasks) {
        names.push_back(std::move(name));
    }
    return names;
}

// The worker threads once `count` of them have named themselves, or as
// they are when the workers' patience has run out.
inline std::vector<std::string> named_lutmora_threads(std::size_t count) {
    const auto give_up = std::chrono::steady_clock::now() + test_support::worker_patience;
    std::vector<std::string> names = lutmora_threads();
    while (names.size() < count && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        names = lutmora_threads();
    }
    return names;
}

// A home directory of the test's own, with the XDG directories below it.
struct Home {
    test_support::TempDir directory;
    base_core::testing::FakeEnvironment environment;

    Home() {
        environment.set("HOME", directory.path())
            .set("XDG_CONFIG_HOME", directory.path("config"))
            .set("XDG_DATA_HOME", directory.path("data"))
            .set("LANG", std::string("en_US.UTF-8"));
        std::filesystem::create_directories(directory.path("config/lutmora"));
    }
    [[nodiscard]] std::string preferences_file() const {
        return directory.path("config/lutmora/preferences.json");
    }
    [[nodiscard]] std::string recovery_root() const {
        return directory.path("data/velmor-software/lutmora/recovery");
    }
};

class AppTest : public ::testing::Test {
protected:
    test_support::Repaints repaints;
    Home home;
    std::shared_ptr<file_worker_test::ScriptedDialogs> dialogs =
        std::make_shared<file_worker_test::ScriptedDialogs>();
    std::optional<lutmora::App> app;

    void SetUp() override { use_test_audio_output(); }

    void start(std::optional<std::string> project = std::nullopt,
               const base_core::UserEnvironment* environment = nullptr) {
        app.emplace(lutmora::App::start(lutmora::AppStart{
            .repaint = repaints.callback(),
            .project_path = std::move(project),
            .services = {.file_dialogs = dialogs},
            .environment = environment != nullptr ? environment : &home.environment,
        }));
    }
    lutmora::state::AppState& state() { return app->state(); }

    // Waits, repaint by repaint, until `done` holds.
    template <class Done>
    [[nodiscard]] bool wait_for(Done done) {
        return repaints.wait_for(done);
    }
    // Waits for the preferences service's first state and applies it.
    void apply_published_preferences() {
        ASSERT_TRUE(wait_for([&] { return state().preferences_client->state().ready; }));
        state().poll_preferences();
    }
};

} // namespace app_test
