// The voicing intent editor: its title and stale notice, the held-string
// lists, the melody, bass and omit rules, and the window's apply, reset and
// cancel.
#include "views/authoring/intent_editor.hpp"

#include "panel_test_support.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace intent_editor_test {

namespace views = lutmora::views;
namespace action = lutmora::state::action;
using harmony_core::PitchClass;
using lutmora::state::UiAction;
using lutmora_engine::Document;
using lutmora_engine::Frets;
using lutmora_engine::StringFret;
using lutmora_engine::VoicingIntent;

// Index 0 of a `Frets` value is string 6, the lowest, and index 5 is string 1, matching the rows
// of the held-string lists.
constexpr StringFret x = StringFret::mute();
constexpr StringFret o = StringFret::open();
constexpr StringFret f(std::uint8_t at) {
    return StringFret::fretted(at);
}

class IntentEditor : public panel_test::PanelTest {
protected:
    // The editor's content as the workspace's editor protocol draws it,
    // with its requests handled the same way.
    static void draw(views::PanelContext& c) {
        // The snapshot is dereferenced below, so a closed editor has to return first;
        // `open_intent_editor` is what fills it in. Once a cancel has closed the editor, later
        // frames draw nothing.
        views::IntentEditorState& editor = c.workspace.editors.intent;
        if (!editor.open) {
            return;
        }
        // The fields edit `editor.intent` in place and only report the buttons as requests. Apply
        // queues the edited intent together with its snapshot and leaves the editor open; reload
        // opens it afresh from the current document.
        const views::IntentFooterRequests requests = views::intent_editor_fields(
            c.host, *editor.snapshot->document, c.document, editor.stale, editor.intent);
        if (requests.apply) {
            c.actions.emplace_back(action::ApplyIntentEditor{editor.intent, *editor.snapshot});
        }
        if (requests.reload) {
            views::open_intent_editor(editor, c.document, c.input.document_token);
        }
        if (requests.cancel) {
            editor.open = false;
        }
    }
    void open() {
        views::open_intent_editor(workspace.editors.intent, document, input.document_token);
    }
    // The entries of the held-string list of row `row`, once opened.
    std::size_t fret_entries(std::size_t row) {
        open();
        frame(draw);
        frame(draw);
        click("fixed-" + std::to_string(row), draw);
        frame(draw);
        std::size_t count = 0;
        for (const auto& w : host.widgets().last_frame()) {
            count += w.label.starts_with("Fret ") ? 1 : 0;
        }
        return count;
    }
};

TEST_F(IntentEditor, TheTitleNamesTheStepOrTheSketch) {
    document.draft.chord = "Em";
    EXPECT_EQ(views::editing_target_title_text(host, document), "Editing sketch: Em");
    document.steps.resize(2);
    EXPECT_EQ(views::editing_target_title_text(host, document), "Editing sketch: Em")
        << "a draft not bound to a step is a sketch";
    // Only the prefix is compared, since the steps come from `resize` and hold no chosen chord.
    // Cursor 0 is shown as step 1.
    document.cursor = 0;
    EXPECT_TRUE(views::editing_target_title_text(host, document).starts_with("Editing step 1: "));
    document.cursor.reset();
    // With every string muted the title says Rest, although the draft's chord is still Em: the
    // positions win over the symbol.
    document.draft.frets = Frets{x, x, x, x, x, x};
    EXPECT_EQ(views::editing_target_title_text(host, document), "Editing sketch: Rest");
}

TEST_F(IntentEditor, HeldStringRowsNameTheirSoundingOpenPitch) {
    EXPECT_EQ(views::held_string_label(host, document, 0), "String 6 \u00b7 E2");
    EXPECT_EQ(views::held_string_label(host, document, 5), "String 1 \u00b7 E4");
    // The capo raises the open string by its fret number, so E2 with the capo at 2 sounds as F#2
    // while the string keeps its number.
    document.capo = 2;
    EXPECT_EQ(views::held_string_label(host, document, 0), "String 6 \u00b7 F#2");
}

TEST_F(IntentEditor, TheFretListEndsAtTheLastFretAboveTheCapo) {
    // Frets are listed relative to the capo on a neck that ends at fret 24: 24 - 0 = 24 entries,
    // 24 - 5 = 19 and 24 - 12 = 12.
    EXPECT_EQ(fret_entries(0), 24u);
    document.capo = 5;
    EXPECT_EQ(fret_entries(1), 19u);
    document.capo = 12;
    EXPECT_EQ(fret_entries(2), 12u);
}

