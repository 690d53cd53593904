// The progression strip and the transport drawn headless: what each control
// enables, what a click or a drag queues, and the playback target list.
#include "views/transport/transport.hpp"

#include "panel_test_support.hpp"

#include <quira_kit/host/painter.hpp>
#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/host/widget_registry.hpp>
#include <quira_kit/theme/theme.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace transport_test {

namespace views = lutmora::views;
namespace action = lutmora::state::action;
using lutmora::state::UiAction;
using lutmora_engine::Document;
using lutmora_engine::Frets;
using lutmora_engine::Shape;
using lutmora_engine::Step;
using lutmora_engine::StringFret;
using quira_kit::PointerButton;
using views::PlayTarget;
using views::PlayTargetKind;

// Frets run from string 6 to string 1, so this is x-3-2-0-1-0, the open C shape. It is also the
// fallback in step() and the draft with frets in the later tests.
Frets c_major() {
    return {StringFret::mute(), StringFret::fretted(3), StringFret::fretted(2),
            StringFret::open(), StringFret::fretted(1), StringFret::open()};
}

// A realized step of C, Am or Em in its open position.
Step step(std::string chord) {
    const auto f = [](std::uint8_t at) {
        return StringFret::fretted(at);
    };
    const StringFret o = StringFret::open();
    const StringFret x = StringFret::mute();
    Step made;
    // Am and Em have frets of their own here; any other name falls through to the C shape and
    // keeps the name it was given. step("G") is therefore labelled G but fretted as C, which
    // matters to a test that reads frets.
    made.shape.frets = chord == "Am"   ? Frets{x, o, f(2), f(2), f(1), o}
                       : chord == "Em" ? Frets{o, f(2), f(2), o, o, o}
                                       : c_major();
    // The move has to come last: the comparisons above still read `chord`, and a moved-from string
    // could no longer be relied on to match "Am" or "Em".
    made.shape.chord = std::move(chord);
    return made;
}

// The drawing functions are static so that the same function can be passed to frame, click and
// drag. Click and drag need it because they draw the panel that holds the widget; a test must pass
// draw_strip for strip controls and draw_transport for the rest. The short member forms draw one
// frame.
class Transport : public panel_test::PanelTest {
protected:
    static void draw_transport(views::PanelContext& c) { views::transport(c); }
    static void draw_strip(views::PanelContext& c) { views::progression_strip(c); }
    void transport() { frame(draw_transport); }
    void strip() { frame(draw_strip); }
};

// Play and Loop follow different rules. Play needs something to play, and the fixture's document
// starts without steps, while Loop depends on the kind of target, so it stays enabled for an empty
// progression.
TEST_F(Transport, AnEmptyProgressionCannotPlayButKeepsLoopUsable) {
    workspace.play_target = PlayTarget{PlayTargetKind::Progression};
    transport();
    transport();
    EXPECT_EQ(widget("transport-play-stop").label, "Play");
    EXPECT_FALSE(widget("transport-play-stop").enabled);
    EXPECT_TRUE(widget("transport-loop").enabled);
    EXPECT_EQ(widget("transport-target").value, quira_kit::WidgetValue{"Whole progression"});
}

// The Loop box is outlined in the theme's border colour, so an unticked box
// shows on the progression panel's dark surface; while disabled (any target
// but the progression) it keeps the outline at the area's disabled opacity.
TEST_F(Transport, TheLoopBoxShowsItsOutlineEnabledOrNot) {
    document.steps = {step("C")};
    const quira_kit::Color border = quira_kit::Theme::dark_palette().border;
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        // The Sketch target stands for every target that can't loop: it disables the box without
        // touching the steps or the looping flag.
        workspace.play_target =
            enabled ? PlayTarget{PlayTargetKind::Progression} : PlayTarget{PlayTargetKind::Sketch};
        transport();
        transport();
        const quira_kit::WidgetInfo& loop = widget("transport-loop");
        ASSERT_EQ(loop.enabled, enabled);
        std::vector<quira_kit::PaintRecord> outlines;
        for (const quira_kit::PaintRecord& record : host.paint_records()) {
            // The owner leaves out what other widgets paint, and the operation leaves out whatever
            // else this widget paints besides stroked rectangles.
            if (record.owner == "transport-loop" && record.op == quira_kit::PaintOp::StrokeRect) {
                outlines.push_back(record);
            }
        }
        // This must be an ASSERT, since outlines[0] is read next and an empty list would be read
        // out of range.
        ASSERT_EQ(outlines.size(), 1u);
        const quira_kit::PaintRecord& outline = outlines[0];
        // The box is as tall as the whole widget and starts at its top left corner. A widget 20
        // high at (100, 50) would give {100, 50, 120, 70}; the rest of the widget's width belongs
        // to the label.
        const float side = loop.rect.height();
        EXPECT_EQ(outline.geometry,
                  (std::vector<float>{loop.rect.min.x, loop.rect.min.y, loop.rect.min.x + side,
                                      loop.rect.min.y + side}))
            << "the box, square at the label's left";
        EXPECT_EQ(outline.width, 1.0f);
        EXPECT_EQ(outline.align, quira_kit::StrokeAlign::Inside);
        if (enabled) {
            EXPECT_EQ(outline.colour, border);
        } else {
            // The disabled alpha is checked as a range, below the border's own but above 0, so the
            // exact opacity can change in the theme without breaking this test.
            EXPECT_LT(outline.colour.a, border.a) << "the disabled opacity";
            EXPECT_GT(outline.colour.a, 0);
        }
    }
}

