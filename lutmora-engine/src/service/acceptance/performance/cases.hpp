// The performance cases: tiny one-string performances delivered through the
// whole export road, proving on the published files how a string joins the
// step before it (tied, replucked or choked).
#pragma once

#include "service/acceptance/performance/delivery.hpp"
#include "service/acceptance/performance/render.hpp"
#include "service/acceptance/support/artifacts.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/audio/runtime/performance/prepared_performance.hpp>
#include <lutmora_engine/infra/json/value.hpp>
#include <lutmora_engine/service/export/export_options.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora_engine::acceptance {

// The one-string fixture: 240 BPM, so a beat is 12,000 frames at 48 kHz.
inline constexpr std::uint16_t one_string_bpm = 240;
inline constexpr std::uint32_t case_sample_rate = 48'000;
inline constexpr std::uint64_t case_step_frames = 12'000;
// The open low E of the default tuning, the only string that sounds.
inline constexpr std::uint8_t one_string_pitch = 40;
// What the Together style strikes the lowest string with.
inline constexpr float lowest_string_velocity = 0.8f;
// A gate that lasts to the end of a finite performance is released 12 ms
// before it, in whole frames: 576 at 48 kHz, 529 at 44.1 kHz.
[[nodiscard]] constexpr std::uint64_t release_lead_frames(std::uint32_t rate) noexcept {
    return std::uint64_t{12} * rate / 1'000;
}
inline constexpr std::uint64_t finite_release_lead_frames = release_lead_frames(case_sample_rate);
// A choked string, or a stopped performance, is exact silence from ⌈3 ms⌉
// plus two frames after the choke on: 146 frames at 48 kHz.
[[nodiscard]] constexpr std::uint64_t choke_silence_frames(std::uint32_t rate) noexcept {
    return (std::uint64_t{3} * rate + 999) / 1'000 + 2;
}
// What the Together style strikes the highest string with.
inline constexpr float highest_string_velocity = 0.73f;
// The first 50 ms of the second step, as interleaved samples: where a new
// pluck must differ from a continued one.
inline constexpr std::uint64_t excitation_window_first_sample = 2 * case_step_frames;
inline constexpr std::uint64_t excitation_window_end_sample = 2 * (case_step_frames + 2'400);
inline constexpr double least_excitation_rms = 1e-5;

// The lowest string's connection on each step of the three one-string
// phrases, and the attacks, releases and chokes each must show.
inline constexpr std::array tie_phrase{StringConnection::Repluck, StringConnection::Tie};
inline constexpr std::array repluck_phrase{StringConnection::Repluck, StringConnection::Repluck};
inline constexpr std::array choke_phrase{StringConnection::Repluck, StringConnection::Tie,
                                         StringConnection::Choke};
inline constexpr ExpectedCounts tie_phrase_counts{1, 1, 0};
inline constexpr ExpectedCounts repluck_phrase_counts{2, 2, 0};
inline constexpr ExpectedCounts choke_phrase_counts{1, 1, 1};

// Counts as a receipt's [attacks, releases, chokes] array.
[[nodiscard]] json_value::Value counts_array(const ExpectedCounts& counts);

inline constexpr std::string_view tie_differs_text =
    "Published Tie WAV differs from the independent single continuous gate";
inline constexpr std::string_view no_new_excitation_text =
    "Published Repluck WAV has no actual new excitation";
inline constexpr std::string_view choke_boundary_text =
    "Authored Choke actual SMF does not release then CC120 at its boundary";

// A document whose steps sound only the open lowest string, one beat each:
// per entry of `lowest` a step (no symbol, no hand, Open then five Mute, the
// default intent) joined on the lowest string by that entry and replucked
// on the other five; the draft is the same shape with its default intent
// and connections; the lowest string's wrap tie is `wrap_lowest`. Refused
// with the document check's sentence.
[[nodiscard]] Outcome<Document> one_string_fixture(std::span<const StringConnection> lowest,
                                                   bool wrap_lowest);

// Delivers single-tie (R T), explicit-repluck (R R), explicit-choke (R T C)
// and controls-only-choke (C) in the Together style into `directory`, then
// proves that the tie plays exactly one continuous gate, that the second
// pluck excites the string anew within the first 50 ms of its step, and
// that the choke is written as note off then All Sound Off at its tick.
// Gives `authoredChokeSameTickStatusOrder`, `cases` (the four receipts),
// `publishedRepluckTransientDifferenceRms` and
// `singleContinuousGatePcmEqual`; or the first failure, unchanged.
[[nodiscard]] Outcome<json_value::Value> run_tie_cases(const std::string& directory);

// What every case exports with: the default options in the Together style.
[[nodiscard]] ExportOptions together_options();

// The frames of the Release entries of `string` in `trace`, in trace order.
[[nodiscard]] std::vector<std::uint64_t> release_frames(std::span<const AppliedTraceEntry> trace,
                                                        std::uint8_t string);

// √(Σ x² / n) in binary64 over samples `first` up to `end` of `samples`
// (cut at its end); NaN for an empty window, which is louder than nothing.
[[nodiscard]] double window_rms(std::span<const float> samples, std::size_t first, std::size_t end);

// The largest magnitude of the samples from `first` to the end; NaN when
// any of them is NaN, 0 when there are none.
[[nodiscard]] float peak_from(std::span<const float> samples, std::size_t first);

// The performance of `document`'s progression at `sample_rate` in the
// Together style with the default sound, `repeats` passes or, with `loop`,
// one endlessly looped pass; the current beats are 4. The renderer's
// refusal otherwise.
[[nodiscard]] Outcome<PreparedPerformance> prepare_loop_program(const Document& document,
                                                                std::uint32_t sample_rate,
                                                                std::uint8_t repeats, bool loop);

inline constexpr std::string_view sixteen_release_text =
    "Sixteen wrapped passes did not keep their finite last release frame";
inline constexpr std::string_view sixteen_gate_text =
    "Sixteen wrapped passes reinjected energy or changed the real continuous gate PCM";
inline constexpr std::string_view sixteen_decay_text =
    "Wrapped finite source did not preserve natural decay";
inline constexpr std::string_view unbounded_reseeded_text =
    "Actual unbounded all-Tie program reseeded or released in its bounded probe";
inline constexpr std::string_view unbounded_refreshed_text =
    "Actual loop refreshed its decayed source";
inline constexpr std::string_view probe_counts_text =
    "Actual loop control changed expected attack/release/choke counts";
inline constexpr std::string_view finish_release_text =
    "Actual timed Finish ignored its normal/late release point";
inline constexpr std::string_view finish_gate_text =
    "Actual loop Finish differs from an independent finite continuous gate";
inline constexpr std::string_view timely_finish_text =
    "Timely loop Finish differs from its actual finite final pass";
inline constexpr std::string_view stop_prefix_text =
    "Stop changed its already rendered source prefix";
inline constexpr std::string_view stop_choke_frame_text =
    "Stop Chokes did not apply at their exact relative frame";
inline constexpr std::string_view stop_silence_text =
    "Stopped loop is not silent after ceil(3ms) plus two frames";
inline constexpr std::string_view partitioning_text =
    "Actual unbounded loop depends on callback partitioning";

// Every loop probe observes 3 s of the endless program.
inline constexpr std::uint64_t loop_probe_frames = 144'000;
inline constexpr std::uint32_t loop_probe_blocks = 1'024;

// The loop laws on the lowest string tied on both steps and across the
// wrap. Sixteen finite passes ("wrapped-sixteen-passes", delivered) release
// once at 383,424, equal one continuous gate and decay; the same phrase as
// an endless loop, over 3 s in blocks of 127, never re-attacks, releases or
// refreshes; then four probes in blocks of 1024 with their control applied
// at once: none (the same samples as in blocks of 127), a Finish at 2P + 100
// (released at 3P − 576, one continuous gate, the same as three finite
// passes), a Finish at 3P − 575 (released at 3P) and a Stop at 5P + 37 (the
// prefix kept, six chokes on its frame, silence 146 frames on), each written
// as its WAV and trace file. Gives `finiteContinuousGatePcmEqual`,
// `finiteEarlyRms`, `finiteLateRms`, `finiteSixteenPasses`, `probes`,
// `unboundedNaturalEarlyRms` and `unboundedNaturalLateRms`; or the first
// failure, unchanged.
[[nodiscard]] Outcome<json_value::Value> run_wrapped_loops(const std::string& directory);

inline constexpr std::string_view current_not_fresh_text =
    "Current incoming Tie did not freshly seed the chosen repeated beat request";
inline constexpr std::string_view current_render_accepted_text =
    "Current crop silently accepted its broken whole-document Tie";
inline constexpr std::string_view current_export_accepted_text =
    "Current export silently accepted its broken whole-document Tie";
inline constexpr std::string_view current_published_text =
    "Failed Current export published an invalid file";
inline constexpr std::string_view unison_releases_text =
    "Unison physical strings lost independent release frames";
inline constexpr std::string_view unison_controller_text =
    "Unison Choke controller affected another physical string channel";
inline constexpr std::string_view unison_register_text =
    "Reentrant unison changed its absolute MIDI register";
inline constexpr std::string_view unison_source_text =
    "Choking the first unison string altered the second string's actual PCM source";

inline constexpr std::string_view invalid_current_input_file = "invalid-whole-current-input.json";
inline constexpr std::string_view invalid_current_destination = "invalid-whole-current.wav";

// The draft alone and two strings at one pitch. "current-incoming-tie": the
// draft mirrors the second step of R, T (its incoming Tie), exported as
// Current for 2 beats twice, must attack afresh at 0 and 24,000. The same
// document with the first step choked, so that the Tie follows a Choke, is
// written unchecked as "invalid-whole-current-input.json"; its render and
// its export must both be refused and nothing may be found at
// "invalid-whole-current.wav" (links followed). "reentrant-unison-
// independent-choke": strings 0 and 5 both E4 in a re-entrant tuning, R/R,
// T/T, C/T: string 0 released at 24,000 and string 5 at 35,424, one All
// Sound Off on channel 0 only, one E4 on each channel with its note off at
// its frame's tick, and string 5's samples from frame 24,146 on those of
// its own continuous gate. Gives `currentExpectedAttackFrames`,
// `currentFresh`, `invalidWholePhrase`,
// `isolatedSecondStringPcmEqualAfterFirstChoke` and `reentrantUnison`; or
// the first failure, unchanged.
[[nodiscard]] Outcome<json_value::Value> run_current_incoming_tie(const std::string& directory);

inline constexpr std::string_view matrix_file = "matrix.json";
inline constexpr std::string_view matrix_schema = "lutmora.string-performance-matrix.v1";
inline constexpr std::array<std::uint32_t, 3> matrix_sample_rates{44'100, 48'000, 96'000};
inline constexpr std::array<std::uint32_t, 3> matrix_block_frames{1, 127, 1'024};

// The frames the matrix works with at one rate, in integer arithmetic.
struct MatrixFrames {
    std::uint64_t beat = 0;
    std::uint64_t lead = 0;            // the finite gate's release lead
    std::uint64_t expected_off = 0;    // where the tie phrase's gate ends
    std::uint64_t frames_per_case = 0; // 1.5 s
    std::uint64_t choke = 0;           // the start of the choke step
    std::uint64_t silence = 0;         // exact silence from here on
    std::uint64_t window = 0;          // 50 ms of new excitation

    friend bool operator==(const MatrixFrames&, const MatrixFrames&) = default;
};

[[nodiscard]] constexpr MatrixFrames matrix_frames(std::uint32_t rate) noexcept {
    const std::uint64_t beat = rate / 4;
    const std::uint64_t lead = release_lead_frames(rate);
    return {beat,
            lead,
            2 * beat - lead,
            std::uint64_t{rate} + rate / 2,
            2 * beat,
            2 * beat + choke_silence_frames(rate),
            rate / 20};
}

// Whether the three renders of a row are all non-empty with a peak above
// 1e-6 and below 0.98.
[[nodiscard]] bool renders_audible_unclipped(std::span<const TracedRender> renders);

// How the matrix renders a prepared phrase: `render_with_trace`, or in a
// test a renderer that breaks one law.
using TracedRenderer = Outcome<TracedRender> (*)(const PreparedPerformance&, std::uint64_t,
                                                 std::uint32_t, std::optional<PerformanceControl>);

// The three connection laws straight on the renderer at 44.1, 48 and 96 kHz
// (outer) in blocks of 1, 127 and 1024 frames (inner): per row the tie,
// repluck and choke phrases rendered for 1.5 s and held against one
// continuous gate per rate (the tie released at its expected off frame, the
// choke's gate carried across the choke). Each row is written into
// "matrix.json" with the rows before it as soon as it is computed; a row
// whose law fails then ends the matrix with "Actual PCM/trace law failed at
// {rate}Hz, block {block}; retained matrix.json contains its numeric row".
// Gives the summary (`actualAudioAndCommandObservations`, `blockFrames`,
// `caseRenders`, `file`, `rows`, `sampleRates`); or the first failure of a
// fixture, reference, preparation, render, comparison or write, unchanged.
[[nodiscard]] Outcome<json_value::Value> build_matrix(const std::string& directory);
[[nodiscard]] Outcome<json_value::Value> build_matrix(const std::string& directory,
                                                      TracedRenderer render);

} // namespace lutmora_engine::acceptance
