// The custom tuning editor: the rows' notes and octaves, the range check
// and its warning, "E Standard", the notes on authored hands, and the
// window's apply, reload and cancel.
#include "views/authoring/tuning_editor.hpp"

#include "panel_test_support.hpp"
#include "views/rect_records.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace tuning_editor_test {

namespace views = lutmora::views;
namespace action = lutmora::state::action;
using lutmora_engine::OpenPitches;

// Both texts are looked up whole, so they must match the view's wording to the letter. If the
// wording changed in the view alone, the checks that a line is not shown would pass without
// testing anything.
constexpr std::string_view range_warning = "Choose open-string pitches from C1 through C7.";
constexpr std::string_view hands_note =
    "Authored hands stay with unchanged fret positions. Revoiced shapes return to automatic "
    "suggestions.";

// The draw function plays the part of the window around the fields: it passes them the editor
// state, gets back what the footer asked for, and turns that into a queued apply, a reload or a
// closed editor. Tests can therefore drive the widgets and then check the pitches, the editor
// state and the queued actions.
class TuningEditor : public panel_test::PanelTest {
protected:
    TuningEditor() : PanelTest(ImVec2(1000, 900)) {}

    static void draw(views::PanelContext& c) {
        views::TuningEditorState& editor = c.workspace.editors.tuning;
        // The snapshot is dereferenced below, so it must be filled whenever the editor is open.
        // Returning here keeps a closed editor from reaching it.
        if (!editor.open) {
            return;
        }
        // The fields get the snapshot's document as well as the current one, and they edit
        // editor.pitches in place.
        const views::EditorFooterRequests requests = views::tuning_editor_fields(
            c.host, *editor.snapshot->document, c.document, editor.stale, editor.pitches);
        if (requests.apply) {
            // The snapshot travels with the pitches, so the receiver can tell which state of the
            // project they were chosen for.
            c.actions.emplace_back(action::ApplyTuningEditor{editor.pitches, *editor.snapshot});
        }
        if (requests.reload) {
            // Reloading is the same call as opening: it replaces the pitches with the project's,
            // takes a new snapshot and clears the stale mark.
            views::open_tuning_editor(editor, c.document, c.input.document_token);
        }
        if (requests.cancel) {
            editor.open = false;
        }
    }
    void open() {
        views::open_tuning_editor(workspace.editors.tuning, document, input.document_token);
        frame(draw);
        frame(draw);
    }
    OpenPitches& pitches() { return workspace.editors.tuning.pitches; }
};

TEST(TuningRange, EveryPitchWithinC1ThroughC7) {
    struct Case {
        OpenPitches pitches;
        bool valid;
    };
    // Pitches are MIDI note numbers, with C1 = 24 and C7 = 96 both allowed, so 23 and 97 fail. One
    // string out of range is enough to reject the tuning. The strings need not rise in pitch, as
    // the last two rows show.
    const std::vector<Case> cases{
        {{40, 45, 50, 55, 59, 64}, true},  {{24, 45, 50, 55, 59, 96}, true},
        {{23, 45, 50, 55, 59, 64}, false}, {{40, 45, 50, 55, 59, 97}, false},
        {{50, 50, 50, 50, 50, 50}, true}, // unisons
        {{67, 60, 64, 69, 50, 40}, true}, // re-entrant
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.pitches));
        EXPECT_EQ(views::tuning_pitches_valid(c.pitches), c.valid);
    }
}

TEST(TuningRange, ARowsPitchIsOctaveAndClassClamped) {
    // The pitch is 12 × (octave + 1) + note class, clamped to 0 through 127. Octave 2 with class 4
    // gives 36 + 4 = 40; octave 10 with class 11 gives 143, cut to 127; octave -2 with class 0
    // gives -12, raised to 0.
    EXPECT_EQ(views::tuning_row_pitch(2, 4), 40);
    EXPECT_EQ(views::tuning_row_pitch(7, 11), 107);
    EXPECT_EQ(views::tuning_row_pitch(10, 11), 127);
    EXPECT_EQ(views::tuning_row_pitch(-2, 0), 0);
}

TEST_F(TuningEditor, RowsShowEachStringAsNoteAndOctave) {
    open();
    EXPECT_TRUE(shown("String 6"));
    EXPECT_TRUE(shown("String 1"));
    EXPECT_TRUE(shown("Capo for this edit: 0"));
    for (const char* label : {"E2", "A2", "D3", "G3", "B3", "E4"}) {
        EXPECT_TRUE(shown(label)) << label;
    }
    EXPECT_EQ(widget("tuning-note-0").label, "E");
    EXPECT_EQ(widget("tuning-octave-0").value, std::optional<quira_kit::WidgetValue>(2.0));
    EXPECT_FALSE(shown(range_warning));
    EXPECT_FALSE(shown(hands_note));
    EXPECT_TRUE(widget("tuning-apply").enabled);
    EXPECT_TRUE(views::recorded_rect(host, "tuning-footer-rect").has_value());
}

