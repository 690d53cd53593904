// The whole document check: each sentence, its boundaries, and the order in
// which the checks report when several fail.
#include <lutmora_engine/domain/document/document.hpp>

#include "domain_notation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
namespace document_validation_test {

using namespace lutmora_engine;
using namespace lutmora_engine::notation;
using harmony_core::PitchClass;

// On the default tuning these frets sound C, E, G, C and E. The G is what makes the same frets
// fail under the symbol "Am" in later rows. Index 0 is string 6, so index i is string 6 - i in the
// error sentences.
const Frets c_major{x, f(3), f(2), o, f(1), o};

// Builds a step that passes every check with its default length, so a row can break just the
// length or one later edit.
Step c_step(std::uint8_t beats = 4) {
    return Step{shape("C", c_major), beats, {}, {}};
}

// The entry carries its own tuning and capo, separate from those of the document. Its shape is
// valid, so rows that vary only id and name reach the identity check and nothing else.
SavedShape saved(std::uint64_t id, std::string name) {
    return SavedShape{id, std::move(name), shape("C", c_major), {}, "E Standard", {}, 0};
}

struct Case {
    std::string name;
    std::function<void(Document&)> change;
    // Holds "ok" or the exact error sentence, which shows not just that validation failed but
    // which check reported it.
    std::string outcome;
};

void check_cases(std::span<const Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a new default document, so no change leaks into the next one.
        Document d;
        c.change(d);
        EXPECT_EQ(outcome(d.validate()), c.outcome);
    }
}

// The baseline for the tables: since the default passes, a failure in a row comes from that row's
// change. It also shows that a draft with a chord and no frets is acceptable.
TEST(DocumentValidate, TheDefaultDocumentPasses) {
    EXPECT_EQ(outcome(Document{}.validate()), "ok");
}

// Limits are tested on both sides where they matter: tempo accepts 30 to 240 and refuses 29 and
// 241, capo accepts 12 and refuses 13, and the progression accepts 64 steps and refuses 65.
TEST(DocumentValidate, InstrumentTempoAndProgressionLimits) {
    // Capo and tempo share one sentence, so the message alone does not tell which of them was out
    // of range.
    const std::string capo_or_tempo = "Invalid capo or tempo";
    const Case cases[] = {
        {"schema 2", [](Document& d) { d.schema = 2; }, "Unsupported project schema 2"},
        {"an unknown tuning beside a valid custom one",
         [](Document& d) {
             // A valid custom tuning does not excuse an unknown label; the label is checked either
             // way.
             d.tuning = "Banjo";
             d.custom_tuning = OpenPitches{40, 45, 50, 55, 59, 64};
         },
         "unsupported tuning: Banjo"},
        {"a custom pitch below C1",
         [](Document& d) { d.custom_tuning = OpenPitches{23, 45, 50, 55, 59, 64}; },
         "Open-string pitches must be between C1 and C7"},
        {"a re-entrant custom tuning",
         [](Document& d) { d.custom_tuning = OpenPitches{64, 40, 55, 55, 59, 64}; }, "ok"},
        {"tempo 30", [](Document& d) { d.bpm = 30; }, "ok"},
        {"tempo 240", [](Document& d) { d.bpm = 240; }, "ok"},
        {"tempo 29", [](Document& d) { d.bpm = 29; }, capo_or_tempo},
        {"tempo 241", [](Document& d) { d.bpm = 241; }, capo_or_tempo},
        {"capo 12", [](Document& d) { d.capo = 12; }, "ok"},
        {"capo 13", [](Document& d) { d.capo = 13; }, capo_or_tempo},
        {"64 steps", [](Document& d) { d.steps.assign(64, c_step()); }, "ok"},
        {"65 steps", [](Document& d) { d.steps.assign(65, c_step()); },
         "A project supports at most 64 steps"},
        {"a selection equal to the step count",
         [](Document& d) {
             d.steps.assign(2, c_step());
             // With two steps the last valid selection is 1, so the step count itself is already
             // out of range.
             d.cursor = 2;
         },
         "Invalid selected step"},
        {"a broken tie",
         [](Document& d) {
             // The Choke in the second step ends the sound that the Tie in the third step would
             // continue. The sentence counts from one and numbers strings from the high end, so
             // step index 2 and string index 1 become "Step 3 / string 5".
             d.steps.assign(3, c_step());
             d.steps[1].performance[1] = StringConnection::Choke;
             d.steps[2].performance[1] = StringConnection::Tie;
         },
         "Step 3 / string 5: A Choke breaks this string's earlier source. Release the tie "
         "explicitly before changing its source."},
        {"a draft that fails its intent",
         [](Document& d) {
             // The default draft has no frets here, so the intent is checked even before a shape
             // is realized.
             d.draft_intent.omitted_intervals = {4, 4};
         },
         "Duplicate omitted interval"},
        {"a step that fails its intent",
         [](Document& d) {
             d.steps.assign(2, c_step());
             // Only the symbol changes. The frets still sound a G, which is not in A minor.
             d.steps[1].shape.chord = "Am";
         },
         "The saved shape adds an unrequested note"},
        {"one-beat and sixteen-beat steps",
         [](Document& d) {
             d.steps = {c_step(1), c_step(16)};
         },
         "ok"},
        {"a step of 0 beats", [](Document& d) { d.steps = {c_step(0)}; },
         "Step length must be 1–16 beats"},
        {"a step of 17 beats", [](Document& d) { d.steps = {c_step(17)}; },
         "Step length must be 1–16 beats"},
        {"a selected step that the draft mirrors",
         [](Document& d) {
             d.steps = {c_step(), c_step()};
             d.cursor = 1;
             // The default draft has the symbol "C" but no frets, so it must take the step's shape
             // to agree with it. The next row leaves out this copy and is refused.
             d.draft = d.steps[1].shape;
         },
         "ok"},
        {"a selected step that the draft does not mirror",
         [](Document& d) {
             d.steps = {c_step(), c_step()};
             d.cursor = 1;
         },
         "Selected step and editing shape disagree"},
        {"a selected step whose intent differs",
         [](Document& d) {
             d.steps = {c_step(), c_step()};
             d.cursor = 1;
             d.draft = d.steps[1].shape;
             // The shapes match here, so this row proves that the intents are compared as well.
             d.draft_intent.keep_shape = true;
         },
         "Selected step and editing shape disagree"},
    };
    check_cases(cases);
}

