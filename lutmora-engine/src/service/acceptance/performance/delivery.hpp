// Checks that what the product delivers keeps what the engine plays: one
// performance case saved, reopened, exported as WAV and MIDI, read back and
// compared with its own traced render; and the order of the events the MIDI
// writer puts at one tick.
#pragma once

#include "service/acceptance/performance/midi.hpp"
#include "service/acceptance/performance/render.hpp"
#include "service/acceptance/support/artifacts.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/settings/sound_settings.hpp>
#include <lutmora_engine/service/export/export_options.hpp>

#include <lutmora_engine/infra/json/value.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora_engine::acceptance {

inline constexpr std::string_view controller_order_file = "midi-controller-order.mid";
inline constexpr std::uint64_t controller_order_tick = 10;
inline constexpr std::string_view controller_order_text =
    "Actual MIDI bytes do not preserve off/control/on at the same tick";

// A choke is a note off plus All Sound Off, and the string's next attack may
// start at that tick; All Sound Off silences whatever then sounds on its
// channel, so the writer must put it after the note off and before the note
// on. Has the product's MIDI writer write exactly that boundary (key 64 on
// channel 2, program 24, ticks 0–10 and 10–20, controller 120 at tick 10) to
// "midi-controller-order.mid" in `output_dir`, reads it back with the
// suite's own decoder and gives `file`, `origin`, `parsed`, `sameTick` and
// `sameTickStatusOrder`; or the first failure. The file stays either way.
[[nodiscard]] Outcome<json_value::Value> check_midi_controller_order(const std::string& output_dir);

inline constexpr std::string_view detune_discarded_text =
    "MIDI evidence cannot silently discard detune";
inline constexpr std::string_view unexpected_in_midi_text =
    "Unexpected applied command in MIDI comparison";

// The MIDI velocity an attack of `velocity` must be written with:
// velocity × 127 in binary32, rounded half away from zero, kept in 1..=127.
[[nodiscard]] std::uint8_t expected_attack_value(float velocity) noexcept;

// The MIDI events the applied trace must appear as, in the order a file
// holds them: per entry its tick at `sample_rate` and the file's tempo and
// PPQ, channel = string (on track string + 1, after the conductor), an
// attack as 0x90 with its expected velocity, a release as 0x80 with 0, a
// choke as All Sound Off; sorted stably by channel, tick, then note off,
// controller, note on, since All Sound Off must meet neither the released
// note nor the new one. MIDI has no detune, so an attack with any is
// refused rather than silently rounded away; an unexpected command too.
[[nodiscard]] Outcome<std::vector<MidiEvidenceEvent>>
expected_midi_events(std::span<const AppliedTraceEntry> trace, std::uint32_t sample_rate,
                     std::uint32_t tempo_us_per_quarter, std::uint16_t ppq);

// The status bytes of the events at `tick` (on `channel` only, when given),
// in file order.
[[nodiscard]] std::vector<std::uint8_t> statuses_at_tick(std::span<const MidiEvidenceEvent> events,
                                                         std::uint64_t tick,
                                                         std::optional<std::uint8_t> channel);

// The eight tone values a performance renders with, in the order of the
// sound settings, as the bit patterns of their binary32 values.
[[nodiscard]] std::array<std::uint32_t, 8> tone_bits(const SoundSettings& sound) noexcept;

inline constexpr std::string_view performance_roundtrip_changed_text =
    "Performance project roundtrip changed authored context/edges";
inline constexpr std::string_view performance_not_schema3_text =
    "Performance project was not saved as schema3";
// The layout version a saved performance project must carry.
inline constexpr std::uint64_t performance_project_schema = 3;

// A saved project's text must hold the integer 3 as its top-level `schema`:
// the JSON parser's text for a text that is no JSON, else the schema
// sentence (a "3" or 3.0 included).
[[nodiscard]] Outcome<void> check_saved_schema(std::string_view text);

