// A playback PCM for tests that plays at its sample rate without a sound
// card: a timerfd wakes the stream every period, and the hardware position
// follows the monotonic clock from the start, never passing what was
// written. What is written is discarded, or appended as raw frames to the
// file the definition names (`file "PATH"`); `pace N` plays at N percent of
// the rate (1 to 100, default 100); `stall N` makes the write that reaches N
// frames block forever, as a device that stops taking samples would.
// Loaded by libasound as a plugin, so its entry point has C linkage.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <alsa/pcm_ioplug.h>

#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct clocked_pcm {
    snd_pcm_ioplug_t io;
    int timer;
    struct timespec start;
    int running;
    snd_pcm_uframes_t written;
    std::FILE* capture; // none: discarded
    unsigned int pace;  // percent of the rate
    long stall;         // frames after which a write never returns; 0: never
};

std::uint64_t frames_since_start(const clocked_pcm* pcm) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t ns = static_cast<std::int64_t>(now.tv_sec - pcm->start.tv_sec) * 1000000000 +
                            (now.tv_nsec - pcm->start.tv_nsec);
    return ns <= 0 ? 0
                   : static_cast<std::uint64_t>(ns) * pcm->io.rate / 1000000000u * pcm->pace / 100u;
}

int clocked_start(snd_pcm_ioplug_t* io) {
    auto* pcm = static_cast<clocked_pcm*>(io->private_data);
    clock_gettime(CLOCK_MONOTONIC, &pcm->start);
    pcm->running = 1;
    const std::uint64_t period_ns =
        static_cast<std::uint64_t>(io->period_size) * 1000000000u / io->rate * 100u / pcm->pace;
    itimerspec every{};
    every.it_interval.tv_sec = static_cast<time_t>(period_ns / 1000000000u);
    every.it_interval.tv_nsec = static_cast<long>(period_ns % 1000000000u);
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

// The frames played since the start, not wrapped at the buffer size (the
// PCM is created to wrap at ALSA's boundary, which no test reaches): a
// position wrapped at the buffer size reads the same after a whole buffer
// more was played, so a writer away for longer than the buffer lasts found
// the full buffer unplayed, and the stream waited forever.
snd_pcm_sframes_t clocked_pointer(snd_pcm_ioplug_t* io) {
    auto* pcm = static_cast<clocked_pcm*>(io->private_data);
    if (!pcm->running) {
        return 0;
    }
    std::uint64_t played = frames_since_start(pcm);
    if (played > pcm->written) {
        played = pcm->written;
    }
    return static_cast<snd_pcm_sframes_t>(played);
}

snd_pcm_sframes_t clocked_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                   snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    auto* pcm = static_cast<clocked_pcm*>(io->private_data);
    if (pcm->stall > 0 && pcm->written + size >= static_cast<snd_pcm_uframes_t>(pcm->stall)) {
        for (;;) {
            pause(); // a signal's handler runs, then the write goes on waiting
        }
    }
    if (pcm->capture != nullptr) {
        // Interleaved: the first channel's area walks whole frames.
        const auto* frames =
            static_cast<const char*>(areas[0].addr) + (areas[0].first + areas[0].step * offset) / 8;
        std::fwrite(frames, areas[0].step / 8, size, pcm->capture);
    }
    pcm->written += size;
    return static_cast<snd_pcm_sframes_t>(size);
}

int clocked_prepare(snd_pcm_ioplug_t* io) {
    auto* pcm = static_cast<clocked_pcm*>(io->private_data);
    pcm->written = 0;
    pcm->running = 0;
    return 0;
}

int clocked_poll_revents(snd_pcm_ioplug_t* io, pollfd* fds, unsigned int, unsigned short* revents) {
    auto* pcm = static_cast<clocked_pcm*>(io->private_data);
    std::uint64_t expirations = 0;
    if (fds[0].revents & POLLIN) {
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
    if (pcm->capture != nullptr) {
        std::fclose(pcm->capture);
    }
    std::free(pcm);
    return 0;
}

// Reads `file` and `pace` of the definition; false for anything else.
bool read_definition(snd_config_t* conf, clocked_pcm* pcm) {
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) < 0) {
            continue;
        }
        if (std::strcmp(id, "comment") == 0 || std::strcmp(id, "type") == 0 ||
            std::strcmp(id, "hint") == 0) {
            continue;
        }
        if (std::strcmp(id, "file") == 0) {
            const char* path = nullptr;
            if (snd_config_get_string(entry, &path) < 0 || pcm->capture != nullptr) {
                return false;
            }
            pcm->capture = std::fopen(path, "wb");
            if (pcm->capture == nullptr) {
                return false;
            }
            continue;
        }
        if (std::strcmp(id, "stall") == 0) {
            long stall = 0;
            if (snd_config_get_integer(entry, &stall) < 0 || stall < 1) {
                return false;
            }
            pcm->stall = stall;
            continue;
        }
        if (std::strcmp(id, "pace") == 0) {
            long pace = 0;
            if (snd_config_get_integer(entry, &pace) < 0 || pace < 1 || pace > 100) {
                return false;
            }
            pcm->pace = static_cast<unsigned int>(pace);
            continue;
        }
        return false;
    }
    return true;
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

const snd_pcm_ioplug_callback_t clocked_callbacks = make_callbacks();

} // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(lutmora_clocked) {
    // The plugin takes no settings of its own from the configuration tree.
    static_cast<void>(root);
    if (stream != SND_PCM_STREAM_PLAYBACK) {
        return -EINVAL;
    }
    auto* pcm = static_cast<clocked_pcm*>(std::calloc(1, sizeof(clocked_pcm)));
    if (pcm == nullptr) {
        return -ENOMEM;
    }
    pcm->pace = 100;
    if (!read_definition(conf, pcm)) {
        if (pcm->capture != nullptr) {
            std::fclose(pcm->capture);
        }
        std::free(pcm);
        return -EINVAL;
    }
    pcm->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (pcm->timer < 0) {
        if (pcm->capture != nullptr) {
            std::fclose(pcm->capture);
        }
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
    pcm->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
    int err = snd_pcm_ioplug_create(&pcm->io, name, stream, mode);
    if (err < 0) {
        close(pcm->timer);
        if (pcm->capture != nullptr) {
            std::fclose(pcm->capture);
        }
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
        snd_pcm_ioplug_delete(&pcm->io);
        return err;
    }
    *pcmp = pcm->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(lutmora_clocked);
}
