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

// Sets `stopped` and asks for a repaint when the thread's body ends, also
// when it ends through an exception.
class StopOnExit {
public:
    StopOnExit(PreferencesMailbox& mailbox, const mailbox::RepaintCallback& repaint)
        : mailbox_(mailbox), repaint_(repaint) {}
    StopOnExit(const StopOnExit&) = delete;
    StopOnExit& operator=(const StopOnExit&) = delete;
    ~StopOnExit() {
        {
            const std::lock_guard lock(mailbox_.mutex);
            mailbox_.record.stopped = true;
        }
        mailbox::call_repaint(repaint_);
    }

private:
    PreferencesMailbox& mailbox_;
    const mailbox::RepaintCallback& repaint_;
};

} // namespace

namespace preferences {

void worker_main(const std::string& path, PreferencesMailbox& mailbox,
                 const mailbox::RepaintCallback& repaint, const PreferencesFiles& files) {
    const StopOnExit stop(mailbox, repaint);
    const auto loaded = files.load(path);
    {
        const std::lock_guard lock(mailbox.mutex);
        mailbox.record.publish_load(loaded);
    }
    mailbox::call_repaint(repaint);

    while (std::optional<PreferencesRequest> request = next_request(mailbox)) {
        const auto written = files.save(path, request->preferences, request->reset.has_value());
        {
            const std::lock_guard lock(mailbox.mutex);
            mailbox.record.settle(*request, written);
        }
        mailbox::call_repaint(repaint);
    }
}

} // namespace preferences

PreferencesClient::PreferencesClient(std::shared_ptr<PreferencesMailbox> mailbox,
                                     mailbox::WorkerThread thread)
    : mailbox_(std::move(mailbox)), thread_name_(thread.name()), thread_(std::move(thread)) {}

PreferencesClient::~PreferencesClient() {
    if (!mailbox_) {
        return; // moved from
    }
    request_stop();
    thread_.reset();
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
    bool stopped = false;
    {
        const std::lock_guard lock(mailbox_->mutex);
        stopped = mailbox_->record.stopped;
    }
    if (!stopped) {
        return false;
    }
    if (thread_) {
        thread_->join();
        thread_.reset();
    }
    return true;
}

std::expected<PreferencesClient, std::string>
start_preferences_service(std::string path, mailbox::RepaintCallback repaint,
                          PreferencesFiles files) {
    auto shared = std::make_shared<PreferencesMailbox>();
    auto thread = mailbox::WorkerThread::start(
        std::string(preferences_thread_name),
        [path = std::move(path), shared, repaint = std::move(repaint), files = std::move(files)] {
            preferences::worker_main(path, *shared, repaint, files);
        },
        {});
    if (!thread) {
        return std::unexpected(std::move(thread.error()));
    }
    return PreferencesClient(std::move(shared), std::move(*thread));
}

} // namespace lutmora_engine
