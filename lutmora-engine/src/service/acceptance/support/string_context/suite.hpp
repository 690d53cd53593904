// The string context suite: four one-chord documents, three of which sound
// the same six MIDI notes from different physical set-ups (open, fretted,
// under a capo) and one a reentrant tuning with a unison, each delivered
// through the product's own roads (project file, WAV and MIDI export, the
// audition renderer) and read back. The MIDI must be the same for the
// same-pitch documents while their PCM differs measurably, so the physical
// context of a note reaches the audio without changing the music.
#pragma once

#include "service/acceptance/support/artifacts.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/infra/audio/runtime/performance/prepared_performance.hpp>
#include <lutmora_engine/infra/json/value.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora_engine::acceptance::string_context {

inline constexpr std::string_view context_directory = "string-context";
inline constexpr std::string_view context_receipt_file = "receipt.json";
inline constexpr std::string_view context_schema = "lutmora.physical-string-context.v1";

// Every delivery: one beat at 240 BPM (12,000 frames at 48 kHz), the WAV
// and the audition that long plus the one-second export tail.
inline constexpr std::uint16_t fixture_bpm = 240;
inline constexpr std::uint64_t musical_frames = 12'000;
inline constexpr std::uint64_t delivery_frames = 60'000;
inline constexpr std::size_t delivery_samples = 2 * delivery_frames;
// The last 100 ms, interleaved, must be exact zeros.
inline constexpr std::size_t silent_tail_samples = 9'600;
inline constexpr std::uint32_t audition_block_frames = 512;
inline constexpr float least_delivered_peak = 0.001f;
inline constexpr float clipping_peak = 1.0f;
// A variant that moves a segment by no more than this lost its context.
inline constexpr double least_difference_rms = 1e-7;

inline constexpr std::string_view timing_changed_text =
    " changed actual MIDI or one-beat delivery timing";
inline constexpr std::string_view legacy_instrument_text =
    "Physical product instrument was replaced by a legacy instrument";
inline constexpr std::string_view pcm_unfit_text =
    " physical PCM is silent, nonfinite, clipped, or lacks release";
inline constexpr std::string_view audition_differs_text =
    " WAV differs from the actual audition configuration/schedule";
inline constexpr std::string_view musical_midi_changed_text =
    "Same-pitch physical-context fixtures changed musical MIDI";

// Where a segment lies, in interleaved-sample indices of the delivery.
struct Segment {
    std::string_view name;
    std::size_t begin = 0;
    std::size_t end = 0;
};
inline constexpr std::array<Segment, 3> segments{{
    {"attack", 0, 960},         // the first 10 ms
    {"ring", 4'800, 14'400},    // 50 to 150 ms
    {"release", 24'000, 33'600} // the first 100 ms after the beat
}};

// One fixture: its open strings (none: the named tuning's), its capo and
// the one position all six strings take.
struct FixtureRow {
    std::string_view name;
    std::optional<OpenPitches> custom_open;
    std::uint8_t capo = 0;
    StringFret position = StringFret::open();
};
inline constexpr OpenPitches d_standard{38, 43, 48, 53, 57, 62};
inline constexpr OpenPitches reentrant_unison{64, 40, 55, 55, 59, 64};
inline constexpr std::array<FixtureRow, 4> fixture_rows{{
    {"standard-open", std::nullopt, 0, StringFret::open()},
    {"d-standard-fret2", d_standard, 0, StringFret::fretted(2)},
    {"d-standard-capo2-open", d_standard, 2, StringFret::open()},
    {"reentrant-unison-capo3", reentrant_unison, 3, StringFret::open()},
}};
// The reference, and the same-pitch variants held against it, in order.
inline constexpr std::size_t reference_fixture = 0;
inline constexpr std::array<std::size_t, 2> variant_fixtures{1, 2};

// A default document with `custom_open` (or the named tuning), `capo`, 240
// BPM and a draft of no symbol, no hand and six strings at `position`,
// loaded into a fresh model, appended as its one step, that step made one
// beat long and the document checked. The model's or the check's sentence.
[[nodiscard]] Outcome<Document> build_fixture(const std::optional<OpenPitches>& custom_open,
                                              std::uint8_t capo, StringFret position);

// The MIDI notes the fixture must sound, lowest string first: each sounding
// open string plus the fret of the draft's first string when it is fretted.
[[nodiscard]] std::array<std::uint8_t, string_count> expected_midi(const Document& document);

// The delivery keeps its music: exactly the six expected notes in string
// order, 12,000 musical frames and 60,000 exported ones; else "{name}
// changed actual MIDI or one-beat delivery timing".
[[nodiscard]] Outcome<void> check_delivery_timing(std::string_view name,
                                                  std::span<const std::uint8_t> expected,
                                                  std::span<const std::uint8_t> actual,
                                                  std::uint64_t performance_frames,
                                                  std::optional<std::uint64_t> exported_frames);

// One `strings` entry per audio source of `performance`, in source order
// (`baseOpenMidi`, `capo`, `stringIndex` as the source's string model was
// configured); any source that is not the physical string model is refused
// with the legacy-instrument sentence.
[[nodiscard]] Outcome<json_value::Value> physical_strings(const PreparedPerformance& performance);

// The delivered WAV's samples must be 120,000, all finite, their peak in
// [0.001, 1.0); the peak, else "{name} physical PCM is silent, nonfinite,
// clipped, or lacks release".
[[nodiscard]] Outcome<float> check_delivered_pcm(std::string_view name, std::span<const float> wav);

// The audition holds at most the WAV's 120,000 samples, each equal to the
// WAV's at its index, and the WAV ends in 9,600 exact zeros; else "{name}
// WAV differs from the actual audition configuration/schedule".
[[nodiscard]] Outcome<void> check_audition_match(std::string_view name, std::span<const float> wav,
                                                 std::span<const float> audition);

// What a fixture's delivery leaves for the comparisons.
struct DeliveredFixture {
    std::string name;
    json_value::Value object;       // its entry in the receipt's `fixtures`
    std::vector<float> samples;     // the delivered WAV, interleaved
    std::vector<std::uint8_t> midi; // read back from the delivered MIDI file
};

// A same-pitch variant against the reference: the same MIDI notes (else
// the musical-MIDI sentence), then per segment the RMS of reference minus
// variant (differences in binary32, squared in binary64), each above 1e-7,
// else "{variant} lost physical context in {segment} PCM". The three
// difference objects in segment order.
[[nodiscard]] Outcome<std::vector<json_value::Value>>
compare_variant(const DeliveredFixture& reference, const DeliveredFixture& variant);

// Delivers `document` as `row.name` into `directory`: the project file,
// the WAV and MIDI exports in the Together style (never over an existing
// file), the MIDI read back, the audition prepared and rendered, the WAV
// read back by the suite's own reader, and the checks above in order.
[[nodiscard]] Outcome<DeliveredFixture>
deliver_fixture(const std::string& directory, std::string_view name, const Document& document);

// Creates "string-context" in `output_dir` (one plain creation: one already
// there fails with the system's text before anything is written), builds
// and delivers the four fixtures, compares the two variants with the
// reference, and writes and gives "string-context/receipt.json". The first
// failure ends the suite with its sentence; files written stay.
[[nodiscard]] Outcome<json_value::Value> check_string_context(const std::string& output_dir);

} // namespace lutmora_engine::acceptance::string_context
