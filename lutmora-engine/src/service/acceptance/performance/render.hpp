// The acceptance render: a prepared performance played offline through the
// shared performance renderer, block by block, with a record of every
// command the engine really applied and at which frame (the applied trace),
// optionally with one Stop or Finish at an exact frame. Beside it the WAV
// evidence: the render written through the product's float WAV writer, and
// a decoder of the suite's own that trusts nothing it reads.
#pragma once

#include "service/acceptance/support/artifacts.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/audio/runtime/performance/prepared_performance.hpp>

#include <synth_core/synth/engine/render/block_outcome.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace lutmora_engine::acceptance {

// A render lasts at most 20 seconds and hands blocks of 1 to 1024 frames.
inline constexpr std::uint64_t longest_render_seconds = 20;
inline constexpr std::uint32_t largest_render_block = 1024;
// The most applied commands one render records.
inline constexpr std::size_t most_trace_entries = 4096;
// The string of a command that was not a track note event.
inline constexpr std::uint8_t no_string = 255;

inline constexpr std::string_view render_bounds_text =
    "Performance render exceeds bounded duration/block size";
inline constexpr std::string_view control_outside_text =
    "Performance control is outside its observed render";
inline constexpr std::string_view trace_overflow_text =
    "Performance trace exceeded 4096 actual applied commands";
inline constexpr std::string_view nonfinite_render_text =
    "Performance renderer produced nonfinite PCM";
inline constexpr std::string_view unexpected_command_text =
    "Performance renderer applied an unexpected command";

enum class ControlAction : std::uint8_t { Stop, Finish };

// One transport control applied at the start of the block that begins at
// `at_frame`; with `apply_immediately` a block of zero frames follows it at
// once, so that what the control emits is applied before any audio.
struct PerformanceControl {
    std::uint64_t at_frame = 0;
    ControlAction action = ControlAction::Stop;
    bool apply_immediately = false;

    friend bool operator==(const PerformanceControl&, const PerformanceControl&) = default;
};

struct Attack {
    std::uint8_t pitch = 0;
    float detune_cents = 0.0f;
    float velocity = 0.0f; // as the engine received it
    friend bool operator==(const Attack&, const Attack&) = default;
};
struct Release {
    std::uint8_t pitch = 0;
    friend bool operator==(const Release&, const Release&) = default;
};
struct Choke {
    friend bool operator==(const Choke&, const Choke&) = default;
};
// Any command that is none of the three above.
struct Unexpected {
    friend bool operator==(const Unexpected&, const Unexpected&) = default;
};

using AppliedAction = std::variant<Attack, Release, Choke, Unexpected>;

struct AppliedTraceEntry {
    std::uint64_t frame = 0;         // render frame at which the engine applied it
    std::uint8_t string = no_string; // the track of a track note event
    AppliedAction action;

    friend bool operator==(const AppliedTraceEntry&, const AppliedTraceEntry&) = default;
};

// The observer of a render's blocks. Its room for 4096 entries is taken when
// it is made, so recording never allocates: past that it only raises its
// overflow flag, which the render reports after the block.
class AppliedTrace final : public synth_core::BlockObservationSink {
public:
    AppliedTrace();

    // The frames rendered before the block the engine is about to render.
    void begin_block(std::uint64_t rendered) noexcept { block_start_ = rendered; }

    // One observation of the engine. Its own start-of-block updates
    // (replacement entries, hand-off records) are no commands and are
    // ignored before anything else; a command beyond the 4096th only sets
    // the overflow flag; every other is classified and recorded at the
    // block start plus its offset.
    void record_command(const synth_core::BlockObservation& observation) noexcept;

    void observe(const synth_core::BlockObservation& observation,
                 std::uint64_t /*block_start*/) noexcept override {
        record_command(observation);
    }

    [[nodiscard]] const std::vector<AppliedTraceEntry>& entries() const noexcept {
        return entries_;
    }
    [[nodiscard]] std::vector<AppliedTraceEntry> take_entries() noexcept {
        return std::move(entries_);
    }
    [[nodiscard]] bool overflowed() const noexcept { return overflow_; }

private:
    std::vector<AppliedTraceEntry> entries_;
    std::uint64_t block_start_ = 0;
    bool overflow_ = false;
};

// A render, or a decoded WAV file (then without trace, and never silent).
struct TracedRender {
    std::vector<float> pcm; // interleaved stereo, left then right
    std::vector<AppliedTraceEntry> trace;
    std::uint32_t sample_rate = 0;
    bool silent_at_end = false; // the engine reported silence after the last block

