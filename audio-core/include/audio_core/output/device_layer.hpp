// What a device output needs of the audio device layer, as one interface:
// the device list, opening a device and choosing its configuration, the
// PCM kind probe, building a stream for a sample format, and promoting the
// callback thread. `alsa_device_layer` is the real one over audio-io-core;
// tests stand in layers of their own.
#pragma once

#include <audio_io_core/device/callback/callback_state.hpp>
#include <audio_io_core/device/callback/realtime_promotion.hpp>
#include <audio_io_core/device/devices.hpp>
#include <audio_io_core/device/output_host.hpp>
#include <audio_io_core/device/output_stream_error.hpp>
#include <audio_io_core/device/pcm_stream.hpp>
#include <audio_io_core/device/stream_health.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audio_core {

// A built output stream, silent until started; dropping it stops the
// stream and closes its device.
class PlaybackStream {
public:
    virtual ~PlaybackStream() = default;
    // Starts playback: the stream's thread begins asking the callback for
    // audio and writing it. The system's refusal as its text.
    [[nodiscard]] virtual std::expected<void, std::string> start() = 0;
    // The frames of one device buffer, as the device granted them.
    [[nodiscard]] virtual std::uint32_t buffer_frames() const noexcept = 0;
};

// Every operation may be called from any thread, also at once from two
// (the device listing and an output's worker).
class DeviceLayer {
public:
    virtual ~DeviceLayer() = default;

    [[nodiscard]] virtual std::expected<std::vector<audio_io_core::device::OutputDeviceInfo>,
                                        audio_io_core::OutputStreamError>
    list_output_devices() = 0;
    [[nodiscard]] virtual std::expected<audio_io_core::device::OutputDevice,
                                        audio_io_core::OutputStreamError>
    open_output_device(const std::optional<std::string>& name) = 0;
    [[nodiscard]] virtual std::expected<audio_io_core::device::StreamConfig,
                                        audio_io_core::OutputStreamError>
    default_output_config(const audio_io_core::device::OutputDevice& device,
                          std::optional<std::uint32_t> requested_rate) = 0;
    [[nodiscard]] virtual audio_io_core::device::PcmKind probe_pcm_kind(std::string_view name) = 0;
    // A stream of `format` holding a share of `state` and of `health`; the
    // platform's refusal as its text.
    [[nodiscard]] virtual std::expected<std::unique_ptr<PlaybackStream>, std::string>
    build_stream(const audio_io_core::device::OutputDevice& device,
                 const audio_io_core::device::StreamRequest& request,
                 audio_io_core::device::SampleFormat format,
                 std::shared_ptr<audio_io_core::callback::TakeOnceSlot> state,
                 std::shared_ptr<audio_io_core::HealthRecord> health) = 0;
    [[nodiscard]] virtual audio_io_core::callback::RealtimePromoter& promoter() = 0;
};

// The ALSA road: audio-io-core's devices, streams and RealtimeKit promotion.
[[nodiscard]] std::shared_ptr<DeviceLayer> alsa_device_layer();

} // namespace audio_core