TEST_F(Transport, PlayQueuesTheTargetAndStyleAndStopWhilePlaying) {
    document.steps = {step("C"), step("Am")};
    // The target holds a zero-based index while the label counts from one, so index 1 reads "Step
    // 2 · Am". The chord name comes from the second step.
    workspace.play_target = PlayTarget{PlayTargetKind::Step, 1};
    workspace.playing_style = lutmora_engine::PlayingStyle::Arpeggio;
    transport();
    EXPECT_EQ(widget("transport-target").value, quira_kit::WidgetValue{"Step 2 · Am"});
    EXPECT_FALSE(widget("transport-loop").enabled) << "only the progression loops";
    click("transport-play-stop", draw_transport);
    ASSERT_EQ(actions.size(), 1u);
    // The action carries both the target and the style held by the workspace, so both are set to
    // something specific above, and a Play queued with the wrong step or style fails here.
    EXPECT_EQ(actions[0], UiAction{(action::Play{PlayTarget{PlayTargetKind::Step, 1},
                                                 lutmora_engine::PlayingStyle::Arpeggio})});

    // While playing the button stops, even when the target has nothing to play.
    input.audio.playing = true;
    workspace.play_target = PlayTarget{PlayTargetKind::HarmonyCandidate};
    transport();
    EXPECT_EQ(widget("transport-play-stop").label, "Stop");
    EXPECT_TRUE(widget("transport-play-stop").enabled);
    click("transport-play-stop", draw_transport);
    // The count is 1 again, not 2: the list holds what the latest interaction queued, and the Play
    // from the earlier click is gone.
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], UiAction{action::Stop{}});
}

