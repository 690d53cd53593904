// The chord summary and voicing intent row drawn headless: the summary and
// its tones, the key warning, what "Voicing intent" shows selected, and
// what its controls queue or open, wide and in the compact More menu.
#include "views/authoring/intent_bar.hpp"

#include "panel_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
namespace intent_bar_test {

namespace views = lutmora::views;
namespace action = lutmora::state::action;
using harmony_core::PitchClass;
using lutmora::state::UiAction;
using lutmora_engine::Frets;
using lutmora_engine::StringFret;
using lutmora_engine::VoicingIntent;

// `x`, `o` and `f` let a `Frets` value read like a chord diagram from the lowest string up: {x,
// f(3), f(2), o, f(1), o} is the open C shape.
constexpr StringFret x = StringFret::mute();
constexpr StringFret o = StringFret::open();
constexpr StringFret f(std::uint8_t at) {
    return StringFret::fretted(at);
}

// `draw` is static so that it can be handed to `frame` and to `click` as a plain function; `row`
// draws one frame of the same content.
class IntentBar : public panel_test::PanelTest {
protected:
    static void draw(views::PanelContext& c) { views::voicing_intent_menu(c); }
    void row() { frame(draw); }
    // Leaving out `frets` clears the positions an earlier call set, so chord("C") gives a chord
    // with a name and no fingering. Nothing is drawn until the next `row`.
    void chord(std::string symbol, std::optional<Frets> frets = std::nullopt) {
        document.draft.chord = std::move(symbol);
        document.draft.frets = frets;
    }
};

TEST_F(IntentBar, AnUnparsableChordShowsOnlyTheSummary) {
    chord("Xyz");
    row();
    EXPECT_EQ(views::chord_tones_text(
                  views::PanelContext{host, document, input, workspace, false, true, actions}),
              "");
    EXPECT_FALSE(shown("Contains notes outside the selected key"));
    EXPECT_TRUE(shown("intent-open-editor"));
}

TEST_F(IntentBar, TonesComeFromTheStringsOnceThereArePositions) {
    // The context is built once, before a chord is set, and each later `chord` call is still seen
    // through it: it has to refer to the fixture's document, not hold a copy.
    views::PanelContext context{host, document, input, workspace, false, true, actions};
    chord("Cmaj7");
    EXPECT_EQ(views::chord_tones_text(context), "C \u00b7 E \u00b7 G \u00b7 B");
    // The strings sound A, E, A, C, E from low to high. Each tone is listed once, where it first
    // sounds, which gives A, E, C and not the A, C, E of the chord's spelling.
    chord("Am", Frets{x, o, f(2), f(2), f(1), o});
    EXPECT_EQ(views::chord_tones_text(context), "A \u00b7 E \u00b7 C");
    // Positions exist here but all six strings are muted, so the text falls back to the tones of
    // the symbol instead of coming out empty.
    chord("C", Frets{x, x, x, x, x, x});
    EXPECT_EQ(views::chord_tones_text(context), "C \u00b7 E \u00b7 G") << "nothing sounds";
}

TEST_F(IntentBar, AChordOutsideTheKeyIsFlagged) {
    chord("F#");
    row();
    EXPECT_TRUE(shown("Contains notes outside the selected key"));
    // Compact is set on this one frame's context and not on the fixture, so the `row` below is
    // drawn wide again. The compact layout words the warning differently, hence the other text.
    frame([](views::PanelContext& c) {
        c.compact = true;
        views::voicing_intent_menu(c);
    });
    EXPECT_TRUE(shown("outside key"));
    chord("Am");
    row();
    EXPECT_FALSE(shown("Contains notes outside the selected key")) << "Am is in C major";
}

TEST(IntentConstrains, OnlyTargetsCountNotTheCountOrTheSwitches) {
    struct Case {
        const char* what;
        VoicingIntent intent;
        bool expected;
    };
    // Each intent differs from the default in one kind of setting, so a failing case points at the
    // field responsible. `octave` sets `top_midi` without `top`: either of them alone has to count
    // as a target.
    VoicingIntent melody;
    melody.top = PitchClass::E;
    VoicingIntent octave;
    octave.top_midi = 64;
    VoicingIntent bass;
    bass.bass = PitchClass::G;
    VoicingIntent omitted;
    omitted.omitted_intervals = {7};
    VoicingIntent pinned;
    pinned.fixed[2] = StringFret::open();
    VoicingIntent strings;
    strings.min_strings = 5;
    VoicingIntent switches;
    switches.keep_shape = true;
    switches.allow_inner_mutes = true;
    const Case cases[] = {
        {"default", {}, false},      {"melody", melody, true},      {"octave", octave, true},
        {"bass", bass, true},        {"omitted", omitted, true},    {"pinned", pinned, true},
        {"strings", strings, false}, {"switches", switches, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(views::intent_constrains(c.intent), c.expected) << c.what;
    }
}

TEST_F(IntentBar, VoicingIntentOpensTheEditorAtOnceAndQueuesNothing) {
    // A melody target is enough to make the button show as selected. The check compares with an
    // engaged optional, so a widget that reports no selection state at all fails too.
    document.draft_intent.top = PitchClass::E;
    row();
    EXPECT_EQ(widget("intent-open-editor").selected, std::optional<bool>(true));
    click("intent-open-editor", draw);
    EXPECT_TRUE(workspace.editors.intent.open);
    EXPECT_TRUE(actions.empty());
}

TEST_F(IntentBar, TheWideControlsQueueOrOpenTheirTargets) {
    chord("C");
    row();
    EXPECT_FALSE(widget("intent-hand").enabled) << "no positions yet";
    // With positions in the draft the hand button becomes usable; the row is drawn again so that
    // the click meets the enabled widget.
    chord("C", Frets{x, f(3), f(2), o, f(1), o});
    row();
    click("intent-hand", draw);
    EXPECT_EQ(actions, std::vector<UiAction>{action::OpenHandEditor{}});
    click("intent-personal-shapes", draw);
    EXPECT_TRUE(workspace.personal_shapes_open);

    click("intent-keep-shape", draw);
    // The action carries a whole intent, not just the switch, so the expected value is the current
    // draft intent with one flag changed. The one-element list also expects the `OpenHandEditor`
    // queued earlier to be gone by this click.
    VoicingIntent kept = document.draft_intent;
    kept.keep_shape = true;
    EXPECT_EQ(actions, std::vector<UiAction>{action::SetDraftIntent{kept}});
    row();
    EXPECT_EQ(widget("intent-keep-shape").selected, std::optional<bool>(false))
        << "the box shows the project's value until the action ran";
}

TEST_F(IntentBar, TheCompactMoreMenuStaysOpenForTheSwitchAndClosesForAButton) {
    compact = true;
    chord("C", Frets{x, f(3), f(2), o, f(1), o});
    row();
    EXPECT_FALSE(shown("intent-hand"));
    // Opening the menu and looking into it take separate frames: the click opens it, and the `row`
    // after it draws the entries that are then looked up.
    click("More", draw);
    row();
    ASSERT_TRUE(shown("intent-keep-shape"));
    click("intent-keep-shape", draw);
    EXPECT_EQ(actions.size(), 1u);
    // Another frame is drawn before looking, because whether the menu survived the click shows in
    // the frame that follows it.
    row();
    EXPECT_TRUE(shown("intent-personal-shapes")) << "the switch leaves the menu open";
    click("intent-personal-shapes", draw);
    EXPECT_TRUE(workspace.personal_shapes_open);
    row();
    EXPECT_FALSE(shown("intent-personal-shapes")) << "a button closes it";
}

// The compact row's More title is as wide as its text: it stays on the
// header's line while the line has room for it, whatever the chord's name,
// and takes a line of its own only where it does not fit.
TEST_F(IntentBar, TheMoreTitleKeepsToTheHeadersLineWhileItFits) {
    compact = true;
    const auto laid_out = [&](float width) {
        size_ = ImVec2(width, 400);
        driver.set_display_size(size_);
        for (int i = 0; i < 3; ++i) {
            row(); // the row places its items from the sizes they last had
        }
    };
    for (const char* symbol : {"C", "F#m7b5/C", "C#m7b5/G#"}) {
        SCOPED_TRACE(symbol);
        chord(symbol);
        laid_out(1280);
        // Both rectangles are taken at a width with ample room and serve as the reference: the
        // narrow widths below are worked out from where More lies here.
        const quira_kit::Rect intent = widget("intent-open-editor").rect;
        const quira_kit::Rect more = widget("intent-more").rect;
        EXPECT_LT(more.width(), 80.0f) << "the title's width, not the line's";
        EXPECT_LT(std::abs(more.centre().y - intent.centre().y), 1.0f) << "on the header's line";
        EXPECT_GT(more.min.x, intent.max.x);

        // Where the line ends just past More it stays; where it ends inside
        // More, More alone goes to the next line.
        const float padding = host.context()->Style.WindowPadding.x;
        struct Case {
            float width;
            bool same_line;
        };
        // If More ran from 300 to 350 with a padding of 8, the widths would be 359 and 333: the
        // first leaves one pixel spare after the title, the second cuts the line at the title's
        // middle.
        for (const Case c :
             {Case{more.max.x + padding + 1.0f, true}, Case{more.centre().x + padding, false}}) {
            SCOPED_TRACE(c.width);
            laid_out(c.width);
            const quira_kit::Rect now = widget("intent-more").rect;
            EXPECT_EQ(widget("intent-open-editor").rect, intent) << "Voicing intent fits in both";
            // Comparing the two booleans covers both directions: More must stay when it fits and
            // must leave the line when it does not.
            EXPECT_EQ(std::abs(now.centre().y - intent.centre().y) < 1.0f, c.same_line);
            if (!c.same_line) {
                EXPECT_GT(now.min.y, intent.max.y) << "on the next line";
            }
        }
    }
}

// The chord header sits in the row: it names the step being modified and
// opens the Harmony in context window.
TEST_F(IntentBar, TheChordHeaderNamesTheStepAndOpensTheHarmonyExplorer) {
    chord("Am", Frets{x, o, f(2), f(2), f(1), o});
    // The cursor counts from zero and the header from one, so cursor 1 reads as step 2.
    document.steps.resize(3);
    document.cursor = 1;
    row();
    EXPECT_TRUE(shown("Modify step 2"));
    click("chord-entry-harmony-explorer", draw);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], UiAction{action::OpenHarmonyExplorer{}});
    // Only the cursor is cleared; the three steps and the Am draft remain. The header therefore
    // depends on the draft being bound to a step, not on whether steps exist.
    document.cursor.reset();
    row();
    EXPECT_TRUE(shown("New chord · not added"));
}

} // namespace intent_bar_test
} // namespace
