// The preferences service: the thread `lutmora-preferences` loads the
// preferences file once, publishes what it found, and writes the file
// whenever the interface submits a save or a reset; the interface never
// touches the file and never waits on a write.
#pragma once

#include <lutmora_engine/infra/worker/repaint_holder.hpp>
#include <lutmora_engine/infra/worker/worker_thread.hpp>
#include <lutmora_engine/service/preferences/app_preferences.hpp>
#include <lutmora_engine/service/preferences/settings_file.hpp>
#include <lutmora_engine/service/preferences/state_record.hpp>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace lutmora_engine {

inline constexpr std::string_view preferences_thread_name = "lutmora-preferences";
// How long a shutdown waits for the thread, counted from the first call: a
// queued write of a few hundred bytes ends well within it. A write the disk
// holds longer is reported and left to end with the program; the file it
// publishes atomically is then whole, the old one or the new.
inline constexpr std::chrono::milliseconds preferences_stop_deadline{2000};

// Shared by the client and the thread. The mutex guards `record` and is
// held only to move requests and update fields, never during file work or a
// repaint; the thread sleeps on `wake` while the slot is empty.
struct PreferencesMailbox {
    std::mutex mutex;
    std::condition_variable wake;
    PreferencesRecord record;
};

// How the service reads and writes the file: `settings_file::load` and
// `settings_file::save` unless a test supplies its own (to hold a write at a
// known point, say). Both run on the service's thread only.
struct PreferencesFiles {
    std::function<std::expected<AppPreferences, settings_file::LoadError>(std::string_view path)>
        load = settings_file::load;
    std::function<std::expected<void, settings_file::SettingsSaveFailure>(
        std::string_view path, const AppPreferences& preferences, bool reset)>
        save = settings_file::save;
};

// The client, owned by the application state and used from one thread.
// Dropping it requests a stop and joins the thread, waiting for a queued
// write to finish, at most until 2 s after the first shutdown call.
class PreferencesClient {
public:
    PreferencesClient(PreferencesClient&&) noexcept = default;
    PreferencesClient& operator=(PreferencesClient&&) = delete;
    PreferencesClient(const PreferencesClient&) = delete;
    PreferencesClient& operator=(const PreferencesClient&) = delete;
    ~PreferencesClient();

    // Validates `preferences` (before taking the lock), then queues them as
    // the next revision in place of any waiting request (`reset`: the write
    // replaces the file without reading it). Refusals, which change nothing:
    // the validation's sentence, then those of `PreferencesRecord::accept`.
    // Load and save failures never arrive here; they are published in the
    // state's `message`.
    [[nodiscard]] std::expected<void, PreferencesRefusal> submit(AppPreferences preferences,
                                                                 bool reset);

    // A copy of the published state, taken under the lock; consumes nothing.
    [[nodiscard]] PreferencesState state() const;

    // Sets the shutdown flag and wakes the thread; a queued request is still
    // written before the thread stops.
    void request_stop();

    // `request_stop`, then joins the thread once it has ended (the state
    // then reports `stopped`) and answers true (again on later calls); false
    // at once while the thread still runs, a write in progress included,
    // until 2 s after the first call: the thread is then reported and left
    // to end with the program, and the answer is true. Never blocks on file
    // work.
    [[nodiscard]] bool shutdown();

    // The thread's full name (the OS holds its first 15 bytes).
    [[nodiscard]] std::string_view thread_name() const noexcept { return preferences_thread_name; }

private:
    friend std::expected<PreferencesClient, std::string>
    start_preferences_service(std::string path, worker::RepaintCallback repaint,
                              PreferencesFiles files);

    PreferencesClient(std::shared_ptr<PreferencesMailbox> mailbox, worker::WorkerThread thread);

    std::shared_ptr<PreferencesMailbox> mailbox_;
    std::optional<worker::WorkerThread> thread_;
    worker::ShutdownDeadline stop_deadline_{preferences_stop_deadline};
};

// Starts `lutmora-preferences` for the file at `path` with the initial
// record, calling `repaint` (fixed for the thread's life) after every change
// it publishes. Fails with the system's error text when no thread can be
// started.
[[nodiscard]] std::expected<PreferencesClient, std::string>
start_preferences_service(std::string path, worker::RepaintCallback repaint,
                          PreferencesFiles files = {});

} // namespace lutmora_engine