// Name length is counted in characters, not bytes: 79 letters plus the two-byte "é" make 81 bytes
// but 80 characters, and pass. Blanks are not trimmed before counting, so 79 letters with a blank
// at each end make 81 and fail. A name of nothing but blanks is refused too, including the wide
// U+3000 space.
TEST(DocumentValidate, PersonalLibraryEntries) {
    const std::string identity = "Invalid personal shape identity or name";
    const Case cases[] = {
        {"a valid entry", [](Document& d) { d.library = {saved(1, "Open C")}; }, "ok"},
        {"257 entries", [](Document& d) { d.library.assign(257, saved(1, "")); },
         "Personal shape library exceeds 256 entries"},
        {"a name of 80 characters",
         [](Document& d) { d.library = {saved(1, std::string(79, 'a').append("\xC3\xA9"))}; },
         "ok"},
        {"a name of 81 characters",
         [](Document& d) { d.library = {saved(1, std::string(81, 'a'))}; }, identity},
        {"blanks count toward the 80",
         [](Document& d) { d.library = {saved(1, " " + std::string(79, 'a') + " ")}; }, identity},
        {"a name of blanks", [](Document& d) { d.library = {saved(1, " \t\xE3\x80\x80")}; },
         identity},
        {"a repeated id",
         [](Document& d) {
             // The repeated ids are not neighbours, so an id has to be compared with all earlier
             // entries, not just the previous one.
             d.library = {saved(7, "One"), saved(8, "Two"), saved(7, "Three")};
         },
         identity},
        {"an entry saved on an unknown tuning",
         [](Document& d) {
             d.library = {saved(1, "Odd")};
             d.library[0].tuning = "Nashville";
         },
         "unsupported tuning: Nashville"},
        {"an entry whose shape fails under its own capo",
         [](Document& d) {
             d.library = {saved(1, "High")};
             // Without a capo, fret 20 on the low string sounds 40 + 20 = 60, a C, which matches
             // the material below. The document's capo stays 0, so the refusal comes from the
             // entry's own capo of 5.
             d.library[0].shape = shape("", {f(20), x, x, x, x, x});
             d.library[0].intent.material = {PitchClass::C};
             d.library[0].capo = 5;
         },
         "A shape contains an unplayable fret"},
        {"an entry without frets",
         [](Document& d) {
             d.library = {saved(1, "Unrealized")};
             // The symbol "C" remains, so the nested check has a harmonic target and the entry
             // gets as far as the rule that it needs frets. A draft has no such rule.
             d.library[0].shape.frets.reset();
         },
         "A saved personal shape needs concrete frets"},
    };
    check_cases(cases);
}

