// The document records: defaults, field-by-field equality, replacing frets,
// labels, and keeping a selected step in step with the draft.
#include <lutmora_engine/domain/document/document.hpp>

#include "domain_notation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
namespace document_test {

using namespace lutmora_engine;
using namespace lutmora_engine::notation;
using harmony_core::Mode;
using harmony_core::PitchClass;

// Pins the values a new Document starts with. Other tests lean on them: the equality rows below
// count as changes only because 97 differs from the default 96 and "Drop D" from "E Standard". The
// draft begins as a named chord without frets, so code that reads the draft must expect the frets
// to be absent.
TEST(DocumentDefault, HoldsTheDefaultProject) {
    const Document d;
    EXPECT_EQ(d.schema, 3u);
    EXPECT_EQ(d.key.tonic, PitchClass::C);
    EXPECT_EQ(d.key.mode, Mode::Major);
    EXPECT_EQ(d.tuning, "E Standard");
    EXPECT_FALSE(d.custom_tuning.has_value());
    EXPECT_EQ(d.capo, 0);
    EXPECT_EQ(d.bpm, 96);
    EXPECT_EQ(d.draft.chord, "C");
    EXPECT_FALSE(d.draft.frets.has_value());
    EXPECT_FALSE(d.draft.authored_fingering.has_value());
    EXPECT_TRUE(d.draft_intent.is_default());
    // Connections and wrap ties are both indexed by string, so one loop covers them.
    for (std::size_t s = 0; s < string_count; ++s) {
        EXPECT_EQ(d.draft_performance[s], StringConnection::Repluck);
        EXPECT_FALSE(d.wrap_ties[s]);
    }
    EXPECT_TRUE(d.library.empty());
    EXPECT_TRUE(d.steps.empty());
    EXPECT_FALSE(d.cursor.has_value());
}

// Each row changes one field of a fresh copy and expects inequality, so a field dropped from the
// comparison shows up under its own row name. The cursor row sets 0, which must differ from no
// selection at all.
TEST(DocumentEquality, EveryFieldCountsTheSelectionIncluded) {
    struct Case {
        std::string name;
        std::function<void(Document&)> change;
    };
    const Case cases[] = {
        {"cursor",
         [](Document& d) {
             d.cursor = 0;
         }},
        {"key mode",
         [](Document& d) {
             d.key.mode = Mode::Dorian;
         }},
        {"tuning label",
         [](Document& d) {
             d.tuning = "Drop D";
         }},
        {"custom tuning",
         [](Document& d) {
             // Setting a custom tuning counts as a difference by itself, even though the tuning
             // label stays the same.
             d.custom_tuning = OpenPitches{40, 45, 50, 55, 59, 64};
         }},
        {"tempo",
         [](Document& d) {
             d.bpm = 97;
         }},
        {"draft fret number",
         [](Document& d) {
             (*d.draft.frets)[1] = f(4);
         }},
        {"draft intent",
         [](Document& d) {
             d.draft_intent.top_midi = 64;
         }},
        {"draft connection",
         [](Document& d) {
             d.draft_performance[5] = StringConnection::Choke;
         }},
        {"wrap tie",
         [](Document& d) {
             d.wrap_ties[0] = true;
         }},
        {"step beats",
         [](Document& d) {
             d.steps[0].beats = 3;
         }},
        {"library name",
         [](Document& d) {
             d.library[0].name = "Other";
         }},
        {"library capo",
         [](Document& d) {
             d.library[0].capo = 2;
         }},
    };
    Document base;
    // The rows dereference the draft frets and index steps[0] and library[0], so all three must
    // exist before a row runs. The draft is filled first because the step and the library entry
    // are built from it.
    base.draft.frets = Frets{x, f(3), f(2), o, f(1), o};
    base.steps.push_back(Step{base.draft, 4, {}, {}});
    base.library.push_back(SavedShape{1, "Open C", base.draft, {}, "E Standard", {}, 0});
    const Document copy = base;
    // Without this check, an equality that always answered false would satisfy every row below.
    EXPECT_EQ(copy, base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document changed = base;
        c.change(changed);
        EXPECT_NE(changed, base);
    }
}

// Equality looks at the kind first and at the fret number only for fretted strings. Fret 0 of kind
// Fret therefore still differs from an open string.
TEST(StringFretEquality, FretNumberCountsOnlyForFrettedStrings) {
    EXPECT_EQ(StringFret::fretted(3), StringFret::fretted(3));
    EXPECT_NE(StringFret::fretted(3), StringFret::fretted(4));
    // The position is built by hand because open() takes no fret number. The extra parentheses
    // keep the macro from splitting its argument at the comma inside the braces.
    EXPECT_EQ((StringFret{StringFret::Kind::Open, 7}), StringFret::open());
    EXPECT_NE(StringFret::open(), StringFret::mute());
    EXPECT_NE(StringFret::fretted(0), StringFret::open());
}

TEST(StringFretConversion, RoundTripsThroughTheFretboardState) {
    const Frets frets{x, o, f(1), f(12), f(24), o};
    const fret_core::StringStates states = to_string_state(frets);
    // The middle form is checked too, because two conversions with matching mistakes would still
    // round trip.
    EXPECT_TRUE(states[0].is_muted());
    EXPECT_TRUE(states[1].is_open());
    EXPECT_EQ(states[3], fret_core::StringState::fretted(12));
    EXPECT_EQ(to_string_fret(states), frets);
}

TEST(VoicingIntentDefault, AnyChangedFieldIsNotDefault) {
    struct Case {
        std::string name;
        std::function<void(VoicingIntent&)> change;
    };
    const Case cases[] = {
        {"pin",
         [](VoicingIntent& i) {
             i.fixed[2] = o;
         }},
        {"top",
         [](VoicingIntent& i) {
             i.top = PitchClass::E;
         }},
        {"top midi",
         [](VoicingIntent& i) {
             i.top_midi = 64;
         }},
        {"bass",
         [](VoicingIntent& i) {
             i.bass = PitchClass::G;
         }},
        {"omission",
         [](VoicingIntent& i) {
             i.omitted_intervals = {7};
         }},
        {"material",
         [](VoicingIntent& i) {
             i.material = {PitchClass::C};
         }},
        {"min strings",
         [](VoicingIntent& i) {
             i.min_strings = 4;
         }},
        {"inner mutes",
         [](VoicingIntent& i) {
             i.allow_inner_mutes = true;
         }},
        {"keep shape",
         [](VoicingIntent& i) {
             i.keep_shape = true;
         }},
        {"author fingering",
         [](VoicingIntent& i) {
             i.author_fingering = true;
         }},
    };
    // The untouched intent must answer true first, or an is_default() that always returned false
    // would pass every row.
    EXPECT_TRUE(VoicingIntent{}.is_default());
    // The "min strings" row depends on this value: 4 is a change only while the default is 3.
    EXPECT_EQ(VoicingIntent{}.min_strings, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoicingIntent intent;
        c.change(intent);
        EXPECT_FALSE(intent.is_default());
    }
}

// set_frets() keeps the authored fingering when the new frets equal the old ones under StringFret
// equality. Replacing an open string with Open plus fret byte 5 is thus no change and the hand
// stays, while turning it into a mute drops the hand. Going from absent to absent frets also
// counts as no change.
TEST(ShapeSetFrets, DropsTheAuthoredHandOnlyWhenTheFretsChange) {
    struct Case {
        std::string name;
        std::optional<Frets> before;
        std::optional<Frets> after;
        bool keeps_hand;
    };
    const Frets c_major{x, f(3), f(2), o, f(1), o};
    const Case cases[] = {
        {"same frets", c_major, c_major, true},
        {"fret number changed", c_major, Frets{x, f(3), f(2), o, f(3), o}, false},
        {"kind changed", c_major, Frets{x, f(3), f(2), x, f(1), o}, false},
        {"open with another fret byte", c_major,
         Frets{x, f(3), f(2), StringFret{StringFret::Kind::Open, 5}, f(1), o}, true},
        {"absent to present", std::nullopt, c_major, false},
        {"present to absent", c_major, std::nullopt, false},
        {"absent to absent", std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape s;
        s.frets = c.before;
        // The hand is assigned directly after the starting frets, so only the set_frets() call
        // below can remove it. An empty fingering is enough, since the test looks only at its
        // presence.
        s.authored_fingering = AuthoredFingering{};
        s.set_frets(c.after);
        // This comparison ignores the fret byte of an open string, so it does not tell which of
        // two equal spellings was stored.
        EXPECT_EQ(s.frets, c.after);
        EXPECT_EQ(s.authored_fingering.has_value(), c.keeps_hand);
    }
}

// The order of precedence is all strings muted, then the symbol, then the fallback "Notes". A
// fully muted "C" therefore reads "Rest", while "Am" without frets still reads "Am". A bare Shape
// has no symbol, unlike the draft of a default Document.
TEST(ShapeLabel, RestNotesOrTheSymbol) {
    struct Case {
        std::string name;
        Shape shape;
        std::string label;
    };
    const Frets rest{x, x, x, x, x, x};
    const Frets c_major{x, f(3), f(2), o, f(1), o};
    const Case cases[] = {
        {"muted with a symbol", shape("C", rest), "Rest"},
        {"muted without a symbol", shape("", rest), "Rest"},
        {"sounding with a symbol", shape("Cmaj7", c_major), "Cmaj7"},
        {"sounding without a symbol", shape("", c_major), "Notes"},
        {"symbol without frets", Shape{"Am", std::nullopt, std::nullopt}, "Am"},
        {"nothing at all", Shape{}, "Notes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.shape.label(), c.label);
    }
}

// The draft differs from both steps in chord, intent and one connection, so a copy into a step is
// visible. The beats, 2 and 3, differ from each other, and no step is selected until a test sets
// the cursor.
Document two_step_document() {
    Document d;
    d.steps = {Step{shape("G", {f(3), f(2), o, o, o, f(3)}), 2, {}, {}},
               Step{shape("Am", {x, o, f(2), f(2), f(1), o}), 3, {}, {}}};
    d.draft = shape("C", {x, f(3), f(2), o, f(1), o});
    d.draft_intent.keep_shape = true;
    d.draft_performance[4] = StringConnection::Choke;
    return d;
}

TEST(StoreDraftInStep, WithoutSelectionLeavesTheStepsAlone) {
    Document d = two_step_document();
    const Document before = d;
    d.store_draft_in_step();
    EXPECT_EQ(d, before);
}

// The cursor is zero-based, so 1 selects the Am step. Its shape, intent and connections are
// overwritten, but its length of 3 beats belongs to the step alone and survives.
TEST(StoreDraftInStep, CopiesDraftIntentAndConnectionsKeepingBeats) {
    Document d = two_step_document();
    d.cursor = 1;
    d.store_draft_in_step();
    const Step& selected = d.steps[1];
    EXPECT_EQ(selected.shape, d.draft);
    EXPECT_EQ(selected.intent, d.draft_intent);
    EXPECT_EQ(selected.performance, d.draft_performance);
    EXPECT_EQ(selected.beats, 3);
    EXPECT_EQ(d.steps[0].shape.chord, "G");
}

TEST(StoreDraftInStep, IgnoresASelectionPastTheProgression) {
    Document d = two_step_document();
    // Two steps have the indexes 0 and 1, so 2 is the first position past the end. The call must
    // leave the document as it is rather than write outside the vector.
    d.cursor = 2;
    const Document before = d;
    d.store_draft_in_step();
    EXPECT_EQ(d, before);
}

TEST(WithoutConnections, ResetsEveryConnectionAndWrapTie) {
    Document d = two_step_document();
    // Together with the Choke that the fixture puts in the draft, both kinds of connection are
    // present in several places. Clearing only ties, or only the draft, would fail here.
    d.steps[0].performance[0] = StringConnection::Tie;
    d.steps[1].performance[3] = StringConnection::Choke;
    d.wrap_ties[0] = true;
    const Document plain = d.without_connections();
    EXPECT_EQ(plain.draft_performance, Performance{});
    EXPECT_EQ(plain.steps[0].performance, Performance{});
    EXPECT_EQ(plain.steps[1].performance, Performance{});
    // The parentheses keep the comma in the template arguments from being read as a macro
    // separator. The empty braces give six false values.
    EXPECT_EQ(plain.wrap_ties, (std::array<bool, 6>{}));
    EXPECT_EQ(plain.steps[1].shape, d.steps[1].shape);
    EXPECT_EQ(d.wrap_ties[0], true); // the original is untouched
}

} // namespace document_test
} // namespace