TEST_F(TuningEditor, BAtOctaveSevenIsKeptButCannotBeApplied) {
    document.custom_tuning = OpenPitches{83, 45, 50, 55, 59, 64}; // B5 on string 6
    open();
    // The drag runs into the top octave, 7, and keeps the note class: 12 × 8 + 11 = 107. That is
    // above C7 at 96, so the row can hold a pitch that the range check refuses.
    drag("tuning-octave-0", 400.0f, draw);
    EXPECT_EQ(pitches()[0], 107);
    frame(draw);
    EXPECT_TRUE(shown("B7"));
    EXPECT_TRUE(shown(range_warning));
    EXPECT_FALSE(widget("tuning-apply").enabled);
}

TEST_F(TuningEditor, TheRangeEndsAreAcceptedAndOneBeyondIsNot) {
    struct Case {
        OpenPitches pitches;
        bool valid;
    };
    for (const Case& c : std::vector<Case>{{{23, 45, 50, 55, 59, 64}, false},
                                           {{40, 45, 50, 55, 59, 97}, false},
                                           {{24, 45, 50, 55, 59, 96}, true}}) {
        SCOPED_TRACE(testing::PrintToString(c.pitches));
        document.custom_tuning = c.pitches;
        // The editor works on its own pitches, so it has to be opened again to take over each
        // row's tuning.
        open();
        EXPECT_EQ(pitches(), c.pitches) << "a row never rewrites an unmoved pitch";
        EXPECT_EQ(shown(range_warning), !c.valid);
        EXPECT_EQ(widget("tuning-apply").enabled, c.valid);
    }
}

TEST_F(TuningEditor, ChoosingANoteKeepsTheOctave) {
    open();
    // String 6 starts at E2, which is 40. Choosing D changes the note class from 4 to 2 and leaves
    // octave 2 alone, giving 36 + 2 = 38.
    choose("tuning-note-0", "D", draw);
    EXPECT_EQ(pitches()[0], 38) << "D2: drop D";
}

TEST_F(TuningEditor, EStandardWhileStaleChangesTheRowsButCannotApply) {
    // This tuning differs from E Standard in string 6 alone, 38 instead of 40, so the checks below
    // can tell the button's pitches from the reloaded ones.
    document.custom_tuning = OpenPitches{38, 45, 50, 55, 59, 64};
    open();
    // The flag is set by hand while the document stays as it was, so the reload below has the same
    // tuning to return to.
    workspace.editors.tuning.stale = true;
    frame(draw);
    frame(draw);
    EXPECT_TRUE(shown("This editor is out of date. Reload the current target before applying."));
    click("tuning-e-standard", draw);
    EXPECT_EQ(pitches(), views::e_standard_pitches);
    EXPECT_EQ(views::e_standard_pitches, (OpenPitches{40, 45, 50, 55, 59, 64}));
    frame(draw);
    EXPECT_TRUE(shown("E2"));
    EXPECT_FALSE(widget("tuning-apply").enabled);
    click("tuning-reload", draw);
    EXPECT_FALSE(workspace.editors.tuning.stale);
    EXPECT_EQ(pitches(), (OpenPitches{38, 45, 50, 55, 59, 64})) << "reload takes the project's";
    frame(draw);
    // The reload brought 38 back, so E Standard is chosen again. This time the editor is not
    // stale, and Apply can queue the pitches.
    click("tuning-e-standard", draw);
    click("tuning-apply", draw);
    ASSERT_EQ(actions.size(), 1u);
    const auto* apply = std::get_if<action::ApplyTuningEditor>(&actions[0]);
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(apply->pitches, views::e_standard_pitches);
    EXPECT_TRUE(apply->snapshot.is_same_snapshot(*workspace.editors.tuning.snapshot));
    EXPECT_TRUE(apply->snapshot.covers_steps);
}

TEST_F(TuningEditor, AnAuthoredHandOnOneStepShowsTheHandsNote) {
    document.capo = 3;
    // The first step keeps its defaults, so a single authored hand among the steps must be enough
    // to bring up the note.
    document.steps.resize(2);
    document.steps[1].shape.frets = lutmora_engine::Frets{};
    document.steps[1].shape.authored_fingering = lutmora_engine::AuthoredFingering{};
    open();
    EXPECT_TRUE(shown(hands_note));
    EXPECT_TRUE(shown("Capo for this edit: 3"));
    click("tuning-cancel", draw);
    EXPECT_FALSE(workspace.editors.tuning.open);
    EXPECT_TRUE(actions.empty());
}

} // namespace tuning_editor_test
} // namespace
