// Making a running output play a prepared performance, or stop playing: the
// performance's timeline goes to the output's engine as a source program
// (six new string instruments on the six string tracks), and the worker
// waits at most 2 s, polling every millisecond, for the engine to take it
// (a silence waits 200 ms once the session shuts down, however long it had
// waited before). A program handed back unconsumed is submitted again.
#pragma once

#include <lutmora_engine/infra/audio/runtime/performance/prepared_performance.hpp>

#include <audio_core/output/device_output.hpp>

#include <synth_core/synth/source_program/controller.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace lutmora_engine {

// What a callback may ask of a published program's cursor.
inline constexpr synth_core::CallbackLimits published_program_limits{256, 16384, 64};

struct SourcePublication {
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds acceptance_timeout{2000};
    // How long a silence waits from its start once the session shuts down:
    // a running engine takes it within a few blocks, and the audio's whole
    // shutdown has 2 s (the output's 1.5 s stop takes most of the rest when
    // its stream is stuck and the engine takes nothing).
    static constexpr std::chrono::milliseconds shutdown_silence_limit{200};
    static constexpr std::chrono::milliseconds poll_interval{1};

    // The output's controller ("Audio source programs are unavailable"
    // without one), then `publish_silence`.
    [[nodiscard]] static std::expected<void, std::string>
    silence_output(audio_core::AudioOutput& output, std::uint64_t& publications,
                   const std::atomic<bool>& shutdown);

    // Publishes the silent program and waits for the engine to take it, at
    // most 2 s, or 200 ms from the start once `shutdown` is set (the
    // session's shutdown flag, read at every poll); a changed generation
    // starts over with a new id.
    [[nodiscard]] static std::expected<void, std::string>
    publish_silence(synth_core::SourceProgramController& controller, std::uint64_t& publications,
                    const std::atomic<bool>& shutdown);

    // The accepted program's id; none when the request became stale on the
    // way (the output is then silenced as `publish_silence` does); or a
    // text.
    [[nodiscard]] static std::expected<std::optional<std::uint64_t>, std::string>
    publish_performance(audio_core::AudioOutput& output, const PreparedPerformance& performance,
                        std::uint64_t request_id, const std::atomic<std::uint64_t>& request_counter,
                        const std::atomic<bool>& shutdown, std::uint64_t& publications);

    // The counter advanced by one; "Audio publication identity is
    // exhausted" at its largest value.
    [[nodiscard]] static std::expected<std::uint64_t, std::string>
    next_id(std::uint64_t& publications);

    // "The audio source controller has stopped", or "Audio publication
    // timed out; its stream must close" once `deadline` has come.
    [[nodiscard]] static std::expected<void, std::string>
    check_deadline(const synth_core::SourceProgramController& controller,
                   Clock::time_point deadline);

    [[nodiscard]] static std::expected<void, std::string>
    submit(synth_core::SourceProgramController& controller,
           std::unique_ptr<synth_core::ReplacementRequest> program);

    [[nodiscard]] static synth_core::ProgramReply
    poll_reply(synth_core::SourceProgramController& controller, std::uint64_t program_id);
};

} // namespace lutmora_engine
