// A device layer for tests without ALSA: devices and a configuration set by
// the test, streams whose own thread calls the device callback at the
// configured rate (or faster), and hooks that hold the device open or
// refuse a fixed buffer.
#pragma once

#include <audio_core/output/device_layer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace audio_core::testing {

struct FakeDeviceOptions {
    std::vector<std::string> devices{"fake"};
    std::string default_device = "fake";
    // The configuration every device has, whatever rate is asked for.
    audio_io_core::device::StreamConfig config{std::nullopt, 48000, 2,
                                               audio_io_core::device::SampleFormat::F32};
    // Played frames per second relative to the rate.
    double speed = 1.0;
    // Frames of a callback when the stream was asked for the device's
    // default buffer.
    std::uint32_t default_buffer_frames = 256;
    bool refuse_fixed_buffer = false;
    // Run inside `open_output_device` and `list_output_devices`, on the
    // caller's thread.
    std::function<void()> on_open;
    std::function<void()> on_list;
};

// What the streams' callbacks did, counted on their own threads.
struct CallbackCounts {
    std::atomic<std::uint64_t> running{0};
    std::atomic<std::uint64_t> callbacks{0};
    std::atomic<std::uint64_t> allocations{0};
    std::atomic<std::uint64_t> locks{0};
};

class FakeDeviceLayer final : public DeviceLayer {
public:
    explicit FakeDeviceLayer(FakeDeviceOptions options = {}) : options_(std::move(options)) {}

    std::expected<std::vector<audio_io_core::device::OutputDeviceInfo>,
                  audio_io_core::OutputStreamError>
    list_output_devices() override;
    std::expected<audio_io_core::device::OutputDevice, audio_io_core::OutputStreamError>
    open_output_device(const std::optional<std::string>& name) override;
    std::expected<audio_io_core::device::StreamConfig, audio_io_core::OutputStreamError>
    default_output_config(const audio_io_core::device::OutputDevice& device,
                          std::optional<std::uint32_t> requested_rate) override;
    audio_io_core::device::PcmKind probe_pcm_kind(std::string_view) override {
        return audio_io_core::device::PcmKind::Other;
    }
    std::expected<std::unique_ptr<PlaybackStream>, std::string>
    build_stream(const audio_io_core::device::OutputDevice& device,
                 const audio_io_core::device::StreamRequest& request,
                 audio_io_core::device::SampleFormat format,
                 std::shared_ptr<audio_io_core::callback::TakeOnceSlot> state,
                 std::shared_ptr<audio_io_core::HealthRecord> health) override;
    audio_io_core::callback::RealtimePromoter& promoter() override { return promoter_; }

    // Listings made so far.
    [[nodiscard]] std::uint64_t listings() const noexcept { return listings_.load(); }
    // Devices opened so far.
    [[nodiscard]] std::uint64_t opens() const noexcept { return opens_.load(); }
    // The stream requests built so far, refused ones too.
    [[nodiscard]] std::vector<audio_io_core::device::StreamRequest> stream_requests() const;
    // The health record of the last stream built.
    [[nodiscard]] std::shared_ptr<audio_io_core::HealthRecord> last_health() const;
    // The callbacks of every stream built; allocations and locks are counted
    // only in the data handler.
    [[nodiscard]] const CallbackCounts& callbacks() const noexcept { return *counts_; }

private:
    class NoPromotion final : public audio_io_core::callback::RealtimePromoter {
    public:
        std::expected<std::unique_ptr<audio_io_core::callback::RealtimeGrant>, std::string>
        promote(const audio_io_core::callback::ThreadIdentity&, std::uint32_t,
                std::uint32_t) override {
            return std::unexpected(std::string("no real-time scheduling in tests"));
        }
    };

    FakeDeviceOptions options_;
    NoPromotion promoter_;
    std::atomic<std::uint64_t> opens_{0};
    std::atomic<std::uint64_t> listings_{0};
    std::shared_ptr<CallbackCounts> counts_ = std::make_shared<CallbackCounts>();
    mutable std::mutex mutex_;
    std::vector<audio_io_core::device::StreamRequest> requests_;
    std::shared_ptr<audio_io_core::HealthRecord> last_health_;
};

} // namespace audio_core::testing
