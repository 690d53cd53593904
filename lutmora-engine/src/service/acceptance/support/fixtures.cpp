// The chord fixtures, their candidate records and their project round trip.
#include "service/acceptance/support/fixtures.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/infra/project/enumeration_json.hpp>
#include <lutmora_engine/infra/project/intent_json.hpp>
#include <lutmora_engine/infra/project/project_file.hpp>
#include <lutmora_engine/service/search/engine/bounded.hpp>
#include <lutmora_engine/service/search/engine/placement.hpp>

#include <base_core/file/posix.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace lutmora_engine::acceptance {
namespace {

using json_value::Array;
using json_value::Object;
using json_value::Value;

// The value an enumeration codec writes for `value`.
template <typename Codec, typename T>
Value enum_value(const T& value) {
    // The codec writes into a builder, so a fresh one per call yields exactly the one value
    // written here.
    json_value::Builder builder;
    Codec::write(builder, value);
    return builder.take();
}

Value notes_value(const std::vector<std::uint8_t>& pitch_classes) {
    Array notes;
    for (const std::uint8_t pitch_class : pitch_classes) {
        // The search gives pitch classes as plain bytes; the cast lets them go through the same
        // note name codec as the other names in the receipts.
        notes.push_back(note_name_value(static_cast<harmony_core::PitchClass>(pitch_class)));
    }
    return Value::array(std::move(notes));
}

Value options_value(const SearchOptions& options) {
    return Value::object(Object::from_members({
        {"barre", Value::boolean(options.barre)},
        {"first", Value::unsigned_integer(options.first)},
        {"last", Value::unsigned_integer(options.last)},
        {"openFirst", Value::boolean(options.open_first)},
        {"span", Value::unsigned_integer(options.span)},
    }));
}

// Must be given the document as it was searched, with its draft symbol and intent still in place.
// The literal true for `allReturnedCandidatesValidated` holds because `search_and_choose` returns
// before this call when a candidate fails validation.
Value candidate_record(const Document& document, const search::VoicingResults& results,
                       const search::VoicingCandidate& chosen, const SearchOptions& options) {
    // Converted once to the document's own position type, which both the fret list and the pitch
    // calculation take.
    const Frets frets = to_string_fret(chosen.frets);
    return Value::object(Object::from_members({
        {"allReturnedCandidatesValidated", Value::boolean(true)},
        {"budgetExhausted", Value::boolean(results.budget_reached)},
        {"candidateCount", Value::unsigned_integer(results.candidates.size())},
        {"chord", document.draft.chord ? Value::string(*document.draft.chord) : Value()},
        {"chosenFrets", frets_value(frets)},
        {"chosenMidi", midi_value(document.sounding_pitches(frets))},
        {"chosenNotes", notes_value(chosen.pitch_classes)},
        {"examined", Value::unsigned_integer(results.completed)},
        {"intent", project_json::to_value(document.draft_intent)},
        {"options", options_value(options)},
        {"visitedNodes", Value::unsigned_integer(results.visited)},
    }));
}

} // namespace

// A silent string becomes null instead of being dropped, so the index in the array stays the
// string number: 40, silent, 52 gives [40, null, 52].
Value midi_value(const SoundingPitches& pitches) {
    Array midi;
    for (const auto& pitch : pitches) {
        midi.push_back(pitch ? Value::unsigned_integer(*pitch) : Value());
    }
    return Value::array(std::move(midi));
}

Value note_name_value(harmony_core::PitchClass pitch_class) {
    return enum_value<project_json::NoteNameJson>(pitch_class);
}

Value frets_value(const Frets& frets) {
    Array positions;
    for (const StringFret position : frets) {
        positions.push_back(enum_value<project_json::StringFretJson>(position));
    }
    return Value::array(std::move(positions));
}

