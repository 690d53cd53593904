// Every refused edit returns its sentence and leaves the whole model as it
// was: document, baseline, both stacks and the forced-dirty flag.
#include <lutmora_engine/domain/model/history.hpp>

#include "model_fixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
namespace model_refused_edits_test {

using namespace lutmora_engine;
using namespace lutmora_engine::fixtures;
using harmony_core::PitchClass;
using enum StringConnection;

// A model whose current document is `current` (installed without a check),
// with a snapshot to undo, one to redo and the forced-dirty flag set.
Model with_history(const Document& current) {
    Document opened_document;
    opened_document.bpm = 100;
    Model model = opened(opened_document);
    Document recovered = opened_document;
    recovered.bpm = 101;
    EXPECT_TRUE(model.commit_validated(recovered));
    model.commit(current);
    Document later = current;
    later.bpm = current.bpm == 200 ? 201 : 200;
    model.commit(later);
    model.undo();
    return model;
}

// C with a finger on the open G string, which no check lets through.
Document c_with_finger_on_open_string() {
    Document d = sketch("C", c_major);
    d.draft.authored_fingering =
        AuthoredFingering{{Finger::unknown, Finger::ring, Finger::middle, Finger::index,
                           Finger::unknown, Finger::unknown},
                          {}};
    return d;
}

// G, then C tied on the open G string (selected), then D.
Document tied_progression() {
    Document d = progression({step("G", g_major), step("C", c_major), step("D", d_major)});
    d.steps[1].performance[3] = Tie;
    d.select_step(1);
    return d;
}

Document full_progression(std::optional<std::size_t> selected) {
    return progression(std::vector<Step>(max_steps, step("C", c_major)), selected);
}

Document only_step_wrap_tied() {
    Document d = progression({step("C", c_major)});
    d.wrap_ties[3] = true;
    d.steps[0].performance[3] = Tie;
    d.select_step(0);
    return d;
}

Document unrealized_g_step() {
    Document d = progression({step("G", g_major)});
    d.steps[0].shape.frets.reset();
    return d;
}

TEST(RefusedEdits, ReturnTheirSentenceAndChangeNothing) {
    struct Case {
        std::string name;
        Document current;
        std::function<std::string(Model&)> edit;
        std::string sentence;
    };
    const std::string tie_differs =
        "The tied ends must use the same physical string, fret and absolute pitch. Release the "
        "tie explicitly before changing its source.";
    const std::string isolated_tie =
        "An isolated sketch has no previous source. Use Repluck for a fresh start. Release the "
        "tie explicitly before changing its source.";
    Document capo_three = sketch("C", std::nullopt);
    capo_three.capo = 3;
    Document too_slow = sketch("C", c_major);
    too_slow.bpm = 10;
    Document stale = sketch("C", c_major);
    stale.bpm = 97;

    const Case cases[] = {
        {"set_fret: string 6", sketch("C", c_major),
         [](Model& m) { return outcome(m.set_fret(6, StringFret::Kind::Fret, 1)); },
         "Invalid string"},
        {"set_fret: fret 22 under capo 3", capo_three,
         [](Model& m) { return outcome(m.set_fret(0, StringFret::Kind::Fret, 22)); },
         "The fret lies beyond this instrument's playable range"},
        {"set_fret: fret 0", sketch("C", c_major),
         [](Model& m) { return outcome(m.set_fret(0, StringFret::Kind::Fret, 0)); },
         "The fret lies beyond this instrument's playable range"},
        {"set_fret: a hand that does not fit", c_with_finger_on_open_string(),
         [](Model& m) { return outcome(m.set_fret(1, StringFret::Kind::Fret, 5)); },
         "The authored hand disagrees with its string positions: FingerOnOpenString { string: 3 "
         "}"},
        {"set_fret: a tied string", tied_progression(),
         [](Model& m) { return outcome(m.set_fret(3, StringFret::Kind::Fret, 2)); },
         "Step 2 / string 3: " + tie_differs},
        {"append: 64 steps", full_progression(std::nullopt),
         [](Model& m) { return outcome(m.append_draft()); },
         "The progression has reached 64 steps"},
        {"append: no frets", sketch("C", std::nullopt),
         [](Model& m) { return outcome(m.append_draft()); }, "Choose a playable shape first"},
        {"append and detach: no frets", sketch("C", std::nullopt),
         [](Model& m) { return outcome(m.append_draft_and_detach()); },
         "Choose a playable shape first"},
        {"duplicate: 64 steps", full_progression(3),
         [](Model& m) { return outcome(m.duplicate_selected_step()); },
         "The progression has reached 64 steps"},
        {"remove: the only step ties back to itself", only_step_wrap_tied(),
         [](Model& m) { return outcome(m.remove_selected_step()); },
         "Sketch / string 3: " + isolated_tie},
        {"move: a tie loses its source", tied_progression(),
         [](Model& m) { return outcome(m.move_selected_step(1)); },
         "Step 3 / string 3: " + tie_differs},
        {"validate and commit: a broken document", too_slow,
         [](Model& m) { return outcome(m.validate_and_commit()); }, "Invalid capo or tempo"},
        {"chord symbol: unreadable", sketch("C", c_major),
         [](Model& m) { return outcome(m.set_chord_symbol("H7")); }, "invalid root: H7"},
        {"chord symbol reset: unreadable", sketch("C", c_major),
         [](Model& m) { return outcome(m.set_chord_symbol_reset("")); }, "invalid chord name: "},
        {"chord symbol: a kept shape refuses", sketch("C", c_major, kept_shape()),
         [](Model& m) { return outcome(m.set_chord_symbol("G")); },
         "The saved shape adds an unrequested note"},
        {"pin: string 6", sketch("C", c_major),
         [](Model& m) { return outcome(m.set_fixed_string(6, o)); }, "Invalid string"},
        {"intent: out of range", sketch("C", c_major),
         [](Model& m) {
             VoicingIntent intent;
             intent.min_strings = 0;
             return outcome(m.set_draft_intent(intent));
         },
         "Invalid voicing intent"},
        {"intent: a kept shape refuses the bass", sketch("C", c_major, kept_shape()),
         [](Model& m) {
             VoicingIntent intent = kept_shape();
             intent.bass = PitchClass::E;
             return outcome(m.set_draft_intent(intent));
         },
         "The realized bass does not match the authored bass"},
        {"bass: silent bare frets cannot stand on it",
         sketch(std::nullopt, Frets{x, x, x, x, x, x}),
         [](Model& m) { return outcome(m.edit_draft_intent(PitchClass::C)); },
         "The realized bass does not match the authored bass"},
        {"candidate: notes outside the chord", sketch("G", std::nullopt),
         [](Model& m) { return outcome(m.choose_candidate(c_major)); },
         "The saved shape adds an unrequested note"},
        {"draft frets: a tied string", tied_progression(),
         [](Model& m) {
             return outcome(m.set_draft_frets(Frets{x, f(3), f(2), f(2), f(1), o}));
         },
         "Step 2 / string 3: " + tie_differs},
        {"hand: opened on another project", sketch("C", c_major),
         [stale](Model& m) { return outcome(m.apply_hand_edit(stale, std::nullopt)); },
         "The project changed; reopen or reload the hand editor"},
        {"hand: a finger on an open string", sketch("C", c_major),
         [](Model& m) {
             return outcome(m.apply_hand_edit(
                 m.document(), c_with_finger_on_open_string().draft.authored_fingering));
         },
         "The authored hand disagrees with its string positions: FingerOnOpenString { string: 3 "
         "}"},
        {"wrap tie: the ends differ", progression({step("G", g_major), step("D", d_major)}),
         [](Model& m) { return outcome(m.set_wrap_tie(3, true)); },
         "Step 1 / string 3: " + tie_differs},
        {"wrap tie: no such string", progression({step("G", g_major)}),
         [](Model& m) { return outcome(m.set_wrap_tie(6, true)); },
         "Step 1 / string 0: Choose an existing step and physical string. Release the tie "
         "explicitly before changing its source."},
        {"draft connection: a sketch cannot tie", sketch("C", c_major),
         [](Model& m) { return outcome(m.set_draft_connection(0, Tie)); },
         "Sketch / string 6: " + isolated_tie},
        {"open: a broken document", sketch("C", c_major),
         [too_slow](Model& m) { return outcome(m.load_document(too_slow)); },
         "Invalid capo or tempo"},
        {"recover: a broken document", sketch("C", c_major),
         [too_slow](Model& m) { return outcome(m.commit_validated(too_slow)); },
         "Invalid capo or tempo"},
        {"realize step: frets outside the chord", unrealized_g_step(),
         [](Model& m) {
             const Step& pending = m.document().steps[0];
             return outcome(m.realize_step(0, pending.shape, pending.intent, c_major));
         },
         "The saved shape adds an unrequested note"},
        {"realize draft: frets outside the chord", sketch("G", std::nullopt),
         [](Model& m) { return outcome(m.realize_draft(c_major)); },
         "The saved shape adds an unrequested note"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = with_history(c.current);
        ASSERT_EQ(model.document(), c.current);
        const ModelState before = state_of(model);
        EXPECT_EQ(c.edit(model), c.sentence);
        EXPECT_EQ(state_of(model), before);
    }
}

} // namespace model_refused_edits_test
} // namespace
