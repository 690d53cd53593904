// The musical context panel drawn headless: the key, tuning and capo row
// with its action rules and open-string count, and the key palette.
#include "panel_bench.hpp"

#include "views/board_palette.hpp"
#include "views/selectors/key_and_tuning.hpp"

#include <quira_kit/components/button.hpp>
#include <quira_kit/components/popup_menu.hpp>
#include <quira_kit/host/painter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

namespace {
namespace views_key_and_tuning_test {

namespace views = lutmora::views;
namespace action = lutmora::state::action;
using harmony_core::Mode;
using harmony_core::PitchClass;
using lutmora::state::UiAction;
using lutmora_engine::Document;
using panel_bench::PanelBench;

const PanelBench::Body row = [](views::PanelContext& context) {
    views::key_and_tuning(context);
};
// The board's colours are picked from the same dark flag the context carries, so a test switches
// both by setting bench.dark.
const PanelBench::Body palette = [](views::PanelContext& context) {
    views::key_palette(context, views::board_palette(context.dark));
};

// Used as a custom tuning whose six values have to come back unchanged in the queued actions.
constexpr lutmora_engine::OpenPitches open_d_minor{38, 45, 50, 53, 57, 62};

Document in_key(PitchClass tonic, Mode mode) {
    Document document;
    document.key = {tonic, mode};
    return document;
}

TEST(KeyAndTuning, ChangingOnlyTheModeKeepsTheTonic) {
    PanelBench bench(in_key(PitchClass::G, Mode::Major));
    bench.frames(row, 2);
    EXPECT_EQ(bench.widget("tonic")->label, "G");
    EXPECT_EQ(bench.widget("mode")->label, "Major");
    // This click only opens the list. Its entries are then found by label, since they exist only
    // while it is open.
    bench.click("mode", row);
    const quira_kit::WidgetInfo* dorian = bench.labelled("Dorian");
    ASSERT_NE(dorian, nullptr);
    EXPECT_EQ(bench.labelled("Major")->selected, true) << "the mode's entry in the list";
    bench.click_at(dorian, row);
    ASSERT_EQ(bench.actions.size(), 1u);
    // The action carries a whole key, so the part that was not touched has to be filled in from
    // the document: G stays and only the mode is new.
    EXPECT_EQ(bench.actions[0], UiAction(action::SetKey{{PitchClass::G, Mode::Dorian}}));
}

TEST(KeyAndTuning, ChoosingATonicQueuesTheKeyWithTheMode) {
    PanelBench bench(in_key(PitchClass::C, Mode::NaturalMinor));
    bench.frames(row, 2);
    bench.click("tonic", row);
    bench.click_at(bench.labelled("F#"), row);
    ASSERT_EQ(bench.actions.size(), 1u);
    // The same rule from the other side: the new tonic is sent together with the natural minor
    // mode already set.
    EXPECT_EQ(bench.actions[0], UiAction(action::SetKey{{PitchClass::Fs, Mode::NaturalMinor}}));
}

TEST(KeyAndTuning, TheTuningAndCapoRule) {
    Document custom;
    custom.custom_tuning = open_d_minor;
    Document drop_d;
    drop_d.tuning = "Drop D";
    drop_d.capo = 3;
    struct Case {
        const char* name;
        Document document;
        std::optional<std::string> chosen;
        std::uint8_t capo;
        std::vector<UiAction> expected;
    };
    // A chosen preset is queued with the current capo value, even when it is the one already set.
    // With nothing chosen, a changed capo resends the tuning in its own form: the custom pitches
    // with capo 2, or "Drop D" going from 3 to 5. An unchanged capo queues nothing.
    const Case cases[] = {
        {"custom tuning, capo 0 to 2",
         custom,
         std::nullopt,
         2,
         {action::SetCustomTuning{open_d_minor, 2}}},
        {"a preset, capo 3 to 5", drop_d, std::nullopt, 5, {action::SetTuning{"Drop D", 5}}},
        {"a preset chosen keeps the new capo",
         custom,
         "DADGAD",
         4,
         {action::SetTuning{"DADGAD", 4}}},
        {"the same preset chosen again", drop_d, "Drop D", 3, {action::SetTuning{"Drop D", 3}}},
        {"nothing changed", drop_d, std::nullopt, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UiAction> actions;
        // Called without a panel, so the rule is checked apart from how the controls report their
        // values.
        views::queue_tuning_actions(c.document, c.chosen, c.capo, actions);
        EXPECT_EQ(actions, c.expected);
    }
}

TEST(KeyAndTuning, DraggingTheCapoUnderACustomTuningKeepsItsPitches) {
    Document document;
    document.custom_tuning = open_d_minor;
    PanelBench bench(document);
    bench.frames(row, 2);
    EXPECT_EQ(bench.widget("tuning")->label, "Custom tuning");
    const ImVec2 at = bench.widget("capo")->rect.centre();
    bench.driver.input().move_pointer(at);
    // A frame between moving and pressing lets the control register the pointer over it before the
    // button goes down.
    bench.frame(row);
    bench.driver.input().press(quira_kit::PointerButton::Primary);
    bench.frame(row);
    // Ten moves of 10 points, each with its own frame, so the drag is seen as a series of motions
    // ending 100 points to the right.
    for (float moved = 10.0f; moved <= 100.0f; moved += 10.0f) {
        bench.driver.input().move_pointer(ImVec2(at.x + moved, at.y));
        bench.frame(row);
    }
    bench.driver.input().release(quira_kit::PointerButton::Primary);
    bench.frame(row);
    // Without this the loop below would pass on an empty queue and prove nothing.
    ASSERT_FALSE(bench.actions.empty());
    for (const UiAction& queued : bench.actions) {
        const auto* capo = std::get_if<action::SetCustomTuning>(&queued);
        ASSERT_NE(capo, nullptr);
        EXPECT_EQ(capo->pitches, open_d_minor);
        // The document's capo stays 0 during the drag because queued actions are not applied, and
        // an unchanged capo queues nothing. Each queued value is therefore at least 1.
        EXPECT_GE(capo->capo, 1);
        EXPECT_LE(capo->capo, lutmora_engine::max_capo) << "the capo cannot leave 0 to 12";
    }
}

TEST(KeyAndTuning, ChoosingAPresetQueuesItAndCustomOpensTheEditor) {
    PanelBench bench;
    bench.frames(row, 2);
    EXPECT_EQ(bench.widget("tuning")->label, "E Standard");
    bench.click("tuning", row);
    EXPECT_EQ(bench.labelled("E Standard")->selected, true);
    EXPECT_EQ(bench.labelled("Custom tuning…")->selected, false);
    bench.click_at(bench.labelled("Open G"), row);
    ASSERT_EQ(bench.actions.size(), 1u);
    EXPECT_EQ(bench.actions[0], UiAction(action::SetTuning{"Open G", 0}));

    bench.actions.clear();
    bench.click("tuning", row);
    // This entry is not a tuning to set: it opens the editor in the workspace, and the project
    // stays as it is until the editor sends something.
    bench.click_at(bench.labelled("Custom tuning…"), row);
    EXPECT_TRUE(bench.actions.empty());
    const views::TuningEditorState& editor = bench.workspace.editors.tuning;
    EXPECT_TRUE(editor.open);
    EXPECT_FALSE(editor.stale);
    // The snapshot ties the editor to the document it was opened on, which is what later allows it
    // to be marked stale. The pitches start from the current open strings.
    ASSERT_TRUE(editor.snapshot.has_value());
    EXPECT_EQ(editor.snapshot->token, bench.input.document_token);
    EXPECT_EQ(editor.pitches, bench.input.document.open_string_pitches());
}

TEST(KeyAndTuning, ACustomTuningSelectsNoPresetEvenWhenItsPitchesAreOne) {
    Document document;
    document.custom_tuning = Document{}.open_string_pitches(); // E Standard's own pitches
    PanelBench bench(document);
    bench.frames(row, 2);
    bench.click("tuning", row);
    // Selection follows whether a custom tuning is set, not a comparison of pitches; otherwise "E
    // Standard" would be marked here along with the custom entry.
    for (const char* preset :
         {"E Standard", "Drop D", "DADGAD", "Open G", "Open D", "Half Step Down"}) {
        SCOPED_TRACE(preset);
        ASSERT_NE(bench.labelled(preset), nullptr);
        EXPECT_EQ(bench.labelled(preset)->selected, false);
    }
    EXPECT_EQ(bench.labelled("Custom tuning…")->selected, true);
}

TEST(KeyAndTuning, CountsTheOpenStringsInTheKey) {
    // The expected colours are those of the dark theme, so the test relies on the bench drawing
    // dark when nothing else is set.
    const quira_kit::Theme theme = views::palette_for_theme(true);
    struct Case {
        const char* name;
        Document document;
        const char* text;
        quira_kit::Color colour;
    };
    Document d_flat = in_key(PitchClass::Cs, Mode::Major); // no E, A, D, G or B natural
    // C major contains E, A, D, G and B, so all six strings count and the text takes the success
    // colour. C# major contains none of them, which gives 0/6 in the warning colour.
    const Case cases[] = {
        {"E Standard in C major", in_key(PitchClass::C, Mode::Major), "6/6 open strings in key",
         theme.success},
        {"E Standard in C# major", d_flat, "0/6 open strings in key", theme.warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelBench bench(c.document);
        bench.frames(row, 2);
        const quira_kit::WidgetInfo* count = bench.widget("open-strings-in-key");
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->label, c.text);
        bool painted = false;
        // The label alone does not show the colour, so the paint records are searched for this
        // widget's text. When it paints several texts, the last one decides.
        for (const quira_kit::PaintRecord& record : bench.host.paint_records()) {
            if (record.owner == "open-strings-in-key" && record.op == quira_kit::PaintOp::Text) {
                painted = record.text == c.text && record.colour == c.colour;
            }
        }
        EXPECT_TRUE(painted) << "the count in its colour";
        EXPECT_TRUE(bench.actions.empty());
    }
}

TEST(KeyAndTuning, CompactHidesTheCountAndThePalettesHint) {
    PanelBench bench;
    bench.frames(row, 2);
    EXPECT_NE(bench.widget("open-strings-in-key"), nullptr);
    bench.frames(palette, 2);
    const quira_kit::WidgetInfo* hint = bench.widget("key-palette-hint");
    ASSERT_NE(hint, nullptr);
    const quira_kit::WidgetInfo* last = bench.widget("key-palette-6");
    ASSERT_NE(last, nullptr);
    EXPECT_GT(hint->rect.min.x, last->rect.max.x) << "after the buttons, on their line";
    // The hint's top lies above the last button's bottom; together with the check before it, this
    // puts the hint beside the button and not on a line below.
    EXPECT_LT(hint->rect.min.y, last->rect.max.y);
    bench.compact = true;
    bench.frames(row, 2);
    EXPECT_EQ(bench.widget("open-strings-in-key"), nullptr);
    // Compact mode drops the explanatory texts only; the sevenths switch has to stay reachable.
    EXPECT_NE(bench.widget("key-sevenths"), nullptr);
    bench.frames(palette, 2);
    EXPECT_EQ(bench.widget("key-palette-hint"), nullptr);
}

TEST(KeyPalette, SevenChordsOfTheKeyWithTheirNumerals) {
    Document document = in_key(PitchClass::G, Mode::Major);
    // E minor is the sixth chord of G major, so index 5 is the one expected to be selected in the
    // loop below.
    document.draft.chord = "Em";
    PanelBench bench(document);
    bench.frames(palette, 2);
    const char* labels[] = {"I  G", "ii  Am", "iii  Bm",      "IV  C",
                            "V  D", "vi  Em", "viidim  F#dim"};
    for (int index = 0; index < 7; ++index) {
        SCOPED_TRACE(index);
        const quira_kit::WidgetInfo* button = bench.widget("key-palette-" + std::to_string(index));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->label, labels[index]);
        EXPECT_EQ(button->selected, index == 5) << "the draft's chord is selected";
        // The width is a lower bound because a long label such as "viidim  F#dim" may need more
        // room, while the height is fixed.
        EXPECT_GE(button->rect.width(), views::palette_min_width);
        EXPECT_FLOAT_EQ(button->rect.height(), views::palette_min_height);
    }
    EXPECT_EQ(bench.widget("key-palette-7"), nullptr);

    bench.click("key-palette-1", palette);
    ASSERT_EQ(bench.actions.size(), 1u);
    // The button's label is "ii  Am", but the action must carry the symbol without the numeral.
    EXPECT_EQ(bench.actions[0], UiAction(action::SetChordSymbol{"Am"}));
}

TEST(KeyPalette, TheSelectedFillIsMixedTowardTheNumeralsColour) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Document document = in_key(PitchClass::C, Mode::Major);
        // G is the fifth degree of C major, so button 4 is selected and button 0 serves as the
        // plain one to compare with.
        document.draft.chord = "G";
        PanelBench bench(document);
        bench.dark = dark;
        bench.driver.input().move_pointer(ImVec2(1190, 590)); // away from every button
        bench.frames(palette, 2);
        // Gathers the colours of all filled rectangles a widget painted, since a button may fill
        // more than one. The tests below therefore look for a colour among them instead of
        // expecting a single fill.
        const auto fills = [&](std::string_view owner) {
            std::vector<quira_kit::Color> found;
            for (const quira_kit::PaintRecord& record : bench.host.paint_records()) {
                if (record.owner == owner && record.op == quira_kit::PaintOp::FillRect) {
                    found.push_back(record.colour);
                }
            }
            return found;
        };
        const std::vector<quira_kit::Color> plain = fills("key-palette-0");
        const std::vector<quira_kit::Color> selected = fills("key-palette-4");
        ASSERT_FALSE(plain.empty());
        ASSERT_FALSE(selected.empty());
        // degree_color takes a ViewPalette, so the board's slots are copied into one first. The
        // copy needs at least as many colours there as the board has slots.
        views::ViewPalette colours;
        const views::BoardPalette board = views::board_palette(dark);
        std::copy(board.slots.begin(), board.slots.end(), colours.colours.begin());
        const quira_kit::Color dominant = views::degree_color(colours, "V");
        const quira_kit::Theme theme = views::palette_for_theme(dark);
        const quira_kit::Color base =
            quira_kit::tone_colours(theme, quira_kit::ButtonTone::Secondary, false).fill;
        // The expected fill starts at the secondary button's fill and goes 24% of the way to the
        // numeral's colour in the dark theme, 16% in the light one.
        const quira_kit::Color mixed = views::mix_board_color(base, dominant, dark ? 0.24f : 0.16f);
        EXPECT_NE(std::find(selected.begin(), selected.end(), mixed), selected.end());
        // The plain button must lack the mixed colour; otherwise the check above would also pass
        // if every button were tinted.
        EXPECT_EQ(std::find(plain.begin(), plain.end(), mixed), plain.end());
    }
}