// Saves `document` as `name` + ".lutmora" in `output_dir`, opens it again
// and reads the file's own JSON. Gives the file's name (no directory), or
// the first failure: the save's or the open's sentence, the roundtrip
// sentence when the reopened document differs in any field, the read's or
// `check_saved_schema`'s on the file's bytes.
[[nodiscard]] Outcome<std::string> check_performance_roundtrip(const std::string& output_dir,
                                                               std::string_view name,
                                                               const Document& document);

// How many attacks, releases and chokes one case must show.
struct ExpectedCounts {
    std::uint64_t attacks = 0;
    std::uint64_t releases = 0;
    std::uint64_t chokes = 0;

    friend bool operator==(const ExpectedCounts&, const ExpectedCounts&) = default;
};

// The Attack, Release and Choke entries of an applied trace.
[[nodiscard]] ExpectedCounts count_trace_actions(std::span<const AppliedTraceEntry> trace) noexcept;

// How many interleaved samples at the end of a finite delivery must be exact
// zeros: ⌊rate / 5⌋, 100 ms of stereo.
[[nodiscard]] constexpr std::uint64_t release_check_samples(std::uint32_t rate) noexcept {
    return rate / 5;
}
// Two durations of one delivery agree when they differ by less than this.
inline constexpr double duration_tolerance_seconds = 0.0001;
inline constexpr float delivery_clipping_peak = 0.98f;
inline constexpr float delivery_audible_peak = 1e-6f;

inline constexpr std::string_view wav_header_differs_text =
    "Actual WAV header/metadata duration differs";
inline constexpr std::string_view wav_content_differs_text =
    "Shared exported WAV differs sample-for-sample from the actual shared performance renderer";
inline constexpr std::string_view release_incomplete_text =
    "Finite performance delivery did not finish its complete release";
inline constexpr std::string_view audio_counts_differ_text =
    "Actual applied command counts differ from the independent finite case expectation";
inline constexpr std::string_view midi_counts_differ_text =
    "Decoded actual SMF counts differ from the independent finite case expectation";
inline constexpr std::string_view midi_channels_lost_text =
    "Actual SMF lost independent physical-string channels";
inline constexpr std::string_view midi_track_ends_text =
    "Actual SMF tracks disagree on full EndOfTrack duration";
inline constexpr std::string_view midi_events_differ_text =
    "Independently parsed SMF attacks/releases/controllers differ from actual applied audio "
    "commands or same-tick order";
inline constexpr std::string_view midi_duration_differs_text =
    "Actual MIDI duration differs from the full finite musical duration";
inline constexpr std::string_view delivered_level_text =
    "Performance delivered PCM has the wrong silent/clipped state";
// A delivered MIDI file: the conductor track and one track per string.
inline constexpr std::size_t delivered_midi_tracks = 7;

// What one delivered case leaves: the exported WAV and MIDI as decoded, the
// render of the same performance with its applied trace, and the receipt.
struct PerformanceDelivery {
    TracedRender wav;
    MidiEvidence midi;
    TracedRender render;
    json_value::Value receipt;
};

// Proves that a user gets exactly what the performance renderer plays: the
// project is saved and reopened (`check_performance_roundtrip`); `options`
// is published as `name`.wav and `name`.mid in `output_dir` (never over an
// existing file, so a second delivery of a name fails at its WAV); the
// performance is prepared as those exports prepare it, both files are
// decoded by the suite's own readers, the performance rendered again in
// blocks of 1024 with its applied trace for the WAV's frames, the trace
// written as `name`.trace.json; then the WAV must carry the options' rate
// and the summary's frames, equal the render sample for sample, end with
// 100 ms of exact zeros after a render that ended silent; the trace and the
// MIDI file must both show `expected`; the MIDI events must sit on channel =
// track − 1 of 7 tracks ending together, and equal what the trace must
// become in file order (`expected_midi_events`); the MIDI duration must be
// the music's within 0.1 ms; the peak below 0.98 and above 1e-6 (exactly 0
// without attacks). The first failure ends the delivery with its sentence;
// every file written before it stays.
[[nodiscard]] Outcome<PerformanceDelivery>
deliver_performance(const std::string& output_dir, std::string_view name, const Document& document,
                    const ExportOptions& options, const ExpectedCounts& expected);

} // namespace lutmora_engine::acceptance
