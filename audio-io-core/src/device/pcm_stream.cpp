// The stream thread: poll, fill one period through the data handler, write
// it, recover from underruns.
#include <audio_io_core/device/pcm_stream.hpp>

#include <audio_io_core/device/alsa_host.hpp>

#include "device/alsa_pcm.hpp"

#include <base_core/thread_name.hpp>

#include <fmt/format.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

namespace audio_io_core::device {
namespace {

struct SwParamsFree {
    void operator()(snd_pcm_sw_params_t* params) const noexcept { snd_pcm_sw_params_free(params); }
};

std::expected<void, std::string> checked(int status, std::string_view what) {
    if (status < 0) {
        return std::unexpected(fmt::format("{}: {}", what, alsa_error_text(status)));
    }
    return {};
}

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
    if (auto ok = checked(snd_pcm_hw_params_set_rate(pcm, hw, request.sample_rate, 0),
                          fmt::format("{} Hz is not supported", request.sample_rate));
        !ok) {
        return std::unexpected(ok.error());
    }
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
    const std::unique_ptr<snd_pcm_sw_params_t, SwParamsFree> params(raw);
    if (auto ok = checked(snd_pcm_sw_params_current(pcm, raw), "software parameters unreadable");
        !ok) {
        return ok;
    }
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_uframes_t ignored = 0;
    snd_pcm_get_params(pcm, &buffer, &ignored);
    // Start once the ring is full, wake for every period.
    snd_pcm_sw_params_set_start_threshold(pcm, raw, buffer);
    snd_pcm_sw_params_set_avail_min(pcm, raw, period);
    return checked(snd_pcm_sw_params(pcm, raw), "the software parameters were refused");
}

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
    if (*period == 0 || *period > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(fmt::format("unusable period of {} frames", *period));
    }
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        return std::unexpected(std::system_category().message(errno));
    }
    std::unique_ptr<PcmStream> stream(new PcmStream());
    stream->wake_fd_ = wake;
    stream->period_frames_ = static_cast<std::uint32_t>(*period);
    stream->sample_rate_ = request.sample_rate;
    stream->channels_ = request.channels;
    stream->format_ = format;
    stream->period_bytes_ =
        static_cast<std::size_t>(*period) * request.channels * sample_bytes(format);
    stream->period_.resize((stream->period_bytes_ + sizeof(std::max_align_t) - 1) /
                           sizeof(std::max_align_t));
    stream->data_ = std::move(data);
    stream->error_ = std::move(error);
    stream->pcm_ = pcm->release();
    return stream;
}

PcmStream::~PcmStream() {
    stop_.store(true, std::memory_order_release);
    if (wake_fd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_fd_, &one, sizeof one);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    if (pcm_ != nullptr) {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }
    if (wake_fd_ >= 0) {
        ::close(wake_fd_);
    }
}

std::expected<void, std::string> PcmStream::play() {
    if (thread_.joinable()) {
        return {};
    }
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& failure) {
        return std::unexpected(std::string(failure.what()));
    }
    return {};
}

void PcmStream::run() noexcept {
    base_core::set_current_thread_name(stream_thread_name);
    snd_pcm_status_t* status = nullptr;
    snd_pcm_status_alloca(&status);
    const int pcm_fds = std::max(snd_pcm_poll_descriptors_count(pcm_), 0);
    std::vector<pollfd> fds(static_cast<std::size_t>(pcm_fds) + 1);
    snd_pcm_poll_descriptors(pcm_, fds.data(), static_cast<unsigned int>(pcm_fds));
    fds.back() = pollfd{wake_fd_, POLLIN, 0};

    const auto fail = [this](int code) {
        StreamFault fault;
        fault.kind = code == -ENODEV ? StreamFaultKind::DeviceNotAvailable
                                     : StreamFaultKind::BackendSpecific;
        fault.description = alsa_error_text(code);
        error_(fault);
    };
    // True when the stream may go on.
    const auto recover = [&](int code) {
        if (code == -ENODEV) {
            fail(code);
            return false;
        }
        if (const int result = snd_pcm_recover(pcm_, code, 1); result < 0) {
            fail(result);
            return false;
        }
        return true;
    };

    auto* samples = reinterpret_cast<std::byte*>(period_.data());
    const std::span<std::byte> period(samples, period_bytes_);
    const std::size_t frame_bytes = period_bytes_ / period_frames_;
    while (!stop_.load(std::memory_order_acquire)) {
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
        if (avail < 0) {
            if (!recover(static_cast<int>(avail))) {
                return;
            }
            continue;
        }
        if (static_cast<snd_pcm_uframes_t>(avail) < period_frames_) {
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
                fail(-errno);
                return;
            }
            if (fds.back().revents != 0) {
                continue; // woken to stop
            }
            unsigned short events = 0;
            snd_pcm_poll_descriptors_revents(pcm_, fds.data(), static_cast<unsigned int>(pcm_fds),
                                             &events);
            if ((events & POLLERR) != 0) {
                if (!recover(snd_pcm_state(pcm_) == SND_PCM_STATE_DISCONNECTED ? -ENODEV
                                                                               : -EPIPE)) {
                    return;
                }
            }
            continue;
        }
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_status(pcm_, status) == 0) {
            delay = snd_pcm_status_get_delay(status);
        }
        const pcm_core::MonotonicInstant now = pcm_core::MonotonicInstant::now();
        data_(period, CallbackTime{now, after_frames(now, delay, sample_rate_)});
        std::size_t done = 0;
        while (done < period_frames_ && !stop_.load(std::memory_order_acquire)) {
            const snd_pcm_sframes_t written =
                snd_pcm_writei(pcm_, samples + done * frame_bytes, period_frames_ - done);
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