// One model carries the whole progression, so each symbol is searched in the document that the
// earlier steps left behind. The steps and the records grow together, one of each per symbol, and
// the first refusal drops both.
Outcome<FixtureProgression> build_progression(std::span<const std::string_view> symbols) {
    Model model;
    std::vector<Value> records;
    for (const std::string_view symbol : symbols) {
        model.detach_draft();
        if (auto entered = model.set_chord_symbol(symbol); !entered) {
            return std::unexpected(entered.error().message());
        }
        // Without an expected realization the first candidate in the search's order is taken, so
        // the fixture depends on that ranking.
        auto record = search_and_choose(model, fixture_search_options, std::nullopt);
        if (!record) {
            return std::unexpected(std::move(record.error()));
        }
        records.push_back(std::move(*record));
        if (auto appended = model.append_draft(); !appended) {
            return std::unexpected(appended.error().message());
        }
    }
    // `search_and_choose` checks the document before its draft is appended, so the last append is
    // covered only by this check. An empty list of symbols also comes straight here and gives no
    // records.
    if (auto valid = model.document().validate(); !valid) {
        return std::unexpected(valid.error().message());
    }
    return FixtureProgression{model.document(), std::move(records)};
}

// Searches, validates, picks, records and only then changes the model. A refusal up to the choice
// itself therefore leaves the model as the caller set it up.
Outcome<Value> search_and_choose(Model& model, const SearchOptions& options,
                                 const std::optional<Frets>& expected) {
    const Document& document = model.document();
    // The search can't be cancelled and gets no placement. Running into its budget is not a
    // refusal here: the candidates found so far are used and the record says `budgetExhausted`.
    const auto results =
        search::generate_candidates(document, document.draft, document.draft_intent, options,
                                    fret_core::CancellationTest::never(), search::NoPlacement{});
    if (!results) {
        return std::unexpected(results.error().message());
    }
    // Every candidate is checked, not just the one about to be chosen, so a single invalid
    // candidate low in the ranking fails the fixture. Each is given the draft's symbol, since a
    // candidate itself brings only frets.
    for (const search::VoicingCandidate& candidate : results->candidates) {
        const Shape shape{document.draft.chord, to_string_fret(candidate.frets), std::nullopt};
        if (auto valid = shape.validate_with_intent(document, document.draft_intent); !valid) {
            return std::unexpected(valid.error().message());
        }
    }
    const auto& candidates = results->candidates;
    auto chosen = candidates.begin();
    // The two cases fail with different sentences. With an expected realization, even an empty
    // candidate list is reported as that realization having disappeared; "No candidates" is kept
    // for a search with no expectation. Both tests also keep `chosen` from being dereferenced at
    // the end.
    if (expected) {
        chosen = std::ranges::find_if(candidates, [&](const search::VoicingCandidate& candidate) {
            return to_string_fret(candidate.frets) == *expected;
        });
        if (chosen == candidates.end()) {
            return std::unexpected(fmt::format("Expected physical realization disappeared for {}",
                                               document.draft.label()));
        }
    } else if (chosen == candidates.end()) {
        return std::unexpected(fmt::format("No candidates for {}", document.draft.label()));
    }
    // The record describes the search as it ran, on the document before the
    // choice.
    Value record = candidate_record(document, *results, *chosen, options);
    // The choice goes through the model by its frets, the same way as an edit, and the model may
    // still refuse it.
    if (auto chose = model.choose_candidate(to_string_fret(chosen->frets)); !chose) {
        return std::unexpected(chose.error().message());
    }
    if (auto valid = model.document().validate(); !valid) {
        return std::unexpected(valid.error().message());
    }
    return record;
}

Outcome<void> save_and_reopen(const std::string& output_dir, std::string_view name,
                              const Document& document) {
    // Both views are turned into strings before they are joined, so "open-d" becomes
    // "open-d.lutmora" inside `output_dir`.
    const std::string path = base_core::posix::join_path(
        output_dir, std::string(name) + std::string(project_file_suffix));
    if (auto saved = project_file::save(path, document); !saved) {
        return std::unexpected(saved.error().message());
    }
    const auto reopened = project_file::open(path);
    if (!reopened) {
        return std::unexpected(reopened.error().message());
    }
    // The whole document is compared, not only the chord or the frets, so a field that the project
    // file drops or alters fails here.
    if (*reopened != document) {
        return std::unexpected(
            fmt::format("{} project lost authored intent during roundtrip", name));
    }
    return {};
}

} // namespace lutmora_engine::acceptance
