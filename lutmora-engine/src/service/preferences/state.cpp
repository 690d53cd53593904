// The preferences service's client and thread.
#include <lutmora_engine/service/preferences/state.hpp>

#include <utility>

namespace lutmora_engine {
namespace {

// Waits for the next request and moves it out of the slot; none once
// shutdown is set and the slot is empty (a queued request is still taken
// after shutdown).
std::optional<PreferencesRequest> next_request(PreferencesMailbox& mailbox) {
    std::unique_lock lock(mailbox.mutex);
    mailbox.wake.wait(lock,
                      [&mailbox] { return mailbox.record.request || mailbox.record.shutdown; });
    return std::exchange(mailbox.record.request, std::nullopt);
}

// The service thread's body: loads `path` once and publishes the result as
// `ready`, then writes each request it takes from the slot (one at a time,
// outside the lock) and publishes the outcome, until shutdown is set and the
// slot is empty. Calls `repaint` after each publication.
void worker_main(const std::string& path, PreferencesMailbox& mailbox,
                 const worker::RepaintCallback& repaint, const PreferencesFiles& files) {
    const auto loaded = files.load(path);
    {
        const std::lock_guard lock(mailbox.mutex);
        mailbox.record.publish_load(loaded);
    }
    worker::call_repaint(repaint);

    while (std::optional<PreferencesRequest> request = next_request(mailbox)) {
        const auto written = files.save(path, request->preferences, request->reset.has_value());
        {
            const std::lock_guard lock(mailbox.mutex);
            mailbox.record.settle(*request, written);
        }
        worker::call_repaint(repaint);
    }
}

// Run once the thread's body has ended, also through an exception. The flag
// is set before the repaint, so the frame it asks for already sees it.
void mark_stopped(PreferencesMailbox& mailbox, const worker::RepaintCallback& repaint) {
    {
        const std::lock_guard lock(mailbox.mutex);
        mailbox.record.stopped = true;
    }
    worker::call_repaint(repaint);
}

} // namespace

PreferencesClient::PreferencesClient(std::shared_ptr<PreferencesMailbox> mailbox,
                                     worker::WorkerThread thread)
    : mailbox_(std::move(mailbox)), thread_(std::move(thread)) {}

PreferencesClient::~PreferencesClient() {
    if (!mailbox_) {
        return; // moved from
    }
    request_stop();
    stop_deadline_.join(thread_);
}

std::expected<void, PreferencesRefusal> PreferencesClient::submit(AppPreferences preferences,
                                                                  bool reset) {
    if (auto valid = preferences.validate(); !valid) {
        return std::unexpected(PreferencesRefusal::invalid(valid.error()));
    }
    {
        const std::lock_guard lock(mailbox_->mutex);
        if (auto accepted = mailbox_->record.accept(std::move(preferences), reset); !accepted) {
            return accepted;
        }
    }
    mailbox_->wake.notify_one();
    return {};
}

PreferencesState PreferencesClient::state() const {
    const std::lock_guard lock(mailbox_->mutex);
    return mailbox_->record.state();
}

void PreferencesClient::request_stop() {
    {
        const std::lock_guard lock(mailbox_->mutex);
        mailbox_->record.shutdown = true;
    }
    mailbox_->wake.notify_one();
}

bool PreferencesClient::shutdown() {
    request_stop();
    return stop_deadline_.join_if_ended(thread_);
}

std::expected<PreferencesClient, std::string>
start_preferences_service(std::string path, worker::RepaintCallback repaint,
                          PreferencesFiles files) {
    auto shared = std::make_shared<PreferencesMailbox>();
    // One callable for both the body and the exit step.
    auto shared_repaint = std::make_shared<const worker::RepaintCallback>(std::move(repaint));
    auto thread = worker::WorkerThread::start(
        std::string(preferences_thread_name),
        [path = std::move(path), shared, shared_repaint, files = std::move(files)] {
            worker_main(path, *shared, *shared_repaint, files);
        },
        [shared, shared_repaint] { mark_stopped(*shared, *shared_repaint); });
    if (!thread) {
        return std::unexpected(std::move(thread.error()));
    }
    return PreferencesClient(std::move(shared), std::move(*thread));
}

} // namespace lutmora_engine