TEST_F(Transport, ARefusedPlayIsAnsweredBesidePlay) {
    // A notice alone is not enough. The second row has a text but no flag for the transport, so
    // nothing appears beside Play; the first row has both, and the text is shown unchanged.
    const struct {
        const char* name;
        std::optional<std::string> notice;
        bool at_transport;
        bool shown;
    } cases[] = {
        {"a refused Play", "Audio is busy; try the audition again", true, true},
        {"another action's refusal", "invalid root: Q##9", false, false},
        {"no notice", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        input.notice = c.notice;
        input.notice_at_transport = c.at_transport;
        transport();
        ASSERT_EQ(shown("transport-notice"), c.shown);
        // The notice is dereferenced below, so a row that expects it to be shown must also provide
        // a text.
        if (c.shown) {
            EXPECT_EQ(widget("transport-notice").label, *c.notice);
        }
    }
}

TEST_F(Transport, TheTempoIsClampedAndQueuedOnlyWhenItDiffers) {
    struct Case {
        std::uint16_t bpm;
        float drag;
        std::vector<UiAction> expected;
    };
    // A drag adds a quarter of a beat per point and the sum is then clamped. From 236, 80 points
    // ask for 236 + 20 = 256, which becomes 240. From 240 the clamped result equals the current
    // tempo, so no action is queued. From 96, 4 points add 1.
    const Case cases[] = {
        {236, 80.0f, {action::SetTempo{240}}}, // past 240 stops at 240
        {240, 80.0f, {}},                      // already there: nothing
        {96, 4.0f, {action::SetTempo{97}}},    // a quarter of a beat per point
    };
    for (const Case& c : cases) {
        // Each row sets its own starting tempo, because the drag counts from the document's value
        // and only queues a change.
        document.bpm = c.bpm;
        transport();
        EXPECT_EQ(drag("transport-tempo", c.drag, draw_transport), c.expected) << c.bpm;
    }
}

TEST_F(Transport, TheTargetListFollowsTheProject) {
    // No steps, no candidate, no comparison.
    transport();
    click("transport-target", draw_transport);
    // The list treats missing content in two ways: the progression and the harmony stay listed but
    // disabled, while the two arrangements and the steps are left out until they exist.
    EXPECT_FALSE(widget("Whole progression").enabled);
    EXPECT_TRUE(widget("Current chord").enabled);
    EXPECT_FALSE(widget("Selected harmony").enabled);
    EXPECT_FALSE(shown("Current fingerings"));
    EXPECT_FALSE(shown("Suggested fingerings"));
    EXPECT_FALSE(shown("Step 1 · C"));
}

TEST_F(Transport, StepsAndAComparisonAddTheirEntries) {
    document.steps = {step("C"), step("Em")};
    // A default comparison exists but holds no current arrangement. That is enough for both
    // fingering entries to be listed, with just the suggested one open to choice.
    lutmora_engine::run::PhraseArrangement comparison;
    input.phrase_arrangement = comparison; // no current arrangement
    transport();
    click("transport-target", draw_transport);
    EXPECT_TRUE(widget("Whole progression").enabled);
    EXPECT_TRUE(shown("Step 1 · C"));
    EXPECT_TRUE(shown("Step 2 · Em"));
    // The English display names the arrangements as fingerings.
    EXPECT_FALSE(widget("Current fingerings").enabled);
    EXPECT_TRUE(widget("Suggested fingerings").enabled);
    transport(); // the list is placed once it was measured
    click("Step 2 · Em", draw_transport);
    // The entry named Step 2 stores index 1, the same shift between label and index as in the
    // transport's target field.
    EXPECT_EQ(workspace.play_target, (PlayTarget{PlayTargetKind::Step, 1}));
    EXPECT_TRUE(actions.empty()) << "choosing a target plays nothing";
}

// Loop is disabled for this target, yet the box still reports itself ticked and the workspace flag
// stays true. Disabling must not clear the flag, or the user's choice would be lost on the way
// back to the progression.
TEST_F(Transport, ChoosingTheCurrentChordKeepsTheLoopValue) {
    document.steps = {step("C")};
    workspace.looping = true;
    workspace.play_target = PlayTarget{PlayTargetKind::Sketch};
    transport();
    EXPECT_FALSE(widget("transport-loop").enabled);
    EXPECT_EQ(widget("transport-loop").selected, std::optional<bool>(true));
    EXPECT_TRUE(workspace.looping);
}

TEST_F(Transport, AddToProgressionNeedsFretsNoSearchAndRoom) {
    struct Case {
        std::size_t steps;
        bool frets;
        bool searching;
        bool enabled;
    };
    // Three conditions must hold together: fewer than 64 steps, a draft with frets and no running
    // search. The first two rows mark the limit, since with 63 steps there is room for one more
    // and with 64 there is none. The third and fourth rows each break one of the other conditions,
    // and the last one meets all three.
    const Case cases[] = {
        {63, true, false, true}, {64, true, false, false}, {0, false, false, false},
        {0, true, true, false},  {0, true, false, true},
    };
    for (const Case& c : cases) {
        document.steps.assign(c.steps, step("C"));
        // The cursor is cleared with the steps, so no row runs with a selection. An index kept
        // while the list shrinks from 64 steps to 0 would point past its end.
        document.cursor.reset();
        document.draft.frets = c.frets ? std::optional<Frets>(c_major()) : std::nullopt;
        input.searching = c.searching;
        strip();
        EXPECT_EQ(widget("progression-add").enabled, c.enabled)
            << c.steps << " steps, frets " << c.frets << ", searching " << c.searching;
    }
}

TEST_F(Transport, AnEmptyProgressionShowsTheHintAndNoStepControls) {
    strip();
    EXPECT_FALSE(widget("progression-arrange").enabled);
    EXPECT_TRUE(shown("Keep a shape you like. Add another chord, compare the transition, then "
                      "play your progression."));
    EXPECT_FALSE(shown("progression-duplicate"));
    // Compact is a setting of the panel context, so it has to be set inside the drawing function,
    // before the strip is drawn. The compact strip leaves the hint out.
    frame([](views::PanelContext& c) {
        c.compact = true;
        views::progression_strip(c);
    });
    EXPECT_FALSE(shown("Keep a shape you like. Add another chord, compare the transition, then "
                       "play your progression."));
}

TEST_F(Transport, TheSelectedStepsControlsQueueTheirEdits) {
    document.steps = {step("C"), step("G")};
    // The edits below act on the selected step, so one must be selected. It is the first of two,
    // and moving left still queues -1: the strip does not filter a move at the end of the list.
    document.cursor = 0;
    strip();
    click("progression-duplicate", draw_strip);
    EXPECT_EQ(actions, std::vector<UiAction>{action::DuplicateSelectedStep{}});
    click("Move selected step left", draw_strip);
    EXPECT_EQ(actions, std::vector<UiAction>{action::MoveSelectedStep{-1}});
    click("Move selected step right", draw_strip);
    EXPECT_EQ(actions, std::vector<UiAction>{action::MoveSelectedStep{+1}});
    click("progression-delete", draw_strip);
    EXPECT_EQ(actions, std::vector<UiAction>{action::RemoveSelectedStep{}});
    EXPECT_EQ(drag("progression-beats", 4.0f, draw_strip),
              std::vector<UiAction>{action::SetStepBeats{5}});
    // However far the pointer travels, the value stops at 16, the most beats this control gives a
    // step.
    EXPECT_EQ(drag("progression-beats", 400.0f, draw_strip),
              std::vector<UiAction>{action::SetStepBeats{16}});
}

TEST_F(Transport, ArrangingShowsCancelAndDisablesArrange) {
    // The step is needed to isolate the cause: in an empty progression Arrange is disabled anyway,
    // so without it the check below would prove nothing about a running arrangement.
    document.steps = {step("C")};
    input.arranging = true;
    strip();
    EXPECT_FALSE(widget("progression-arrange").enabled);
    click("progression-cancel-arranging", draw_strip);
    EXPECT_EQ(actions, std::vector<UiAction>{action::CancelArrangement{}});
}

} // namespace transport_test
} // namespace

