// One output stream of our layer over libasound: a PCM opened non-blocking
// (then switched to blocking) in one sample format, and its own thread that
// polls, asks the data handler for each period and writes it with
// `snd_pcm_writei`, recovering from underruns. -ENODEV reports the device
// gone; any other unrecoverable failure a backend error.
#pragma once

#include <audio_io_core/device/output_host.hpp>

#include <pcm_core/frame_clock/monotonic_instant.hpp>

#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace audio_io_core::device {

inline constexpr std::string_view stream_thread_name = "audio-io-stream";
// Periods in the device's ring buffer.
inline constexpr std::uint32_t stream_periods = 4;
// Period frames when the request leaves the buffer size to the device.
inline constexpr std::uint32_t default_period_frames = 1024;

struct StreamRequest {
    std::uint16_t channels = 2;
    std::uint32_t sample_rate = 48000;
    std::optional<std::uint32_t> buffer_frames; // none: the device's default
};

// When the callback ran and when its first frame will be played.
struct CallbackTime {
    pcm_core::MonotonicInstant callback;
    pcm_core::MonotonicInstant playback;
};

enum class StreamFaultKind : std::uint8_t { DeviceNotAvailable, BackendSpecific };

struct StreamFault {
    StreamFaultKind kind = StreamFaultKind::BackendSpecific;
    std::string description;
};

// Given one period of interleaved samples in the stream's format to fill.
using DataHandler = std::function<void(std::span<std::byte>, const CallbackTime&)>;
using ErrorHandler = std::function<void(const StreamFault&)>;

class PcmStream {
public:
    // Opens `device` for `format` as `request` asks; the text of a refusal.
    // The stream stays silent until `play`.
    [[nodiscard]] static std::expected<std::unique_ptr<PcmStream>, std::string>
    open(const OutputDevice& device, const StreamRequest& request, SampleFormat format,
         DataHandler data, ErrorHandler error);

    PcmStream(const PcmStream&) = delete;
    PcmStream& operator=(const PcmStream&) = delete;
    // Dropping stops the thread, drops what is queued and closes the PCM.
    ~PcmStream();

    // Starts the stream thread; a second call does nothing. The text of the
    // system's refusal to start a thread.
    [[nodiscard]] std::expected<void, std::string> play();

    [[nodiscard]] snd_pcm_t* pcm() const noexcept { return pcm_; }
    [[nodiscard]] std::uint32_t period_frames() const noexcept { return period_frames_; }
    [[nodiscard]] std::uint32_t sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] std::uint16_t channels() const noexcept { return channels_; }
    [[nodiscard]] SampleFormat format() const noexcept { return format_; }

private:
    PcmStream() = default;
    void run() noexcept;

    snd_pcm_t* pcm_ = nullptr;
    std::uint32_t period_frames_ = 0;
    std::uint32_t sample_rate_ = 0;
    std::uint16_t channels_ = 0;
    SampleFormat format_ = SampleFormat::F32;
    std::vector<std::max_align_t> period_; // one period of samples
    std::size_t period_bytes_ = 0;
    DataHandler data_;
    ErrorHandler error_;
    int wake_fd_ = -1; // an eventfd that ends the thread's poll
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace audio_io_core::device