    [[nodiscard]] std::uint64_t frames() const noexcept { return pcm.size() / 2; }

    friend bool operator==(const TracedRender&, const TracedRender&) = default;
};

// The length of the next block after `rendered` of `frames` frames: at most
// `block_frames`, and ending exactly at `control_frame` while a control is
// still to come there.
[[nodiscard]] std::uint64_t next_block_frames(std::uint64_t rendered, std::uint64_t frames,
                                              std::uint32_t block_frames,
                                              std::optional<std::uint64_t> control_frame) noexcept;

// Renders exactly `frames` frames of `performance` on a fresh offline
// engine in blocks of at most `block_frames`, applying `control` at its
// frame. Refused, in this order, with the bounds sentence (frames outside
// 1 ..= 20 × rate, a block outside 1 ..= 1024), the control sentence (a
// control at or past the end), the engine's construction sentence, the
// cursor's refusal of the control, the renderer's own sentences, the trace
// overflow (after the block it happened in), and after the last block the
// non-finite and the unexpected-command sentences.
[[nodiscard]] Outcome<TracedRender> render_with_trace(const PreparedPerformance& performance,
                                                      std::uint64_t frames,
                                                      std::uint32_t block_frames,
                                                      std::optional<PerformanceControl> control);

// WAV evidence files are at most 16 MiB.
inline constexpr std::uint64_t largest_wav_evidence = 16'777'216;
// Samples handed to the float WAV writer at once (1024 frames).
inline constexpr std::size_t wav_evidence_piece_samples = 2048;

inline constexpr std::string_view wav_too_large_text =
    "WAV evidence exceeds its bounded decoder size";
inline constexpr std::string_view wav_not_riff_text = "WAV evidence lacks complete RIFF/WAVE";
inline constexpr std::string_view wav_riff_length_text =
    "WAV evidence has an incomplete RIFF length";
inline constexpr std::string_view wav_truncated_chunk_text = "Truncated WAV evidence chunk";
inline constexpr std::string_view wav_truncated_format_text = "Truncated WAV format";
inline constexpr std::string_view wav_not_stereo_float_text = "WAV evidence is not stereo float32";
inline constexpr std::string_view wav_data_shape_text =
    "WAV evidence has duplicate or partial stereo data";
inline constexpr std::string_view wav_trailing_text =
    "WAV evidence has trailing truncated chunk data";
inline constexpr std::string_view wav_format_missing_text = "WAV evidence format missing";
inline constexpr std::string_view wav_pcm_missing_text = "WAV evidence PCM missing";
inline constexpr std::string_view wav_nonfinite_text = "Published WAV contains nonfinite PCM";

// Writes the PCM of `render` at its rate to `path` (created 0666 before the
// umask, or truncated) as a stereo float WAV, in pieces of at most 2048
// samples. The system's error text for the open, the writer's sentences
// otherwise; a partly written file stays.
[[nodiscard]] Outcome<void> write_wav_evidence(const std::string& path, const TracedRender& render);

// Reads a stereo float WAV back: the samples of its one data chunk and the
// rate of its format chunk, or the first refusal (metadata, size, read,
// then the shape of the file in the order of the sentences above).
[[nodiscard]] Outcome<TracedRender> decode_wav_evidence(const std::string& path);

// How far two complete renders are apart: the root-mean-square of their
// sample differences (each taken in binary32, squared in binary64); 0 for
// two empty lists. Lists of unequal length are refused.
inline constexpr std::string_view pcm_unequal_text = "PCM comparison has unequal complete duration";
[[nodiscard]] Outcome<double> compare_pcm(std::span<const float> a, std::span<const float> b);

// The simplest thing one string does, rendered straight on an engine built
// from the document's audition set-up with the default sound, with no
// performance renderer and no timeline between: a note on at frame 0 and
// its note off at `release_frame`, on engine track `string`, in blocks of
// 127 frames. A tie or a loop rendered through the whole product is
// compared with this one continuous gate. Gives frames × 2 interleaved
// samples, or the first refusal.
inline constexpr std::uint64_t reference_block_frames = 127;
inline constexpr std::string_view reference_bound_text =
    "Continuous physical reference exceeds its finite bound";
inline constexpr std::string_view reference_prefix_text =
    "Independent continuous GuitarString reference failed its actual prefixes";
[[nodiscard]] Outcome<std::vector<float>>
check_continuous_reference(const Document& document, std::uint32_t sample_rate,
                           std::uint64_t frames, std::uint64_t release_frame, std::uint8_t string,
                           float velocity, std::uint8_t pitch);

} // namespace lutmora_engine::acceptance
