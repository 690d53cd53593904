// The project document: key, instrument, tempo, the draft being edited, the
// progression and the personal shape library, with the small operations on
// them. Documents are plain values; every edit works on a copy.
#pragma once

#include <lutmora_engine/domain/document/instrument_error.hpp>
#include <lutmora_engine/domain/document/pitch.hpp>
#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/domain/document/step.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/domain/document/validation_error.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>
#include <lutmora_engine/domain/performance/performance_error.hpp>

#include <harmony_core/catalog/chord.hpp>
#include <harmony_core/tonal/tonal_key.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora_engine {

// Limits of a document, checked by `Document::validate`.
inline constexpr std::uint32_t project_schema = 3;
inline constexpr std::uint8_t max_capo = 12;
inline constexpr std::uint16_t min_bpm = 30;
inline constexpr std::uint16_t max_bpm = 240;
inline constexpr std::uint16_t default_bpm = 96;
inline constexpr std::size_t max_steps = 64;
inline constexpr std::size_t max_library_shapes = 256;
inline constexpr std::size_t max_shape_name_length = 80; // Unicode scalar values

// The highest fret counted from the capo that a string can be pressed at.
inline constexpr std::uint8_t neck_frets = 24;

// 24 − capo, or 0 for a capo beyond the neck (only on unchecked input).
[[nodiscard]] constexpr std::uint8_t highest_usable_fret(std::uint8_t capo) noexcept {
    return capo >= neck_frets ? 0 : static_cast<std::uint8_t>(neck_frets - capo);
}

inline constexpr std::string_view default_tuning_name = "E Standard";
inline constexpr std::string_view default_draft_chord = "C";

// One personal library entry with the instrument it was saved on.
struct SavedShape {
    std::uint64_t id = 0; // unique within the library
    std::string name;     // 1..80 characters, not blank
    Shape shape;          // with concrete frets
    VoicingIntent intent;
    std::string tuning = std::string(default_tuning_name);
    std::optional<OpenPitches> custom_tuning;
    std::uint8_t capo = 0;

    friend bool operator==(const SavedShape&, const SavedShape&) = default;
};

// Where a recommendation goes; the index that goes with it is the insertion
// index (`InsertAt`), the replaced step (`ReplaceSelected`), or unused.
enum class HarmonyPlacement : std::uint8_t {
    InsertAt = 0,
    ReplaceSelected = 1,
    StartProgression = 2,
    ExploreAsSketch = 3,
};

// A default-constructed document is the default document: key C Major,
// "E Standard", capo 0, 96 BPM, the draft chord "C" without frets, the
// default intent, no connections, no steps, no library and no selection.
// Equality compares every field, the selection included; copies are deep.
struct Document {
    std::uint32_t schema = project_schema;
    harmony_core::TonalKey key{};
    // A named tuning; beside a custom tuning it stays a label that must still
    // name a known tuning.
    std::string tuning = std::string(default_tuning_name);
    std::optional<OpenPitches> custom_tuning; // replaces the named tuning's pitches
    std::uint8_t capo = 0;
    std::uint16_t bpm = default_bpm;
    Shape draft{std::string(default_draft_chord), std::nullopt, std::nullopt};
    VoicingIntent draft_intent{};
    Performance draft_performance{};
    std::array<bool, string_count> wrap_ties{}; // the last step ties back to the first
    std::vector<SavedShape> library;
    std::vector<Step> steps;
    std::optional<std::uint64_t> cursor; // the selected step; the draft then mirrors it

    friend bool operator==(const Document&, const Document&) = default;

    // A copy whose steps, draft and wrap ties carry no connection: every
    // connection `Repluck`, every wrap tie false.
    [[nodiscard]] Document without_connections() const;

    // With a step selected, that step's shape, intent and performance become
    // copies of the draft's (its beats stay); without a valid selection
    // nothing happens.
    void store_draft_in_step();

    // A copy whose draft is a free sketch: no selection, `keep_shape` off,
    // and every `Tie` of the draft's connections turned into `Repluck` (a
    // sketch has no previous step to continue). Never fails.
    [[nodiscard]] Document detach_draft() const;

    // Loads step `index` (shape, intent, performance) into the draft and
    // selects it; an index past the progression changes nothing. No check.
    void select_step(std::size_t index);