// Each row breaks two rules at once and expects the sentence of the earlier one. Reordering the
// checks in validate() therefore changes what a user sees and fails here, even if the same
// documents are accepted.
TEST(DocumentValidate, ReportsTheFirstFailureInCheckOrder) {
    const Case cases[] = {
        {"schema before tuning",
         [](Document& d) {
             d.schema = 1;
             d.tuning = "Banjo";
         },
         "Unsupported project schema 1"},
        {"tuning before open pitches",
         [](Document& d) {
             d.tuning = "Banjo";
             d.custom_tuning = OpenPitches{0, 0, 0, 0, 0, 0};
         },
         "unsupported tuning: Banjo"},
        {"capo before the step count",
         [](Document& d) {
             d.capo = 13;
             d.steps.assign(65, c_step());
         },
         "Invalid capo or tempo"},
        {"the step count before the selection",
         [](Document& d) {
             d.steps.assign(65, c_step());
             d.cursor = 70;
         },
         "A project supports at most 64 steps"},
        {"the selection before the performance",
         [](Document& d) {
             // With no steps, even index 0 is not a valid selection.
             d.cursor = 0;
             d.draft_performance[0] = StringConnection::Tie;
         },
         "Invalid selected step"},
        {"the performance before the draft",
         [](Document& d) {
             // Without a selection the draft is treated as an isolated sketch, which has nothing
             // before it to tie from. String index 0 is reported as string 6.
             d.draft_performance[0] = StringConnection::Tie;
             d.draft.chord = "Hm";
         },
         "Sketch / string 6: An isolated sketch has no previous source. Use Repluck for a fresh "
         "start. Release the tie explicitly before changing its source."},
        {"the draft before the steps",
         [](Document& d) {
             // The two bad symbols fail differently, one on its quality and the other on its root,
             // so the sentence shows which shape was read first.
             d.draft.chord = "Cxyz";
             d.steps = {Step{shape("Hm", c_major), 4, {}, {}}};
         },
         "unsupported chord quality: xyz"},
        {"the steps before the library",
         [](Document& d) {
             d.steps = {Step{shape("Am", c_major), 4, {}, {}}};
             d.library = {saved(1, " ")};
         },
         "The saved shape adds an unrequested note"},
        {"the library before the beats",
         [](Document& d) {
             // A step's shape is checked before the library but its length only after it, so the
             // zero beats lose to the blank name.
             d.steps = {c_step(0)};
             d.library = {saved(1, " ")};
         },
         "Invalid personal shape identity or name"},
        {"the library size before its entries",
         [](Document& d) { d.library.assign(300, saved(1, " ")); },
         "Personal shape library exceeds 256 entries"},
        {"an entry's id before its nested check",
         [](Document& d) {
             // The second entry has both a repeated id and an unknown tuning; identity is settled
             // before the entry's contents.
             d.library = {saved(1, "A"), saved(1, "B")};
             d.library[1].tuning = "Banjo";
         },
         "Invalid personal shape identity or name"},
        {"the nested check before the entry's frets",
         [](Document& d) {
             d.library = {saved(1, "A")};
             // An empty shape has neither frets nor symbol, so it would also break the rule that
             // an entry needs frets.
             d.library[0].shape = Shape{};
         },
         "A shape needs notes or a harmonic target"},
        {"the beats before the draft agreement",
         [](Document& d) {
             d.steps = {c_step(0)};
             // The default draft has no frets and so disagrees with the selected step too, but the
             // length is reported first.
             d.cursor = 0;
         },
         "Step length must be 1–16 beats"},
    };
    check_cases(cases);
}

} // namespace document_validation_test
} // namespace
