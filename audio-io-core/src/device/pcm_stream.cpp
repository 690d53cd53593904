// The stream thread: poll, fill one period through the data handler, write
// it, recover from underruns.
#include <audio_io_core/device/pcm_stream.hpp>

#include <audio_io_core/device/alsa_host.hpp>

#include "device/alsa_pcm.hpp"

#include <base_core/late_thread.hpp>
#include <base_core/thread_name.hpp>

#include <fmt/format.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <vector>

namespace audio_io_core::device {
namespace {

// Plays sound through one ALSA PCM on a thread of its own. PcmStream::open() settles the hardware
// and then the software parameters and gathers what the thread needs in one Running. play() starts
// the loop, which asks the data handler for a period whenever the device has room for one. Stream
// and thread share Running through a shared_ptr, so the PCM stays open until both have let go. The
// destructor sets the stop flag, wakes the poll through an eventfd and waits a limited time for
// the loop to end.
struct SwParamsFree {
    void operator()(snd_pcm_sw_params_t* params) const noexcept { snd_pcm_sw_params_free(params); }
};

// ALSA reports failure as a negative code; zero and positive results both count as success here.
std::expected<void, std::string> checked(int status, std::string_view what) {
    if (status < 0) {
        return std::unexpected(fmt::format("{}: {}", what, alsa_error_text(status)));
    }
    return {};
}

// Each setter narrows the configurations left in hw, so a later one can fail because of an earlier
// choice. Nothing reaches the device until snd_pcm_hw_params() installs the result. Returns the
// period the device settled on, which may differ from the default.
std::expected<snd_pcm_uframes_t, std::string>
configure_hardware(snd_pcm_t* pcm, const StreamRequest& request, snd_pcm_format_t format) {
    auto params = any_hw_params(pcm);
    if (!params) {
        return std::unexpected(params.error());
    }
    snd_pcm_hw_params_t* hw = params->get();
    if (auto ok = checked(snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED),
                          "interleaved access is not supported");
        !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = checked(snd_pcm_hw_params_set_format(pcm, hw, format),
                          "the sample format is not supported");
        !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = checked(snd_pcm_hw_params_set_channels(pcm, hw, request.channels),
                          fmt::format("{} channels are not supported", request.channels));
        !ok) {
        return std::unexpected(ok.error());
    }
    // The final 0 asks for exactly this rate, which lets open() record the requested rate as the
    // stream's own.
    if (auto ok = checked(snd_pcm_hw_params_set_rate(pcm, hw, request.sample_rate, 0),
                          fmt::format("{} Hz is not supported", request.sample_rate));
        !ok) {
        return std::unexpected(ok.error());
    }
    // A size the caller asked for is taken exactly or refused; the default is only a starting
    // point for the nearest size the device offers.
    snd_pcm_uframes_t period = request.buffer_frames.value_or(default_period_frames);
    if (request.buffer_frames) {
        if (auto ok = checked(snd_pcm_hw_params_set_period_size(pcm, hw, period, 0),
                              fmt::format("a buffer of {} frames is not supported", period));
            !ok) {
            return std::unexpected(ok.error());
        }
    } else {
        int dir = 0;
        if (auto ok = checked(snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir),
                              "no period size is supported");
            !ok) {
            return std::unexpected(ok.error());
        }
    }
    unsigned int periods = stream_periods;
    int dir = 0;
    // The period count is a preference: if it cannot be had, the install below chooses among the
    // counts still left.
    snd_pcm_hw_params_set_periods_near(pcm, hw, &periods, &dir);
    if (auto ok = checked(snd_pcm_hw_params(pcm, hw), "the hardware parameters were refused");
        !ok) {
        return std::unexpected(ok.error());
    }
    snd_pcm_hw_params_get_period_size(hw, &period, &dir);
    return period;
}