namespace {
namespace transport_test {

TEST_F(Transport, PlacementNeedsASelectedStepToReplace) {
    std::uint8_t placement = 0;
    std::uint8_t scope = 0;
    // The row writes its choices through references into the two variables above, so they keep
    // their values between frames and can be read after the click. The final argument is false,
    // and with it Replace selected is disabled.
    const Draw row = [&](views::PanelContext& c) {
        views::placement_options(c.host, placement, scope, false);
    };
    frame(row);
    EXPECT_FALSE(widget("Replace selected").enabled);
    click("All colors", row);
    // "All colors" is stored as scope 2. Placement must stay at 0, because the two groups of
    // choices are independent although they are drawn by one call.
    EXPECT_EQ(scope, 2);
    EXPECT_EQ(placement, 0);
}

TEST_F(Transport, TheHelpLinesFollowTheChoiceAndTheProgression) {
    // With 64 steps there is no room to add the chosen harmony, and the fixture's draft has no
    // frets to start from, so both advice lines are due at once in the first frame.
    document.steps.assign(64, step("C"));
    views::HarmonyHelp help;
    help.explanation = "Borrowed from the parallel minor.";
    help.starts_progression = true;
    bool explained = false;
    frame([&](views::PanelContext& c) {
        views::harmony_choice_help(c, help, [&] { explained = true; });
    });
    EXPECT_TRUE(shown("Borrowed from the parallel minor."));
    EXPECT_TRUE(shown("Choose a concrete starting shape before starting a progression, or "
                      "explore this candidate as a new sketch."));
    EXPECT_TRUE(shown("The progression has 64 steps. Select a step and choose Replace selected, "
                      "or explore this harmony as a sketch."));
    EXPECT_FALSE(explained) << "the section starts closed";
    // Both conditions change before the next frame, and both lines must go. The document still has
    // 64 steps and starts_progression is still true, so neither of these keeps a line up by
    // itself.
    help.placement = 1;
    document.draft.frets = c_major();
    frame([&](views::PanelContext& c) { views::harmony_choice_help(c, help, [] {}); });
    EXPECT_FALSE(shown("The progression has 64 steps. Select a step and choose Replace selected, "
                       "or explore this harmony as a sketch."));
    EXPECT_FALSE(shown("Choose a concrete starting shape before starting a progression, or "
                       "explore this candidate as a new sketch."));
}

} // namespace transport_test
} // namespace
