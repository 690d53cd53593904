// Slide against transposition, the whole-progression transposition and its
// refusal below the nut.
#include "service/acceptance/composition/artifacts.hpp"

#include "service/acceptance/composition/basis.hpp"
#include "service/acceptance/composition/printed.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/model/history.hpp>
#include <lutmora_engine/domain/transform/slide.hpp>
#include <lutmora_engine/domain/transform/transpose.hpp>

#include <harmony_core/note/pitch_class.hpp>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace lutmora_engine::acceptance {
namespace {

using harmony_core::PitchClass;
using json_value::Array;
using json_value::Object;
using json_value::Value;

// The open G string that tells the two operations apart, and the pressed
// second string whose pin follows the slide from fret 3 to fret 5.
constexpr std::size_t open_g_string = 3;
constexpr std::size_t pinned_string = 1;
constexpr StringFret slid_pin = StringFret::fretted(5);
constexpr StringFret transposed_open_g = StringFret::fretted(2);

// Dmaj7/F# keeps Cmaj7/E's missing root, its melody moved from G4 to A4.
constexpr std::string_view transposed_symbol = "Dmaj7/F#";
constexpr std::uint8_t transposed_top_midi = 69;

// Compares sounding pitches string by string. For x 3 2 0 1 0 the expected shifts are +2 on the
// three pressed strings and 0 on the open ones. The slid draft must have frets, since they are
// dereferenced here; check_previews makes sure of that first.
Outcome<void> check_pressed_only(const Document& fixture, const Document& slid) {
    const SoundingPitches before = fixture.sounding_pitches(slide_frets);
    const SoundingPitches after = slid.sounding_pitches(*slid.draft.frets);
    for (std::size_t s = 0; s < string_count; ++s) {
        const int shift = slide_frets[s].is_fretted() ? transform_amount : 0;
        // A string that sounded must still sound at the expected pitch, and a muted one must stay
        // without a pitch; a string that appears or disappears fails as well.
        const bool kept = before[s] ? after[s] && *after[s] == *before[s] + shift : !after[s];
        if (!kept) {
            return fail(slide_moved_wrong_text);
        }
    }
    return {};
}

Outcome<void> check_steps_shifted(const Document& composition, const Document& result) {
    // The shorter count bounds the walk, so each index is valid in both documents.
    const std::size_t shared = std::min(composition.steps.size(), result.steps.size());
    for (std::size_t index = 0; index < shared; ++index) {
        const auto& source = composition.steps[index].shape.frets;
        const auto& moved = result.steps[index].shape.frets;
        // The last check dereferences both shapes, so it relies on the two before it having
        // stopped the sequence when a step has no frets.
        auto shifted = in_order({
            [&] { return ensure(source.has_value(), source_unresolved_text); },
            [&] { return ensure(moved.has_value(), transposed_unresolved_text); },
            [&] { return check_whole_tone_shift(composition, *source, result, *moved); },
        });
        if (!shifted) {
            return shifted;
        }
    }
    return {};
}

// The two true values are not measured here. They hold because check_progression_transposition
// returns an outcome only after comparing the document and the undo entries following the refusal,
// so the record must be built from such an outcome.
Value below_nut_record(const std::string& refusal) {
    return Value::object(Object::from_members({
        {"atomic", Value::boolean(true)},
        {"historyUnchanged", Value::boolean(true)},
        {"message", Value::string(refusal)},
    }));
}

Value change_texts(const std::vector<DraftChange>& changes) {
    Array texts;
    for (const DraftChange& change : changes) {
        texts.push_back(Value::string(printed_change(change)));
    }
    return Value::array(std::move(texts));
}

} // namespace

// The pins agree with slide_frets: string 1 at fret 3 and string 3 open. One pressed and one open
// pin are needed because check_previews expects the slide to treat them differently, and the top
// note and bass are set so that their clearing can be observed.
VoicingIntent slide_intent() {
    VoicingIntent intent;
    intent.fixed[pinned_string] = StringFret::fretted(3);
    intent.fixed[open_g_string] = StringFret::open();
    intent.top = PitchClass::E;
    intent.top_midi = 64;
    intent.bass = PitchClass::C;
    intent.min_strings = 3;
    intent.allow_inner_mutes = false;
    intent.keep_shape = true;
    intent.author_fingering = false;
    return intent;
}

