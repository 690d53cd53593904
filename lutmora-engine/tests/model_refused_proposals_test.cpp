// Every refused transformation, instrument change, library edit and reviewed
// proposal returns its sentence and leaves the whole model as it was:
// document, baseline, both stacks and the forced-dirty flag.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/model/history.hpp>
#include <lutmora_engine/domain/transform/slide.hpp>
#include <lutmora_engine/domain/transform/transpose.hpp>

#include "model_fixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace model_refused_proposals_test {

using namespace lutmora_engine;
using namespace lutmora_engine::fixtures;
using harmony_core::PitchClass;
using enum HarmonyPlacement;

// A model whose current document is `current`, installed without a check,
// with a snapshot on each stack and the forced-dirty flag set.
Model with_history(const Document& current) {
    Model model;
    EXPECT_TRUE(model.commit_validated(sketch("G", g_major)));
    model.commit(current);
    Document later = current;
    later.bpm = current.bpm == max_bpm ? min_bpm : max_bpm;
    model.commit(later);
    model.undo();
    return model;
}

SavedShape entry(std::uint64_t id, Shape shape, VoicingIntent intent, std::uint8_t capo = 0) {
    return SavedShape{id,           "Saved", std::move(shape), std::move(intent), "E Standard",
                      std::nullopt, capo};
}

// The sketch C over C major, with `library` as the personal library.
Document with_library(std::vector<SavedShape> library) {
    Document d = sketch("C", c_major);
    d.library = std::move(library);
    return d;
}

