// Evidence about the authored single-string physical model, driven directly
// (no engine, scheduler or device): 81 bounded cases of three rates, nine
// pitches and three ways of stopping the string, each one second held and
// one second released, measured for pitch, onset, decay, release silence,
// peak and clipping against fixed thresholds, gathered into one receipt.
#pragma once

#include "infra/audio/evidence/measurement.hpp"

#include <lutmora_engine/infra/json/value.hpp>

#include <synth_core/synth/common/guitar_config.hpp>
#include <synth_core/synth/instrument/contract/instrument_model.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora_engine::physical_evidence {

inline constexpr std::string_view physical_receipt_schema = "lutmora.physical-guitar-pcm.v1";
inline constexpr std::string_view contact_not_realized_text =
    "Physical measurement source does not realize its requested contact";

// The grid, outermost first: rate, then pitch, then contact.
inline constexpr std::array<std::uint32_t, 3> receipt_rates{44'100, 48'000, 96'000};
inline constexpr std::array<std::uint8_t, 9> receipt_pitches{36, 40, 45, 50, 55, 59, 64, 76, 88};
inline constexpr std::size_t receipt_case_count = receipt_rates.size() * receipt_pitches.size() * 3;
inline constexpr std::size_t physical_string_count = 6;

// The fret a fretted case stops the string at, counted from the capo.
inline constexpr std::uint8_t fretted_relative_fret = 5;
// What every case must stay within.
inline constexpr double most_pitch_cents = 5.0;
inline constexpr double least_attack_rms = 1e-4;
inline constexpr float audible_level = 1e-6f;
inline constexpr double most_release_late_rms = 1e-5;
inline constexpr float full_scale = 1.0f;
// The release is rendered in blocks of this many frames.
inline constexpr std::size_t release_block_frames = 256;

enum class Contact : std::uint8_t { NutOpen, CapoOpen, Fretted };

// How one contact is set up: the string's open note lies `open_below`
// semitones under the case pitch, with `capo`.
struct ContactRow {
    Contact contact;
    std::string_view name;  // as the receipt names it
    std::string_view shown; // as a failure shows the requested position
    synth_core::StringPosition requested;
    std::uint8_t open_below;
    std::uint8_t capo;
};

inline constexpr std::array<ContactRow, 3> contact_rows{{
    {Contact::NutOpen, "nut-open", "NutOpen", synth_core::StringPosition::nut_open(), 0, 0},
    {Contact::CapoOpen, "capo-open", "CapoOpen", synth_core::StringPosition::capo_open(), 2, 2},
    {Contact::Fretted, "fretted", "Fretted { fret: 5 }",
     synth_core::StringPosition::fretted(fretted_relative_fret), fretted_relative_fret, 0},
}};

[[nodiscard]] const ContactRow& contact_row(Contact contact) noexcept;

struct PhysicalCase {
    std::uint32_t rate = 0;
    std::uint8_t midi = 0;
    Contact contact = Contact::NutOpen;
    std::uint8_t string_index = 0; // the case's place in the grid mod 6

    friend bool operator==(const PhysicalCase&, const PhysicalCase&) = default;
};

// The 81 cases in grid order.
[[nodiscard]] std::vector<PhysicalCase> physical_cases();

// The default tone and seed with the case's open note, capo and string.
[[nodiscard]] synth_core::GuitarConfig case_config(const PhysicalCase& physical_case) noexcept;

using evidence::window_rms;

// Renders the released note into `left` and `right` (equal lengths) in
// consecutive 256-frame blocks, the last one shorter. Gives the frames
// rendered when the model was first found silent after a block (0 when it
// was silent before the first), an upper bound at block resolution of when
// it fell silent; none when it never did.
[[nodiscard]] std::optional<std::uint64_t> render_release(synth_core::InstrumentModel& model,
                                                          std::span<float> left,
                                                          std::span<float> right) noexcept;

// What one case measured.
struct CaseMeasures {
    double cents = 0.0;
    double first_10ms_rms = 0.0;
    std::optional<std::size_t> first_audible_frame;
    double early_rms = 0.0;
    double late_rms = 0.0;
    double release_first_100ms_rms = 0.0;
    double release_late_rms = 0.0;
    std::optional<std::uint64_t> silent_by_frame;
    bool silent_after_release = false;
    float peak = 0.0f;
    std::uint64_t clipped = 0;
};

// The level, onset and clipping measures of one case's four planes (held
// and release, left and right, each `rate` frames); pitch, silent-by and
// the silence after the release are the caller's.
[[nodiscard]] CaseMeasures measure_planes(std::uint32_t rate, std::span<const float> held_left,
                                          std::span<const float> held_right,
                                          std::span<const float> release_left,
                                          std::span<const float> release_right);

// The failure of a case whose measures miss a threshold: cents not within
// ±5, the first 10 ms at most 1e-4 RMS, no sound above 1e-6 within the
// first 10 ms, no strict decay from early to late, a late release of 1e-5
// RMS or more, no silence during or after the release, any sample at full
// scale, or a peak outside [0, 1). None when the case passes.
[[nodiscard]] std::optional<std::string> case_failure(const PhysicalCase& physical_case,
                                                      const CaseMeasures& measures);

// One case run on its own model: the case object the receipt lists and
// its measures, or the case's failure sentence.
struct CaseResult {
    json_value::Value value;
    CaseMeasures measures;
};
[[nodiscard]] std::expected<CaseResult, std::string>
run_physical_case(const PhysicalCase& physical_case);

// Runs the 81 cases in order and gives the receipt, or the first failing
// case's sentence (no receipt). No file is touched.
[[nodiscard]] std::expected<json_value::Value, std::string> build_physical_guitar_receipt();

} // namespace lutmora_engine::physical_evidence