Outcome<Document> build_slide_fixture() {
    Model model;
    // The tuning comes first, since the same frets sound other pitches in another tuning. The last
    // choice is made with the intent already set, so the document returned holds the shape as
    // chosen under that intent.
    auto built = in_order({
        [&] { return settled(model.set_custom_tuning(composition_open_pitches, 0)); },
        [&] { return settled(model.choose_candidate(slide_frets)); },
        [&] { return settled(model.set_draft_intent(slide_intent())); },
        [&] { return settled(model.choose_candidate(slide_frets)); },
    });
    if (!built) {
        return std::unexpected(std::move(built.error()));
    }
    return model.document();
}

Outcome<void> check_previews(const Document& fixture, const TransformationPreview& slide,
                             const TransformationPreview& transposed) {
    const Document& slid = slide.result;
    const Document& moved = transposed.result;
    // The first two checks guard the dereferences of the draft frets in those that follow, so they
    // must stay in front.
    return in_order({
        [&] { return ensure(slid.draft.frets.has_value(), slide_lost_shape_text); },
        [&] { return ensure(moved.draft.frets.has_value(), transpose_lost_shape_text); },
        [&] { return check_pressed_only(fixture, slid); },
        [&] { return check_whole_tone_shift(fixture, slide_frets, moved, *moved.draft.frets); },
        [&] {
            // The same string tells the operations apart: the slide leaves it open at its old
            // pitch, while the transposition has to press fret 2 to raise an open string by two
            // semitones.
            return ensure((*slid.draft.frets)[open_g_string].is_open() &&
                              (*moved.draft.frets)[open_g_string] == transposed_open_g,
                          open_string_undistinguished_text);
        },
        [&] {
            // The bass was C at fret 3 of string 1; at fret 5 that string sounds D, so the old
            // target would no longer describe the slid shape.
            return ensure(!slid.draft_intent.top_midi && !slid.draft_intent.bass,
                          stale_voice_targets_text);
        },
        [&] {
            const PinnedFrets& pins = slid.draft_intent.fixed;
            // The pressed pin moves with its note, 3 + 2 = 5, and the open pin stays where it was.
            return ensure(pins[pinned_string] == slid_pin &&
                              pins[open_g_string] == StringFret::open(),
                          slide_pins_wrong_text);
        },
    });
}

