// A playback PCM for tests that plays at its sample rate without a sound
// card: a timerfd wakes the stream every period, and the hardware position
// follows the monotonic clock from the start, never passing what was
// written. Everything written is discarded. Loaded by libasound as a
// plugin, so its entry point has C linkage.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <alsa/pcm_ioplug.h>

#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps one heap-allocated state per open PCM, with the ioplug handle inside it, and lets
// libasound drive it through callbacks. The entry point sets up the state, its timer and the
// accepted parameter ranges. Transfers then only add to a frame total, and starting records the
// clock and arms the timer. From then on the position is worked out from the elapsed time and that
// total whenever it is asked for; the timer only wakes pollers and counts nothing. Prepare has to
// come before the first transfer, since it resets the total, and closing releases everything.
struct clocked_pcm {
    snd_pcm_ioplug_t io;
    int timer;
    struct timespec start;
    int running;
    snd_pcm_uframes_t written;
};

std::uint64_t frames_since_start(const clocked_pcm* pcm) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative and still add up: from 1.9 s to 2.1 s gives 1000000000 -
    // 800000000 = 200000000 ns, which is 9600 frames at 48000 Hz.
    const std::int64_t ns = static_cast<std::int64_t>(now.tv_sec - pcm->start.tv_sec) * 1000000000 +
                            (now.tv_nsec - pcm->start.tv_nsec);
    return ns <= 0 ? 0 : static_cast<std::uint64_t>(ns) * pcm->io.rate / 1000000000u;
}

// Leaves the written total alone, because frames transferred before the start belong to this run.
int clocked_start(snd_pcm_ioplug_t* io) {
    auto* pcm = static_cast<clocked_pcm*>(io->private_data);
    clock_gettime(CLOCK_MONOTONIC, &pcm->start);
    pcm->running = 1;
    const std::uint64_t period_ns =
        static_cast<std::uint64_t>(io->period_size) * 1000000000u / io->rate;
    itimerspec every{};
    every.it_interval.tv_sec = static_cast<time_t>(period_ns / 1000000000u);
    every.it_interval.tv_nsec = static_cast<long>(period_ns % 1000000000u);
    // A zero first expiry would leave the timer disarmed, so the first wake-up comes one period
    // from now: 10666666 ns for 512 frames at 48000 Hz.
    every.it_value = every.it_interval;
    timerfd_settime(pcm->timer, 0, &every, nullptr);
    return 0;
}

int clocked_stop(snd_pcm_ioplug_t* io) {
    auto* pcm = static_cast<clocked_pcm*>(io->private_data);
    itimerspec off{};
    timerfd_settime(pcm->timer, 0, &off, nullptr);
    pcm->running = 0;
    return 0;
}

snd_pcm_sframes_t clocked_pointer(snd_pcm_ioplug_t* io) {
    auto* pcm = static_cast<clocked_pcm*>(io->private_data);
    if (!pcm->running) {
        return 0;
    }
    std::uint64_t played = frames_since_start(pcm);
    // With 1024 frames written and 1500 elapsed on the clock, 1024 count as played.
    if (played > pcm->written) {
        played = pcm->written;
    }
    return static_cast<snd_pcm_sframes_t>(played % io->buffer_size);
}

// Takes the full size at once without reading the samples; pacing comes from the position and the
// poll result.
snd_pcm_sframes_t clocked_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t*,
                                   snd_pcm_uframes_t, snd_pcm_uframes_t size) {
    auto* pcm = static_cast<clocked_pcm*>(io->private_data);
    pcm->written += size;
    return static_cast<snd_pcm_sframes_t>(size);
}

int clocked_prepare(snd_pcm_ioplug_t* io) {
    auto* pcm = static_cast<clocked_pcm*>(io->private_data);
    pcm->written = 0;
    pcm->running = 0;
    return 0;
}

// Turns the timer's POLLIN into the POLLOUT a playback caller waits for, and only when a whole
// period is free.
int clocked_poll_revents(snd_pcm_ioplug_t* io, pollfd* fds, unsigned int, unsigned short* revents) {
    auto* pcm = static_cast<clocked_pcm*>(io->private_data);
    std::uint64_t expirations = 0;
    if (fds[0].revents & POLLIN) {
        // Reading clears the expiry, otherwise the descriptor would stay readable and poll would
        // return at once. The timer is non-blocking, so this cannot hang.
        [[maybe_unused]] const ssize_t got = read(pcm->timer, &expirations, sizeof expirations);
    }
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(io->pcm);
    *revents =
        (avail >= 0 && static_cast<snd_pcm_uframes_t>(avail) >= io->period_size) ? POLLOUT : 0;
    return 0;
}

int clocked_close(snd_pcm_ioplug_t* io) {
    auto* pcm = static_cast<clocked_pcm*>(io->private_data);
    close(pcm->timer);
    std::free(pcm);
    return 0;
}

snd_pcm_ioplug_callback_t make_callbacks() {
    snd_pcm_ioplug_callback_t callbacks{};
    callbacks.start = clocked_start;
    callbacks.stop = clocked_stop;
    callbacks.pointer = clocked_pointer;
    callbacks.transfer = clocked_transfer;
    callbacks.close = clocked_close;
    callbacks.prepare = clocked_prepare;
    callbacks.poll_revents = clocked_poll_revents;
    return callbacks;
}

// Has static lifetime because each open PCM keeps a pointer to it.
const snd_pcm_ioplug_callback_t clocked_callbacks = make_callbacks();

} // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(lutmora_clocked) {
    if (stream != SND_PCM_STREAM_PLAYBACK) {
        return -EINVAL;
    }
    // Zeroed memory means not running and nothing written; clocked_close releases it with the
    // matching free.
    auto* pcm = static_cast<clocked_pcm*>(std::calloc(1, sizeof(clocked_pcm)));
    if (pcm == nullptr) {
        return -ENOMEM;
    }
    pcm->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (pcm->timer < 0) {
        std::free(pcm);
        return -errno;
    }
    pcm->io.version = SND_PCM_IOPLUG_VERSION;
    pcm->io.name = "lutmora clocked test PCM";
    pcm->io.callback = &clocked_callbacks;
    pcm->io.private_data = pcm;
    pcm->io.poll_fd = pcm->timer;
    pcm->io.poll_events = POLLIN;
    pcm->io.mmap_rw = 0;
    int err = snd_pcm_ioplug_create(&pcm->io, name, stream, mode);
    // No PCM exists yet to run the close callback, so the timer and state are released by hand.
    if (err < 0) {
        close(pcm->timer);
        std::free(pcm);
        return err;
    }
    const unsigned int accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    const unsigned int formats[] = {SND_PCM_FORMAT_FLOAT, SND_PCM_FORMAT_S16, SND_PCM_FORMAT_S32};
    if ((err = snd_pcm_ioplug_set_param_list(&pcm->io, SND_PCM_IOPLUG_HW_ACCESS, 1, accesses)) <
            0 ||
        (err = snd_pcm_ioplug_set_param_list(&pcm->io, SND_PCM_IOPLUG_HW_FORMAT, 3, formats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 8)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_RATE, 8000, 192000)) <
            0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64,
                                               1 << 20)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0) {
        // Deleting closes the PCM, which runs clocked_close; freeing the state here as well would
        // be a double free.
        snd_pcm_ioplug_delete(&pcm->io);
        return err;
    }
    *pcmp = pcm->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(lutmora_clocked);
}
