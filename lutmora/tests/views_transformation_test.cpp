// The Move shape or transpose dialog: when Apply is enabled, when the
// preview is computed, the refusal sentence, the string and step lines,
// and the sentence of every kind of change.
#include "views/authoring/change_descriptions.hpp"
#include "views/authoring/transformation_dialog.hpp"

#include "panel_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace {
namespace views_transformation_test {

namespace views = lutmora::views;
namespace action = lutmora::state::action;
using harmony_core::PitchClass;
using lutmora_engine::AuthoredFingering;
using lutmora_engine::Document;
using lutmora_engine::DraftChange;
using lutmora_engine::EditTarget;
using lutmora_engine::Frets;
using lutmora_engine::Shape;
using lutmora_engine::StringFret;
using quira_kit::Language;

// Index 0 in a Frets list is string 6, the lowest, and index 5 is string 1.
constexpr StringFret x = StringFret::mute();
constexpr StringFret o = StringFret::open();
constexpr StringFret f(std::uint8_t at) {
    return StringFret::fretted(at);
}

// Leaves the rest of the document at its defaults, so it has no progression steps unless a test
// adds them.
Document with_draft(std::string chord, Frets frets) {
    Document document;
    document.draft = Shape{std::move(chord), frets, std::nullopt};
    return document;
}

// Drives the dialog through workspace.transformation, which holds the options, the latest preview
// or refusal, and a count of computations. Tests set the document and options first, then draw.
class TransformationDialog : public panel_test::PanelTest {
protected:
    TransformationDialog() : PanelTest(ImVec2(900, 900)) {}
    void draw(views::PanelContext& c) {
        bool close = false;
        views::transformation_dialog(c, close);
        // The request to close starts as false in every frame; the fixture remembers it so that a
        // later frame cannot erase it.
        closed = closed || close;
    }
    // Two frames: the rows place their items from the sizes of the last.
    void run() {
        frame([this](views::PanelContext& c) { draw(c); });
        frame([this](views::PanelContext& c) { draw(c); });
    }
    void click_on(std::string_view id) {
        click(id, [this](views::PanelContext& c) { draw(c); });
    }
    // Sets the options directly instead of using the controls. A test that does not call it gets
    // the dialog's slide mode.
    void transpose_by(std::int8_t amount) {
        workspace.transformation.transpose = true;
        workspace.transformation.amount = amount;
    }
    bool closed = false;
};

TEST_F(TransformationDialog, ZeroSemitonesLeavesApplyDisabledAndSaysNothingChanges) {
    document = with_draft("E", Frets{o, f(2), f(2), f(1), o, o});
    transpose_by(0);
    run();
    // With nothing to change, Apply is still drawn but disabled, unlike after a refusal, where it
    // is absent.
    EXPECT_FALSE(widget("transform-apply").enabled);
    EXPECT_TRUE(shown("No notes or targets change."));
}

TEST_F(TransformationDialog, SlideThatKeepsTheKeyStillAppliesACopyOfThePreview) {
    document = with_draft("F", Frets{f(1), f(3), f(3), f(2), f(1), f(1)});
    run();
    ASSERT_TRUE(shown("transform-apply"));
    EXPECT_TRUE(widget("transform-apply").enabled);
    // A slide moves the pressed notes and leaves the key alone, so an unchanged key line must not
    // be taken as a reason to disable Apply.
    EXPECT_TRUE(shown("C Major → C Major"));
    // The slot is a variant, so the pointer is null when it holds something other than a preview.
    const auto* preview =
        std::get_if<lutmora_engine::TransformationPreview>(&workspace.transformation.slot);
    ASSERT_NE(preview, nullptr);
    // Copied before the click, because the pointer leads into the workspace, which the dialog may
    // rewrite while the click is drawn.
    const lutmora_engine::TransformationPreview expected = *preview;
    click_on("transform-apply");
    ASSERT_EQ(actions.size(), 1U);
    EXPECT_EQ(actions[0], lutmora::state::UiAction{action::ApplyTransformation{expected}});
}

TEST_F(TransformationDialog, CancelAsksToClose) {
    document = with_draft("F", Frets{f(1), f(3), f(3), f(2), f(1), f(1)});
    run();
    click_on("transform-cancel");
    EXPECT_TRUE(closed);
    // Cancel only raises the close request; the project receives no action.
    EXPECT_TRUE(actions.empty());
}

TEST_F(TransformationDialog, PreviewIsComputedOnlyWhenTheOptionsOrTheProjectChange) {
    document = with_draft("E", Frets{o, f(2), f(2), f(1), o, o});
    transpose_by(2);
    for (int i = 0; i < 2; ++i) {
        run();
    }
    // Two runs draw four frames with the same document and options, yet the preview is computed
    // once.
    EXPECT_EQ(workspace.transformation.computed, 1U);

    const auto redraw = [this](views::PanelContext& c) {
        draw(c);
    };
    // A drag of 4 moves the amount by one semitone, from 2 to 3.
    drag("transform-amount", 4.0f, redraw);
    EXPECT_EQ(workspace.transformation.amount, 3);
    drag("transform-amount", -4.0f, redraw);
    EXPECT_EQ(workspace.transformation.amount, 2);
    // Each of the two changes costs one computation, 1 + 2 = 3. Returning to 2 computes again, so
    // only the latest preview is reused.
    EXPECT_EQ(workspace.transformation.computed, 3U);

    // The tempo does not affect a pitch, but it still changes the document, and that alone makes
    // the preview stale.
    document.bpm = 90;
    run();
    EXPECT_EQ(workspace.transformation.computed, 4U);
}

TEST_F(TransformationDialog, SlideWithoutPositionsShowsTheRefusalAndNothingMore) {
    // The default document has no concrete positions, so sliding has nothing to move.
    run();
    EXPECT_TRUE(shown("Choose a concrete shape before sliding its pressed notes"));
    EXPECT_FALSE(shown("transform-apply"));
    EXPECT_FALSE(shown("Changes to review"));
}

TEST_F(TransformationDialog, ChangedStringsGetALineFromString6) {
    document = with_draft("E", Frets{o, f(2), f(2), f(1), o, o});
    transpose_by(1);
    run();
    // Open string 6 is MIDI note 40, E2, and becomes 41, F2; open string 1 goes from 64, E4, to
    // 65, F4.
    EXPECT_TRUE(shown("String 6: E2 → F2"));
    EXPECT_TRUE(shown("String 1: E4 → F4"));
}

TEST_F(TransformationDialog, StringMutedOnBothSidesGetsNoLine) {
    document = with_draft("C", Frets{x, f(3), f(2), o, f(1), o});
    transpose_by(1);
    run();
    EXPECT_FALSE(shown("String 6: muted → muted"));
    // Fret 3 on the A string is 45 + 3 = 48, C3, which rises to 49, C#3. Muted string 6 has no
    // pitch on either side.
    EXPECT_TRUE(shown("String 5: C3 → C#3"));
}

TEST_F(TransformationDialog, TranspositionWithoutStepsHasNoProgressionSection) {
    document = with_draft("E", Frets{o, f(2), f(2), f(1), o, o});
    transpose_by(1);
    run();
    EXPECT_FALSE(shown("progression-pitches"));
    // The count is shown even at zero; it is just the section with the pitches that is left out.
    EXPECT_TRUE(shown("0 progression steps"));
}

TEST_F(TransformationDialog, ProgressionPitchesSkipUnrealizedStepsAndKeepTheirNumbers) {
    document = with_draft("E", Frets{o, f(2), f(2), f(1), o, o});
    lutmora_engine::Step realized;
    realized.shape = Shape{"E", Frets{o, f(2), f(2), f(1), o, o}, std::nullopt};
    lutmora_engine::Step unrealized;
    unrealized.shape = Shape{"A", std::nullopt, std::nullopt};
    // The step without frets sits in the middle, so numbering the printed lines in sequence would
    // wrongly call the third step 2.
    document.steps = {realized, unrealized, realized};
    transpose_by(1);
    run();
    ASSERT_TRUE(shown("progression-pitches"));
    EXPECT_EQ(widget("progression-pitches").label, "All progression pitches");
    EXPECT_FALSE(shown("Step 1: E2 B2 E3 G#3 B3 E4 → F2 C3 F3 A3 C4 F4")) << "starts closed";
    click_on("progression-pitches");
    // Every string rises by one: 40 47 52 56 59 64 becomes 41 48 53 57 60 65.
    EXPECT_TRUE(shown("Step 1: E2 B2 E3 G#3 B3 E4 → F2 C3 F3 A3 C4 F4"));
    EXPECT_TRUE(shown("Step 3: E2 B2 E3 G#3 B3 E4 → F2 C3 F3 A3 C4 F4"));
    EXPECT_FALSE(shown("Step 2: E2 B2 E3 G#3 B3 E4 → F2 C3 F3 A3 C4 F4"));
    // The count covers the step without positions too, though it gets no pitch line.
    EXPECT_TRUE(shown("3 progression steps"));
}

TEST_F(TransformationDialog, TheArrowStandsBeyondTheBeforeFrame) {
    document = with_draft("E", Frets{o, f(2), f(2), f(1), o, o});
    transpose_by(1);
    run();
    // The frame's padding is the card's inset from the row's left edge; the
    // frame ends that far right of the card, and the arrow after a gap.
    const quira_kit::Rect card = widget("transform-before-card").rect;
    // The slide control starts at the row's left edge, so its position serves as the reference for
    // the inset.
    const float padding = card.min.x - widget("transform-slide").rect.min.x;
    ASSERT_GT(padding, 0.0f);
    EXPECT_GT(widget("→").rect.min.x, card.max.x + padding);
}

TEST(ChangeDescriptions, EverySentence) {
    // A default target means the current draft. A step target holds a zero-based index, so 0 is
    // printed as "Step 1".
    const EditTarget draft{};
    const EditTarget step0{EditTarget::Kind::Step, 0};
    AuthoredFingering hand;
    struct Case {
        DraftChange change;
        std::string sentence;
    };
    // String numbers are 6 minus the index: 0 is string 6, 5 is string 1. An empty value reads
    // "free", which differs from a muted string. Omissions are summed up by count, so {3, 7} reads
    // "2". An exact melody carries its octave, 64 being E4, while a melody target is a pitch class
    // and has none.
    const std::vector<Case> cases{
        {{DraftChange::Fixed{draft, 0, f(3), std::nullopt}},
         "Current shape · held string 6: fret 3 → free"},
        {{DraftChange::Fixed{step0, 5, o, x}}, "Step 1 · held string 1: open → muted"},
        {{DraftChange::Omissions{draft, {3, 7}, {}}},
         "Current shape · 2 omitted-tone targets → cleared"},
        {{DraftChange::Omissions{step0, {7}, {3, 7, 10}}},
         "Step 1 · 1 omitted-tone targets → 3 targets"},
        {{DraftChange::TopMidi{draft, 64, std::nullopt}},
         "Current shape · exact melody: E4 → free"},
        {{DraftChange::Top{draft, std::nullopt, PitchClass::Cs}},
         "Current shape · melody target: free → C#"},
        {{DraftChange::Symbol{draft, std::nullopt, "F"}}, "Current shape: Unnamed shape → F"},
        {{DraftChange::AuthoredHand{draft, hand, hand}},
         "Current shape · authored fingers follow their strings; newly fretted strings remain "
         "Unknown."},
        {{DraftChange::AuthorFingering{draft, false, true}},
         "Current shape: keep the result as an authored fingering"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(views::describe_draft_change(Language::en, entry.change), entry.sentence);
    }
}

TEST(ChangeDescriptions, LostHandReadsAutomaticSuggestions) {
    const std::string sentence = views::describe_draft_change(
        Language::en, {DraftChange::AuthoredHand{EditTarget{}, AuthoredFingering{}, std::nullopt}});
    // Only the ending is checked, as the point is what replaces the lost hand.
    EXPECT_TRUE(sentence.ends_with("→ Automatic finger suggestions")) << sentence;
}

TEST(ChangeDescriptions, PitchLabelsNameOctavesAndSilence) {
    // The octave is the MIDI number divided by 12, less one: 40 gives 3 - 1 = 2 with remainder 4,
    // so E2. Silent strings keep their place in the result, so an index still names the same
    // string.
    const auto labels = views::pitch_labels({40, std::nullopt, 60, std::nullopt, std::nullopt, 64});
    EXPECT_EQ(labels[0], "E2");
    EXPECT_EQ(labels[1], "×");
    EXPECT_EQ(labels[2], "C4");
    EXPECT_EQ(labels[5], "E4");
}

} // namespace views_transformation_test
} // namespace
