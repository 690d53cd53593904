// One output stream of our layer over libasound: a PCM opened non-blocking
// (then switched to blocking) in one sample format, and its own thread that
// polls, asks the data handler for each period and writes it with
// `snd_pcm_writei`, recovering from underruns. -ENODEV reports the device
// gone; any other unrecoverable failure a backend error. The thread holds
// its own share of everything it touches (the PCM, the period, the
// handlers), so a thread stuck inside a write can be left behind when the
// stream is dropped.
#pragma once

#include <audio_io_core/device/output_host.hpp>

#include <pcm_core/frame_clock/monotonic_instant.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

typedef struct _snd_pcm snd_pcm_t;

namespace audio_io_core::device {

inline constexpr std::string_view stream_thread_name = "audio-io-stream";
// Periods in the device's ring buffer.
inline constexpr std::uint32_t stream_periods = 4;
// Period frames when the request leaves the buffer size to the device.
inline constexpr std::uint32_t default_period_frames = 1024;
// How long dropping a stream waits for its thread to end; past it the
// thread (stuck in a write the device never completes) is reported and left
// to end with the process. A running stream ends within one period. It lies
// inside the output's 1.5 s stop and the audio's 2 s shutdown, so that the
// stuck stream is the thread named and everything above it ends in time.
inline constexpr std::chrono::milliseconds stream_stop_deadline{1000};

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
    // Dropping stops the thread, waiting at most 1 s for it, then drops what
    // is queued and closes the PCM. A thread that has not ended by then is
    // reported on standard error and left behind; the PCM closes when it
    // ends, or with the process.
    ~PcmStream();

    // Starts the stream thread; a second call does nothing. The text of the
    // system's refusal to start a thread.
    [[nodiscard]] std::expected<void, std::string> play();

    [[nodiscard]] snd_pcm_t* pcm() const noexcept;
    [[nodiscard]] std::uint32_t period_frames() const noexcept;
    [[nodiscard]] std::uint32_t sample_rate() const noexcept;
    [[nodiscard]] std::uint16_t channels() const noexcept;
    [[nodiscard]] SampleFormat format() const noexcept;

private:
    // What the stream thread works on, shared by the stream and its thread.
    struct Running;

    explicit PcmStream(std::shared_ptr<Running> running) noexcept;

    std::shared_ptr<Running> running_;
    std::thread thread_;
};

} // namespace audio_io_core::device