std::expected<void, std::string> configure_software(snd_pcm_t* pcm, snd_pcm_uframes_t period) {
    snd_pcm_sw_params_t* raw = nullptr;
    if (auto ok = checked(snd_pcm_sw_params_malloc(&raw), "no memory for software parameters");
        !ok) {
        return ok;
    }
    // Owns the allocation from here, so each later return frees it; raw stays valid for the calls
    // below.
    const std::unique_ptr<snd_pcm_sw_params_t, SwParamsFree> params(raw);
    if (auto ok = checked(snd_pcm_sw_params_current(pcm, raw), "software parameters unreadable");
        !ok) {
        return ok;
    }
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_uframes_t ignored = 0;
    // The ring size exists only once the hardware parameters are installed, so
    // configure_hardware() has to run first.
    snd_pcm_get_params(pcm, &buffer, &ignored);
    // Start once the ring is full, wake for every period.
    snd_pcm_sw_params_set_start_threshold(pcm, raw, buffer);
    snd_pcm_sw_params_set_avail_min(pcm, raw, period);
    return checked(snd_pcm_sw_params(pcm, raw), "the software parameters were refused");
}

// The instant at which a frame queued behind `frames` others is heard. The nanoseconds are summed
// in 64 bits and their overflow carried into the seconds: from 10 s + 900000000 ns, 9600 frames at
// 48000 Hz add 200000000 ns and give 11 s + 100000000 ns. A negative or zero delay, or a zero
// rate, returns the start unchanged.
pcm_core::MonotonicInstant after_frames(pcm_core::MonotonicInstant start, snd_pcm_sframes_t frames,
                                        std::uint32_t rate) {
    if (frames <= 0 || rate == 0) {
        return start;
    }
    const auto span_ns = static_cast<std::uint64_t>(frames) * pcm_core::nanoseconds_per_second /
                         static_cast<std::uint64_t>(rate);
    const std::uint64_t total_ns = start.nanoseconds + span_ns % pcm_core::nanoseconds_per_second;
    return {start.seconds + span_ns / pcm_core::nanoseconds_per_second +
                total_ns / pcm_core::nanoseconds_per_second,
            static_cast<std::uint32_t>(total_ns % pcm_core::nanoseconds_per_second)};
}

} // namespace

// All that the thread touches lives here and not in PcmStream, because a thread that misses the
// stop deadline outlives the stream object.
struct PcmStream::Running {
    Running() = default;
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    // The last share closes the PCM: the stream's, or a late thread's.
    ~Running() {
        // Dropping first discards the queued frames instead of letting them play out.
        if (pcm != nullptr) {
            snd_pcm_drop(pcm);
            snd_pcm_close(pcm);
        }
        if (wake_fd >= 0) {
            ::close(wake_fd);
        }
    }

    // The thread's loop: poll, fill one period, write it.
    void run() noexcept;
    // Marks the thread's loop as ended and wakes a waiting drop.
    void finish() noexcept {
        {
            // Set under the mutex, so that a waiter cannot test the flag, miss the notification
            // and then sleep until its limit.
            const std::lock_guard lock(ended_mutex);
            ended = true;
        }
        ended_changed.notify_all();
    }
    // Whether the loop ended within `limit`.
    bool wait_ended(std::chrono::milliseconds limit) {
        std::unique_lock lock(ended_mutex);
        return ended_changed.wait_for(lock, limit, [this] { return ended; });
    }

    snd_pcm_t* pcm = nullptr;
    std::uint32_t period_frames = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    SampleFormat format = SampleFormat::F32;
    // Elements of max_align_t align the bytes for every sample type, since the data handler views
    // them as typed samples.
    std::vector<std::max_align_t> period; // one period of samples
    std::size_t period_bytes = 0;
    DataHandler data;
    ErrorHandler error;
    int wake_fd = -1; // an eventfd that ends the thread's poll
    std::atomic<bool> stop{false};

    std::mutex ended_mutex;
    std::condition_variable ended_changed;
    bool ended = false;
};

PcmStream::PcmStream(std::shared_ptr<Running> running) noexcept : running_(std::move(running)) {}

