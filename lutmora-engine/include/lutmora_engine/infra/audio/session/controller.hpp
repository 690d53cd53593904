// The application's one handle on sound. The interface thread auditions a
// shape or the progression, stops, changes the audio settings and asks for
// the device list through it; none of these waits on audio work. Commands
// go without waiting over a channel of capacity 2 to the session worker,
// thread "lutmora-audio", and cancellation through shared atomic cells the
// worker reads every turn: every request and every stop advances the
// request counter, and the worker plays a request only while its id is the
// counter's value. The worker reports through the session model, which the
// interface copies every frame, and wakes the interface through the repaint
// callback.
#pragma once

#include <lutmora_engine/infra/audio/session/model.hpp>
#include <lutmora_engine/infra/audio/session/planning/playing_style.hpp>
#include <lutmora_engine/infra/settings/audition_settings.hpp>
#include <lutmora_engine/infra/worker/repaint_holder.hpp>
#include <lutmora_engine/infra/worker/worker_thread.hpp>

#include <audio_core/output/device_layer.hpp>
#include <audio_core/output/device_output.hpp>

#include <base_core/bounded_channel.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace synth_core {
struct EngineDescription;
} // namespace synth_core

namespace synth_core::output {
struct EngineBuildOptions;
} // namespace synth_core::output

namespace lutmora_engine {

struct Document;

namespace audition {
struct CheckedRequest;
} // namespace audition

inline constexpr std::string_view audio_worker_name = "lutmora-audio";
inline constexpr std::size_t audio_command_capacity = 2;
// How long shutting down waits for the worker, from the first shutdown
// call, before reporting it on standard error and leaving it to end alone
// (an opening, a listing or a device stream that never returns).
inline constexpr std::chrono::milliseconds audio_join_timeout{2000};
// What playback continues for after a progression's last step.
inline constexpr std::uint16_t progression_tail_ms = 500;

// Opens a device output for the session worker.
class OutputOpener {
public:
    virtual ~OutputOpener() = default;
    // An output playing an engine built from `description` with `build`, on
    // the device `device` names; a refusal as its display text.
    [[nodiscard]] virtual std::expected<std::unique_ptr<audio_core::AudioOutput>, std::string>
    open(synth_core::EngineDescription description, const audio_core::OutputDeviceRequest& device,
         synth_core::output::EngineBuildOptions build) = 0;
};

// The ALSA road: `audio_core::start_device_output` on `layer`.
[[nodiscard]] std::shared_ptr<OutputOpener>
device_output_opener(std::shared_ptr<audio_core::DeviceLayer> layer);

// What the session runs on; left empty, the real ALSA device layer and the
// device outputs opened on it.
struct AudioSessionPlatform {
    std::shared_ptr<audio_core::DeviceLayer> devices; // for the device listing
    std::shared_ptr<OutputOpener> opener;
    // The request counter's first value: the last id given out before any
    // request (0, so the first request is 1).
    std::uint64_t request_counter = 0;
};

struct AudioCommand;
struct AudioSessionCells;

class AudioController {
public:
    // Creates the channel, the model, the repaint slot and the shared cells
    // and starts "lutmora-audio". Failing to start the thread is a program
    // fault.
    [[nodiscard]] static AudioController start(AudioSessionPlatform platform = {});

    AudioController(AudioController&&) noexcept;
    AudioController& operator=(AudioController&&) = delete;
    AudioController(const AudioController&) = delete;
    AudioController& operator=(const AudioController&) = delete;
    // `shutdown_and_join`.
    ~AudioController();

    // Installs `callback` in place of the current repaint callback, then
    // requests one repaint.
    void set_repaint_callback(worker::RepaintCallback callback);

    // Checks the current settings against `document` and submits: the
    // progression (with `loop`) and a 500 ms tail, or the draft shape alone
    // without a tail; 4 current beats, 1 repeat.
    [[nodiscard]] std::expected<void, std::string>
    audition(const Document& document, bool progression, PlayingStyle style, bool loop);

    // Gives the request the next id and sends it without waiting, in place
    // of a queued Stop (which it makes pointless: it wakes the worker too).
    // Refused with "Audio request identity is exhausted" at the counter's
    // largest value; with "Audio is busy; try the audition again" when the
    // channel is full of other commands (or the worker gone), which also
    // stops what plays.
    [[nodiscard]] std::expected<void, std::string>
    submit_request(const Document& document, std::uint32_t options, PlayingStyle style,
                   const audition::CheckedRequest& validated,
                   std::optional<std::uint32_t> required_sample_rate, std::uint16_t tail_ms);

    // Cancels every request given out so far and stops what is heard. A Stop
    // already queued is not sent twice: the channel keeps one.
    void stop_playback();

    // Checks `settings`; when they differ from the stored ones (the eight
    // sound values as floats, buffer frames, device name and sample rate),
    // stores them and stops playback. Equal settings change nothing.
    [[nodiscard]] std::expected<void, std::string> apply_settings(const AuditionSettings& settings);

    // Asks the worker for the device list, unless a listing is under way.
    // "Audio is busy; try refreshing devices again" when it cannot be sent.
    [[nodiscard]] std::expected<void, std::string> refresh_devices();

    // A copy of the current settings, taken under their lock.
    [[nodiscard]] AuditionSettings settings() const;

    // A copy of the whole session model.
    [[nodiscard]] AudioSessionModel snapshot() const;

    // Begins the shutdown (the first call also stops playback) and answers
    // whether the worker has been joined, or, 2 s after the first call,
    // reported and left to end alone; never blocks.
    [[nodiscard]] bool poll_worker_exit();

    // Begins the shutdown and joins the worker, waiting at most until 2 s
    // after the shutdown began before reporting it and leaving it to end
    // alone.
    void shutdown_and_join();

private:
    struct SettingsCell {
        mutable std::mutex mutex;
        AuditionSettings settings;
    };

    AudioController(base_core::ChannelSender<AudioCommand> commands,
                    std::shared_ptr<SharedSessionModel> model,
                    std::shared_ptr<AudioSessionCells> cells);

    // Sets the shutdown flag; true when it was not set before.
    bool begin_shutdown();

    base_core::ChannelSender<AudioCommand> commands_;
    std::shared_ptr<SharedSessionModel> model_;
    std::shared_ptr<AudioSessionCells> cells_;
    std::unique_ptr<SettingsCell> settings_;
    std::optional<worker::WorkerThread> worker_;
    // 2 s from the first shutdown call.
    worker::ShutdownDeadline join_deadline_{audio_join_timeout};
};

} // namespace lutmora_engine
