// The fake device layer and its paced streams.
#include <audio_core/testing/fake_device_layer.hpp>

#include <audio_io_core/device/callback/fill_buffer.hpp>

#include <pcm_core/frame_clock/monotonic_instant.hpp>

#include <base_core/testing/allocation_counter.hpp>
#include <base_core/testing/lock_counter.hpp>

#include <algorithm>
#include <thread>

namespace audio_core::testing {
namespace {

namespace device = audio_io_core::device;

// A stream whose thread stands in for the device: `start` launches it, `play` calls the data
// handler at the paced rate, and the destructor ends it. There is no other way to stop it.
class FakeStream final : public PlaybackStream {
public:
    FakeStream(std::shared_ptr<audio_io_core::callback::TakeOnceSlot> state,
               device::StreamRequest request, std::uint32_t frames, double speed,
               std::shared_ptr<CallbackCounts> counts)
        : handler_(std::move(state), request.sample_rate), request_(request), frames_(frames),
          speed_(speed), counts_(std::move(counts)) {}

    // The flag is set before the join, or the loop would never end. The thread may first finish
    // its current callback and sleep. `running` falls after the join, so a count of 0 means that
    // no callback is still in progress; a stream that was never started is not subtracted.
    ~FakeStream() override {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
            counts_->running.fetch_sub(1);
        }
    }

    // Call it once: assigning to a thread that is still joinable terminates the program. The count
    // rises before the thread exists, so a callback is never seen while `running` is still 0.
    std::expected<void, std::string> start() override {
        counts_->running.fetch_add(1);
        thread_ = std::thread([this] { play(); });
        return {};
    }
    [[nodiscard]] std::uint32_t buffer_frames() const noexcept override { return frames_; }

private:
    void play() {
        // 0 channels count as 1, which keeps the buffer from being empty.
        const std::size_t channels = std::max<std::uint16_t>(request_.channels, 1);
        // Allocated once, before the counter is armed, so it doesn't show up as an allocation of
        // the callback.
        std::vector<float> buffer(frames_ * channels);
        const auto begin = std::chrono::steady_clock::now();
        std::uint64_t played = 0;
        while (!stop_.load()) {
            const auto now = pcm_core::MonotonicInstant::now();
            base_core::testing::arm_allocation_counter();
            base_core::testing::arm_lock_counter();
            // The same instant is passed for both time arguments, so the handler sees no delay
            // between them.
            handler_(buffer, now, now);
            counts_->locks.fetch_add(base_core::testing::disarm_lock_counter());
            counts_->allocations.fetch_add(base_core::testing::disarm_allocation_counter());
            counts_->callbacks.fetch_add(1);
            played += frames_;
            // Due times are computed from the start and the total played, so late wake-ups and
            // rounding don't add up; a late thread catches up by not sleeping. 256 frames at 48000
            // Hz take 5.33 ms at speed 1.0 and 3.56 ms at 1.5.
            const auto due =
                begin + std::chrono::nanoseconds(static_cast<std::int64_t>(
                            1e9 * static_cast<double>(played) / (speed_ * request_.sample_rate)));
            std::this_thread::sleep_until(due);
        }
    }

    audio_io_core::callback::DataHandler<float> handler_;
    device::StreamRequest request_;
    std::uint32_t frames_;
    double speed_;
    // Shared with the layer, so the destructor can still count down if the stream outlives it.
    std::shared_ptr<CallbackCounts> counts_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

std::expected<std::vector<device::OutputDeviceInfo>, audio_io_core::OutputStreamError>
FakeDeviceLayer::list_output_devices() {
    listings_.fetch_add(1);
    if (options_.on_list) {
        options_.on_list();
    }
    std::vector<device::OutputDeviceInfo> listed;
    for (const std::string& name : options_.devices) {
        // A default name that isn't among the devices leaves no entry marked as default.
        listed.push_back({name, name == options_.default_device});
    }
    return listed;
}

std::expected<device::OutputDevice, audio_io_core::OutputStreamError>
FakeDeviceLayer::open_output_device(const std::optional<std::string>& name) {
    // The hook runs before the count, so an open held inside it isn't visible in `opens()` until
    // it is released. Failed lookups are counted too.
    if (options_.on_open) {
        options_.on_open();
    }
    opens_.fetch_add(1);
    // Without a name the default is looked up like any other, and is refused if the list lacks it.
    const std::string wanted = name.value_or(options_.default_device);
    if (std::find(options_.devices.begin(), options_.devices.end(), wanted) ==
        options_.devices.end()) {
        return std::unexpected(
            audio_io_core::OutputStreamError::device("output device not found: " + wanted));
    }
    return device::OutputDevice{wanted};
}

std::expected<device::StreamConfig, audio_io_core::OutputStreamError>
FakeDeviceLayer::default_output_config(const device::OutputDevice&, std::optional<std::uint32_t>) {
    return options_.config;
}

std::expected<std::unique_ptr<PlaybackStream>, std::string>
FakeDeviceLayer::build_stream(const device::OutputDevice&, const device::StreamRequest& request,
                              device::SampleFormat,
                              std::shared_ptr<audio_io_core::callback::TakeOnceSlot> state,
                              std::shared_ptr<audio_io_core::HealthRecord> health) {
    {
        // The lock covers just the record, which is made before the refusal below; a refused
        // attempt therefore replaces `last_health_` too.
        const std::lock_guard lock(mutex_);
        requests_.push_back(request);
        last_health_ = health;
    }
    // A request without a size gets past this, so a caller can retry with the device's default.
    // The slot's state is not taken here.
    if (request.buffer_frames && options_.refuse_fixed_buffer) {
        return std::unexpected(std::string("a fixed buffer is not supported"));
    }
    const std::uint32_t frames = request.buffer_frames.value_or(options_.default_buffer_frames);
    return std::make_unique<FakeStream>(std::move(state), request, frames, options_.speed, counts_);
}

std::vector<device::StreamRequest> FakeDeviceLayer::stream_requests() const {
    // Returns a copy made under the lock, as a worker thread may be adding a request meanwhile.
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::shared_ptr<audio_io_core::HealthRecord> FakeDeviceLayer::last_health() const {
    const std::lock_guard lock(mutex_);
    return last_health_;
}

} // namespace audio_core::testing
