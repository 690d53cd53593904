// What a prepared output is started with and why it refuses: plain
// records, so that whoever only fills or shows them needs nothing of the
// output or its engine.
#pragma once

#include <pcm_core/frame_clock/frame_clock.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace synth_core::output {

// Why the waveform capture tap of an output cannot be attached.
enum class CaptureRefusal : std::uint8_t {
    SampleRate = 0, // the device's rate is outside 8000 ..= 384000 Hz
};

// Why `PreparedOutput::start` refused; the sentence the device output
// shows, and for a capture tap's refusal its kind.
struct PrepareError {
    std::string text;
    std::optional<CaptureRefusal> capture{};
    [[nodiscard]] const std::string& message() const noexcept { return text; }
    friend bool operator==(const PrepareError&, const PrepareError&) = default;
};

enum class RenderAheadMode : std::uint8_t {
    Engine = 0,       // the engine renders ahead on the worker
    VoiceWorkers = 1, // voices on workers of their own: offline rendering only
};

struct RenderAheadOptions {
    RenderAheadMode mode = RenderAheadMode::Engine;
    std::uint32_t block_frames = 0;
    std::uint32_t ahead_blocks = 0;

    // The sizes first (1..=4096 block frames, 2..=16 ahead blocks), then
    // the mode: voice workers are for offline rendering only.
    [[nodiscard]] std::expected<void, PrepareError> validate() const;
};

struct RecordingOptions {
    bool enabled = false;
    std::uint64_t capacity = 0; // commands; 0 is the recorder's default
};

// Snapshots of the engine's track replacements, kept beside the
// performance recording: how many, how many bytes, and the channel's
// capacity.
struct ReplacementRecordingOptions {
    bool enabled = false;
    std::uint64_t snapshot_capacity = 0; // 1 ..= 1000000
    std::uint64_t byte_budget = 0;       // 1 ..= 268435456
    std::uint64_t channel_capacity = 0;  // at most 16384; 0 is the recorder's default
};

struct ObservationOptions {
    bool enabled = false;
    std::uint64_t packets = 0;
    std::uint32_t interval_us = 0;
};

struct ClockOptions {
    pcm_core::FrameClockBounds bounds;
};

// A waveform capture tap on what the device plays, at the device's rate.
struct CaptureOptions {
    std::uint32_t sample_rate = 0;
};

struct PrepareOptions {
    RecordingOptions recording;
    // Needs the performance recording.
    ReplacementRecordingOptions replacement_recording;
    ObservationOptions observation;
    bool programs_enabled = false; // needs track replacement on the engine
    std::optional<RenderAheadOptions> render_ahead;
    std::optional<ClockOptions> clock;
    std::optional<CaptureOptions> capture;
    // Opens the engine's effect handoff channel with 8 slots.
    bool effect_handoff = false;
};

} // namespace synth_core::output