TEST(KeyPalette, SeventhsAndTheCompactSize) {
    PanelBench bench(in_key(PitchClass::C, Mode::Major));
    bench.frames(row, 2);
    // The switch sits in the row but takes effect in the palette. The two share only the workspace
    // flag, so the row is drawn and clicked first and the palette afterwards.
    bench.click("key-sevenths", row);
    EXPECT_TRUE(bench.workspace.key_palette_sevenths);
    bench.compact = true;
    bench.frames(palette, 2);
    EXPECT_EQ(bench.widget("key-palette-0")->label, "Imaj7  Cmaj7");
    EXPECT_EQ(bench.widget("key-palette-6")->label, "viim7b5  Bm7b5");
    // In compact mode, too, the height is exact and the width only a minimum.
    EXPECT_FLOAT_EQ(bench.widget("key-palette-0")->rect.height(),
                    views::compact_palette_min_height);
    EXPECT_GE(bench.widget("key-palette-0")->rect.width(), views::compact_palette_min_width);
}

// Rests the pointer on the widget past the tooltip delay; the hover text
// shown then, if any.
std::optional<std::string> hover_text_over(PanelBench& bench, std::string_view id,
                                           const PanelBench::Body& body) {
    // The widget must already have been drawn, because its rectangle is read here without a null
    // check.
    bench.driver.input().move_pointer(bench.widget(id)->rect.centre());
    bench.frame(body);
    // The frame before this registers the hover, and only then does the clock move on by half a
    // second. Advancing first would let the time pass before the pointer had rested on the widget.
    bench.driver.advance(0.5);
    bench.frames(body, 2);
    const quira_kit::WidgetInfo* hover = bench.widget(quira_kit::hover_text_widget_id);
    if (hover == nullptr) {
        return std::nullopt;
    }
    return hover->label;
}

TEST(KeyPalette, HoverNamesTheChordAndItsNotes) {
    PanelBench bench(in_key(PitchClass::C, Mode::Major));
    bench.workspace.key_palette_sevenths = true;
    bench.frames(palette, 2);
    // Index 1 is the second degree. With sevenths on it is Dm7, so the text lists four notes after
    // the symbol.
    EXPECT_EQ(hover_text_over(bench, "key-palette-1", palette), "Dm7 · D · F · A · C");
}

TEST(KeyAndTuning, TheTuningsHoverDescribesEachOpenString) {
    PanelBench bench(in_key(PitchClass::C, Mode::Major));
    bench.frames(row, 2);
    const std::optional<std::string> text = hover_text_over(bench, "tuning", row);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with("String 6: E2 · ")) << *text;
    // Line breaks stand between the strings and not after the last one, so six strings give five.
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 5) << "six lines";
}

} // namespace views_key_and_tuning_test
} // namespace
