// Project files of schemas 2 and 1: their records, their strict readers and
// their migration into the current document. Nothing is ever written in these
// layouts; a migrated project is saved as schema 3.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/pitch.hpp>
#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/domain/document/step.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>
#include <lutmora_engine/infra/json/error.hpp>
#include <lutmora_engine/infra/project/project_file_failure.hpp>

#include <harmony_core/tonal/tonal_key.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora_engine {

// Both readers follow the strict rules of every project read: an unknown or
// repeated member is refused, a required one that is absent fails with
// "missing field", and a record may also be given as an array of its members
// in order. Only the JSON form is checked; every range and the tuning name
// are left to `Document::validate` on the migrated document.

namespace legacy {

// The `schema` numbers of the two older layouts.
inline constexpr std::uint32_t schema_v2 = 2;
inline constexpr std::uint32_t schema_v1 = 1;

} // namespace legacy

namespace legacy::v2 {

// "struct LegacyStep": `shape` (a schema-3 shape) and `beats` required,
// `intent` the default intent when absent.
struct LegacyStep {
    Shape shape;
    std::uint8_t beats = 0;
    VoicingIntent intent;

    friend bool operator==(const LegacyStep&, const LegacyStep&) = default;
};

// "struct LegacyDocument": `schema`, `key`, `tuning`, `custom_tuning`, `capo`,
// `bpm`, `draft`, `draft_intent`, `library`, `steps`, `cursor`. Absent
// `custom_tuning` and `cursor` are none, absent `draft_intent` is the default
// intent and absent `library` is empty; the others are required.
struct LegacyDocument {
    std::uint32_t schema = 0;
    harmony_core::TonalKey key{};
    std::string tuning;
    std::optional<OpenPitches> custom_tuning;
    std::uint8_t capo = 0;
    std::uint16_t bpm = 0;
    Shape draft;
    VoicingIntent draft_intent;
    std::vector<SavedShape> library;
    std::vector<LegacyStep> steps;
    std::optional<std::uint64_t> cursor;

    friend bool operator==(const LegacyDocument&, const LegacyDocument&) = default;

    // Reads exactly one schema-2 record from the whole text (white space
    // around it allowed) or returns the reader's first failure. The record's
    // own `schema` is read as any u32; checking it is the caller's part.
    [[nodiscard]] static std::expected<LegacyDocument, json::Error>
    from_slice_v2(std::string_view bytes);
};

} // namespace legacy::v2

namespace legacy::v1 {

// "struct LegacyShape": `chord` (a chord symbol) and `frets` (six positions),
// each absent or null for none. A schema-1 shape has no authored hand.
struct LegacyShape {
    std::optional<std::string> chord;
    std::optional<Frets> frets;

    friend bool operator==(const LegacyShape&, const LegacyShape&) = default;
};

// "struct LegacyStep": `shape` and `beats`, both required.
struct LegacyStep {
    LegacyShape shape;
    std::uint8_t beats = 0;

    friend bool operator==(const LegacyStep&, const LegacyStep&) = default;
};

// "struct LegacyDocument": `schema`, `key`, `tuning`, `capo`, `bpm`, `draft`,
// `steps`, `cursor`; all required but `cursor` (absent or null for none).
struct LegacyDocument {
    std::uint32_t schema = 0;
    harmony_core::TonalKey key{};
    std::string tuning;
    std::uint8_t capo = 0;
    std::uint16_t bpm = 0;
    LegacyShape draft;
    std::vector<LegacyStep> steps;
    std::optional<std::uint64_t> cursor;

    friend bool operator==(const LegacyDocument&, const LegacyDocument&) = default;

    // Reads exactly one schema-1 record from the whole text, as
    // `v2::LegacyDocument::from_slice_v2` does.
    [[nodiscard]] static std::expected<LegacyDocument, json::Error>
    from_slice_v1(std::string_view bytes);
};

} // namespace legacy::v1

namespace legacy {

// The schema-3 steps of schema-2 steps, in the same order: shape, beats and
// intent taken over, every string re-plucked. Cannot fail.
[[nodiscard]] std::vector<Step> migrate_steps_v2(std::vector<v2::LegacyStep> steps);

// The schema-3 document of a schema-2 record: schema 3, every member the
// record has taken over unchanged, the steps as `migrate_steps_v2` gives
// them, the draft re-plucked on every string and no wrap tie. Cannot fail;
// the result is not checked (its `validate` may still refuse it).
[[nodiscard]] Document migrate_v2(v2::LegacyDocument legacy);

} // namespace legacy

namespace project_file {

// Reads a schema-2 file's whole text and migrates it as `legacy::migrate_v2`
// does. Fails with the reader's error (`Malformed`), or with "Expected native
// schema 2" (`NotNativeSchema`) when the record's own `schema` is not 2. The
// result is not checked yet; `parse` validates it.
[[nodiscard]] std::expected<Document, Failure> load_legacy_v2(std::string_view bytes);

// Reads a schema-1 file's whole text and migrates it: the default document
// with the file's key, tuning, capo, tempo and selection, its draft and steps
// as shapes without authored hands, every step with the default intent and
// every string re-plucked. Fails with the reader's error (`Malformed`), or
// with "Expected native schema 1" (`NotNativeSchema`) when the record's own
// `schema` is not 1. The result is not checked yet; `parse` validates it.
[[nodiscard]] std::expected<Document, Failure> load_legacy_v1(std::string_view bytes);

} // namespace project_file

} // namespace lutmora_engine