TEST(RefusedProposals, ReturnTheirSentenceAndChangeNothing) {
    struct Case {
        std::string name;
        Document current;
        std::function<std::string(Model&)> edit;
        std::string sentence;
    };

    // Documents of the transformation cases.
    const Document c_sketch = sketch("C", c_major);
    Document slower = c_sketch;
    slower.bpm = 90;
    const TransformationPreview stale_preview = *transform::transpose(slower, 2);
    TransformationPreview forged_preview = *transform::slide_shape(c_sketch, 2);
    forged_preview.result.bpm = 100;
    Document melody_high = sketch("C", std::nullopt);
    melody_high.draft_intent.top_midi = 126;
    VoicingIntent high_notes;
    high_notes.material = {PitchClass::Ds};
    const Frets fret_23{x, x, x, x, x, f(23)};
    VoicingIntent pinned_23 = high_notes;
    pinned_23.fixed[5] = f(23);

    // Documents of the library cases.
    Document full = sketch("C", std::nullopt);
    for (std::uint64_t id = 1; id <= max_library_shapes; ++id) {
        full.library.push_back(entry(id, shape("C", c_major), VoicingIntent{}));
    }
    Document disagreeing = c_sketch;
    disagreeing.draft.chord = "G"; // only installed without a check
    Document exhausted =
        with_library({entry(std::numeric_limits<std::uint64_t>::max(), shape("C", c_major), {})});
    Document kept_step = progression({step("C", c_major)});
    kept_step.steps[0].intent.keep_shape = true;
    kept_step.library = {entry(1, shape("D", c_major), {}, 2)};
    Document capo_two =
        with_library({entry(1, Shape{std::nullopt, fret_23, std::nullopt}, high_notes)});
    capo_two.capo = 2;
    capo_two.draft.frets.reset();
    Document odd_tuning = with_library({entry(1, shape("C", c_major), {})});
    odd_tuning.library[0].tuning = "Bouzouki"; // only installed without a check

    // Documents of the placement cases.
    const Document three =
        progression({step("C", c_major), step("Am", a_minor), step("G", g_major)}, 1);
    Document kept_am = three;
    kept_am.steps[1].intent.keep_shape = true;
    kept_am.select_step(1);
    Document with_hand = three;
    with_hand.steps[0].shape.authored_fingering = c_hand;
    with_hand.select_step(1);
    const Document full_progression = progression(std::vector<Step>(max_steps, step("C", c_major)));
    // Steps, and a free sketch without frets.
    const Document unvoiced_three =
        progression({step("C", c_major), step("Am", a_minor), step("G", g_major)});
    const Shape em = shape("Em", e_minor);
    Document stale_three = three;
    stale_three.select_step(0);
    VoicingIntent bass_e;
    bass_e.bass = PitchClass::E;
    Document proposal = three;
    proposal.steps[1].shape.frets = Frets{f(5), f(7), f(7), f(5), f(5), f(5)};
    Document longer = proposal;
    longer.steps.push_back(step("C", c_major));
    Document renamed = proposal;
    renamed.steps[2].shape.chord = "G7";
    Document hand_kept = with_hand;
    hand_kept.steps[0].shape.frets = Frets{x, f(3), f(5), f(5), f(5), f(3)};
    Document unrequested = proposal;
    unrequested.steps[1].shape.frets = g_major;
    Document other_tempo = three;
    other_tempo.bpm = 120;

    const std::string below_nut =
        "Moving fret 0 by −1 would leave this string's playable range 0–24; no strings were "
        "rearranged";
    const std::string conflict = "This tuning conflicts with a kept fingering or voice target: ";
    const std::string release = ". Release that constraint or use a different tuning.";
    const auto recommend = [](const Document& base, HarmonyPlacement placement, std::size_t index,
                              const Shape& shape, const VoicingIntent& intent) {
        return [=](Model& m) {
            return outcome(m.apply_harmony_recommendation(base, placement, index, shape, intent));
        };
    };
    const auto arrange = [](const Document& base, const Document& proposed) {
        return [=](Model& m) {
            return outcome(m.apply_arrangement(base, proposed));
        };
    };

    const Case cases[] = {
        // transformations
        {"a preview of another project", c_sketch,
         [&](Model& m) { return outcome(m.apply_transformation(stale_preview)); },
         "The project changed; review a fresh transformation preview"},
        {"a preview the slide no longer gives", c_sketch,
         [&](Model& m) { return outcome(m.apply_transformation(forged_preview)); },
         "The transformation preview changed; review a fresh preview"},
        {"transposing an open string below the nut", c_sketch,
         [](Model& m) { return outcome(m.transpose_and_apply(-1)); },
         "Current shape: String 3: " + below_nut},
        {"a melody target above MIDI's range", melody_high,
         [](Model& m) { return outcome(m.transpose_and_apply(2)); },
         "Current shape: The transposed melody target would leave MIDI's range 0–127"},
        // instrument changes
        {"capo 13", c_sketch,
         [](Model& m) { return outcome(m.set_tuning("E Standard", std::nullopt, 13)); },
         "Capo must be 0–12"},
        {"an unknown tuning", c_sketch,
         [](Model& m) { return outcome(m.set_tuning("Bouzouki", std::nullopt, 0)); },
         "unsupported tuning: Bouzouki"},
        {"a custom string above C7", c_sketch,
         [](Model& m) {
             return outcome(m.set_custom_tuning({40, 45, 50, 55, 59, 97}, 0));
         },
         "Open-string pitches must be between C1 and C7"},
        {"bare notes beyond the shortened neck", sketch(std::nullopt, fret_23, high_notes),
         [](Model& m) { return outcome(m.set_tuning("E Standard", std::nullopt, 2)); },
         "This capo would place an authored fret beyond the neck"},
        {"a pin beyond the shortened neck", sketch(std::nullopt, fret_23, pinned_23),
         [](Model& m) { return outcome(m.set_tuning("E Standard", std::nullopt, 2)); },
         "Invalid voicing intent"},
        {"a kept shape that would sound another chord", sketch("C", c_major, kept_shape()),
         [](Model& m) { return outcome(m.set_tuning("E Standard", std::nullopt, 2)); },
         conflict + "The saved shape adds an unrequested note" + release},
        // the personal library
        {"an 81-character name", c_sketch,
         [](Model& m) { return outcome(m.save_personal_shape(std::string(81, 'a'))); },
         "Give the shape a name of 1–80 characters"},
        {"the 257th shape", full, [](Model& m) { return outcome(m.save_personal_shape("C")); },
         "Personal library is full (256 shapes)"},
        {"saving a sketch without frets", sketch("C", std::nullopt),
         [](Model& m) { return outcome(m.save_personal_shape("C")); },
         "Choose a concrete shape first"},
        {"saving six muted strings", sketch(std::nullopt, Frets{x, x, x, x, x, x}),
         [](Model& m) { return outcome(m.save_personal_shape("Rest")); },
         "Add sounding notes before saving a personal shape"},
        {"saving a sketch its intent refuses", disagreeing,
         [](Model& m) { return outcome(m.save_personal_shape("G")); },
         "The saved shape adds an unrequested note"},
        {"no identity left", exhausted,
         [](Model& m) { return outcome(m.save_personal_shape("C")); }, "Shape identity exhausted"},
        {"using a missing shape", with_library({}),
         [](Model& m) { return outcome(m.use_personal_shape(1, false)); },
         "Personal shape is missing"},
        {"adopting a capo a kept step cannot follow", kept_step,
         [](Model& m) { return outcome(m.use_personal_shape(1, true)); },
         conflict + "The saved shape adds an unrequested note" + release},
        {"a saved fret beyond this capo's neck", capo_two,
         [](Model& m) { return outcome(m.use_personal_shape(1, false)); },
         "A shape contains an unplayable fret"},
        {"a shape saved on an unknown tuning", odd_tuning,
         [](Model& m) { return outcome(m.use_personal_shape(1, false)); },
         "unsupported tuning: Bouzouki"},
        // harmony recommendations
        {"a recommendation made before the selection moved", three,
         recommend(stale_three, InsertAt, 0, em, {}),
         "The project changed; compare a fresh harmony recommendation"},
        {"a recommendation without fingering", three,
         recommend(three, InsertAt, 0, Shape{"Em", std::nullopt, std::nullopt}, {}),
         "Choose a named harmony with a concrete fingering"},
        {"replacing a step that is gone", three, recommend(three, ReplaceSelected, 3, em, {}),
         "The selected step no longer exists"},
        {"a recommendation with a new bass", three,
         recommend(three, ExploreAsSketch, 0, em, bass_e),
         "The recommendation changed a held string, voice target or authored search constraint"},
        {"moving a kept step", kept_am, recommend(kept_am, ReplaceSelected, 1, em, kept_shape()),
         "The selected shape is kept; release it before changing fret positions"},
        {"dropping the anchor's hand", with_hand,
         recommend(with_hand, InsertAt, 1, shape("C", c_major), {}),
         "The recommendation changed an authored hand without the reviewed realization policy"},
        {"frets outside the recommended chord", three,
         recommend(three, InsertAt, 0, shape("Em", c_major), {}),
         "The saved shape adds an unrequested note"},
        {"starting a progression that has steps", three,
         recommend(three, StartProgression, 0, em, {}), "The progression is no longer empty"},
        {"starting from an unvoiced sketch", sketch("C", std::nullopt),
         recommend(sketch("C", std::nullopt), StartProgression, 0, em, {}),
         "Choose a concrete starting sketch before beginning the progression"},
        {"inserting past the end", three, recommend(three, InsertAt, 4, em, {}),
         "The insertion position no longer exists"},
        {"inserting into 64 steps", full_progression,
         recommend(full_progression, InsertAt, 64, em, {}), "The progression has reached 64 steps"},
        // A missing place is reported before what the place would need.
        {"starting a progression that has steps from an unvoiced sketch", unvoiced_three,
         recommend(unvoiced_three, StartProgression, 0, em, {}),
         "The progression is no longer empty"},
        {"inserting past the end of 64 steps", full_progression,
         recommend(full_progression, InsertAt, 65, em, {}),
         "The insertion position no longer exists"},
        // arrangement proposals
        {"an arrangement of another tempo", three, arrange(other_tempo, proposal),
         "The progression changed; compare a fresh voice-leading proposal"},
        {"an arrangement with a step more", three, arrange(three, longer),
         "Arrangement changed the number of steps"},
        {"an arrangement that renames a step", three, arrange(three, renamed),
         "Arrangement changed authored musical intent"},
        {"an arrangement that keeps a hand on moved frets", with_hand,
         arrange(with_hand, hand_kept),
         "Arrangement changed an authored hand without the reviewed realization policy"},
        {"an arrangement outside the chord", three, arrange(three, unrequested),
         "The saved shape adds an unrequested note"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = with_history(c.current);
        const ModelState before = state_of(model);
        EXPECT_EQ(c.edit(model), c.sentence);
        EXPECT_EQ(state_of(model), before);
    }
}

} // namespace model_refused_proposals_test
} // namespace