TEST(IntentRules, ExactOctaveTakesTheHighestSoundingPitchOr64) {
    Document document;
    document.draft.frets = Frets{f(3), f(2), o, o, o, f(3)}; // G: highest G4 = 67
    VoicingIntent intent;
    intent.top = PitchClass::C;
    // The chosen pitch class is kept and only the octave comes from the strings: 67 lies in octave
    // 4, which runs from 60 to 71, and C in it is 60.
    views::check_exact_octave(intent, document);
    EXPECT_EQ(intent.top_midi, std::optional<std::uint8_t>(60));
    EXPECT_EQ(intent.top, std::optional(PitchClass::C));

    // With neither positions nor a chosen tone the pitch is 64, and the pitch class is filled in
    // from it as E.
    document.draft.frets.reset();
    VoicingIntent bare;
    views::check_exact_octave(bare, document);
    EXPECT_EQ(bare.top_midi, std::optional<std::uint8_t>(64));
    EXPECT_EQ(bare.top, std::optional(PitchClass::E));

    // The pitch is rebuilt from the class and the octave as (octave + 1) * 12 + class: E in octave
    // 8 is 108 + 4 = 112, and B in octave 1 is 24 + 11 = 35.
    views::settle_melody(bare, 8);
    EXPECT_EQ(bare.top_midi, std::optional<std::uint8_t>(112)) << "octave 8, E";
    bare.top = PitchClass::B;
    views::settle_melody(bare, 1);
    EXPECT_EQ(bare.top_midi, std::optional<std::uint8_t>(35));
}

TEST(IntentRules, OmittedTonesStaySortedWithoutDuplicates) {
    VoicingIntent intent;
    views::toggle_omitted(intent, 7, true);
    // 0 is added after 7 on purpose: vector equality depends on order, so merely appending would
    // give {7, 0} and fail.
    views::toggle_omitted(intent, 0, true);
    EXPECT_EQ(intent.omitted_intervals, (std::vector<std::uint8_t>{0, 7}));
    views::toggle_omitted(intent, 7, true);
    EXPECT_EQ(intent.omitted_intervals, (std::vector<std::uint8_t>{0, 7}));
    views::toggle_omitted(intent, 7, false);
    EXPECT_EQ(intent.omitted_intervals, (std::vector<std::uint8_t>{0}));
}

TEST_F(IntentEditor, TheOmitRowNeedsAChordThatParses) {
    document.draft.chord = "Xyz";
    open();
    frame(draw);
    EXPECT_FALSE(shown("Omit from harmony:"));
    document.draft.chord = "C";
    // Reopening takes a new snapshot with the parsable chord in it, so the editor is not left
    // working from the Xyz one.
    open();
    frame(draw);
    frame(draw);
    EXPECT_TRUE(shown("Omit from harmony:"));
    EXPECT_TRUE(shown("C (root)"));
    EXPECT_TRUE(shown("G (fifth)"));
}

TEST_F(IntentEditor, ResetThenApplyQueuesTheDefaultIntent) {
    // Bass and a held string are set first so that the default intent expected at the end can only
    // come from the reset.
    document.draft_intent.bass = PitchClass::G;
    document.draft_intent.fixed[0] = StringFret::fretted(3);
    open();
    frame(draw);
    frame(draw);
    click("intent-reset", draw);
    EXPECT_TRUE(actions.empty()) << "reset queues nothing";
    EXPECT_TRUE(workspace.editors.intent.open);
    click("intent-apply", draw);
    ASSERT_EQ(actions.size(), 1u);
    const auto* apply = std::get_if<action::ApplyIntentEditor>(&actions[0]);
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(apply->intent, VoicingIntent{});
    // The editor is still open after apply, so its snapshot can be compared with the one the
    // action carries.
    EXPECT_TRUE(apply->snapshot.is_same_snapshot(*workspace.editors.intent.snapshot));
}

TEST_F(IntentEditor, AStaleEditorCannotApplyAndOffersReload) {
    open();
    // The flag is set by hand after opening, and the reload click must clear it by opening the
    // editor again. Neither reload nor cancel may queue an action.
    workspace.editors.intent.stale = true;
    frame(draw);
    frame(draw);
    EXPECT_TRUE(shown("This editor is out of date. Reload the current target before applying."));
    EXPECT_FALSE(widget("intent-apply").enabled);
    click("intent-reload", draw);
    EXPECT_FALSE(workspace.editors.intent.stale);
    frame(draw); // the reload button is gone, so the row moved
    click("intent-cancel", draw);
    EXPECT_FALSE(workspace.editors.intent.open);
    EXPECT_TRUE(actions.empty());
}

} // namespace intent_editor_test
} // namespace