    // A copy with `intent` as the draft's intent: the intent's own check
    // first; a draft without symbol or material takes the sounding pitch
    // classes of its frets as material; a parsed chord symbol follows the
    // intent's bass; frets the new intent refuses fail under `keep_shape`
    // and are otherwise cleared for a new search (kept only when the draft
    // has neither symbol nor material). A selected step follows the draft;
    // the copy passes `validate` or its failure is returned.
    [[nodiscard]] std::expected<Document, ValidationError>
    with_draft_intent(VoicingIntent intent) const;

    // The whole check every document passes before it is installed, written
    // or after it is read; the first failure is returned. Never changes the
    // document.
    [[nodiscard]] std::expected<void, ValidationError> validate() const;

    // String performance: the first broken tie, choke or wrap rule.
    [[nodiscard]] std::expected<void, PerformanceError> validate_performance() const;

    // A copy with the wrap tie of `string` set to `on` and the first step's
    // connection there `Tie` (on) or `Repluck` (off), checked. A string above
    // 5 or an empty progression fails with `InvalidTarget` at step 0.
    [[nodiscard]] std::expected<Document, PerformanceError> set_wrap_tie(std::size_t string,
                                                                         bool on) const;

    // A copy with the draft's connection of `string` changed and a selected
    // step following it, checked. A string above 5 fails with `InvalidTarget`
    // at the selected step (or the draft).
    [[nodiscard]] std::expected<Document, PerformanceError>
    set_draft_connection(std::size_t string, StringConnection connection) const;

    // Whether `frets` keep the positions of every tied string of step `step`
    // (tied in, tied out, or wrapped); false for a step that does not exist,
    // true for one without frets.
    [[nodiscard]] bool step_ties_match(std::size_t step, const Frets& frets) const;

    // The library entries saved on this instrument, in library order: the
    // same tuning name, the same custom tuning (or none on both), the same
    // capo, and concrete frets. The pointers refer into `library`.
    [[nodiscard]] std::vector<const SavedShape*> compatible_library_shapes() const;

    // A copy on the instrument of tuning `name`, the open pitches `custom`
    // (none: the named tuning's) and `new_capo`, every shape refitted: shapes
    // a search realized lose their frets, kept ones stay, authored ones and
    // bare notes keep their frets and are named anew from what they now
    // sound (unless a voice target holds their symbol). An unchanged
    // instrument gives an unchanged copy; a new label for the same open
    // pitches keeps every shape. Refused with the tuning or open-pitch
    // check's failure, `CapoOutOfRange` for a capo of 13 or more, an intent's
    // own failure under the new capo, `FretBeyondNeck` for a kept or authored
    // fret above 24 − capo, or `Conflict` with the document check's failure.
    [[nodiscard]] std::expected<Document, InstrumentError>
    change_instrument(std::string_view name, std::optional<OpenPitches> custom,
                      std::uint8_t new_capo) const;

    // The authored hand of the shape a recommendation placed as `placement`
    // at `index` is anchored to (the draft for `StartProgression` and
    // `ExploreAsSketch`, step `index` for `ReplaceSelected`, step `index` − 1
    // for `InsertAt`), when that shape stands on exactly `frets`; none when
    // the anchor does not exist (`InsertAt` 0 or past the end), has other or
    // no frets, or has no hand.
    [[nodiscard]] std::optional<AuthoredFingering>
    anchor_shape_matching(HarmonyPlacement placement, std::size_t index, const Frets& frets) const;

    // Open-string pitches without the capo: the custom tuning, else the named
    // tuning's. A named tuning that does not resolve is a program fault (the
    // document check guarantees it does).
    [[nodiscard]] OpenPitches open_string_pitches() const;
    // Open-string pitches plus the capo.
    [[nodiscard]] OpenPitches sounding_open_pitches() const;
    // (open pitch + capo) mod 12 per string.
    [[nodiscard]] OpenPitchClasses open_pitch_classes() const;
    // The pitch each string of `frets` sounds under this instrument.
    [[nodiscard]] SoundingPitches sounding_pitches(const Frets& frets) const;

    // The role of open string `string` given the six open sounding pitches
    // and the draft's parsed chord (none when it has no symbol or it does not
    // parse). A string without a pitch is a program fault.
    [[nodiscard]] OpenStringRole
    open_string_role(std::size_t string, const SoundingPitches& open_sounding,
                     const std::optional<harmony_core::Chord>& draft_chord) const;
    [[nodiscard]] std::array<OpenStringRole, string_count> open_string_roles() const;

    // `pitch::shape_chord_name` under this instrument with the draft's chord
    // symbol as the preferred name.
    [[nodiscard]] std::optional<std::string> shape_chord_name(const Frets& frets) const;
};

} // namespace lutmora_engine