snd_pcm_t* PcmStream::pcm() const noexcept {
    return running_->pcm;
}
std::uint32_t PcmStream::period_frames() const noexcept {
    return running_->period_frames;
}
std::uint32_t PcmStream::sample_rate() const noexcept {
    return running_->sample_rate;
}
std::uint16_t PcmStream::channels() const noexcept {
    return running_->channels;
}
SampleFormat PcmStream::format() const noexcept {
    return running_->format;
}

// On failure nothing is left open: the local pcm closes itself on each early return. The thread is
// not started here; that is left to play().
std::expected<std::unique_ptr<PcmStream>, std::string>
PcmStream::open(const OutputDevice& device, const StreamRequest& request, SampleFormat format,
                DataHandler data, ErrorHandler error) {
    const std::optional<snd_pcm_format_t> alsa = alsa_format(format);
    if (!alsa) {
        return std::unexpected(
            fmt::format("sample format {} has no ALSA form", sample_format_name(format)));
    }
    if (request.channels == 0) {
        return std::unexpected(std::string("a stream needs at least one channel"));
    }
    const QuietAlsaErrors quiet;
    auto pcm = open_playback(device.name);
    if (!pcm) {
        return std::unexpected(pcm.error());
    }
    // Opened without blocking so a busy device refuses at once; the stream
    // thread then writes blocking.
    if (auto ok = checked(snd_pcm_nonblock(pcm->get(), 0), "could not switch to blocking mode");
        !ok) {
        return std::unexpected(ok.error());
    }
    const auto period = configure_hardware(pcm->get(), request, *alsa);
    if (!period) {
        return std::unexpected(period.error());
    }
    if (auto ok = configure_software(pcm->get(), *period); !ok) {
        return std::unexpected(ok.error());
    }
    // run() divides by the period, so zero must not pass, and Running stores it in 32 bits.
    if (*period == 0 || *period > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(fmt::format("unusable period of {} frames", *period));
    }
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        return std::unexpected(std::system_category().message(errno));
    }
    auto running = std::make_shared<Running>();
    // From here Running's destructor closes the eventfd.
    running->wake_fd = wake;
    running->period_frames = static_cast<std::uint32_t>(*period);
    running->sample_rate = request.sample_rate;
    running->channels = request.channels;
    running->format = format;
    running->period_bytes =
        static_cast<std::size_t>(*period) * request.channels * sample_bytes(format);
    // Rounds up to whole elements: 200 bytes with a 32-byte max_align_t take 7 elements, or 224
    // bytes. The handler still sees only period_bytes.
    running->period.resize((running->period_bytes + sizeof(std::max_align_t) - 1) /
                           sizeof(std::max_align_t));
    running->data = std::move(data);
    running->error = std::move(error);
    // Ownership moves to Running in this one step, so the PCM is closed exactly once whichever
    // side is destroyed.
    running->pcm = pcm->release();
    std::unique_ptr<PcmStream> stream(new PcmStream(std::move(running)));
    return stream;
}

PcmStream::~PcmStream() {
    // Set before the wake, so the woken loop finds the flag when it tests its condition.
    running_->stop.store(true, std::memory_order_release);
    if (running_->wake_fd >= 0) {
        const std::uint64_t one = 1;
        // The loop never reads the counter, so the eventfd stays readable and a poll entered after
        // this write returns at once too.
        [[maybe_unused]] const auto written = ::write(running_->wake_fd, &one, sizeof one);
    }
    if (!thread_.joinable()) {
        return;
    }
    // join() has no time limit, so it is called only once the loop is known to have ended.
    if (running_->wait_ended(stream_stop_deadline)) {
        thread_.join();
        return;
    }
    // Stuck in a write the device never completes: the thread keeps its
    // share of the PCM, which closes when it ends.
    base_core::report_late_thread(stream_thread_name, stream_stop_deadline);
    thread_.detach();
}

// A second call does nothing, even after the loop ended on a fault, because the thread stays
// joinable until the destructor joins it.
std::expected<void, std::string> PcmStream::play() {
    if (thread_.joinable()) {
        return {};
    }
    try {
        // The lambda holds its own share of Running, which keeps the PCM and buffers alive after a
        // detach.
        thread_ = std::thread([running = running_] {
            running->run();
            running->finish();
        });
    } catch (const std::system_error& failure) {
        return std::unexpected(std::string(failure.what()));
    }
    return {};
}