// One model runs through the whole sequence, transposed, undone, then refused, so each check
// depends on the state the one before it left and the order cannot be changed freely.
Outcome<ProgressionTransposition> check_progression_transposition(const Document& composition) {
    auto model = fresh_model(composition);
    if (!model) {
        return std::unexpected(std::move(model.error()));
    }
    auto applied = with_message(model->transpose_and_apply(transform_amount));
    if (!applied) {
        return std::unexpected(std::move(applied.error()));
    }
    // The transposed document is kept apart from the model, so the undo further down does not
    // alter what is checked and returned.
    ProgressionTransposition outcome{std::move(applied->result), {}};
    const Document& result = outcome.result;
    auto checked = in_order({
        [&] { return check_steps_shifted(composition, result); },
        [&] {
            // Interval 0 is the root, so a list holding just 0 says that the root alone is left
            // out. A target read anew from the sounding notes could get another symbol or lose
            // this omission.
            return ensure(result.draft.chord == transposed_symbol &&
                              result.draft_intent.omitted_intervals ==
                                  std::vector<std::uint8_t>{0} &&
                              result.draft_intent.top_midi == transposed_top_midi,
                          rootless_reinterpreted_text);
        },
        [&] {
            return ensure(result.library == composition.library &&
                              result.custom_tuning == composition.custom_tuning &&
                              result.capo == composition.capo,
                          context_changed_text);
        },
        [&] {
            // After a single undo the document must equal the original and no entry may be left; a
            // transposition recorded step by step would leave entries behind.
            model->undo();
            return ensure(model->document() == composition && model->undo_entries().empty(),
                          transposition_not_one_undo_text);
        },
        [&]() -> Outcome<void> {
            // Starts from the document the undo restored. An open string has no fret one semitone
            // lower, so moving it by -1 has to be refused.
            auto refused = model->transpose_and_apply(below_nut_amount);
            if (refused) {
                return fail(below_nut_succeeded_text);
            }
            // The sentence goes into the published record, so a refusal without text fails too.
            outcome.below_nut_refusal = refused.error().message();
            return ensure(!outcome.below_nut_refusal.empty(), below_nut_succeeded_text);
        },
        [&] {
            // The undo list was empty before the refused call, so an entry added by that call
            // would show up here, as would a partly changed document.
            return ensure(model->document() == composition && model->undo_entries().empty(),
                          partial_transpose_text);
        },
    });
    if (!checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return outcome;
}

Outcome<Value> check_transforms(const std::string& output_dir, const Document& composition) {
    auto fixture = build_slide_fixture();
    if (!fixture) {
        return std::unexpected(std::move(fixture.error()));
    }
    auto slide = with_message(transform::slide_shape(*fixture, transform_amount));
    if (!slide) {
        return std::unexpected(std::move(slide.error()));
    }
    // Both previews are taken from the same fixture, so the differences that check_previews looks
    // for come from the operation and not from the starting shape.
    auto transposed = with_message(transform::transpose(*fixture, transform_amount));
    if (!transposed) {
        return std::unexpected(std::move(transposed.error()));
    }
    auto slid_once = in_order({
        [&] { return check_previews(*fixture, *slide, *transposed); },
        [&]() -> Outcome<void> {
            // The preview is applied to a model of its own, so that the one undo entry expected is
            // the slide's and nothing else is on the list.
            auto model = fresh_model(*fixture);
            if (!model) {
                return std::unexpected(std::move(model.error()));
            }
            if (auto applied = settled(model->apply_transformation(*slide)); !applied) {
                return applied;
            }
            model->undo();
            return ensure(model->document() == *fixture && model->undo_entries().empty(),
                          slide_not_one_undo_text);
        },
    });
    if (!slid_once) {
        return std::unexpected(std::move(slid_once.error()));
    }
    auto progression = check_progression_transposition(composition);
    if (!progression) {
        return std::unexpected(std::move(progression.error()));
    }

    // Entry n is written under the name transform_files[n], so both lists must keep the same
    // order. The array takes its size from the names: a name added there without a document here
    // would leave a null pointer, which the loop dereferences.
    const std::array<const Document*, transform_files.size()> written{
        &*fixture, &slide->result, &transposed->result, &progression->result};
    Array files;
    for (std::size_t n = 0; n < written.size(); ++n) {
        auto file = check_project_roundtrip(output_dir, transform_files[n], *written[n]);
        if (!file) {
            return std::unexpected(std::move(file.error()));
        }
        files.push_back(std::move(*file));
    }
    // The true values are earned by the early returns above: a failed check never gets this far,
    // so each flag has to keep a check that backs it.
    return Value::object(Object::from_members({
        {"allPhysicalPitchesShiftedUniformly", Value::boolean(true)},
        {"before", build_basis(*fixture)},
        {"deltaSemitones", Value::signed_integer(transform_amount)},
        {"failedBelowNut", below_nut_record(progression->below_nut_refusal)},
        {"files", Value::array(std::move(files))},
        {"fullProgressionAfter", build_basis(progression->result)},
        {"libraryAndInstrumentUnchanged", Value::boolean(true)},
        {"rootlessTargetPreserved", Value::boolean(true)},
        {"singleUndoVerified", Value::boolean(true)},
        {"slideAfter", build_basis(slide->result)},
        {"slideIntentChanges", change_texts(slide->changes)},
        {"transposeAfter", build_basis(transposed->result)},
    }));
}

} // namespace lutmora_engine::acceptance