// Each pass either waits for room or fills and writes one period. An error that cannot be
// recovered is reported once through the error handler and ends the loop.
void PcmStream::Running::run() noexcept {
    base_core::set_current_thread_name(stream_thread_name);
    snd_pcm_status_t* status = nullptr;
    snd_pcm_status_alloca(&status);
    const int pcm_fds = std::max(snd_pcm_poll_descriptors_count(pcm), 0);
    std::vector<pollfd> fds(static_cast<std::size_t>(pcm_fds) + 1);
    snd_pcm_poll_descriptors(pcm, fds.data(), static_cast<unsigned int>(pcm_fds));
    // The last slot is the wake descriptor; ALSA fills those before it.
    fds.back() = pollfd{wake_fd, POLLIN, 0};

    const auto fail = [this](int code) {
        StreamFault fault;
        fault.kind = code == -ENODEV ? StreamFaultKind::DeviceNotAvailable
                                     : StreamFaultKind::BackendSpecific;
        fault.description = alsa_error_text(code);
        error(fault);
    };
    // True when the stream may go on.
    const auto recover = [&](int code) {
        if (code == -ENODEV) {
            fail(code);
            return false;
        }
        // Handles an underrun by preparing the PCM again; playback then restarts when the ring
        // reaches its start threshold. Codes it cannot handle come back negative. The 1 keeps it
        // from printing.
        if (const int result = snd_pcm_recover(pcm, code, 1); result < 0) {
            fail(result);
            return false;
        }
        return true;
    };

    auto* samples = reinterpret_cast<std::byte*>(period.data());
    const std::span<std::byte> block(samples, period_bytes);
    const std::size_t frame_bytes = period_bytes / period_frames;
    while (!stop.load(std::memory_order_acquire)) {
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
        if (avail < 0) {
            if (!recover(static_cast<int>(avail))) {
                return;
            }
            continue;
        }
        if (static_cast<snd_pcm_uframes_t>(avail) < period_frames) {
            // The poll has no timeout, so a stopped device leaves the eventfd as the way to end
            // the wait.
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
                fail(-errno);
                return;
            }
            if (fds.back().revents != 0) {
                continue; // woken to stop
            }
            unsigned short events = 0;
            // Raw revents may not mean what they seem for a plugin PCM, so ALSA has to translate
            // them. The clocked test PCM also reads its timer in this call; without it the timer
            // would stay readable and the loop would spin.
            snd_pcm_poll_descriptors_revents(pcm, fds.data(), static_cast<unsigned int>(pcm_fds),
                                             &events);
            if ((events & POLLERR) != 0) {
                // An error event carries no code: a disconnected PCM counts as a lost device,
                // anything else as an underrun.
                if (!recover(snd_pcm_state(pcm) == SND_PCM_STATE_DISCONNECTED ? -ENODEV : -EPIPE)) {
                    return;
                }
            }
            continue;
        }
        // If the status cannot be read, the delay stays 0 and the playback time equals the
        // callback time.
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_status(pcm, status) == 0) {
            delay = snd_pcm_status_get_delay(status);
        }
        const pcm_core::MonotonicInstant now = pcm_core::MonotonicInstant::now();
        data(block, CallbackTime{now, after_frames(now, delay, sample_rate)});
        std::size_t done = 0;
        // A write may take fewer frames than offered. With 1024 frames of 8 bytes and 600 taken,
        // the next write starts at byte 4800 with 424 frames left. After a recovery the same
        // remainder is tried again, so the handler is not asked for new samples.
        while (done < period_frames && !stop.load(std::memory_order_acquire)) {
            const snd_pcm_sframes_t written =
                snd_pcm_writei(pcm, samples + done * frame_bytes, period_frames - done);
            if (written < 0) {
                if (!recover(static_cast<int>(written))) {
                    return;
                }
                continue;
            }
            done += static_cast<std::size_t>(written);
        }
    }
}

} // namespace audio_io_core::device
