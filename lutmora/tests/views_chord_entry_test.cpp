// The chord entry panel and row drawn headless: when the commit button is
// offered and what it queues, the pickers' actions, the text kept in step
// with the project, the defaults, the 256-byte cap, the header above the
// voicing intent and the playing-style buttons.
#include "panel_bench.hpp"

#include "views/chord_entry/chord_entry.hpp"
#include "views/chord_entry/chord_entry_panel.hpp"
#include "views/selectors/chord_header.hpp"

#include <harmony_core/catalog/chord.hpp>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <variant>

namespace {
namespace views_chord_entry_test {

namespace views = lutmora::views;
namespace action = lutmora::state::action;
using harmony_core::PitchClass;
using lutmora::state::UiAction;
using lutmora_engine::Document;
using panel_bench::PanelBench;

// A missing chord leaves the draft without a symbol, which the tests keep apart from a symbol that
// does not parse, such as "Hxyz". No step is added or selected, so edits made through the panel
// are expected as SetChordSymbol rather than SetStepChordSymbol.
Document with_draft(std::optional<std::string> chord) {
    Document document;
    document.draft.chord = std::move(chord);
    return document;
}

// Three steps (C, F, G) with `cursor` selecting one of them (none: the
// sketch), the draft mirroring the selected step.
Document with_steps(std::optional<std::size_t> cursor) {
    Document document;
    for (const char* chord : {"C", "F", "G"}) {
        lutmora_engine::Step step;
        step.shape.chord = chord;
        document.steps.push_back(step);
    }
    // Selecting comes after the pushes because the index has to exist by then. It is also what
    // fills the draft: with cursor 1 the draft's chord becomes "F", the text the panel then seeds.
    // Without a cursor the draft keeps the chord a new Document has, which the sync test below
    // expects to be "C".
    if (cursor) {
        document.select_step(*cursor);
    }
    return document;
}

// Both a missing symbol and an unparsable one come back as nullopt. A caller that must tell them
// apart has to pass the raw string as well, as the commit rule test does.
std::optional<harmony_core::Chord> parsed(const std::optional<std::string>& symbol) {
    if (!symbol) {
        return std::nullopt;
    }
    auto chord = harmony_core::parse_chord_symbol(*symbol);
    if (!chord) {
        return std::nullopt;
    }
    return *chord;
}

// Draws the whole panel, including the step that seeds the text from the draft, so a first frame
// on an empty text changes workspace.chord_entry_text. Tests that set their own text and expect an
// action from it draw one frame first.
const PanelBench::Body panel = [](views::PanelContext& context) {
    views::chord_entry_panel(context);
};

// The row alone, drawn with what a test gives it (the draft parsed from
// `text`'s first value).
struct RowInputs {
    std::string text;
    std::optional<PitchClass> root;
    std::optional<PitchClass> bass;
    // A view that owns nothing: the string given must outlive the inputs, which the literals in
    // these tests do. An empty suffix means a plain major chord, while nullopt means that no
    // suffix is known.
    std::optional<std::string_view> suffix;
    bool step_selected = false;
    // Default member initializers run in declaration order, so `text` must stay declared above
    // `draft`. The parse happens once, at construction; changing `text` afterwards would not
    // update it.
    std::optional<harmony_core::Chord> draft = parsed(text);
};
PanelBench::Body row_of(RowInputs& inputs) {
    // The body keeps a reference, so the inputs must live as long as the body is drawn. Taking
    // them by non-const reference stops a temporary from being passed by mistake.
    return [&inputs](views::PanelContext& context) {
        views::chord_entry(context.host,
                           views::ChordEntryInputs{inputs.text, inputs.root, inputs.bass,
                                                   inputs.suffix, inputs.draft, context.document,
                                                   context.input.document_token,
                                                   inputs.step_selected, context.actions});
    };
}

TEST(ChordEntryCommitRule, OffersTheButtonOnlyForAnotherChord) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> draft;
        bool offered;
    };
    // The cases show the order of the rule. A blank text never offers a commit; two texts that
    // parse are compared as chords, so "CM7" equals "Cmaj7"; when neither parses, the texts
    // themselves are compared, so "Hxyz" against "Hxyz" offers nothing.
    const Case cases[] = {
        {"blanks around the draft's chord", "  Cmaj7 ", "Cmaj7", false},
        {"another spelling of the same chord", "CM7", "Cmaj7", false},
        {"another chord", "Am7", "Cmaj7", true},
        {"an unparsable text equal to the unparsable draft", "Hxyz", "Hxyz", false},
        {"an unparsable text against a valid draft", "Hxyz", "C", true},
        {"empty", "", "C", false},
        {"blank", "  \t ", "C", false},
        {"a chord against a draft without a chord", "C", std::nullopt, true},
        {"blank against a draft without a chord", " ", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The raw draft goes in beside the parsed one because "Hxyz" and a missing symbol both
        // parse to nullopt. Only the raw text shows that the unparsable draft already holds what
        // was typed.
        EXPECT_EQ(views::chord_text_offers_commit(c.text, parsed(c.draft), c.draft), c.offered);
    }
}

TEST(ChordEntryPanel, TheButtonFollowsTheRuleAndNamesItsTarget) {
    struct Case {
        const char* name;
        Document document;
        std::string text;
        std::optional<std::string> label; // none: no button
    };
    const Case cases[] = {
        {"trimmed, the same chord", with_draft("Cmaj7"), "  Cmaj7 ", std::nullopt},
        {"the same unparsable text", with_draft("Hxyz"), "Hxyz", std::nullopt},
        {"an unparsable text against C", with_draft("C"), "Hxyz", "Use chord"},
        {"a step selected", with_steps(1), "Am", "Apply to step"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelBench bench(c.document);
        bench.workspace.chord_entry_text = c.text;
        // The memory is given the step, token and chord of this very document, so the sync finds
        // nothing moved and leaves the text set above alone. A memory that differed in one of them
        // would let the draft's chord replace the text under test.
        bench.workspace.chord_entry_memory = views::ChordEntryMemory{
            views::selected_step(c.document), bench.input.document_token, c.document.draft.chord};
        bench.frames(panel, 2);
        const quira_kit::WidgetInfo* button = bench.widget("chord-entry-apply");
        // No button means that no widget with this id was recorded, so the lookup gives null. The
        // case ends here because there is no label to read.
        if (!c.label) {
            EXPECT_EQ(button, nullptr);
            continue;
        }
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->label, *c.label);
    }
}

TEST(ChordEntryPanel, ApplyToStepQueuesTheStepsChordWithASnapshot) {
    PanelBench bench(with_steps(1));
    bench.frame(panel); // seeds "F"
    // Set only after the first frame, when the memory already records step 1 and "F". The next
    // frames see an unmoved project and keep "Dm7"; it differs from "F", so the button is there to
    // click.
    bench.workspace.chord_entry_text = "Dm7";
    bench.frames(panel, 2);
    bench.click("chord-entry-apply", panel);
    // A fatal check, since the next line reads element 0; an empty queue would otherwise be read
    // out of bounds.
    ASSERT_EQ(bench.actions.size(), 1u);
    const auto* applied = std::get_if<action::SetStepChordSymbol>(&bench.actions[0]);
    ASSERT_NE(applied, nullptr);
    EXPECT_EQ(applied->chord, "Dm7");
    ASSERT_NE(applied->snapshot.document, nullptr);
    // Compares the contents of the two documents, not their addresses, so the snapshot may hold
    // its own copy.
    EXPECT_EQ(*applied->snapshot.document, bench.input.document);
    EXPECT_EQ(applied->snapshot.token, bench.input.document_token);
    // The commit changes a step, so its snapshot must guard the other steps as well as the sketch;
    // any edit to the steps in the meantime then makes it stop matching.
    EXPECT_TRUE(applied->snapshot.covers_steps);
}

TEST(ChordEntryPanel, UseChordOnTheSketchQueuesTheWholeUntrimmedText) {
    PanelBench bench(with_draft("C"));
    bench.frame(panel);
    // The blanks count for nothing in deciding whether this is another chord than "C", but the
    // queued action must carry them unchanged: the text is trimmed for the comparison only.
    bench.workspace.chord_entry_text = " Am7 ";
    bench.frames(panel, 2);
    bench.click("chord-entry-apply", panel);
    ASSERT_EQ(bench.actions.size(), 1u);
    EXPECT_EQ(bench.actions[0], UiAction(action::SetChordSymbol{" Am7 "}));
}

TEST(ChordEntryPanel, TypingThenEnterCommitsAndTypingAloneQueuesNothing) {
    PanelBench bench(with_steps(1));
    bench.frames(panel, 2);
    // The click gives the field the focus and Ctrl+A selects the seeded "F", so the typed text
    // replaces it. Without the selection the letters would be inserted beside the old chord.
    bench.click("chord-entry-input", panel);
    bench.key(SDLK_a, SDL_SCANCODE_A, quira_kit::Modifiers::ctrl(), panel);
    bench.type("Am7", panel);
    EXPECT_EQ(bench.workspace.chord_entry_text, "Am7");
    EXPECT_TRUE(bench.actions.empty()) << "typing never queues";
    bench.key(SDLK_RETURN, SDL_SCANCODE_RETURN, quira_kit::Modifiers::none(), panel);
    // With a step selected, Enter must queue the same kind of action as the "Apply to step"
    // button, and exactly one of it.
    ASSERT_EQ(bench.actions.size(), 1u);
    const auto* applied = std::get_if<action::SetStepChordSymbol>(&bench.actions[0]);
    ASSERT_NE(applied, nullptr);
    EXPECT_EQ(applied->chord, "Am7");
}

TEST(ChordEntryPanel, EnterOnTheDraftsOwnChordQueuesNothing) {
    PanelBench bench(with_draft("C"));
    bench.frames(panel, 2);
    bench.click("chord-entry-input", panel);
    // The field still holds the seeded "C", equal to the draft, so Enter falls under the same rule
    // as the button and has nothing to commit.
    bench.key(SDLK_RETURN, SDL_SCANCODE_RETURN, quira_kit::Modifiers::none(), panel);
    EXPECT_TRUE(bench.actions.empty());
}

TEST(ChordEntryPanel, TheFieldHoldsAtMost256Bytes) {
    PanelBench bench(with_draft("C"));
    bench.frames(panel, 2);
    bench.click("chord-entry-input", panel);
    // 1 << 20 is 1,048,576 bytes, far over the limit, handed over as one piece of input. The size
    // must stop exactly at the limit rather than the whole input being refused.
    bench.type(std::string(1 << 20, 'A'), panel);
    EXPECT_EQ(bench.workspace.chord_entry_text.size(), views::chord_text_limit);

    // A longer text handed in is cut there too, never inside a character.
    std::string long_text(255, 'A');
    long_text += "é"; // bytes 256 and 257
    // "é" takes two bytes in UTF-8, so a plain cut at 256 would keep its first byte alone and
    // leave invalid text. The cut therefore backs up to the 255 bytes before it.
    EXPECT_EQ(views::capped_chord_text(long_text), std::string(255, 'A'));
    EXPECT_EQ(views::capped_chord_text("Cmaj7"), "Cmaj7");
}

TEST(ChordEntryRow, TheRootGridCarriesTheSuffixButNotTheBass) {
    PanelBench bench;
    // The root, bass and suffix are handed in already separated and have to agree with the text by
    // hand; nothing in the test derives them from "Cm7/E".
    RowInputs inputs{"Cm7/E", PitchClass::C, PitchClass::E, "m7"};
    const PanelBench::Body row = row_of(inputs);
    bench.frames(row, 2);
    EXPECT_EQ(bench.widget("chord-entry-root")->label, "C");
    EXPECT_EQ(bench.widget("chord-entry-color")->label, "m7");
    EXPECT_EQ(bench.widget("chord-entry-bass")->label, "Bass E");
    bench.click("chord-entry-root", row);
    ASSERT_NE(bench.widget("chord-root-8"), nullptr) << "the root grid is open";
    // The number in the id is the pitch class counted from C, so 0 is C and 8 is G#. `selected` is
    // optional, and comparing it with true also fails when the cell reports no selection state at
    // all.
    EXPECT_EQ(bench.widget("chord-root-0")->selected, true);
    bench.click("chord-root-8", row);
    ASSERT_EQ(bench.actions.size(), 1u);
    // Cell 8 gives "G#" and the current suffix "m7" is appended, while the "/E" of the old text is
    // dropped.
    EXPECT_EQ(bench.actions[0], UiAction(action::SetChordSymbol{"G#m7"}));
    for (const char* name :
         {"chord-root-8", "chord-entry-root", "chord-entry-input", "chord-entry-color"}) {
        SCOPED_TRACE(name);
        // The lookup by name has to work for a cell inside the grid as well as for the row's own
        // controls, and chord_entry_rect must return the same interact rectangle as the hit.
        const std::optional<views::ChordEntryHit> hit = views::chord_entry_hit(bench.host, name);
        ASSERT_TRUE(hit.has_value());
        EXPECT_TRUE(hit->enabled);
        EXPECT_EQ(views::chord_entry_rect(bench.host, name), hit->interact);
    }
}

TEST(ChordEntryRow, BassAndColourPickersQueueTheirActions) {
    PanelBench bench(with_steps(0));
    // The selected step is passed as a flag of its own, so it is set to true here to agree with
    // the document's cursor on step 0. The empty suffix is a known one and is labelled "Major",
    // not the "Color" shown when there is none.
    RowInputs inputs{"C", PitchClass::C, std::nullopt, "", true};
    const PanelBench::Body row = row_of(inputs);
    bench.frames(row, 2);
    EXPECT_EQ(bench.widget("chord-entry-bass")->label, "Auto bass");
    EXPECT_EQ(bench.widget("chord-entry-color")->label, "Major");

    bench.click("chord-entry-bass", row);
    EXPECT_EQ(bench.widget("chord-bass-auto")->selected, true);
    bench.click("chord-bass-4", row);
    ASSERT_EQ(bench.actions.size(), 1u);
    const auto* bass = std::get_if<action::SetBass>(&bench.actions[0]);
    ASSERT_NE(bass, nullptr);
    // The bass entries are numbered by pitch class like the root grid, so entry 4 is E.
    EXPECT_EQ(bass->bass, PitchClass::E);
    EXPECT_TRUE(bass->rebuild) << "the bass edits the selected step";
    EXPECT_EQ(*bass->snapshot.document, bench.input.document);

    // Cleared between the picks so that each size check counts the actions of one pick alone.
    bench.actions.clear();
    bench.click("chord-entry-bass", row);
    // Queued actions do not change `inputs`, so automatic bass is still the current choice here.
    // Picking the entry that is already selected queues all the same, with an empty bass meaning
    // automatic.
    bench.click("chord-bass-auto", row);
    ASSERT_EQ(bench.actions.size(), 1u);
    EXPECT_EQ(std::get<action::SetBass>(bench.actions[0]).bass, std::nullopt);

    bench.actions.clear();
    bench.click("chord-entry-color", row);
    EXPECT_EQ(bench.widget("chord-color-0")->selected, true);
    EXPECT_EQ(bench.widget("chord-color-16")->label, "maj7");
    bench.click("chord-color-3", row); // within the list's first 170 points
    ASSERT_EQ(bench.actions.size(), 1u);
    const auto* colour = std::get_if<action::SetStepChordSymbol>(&bench.actions[0]);
    ASSERT_NE(colour, nullptr);
    // The suffix of entry 3 is put on the root C. It arrives as a step action because the row was
    // told that a step is selected.
    EXPECT_EQ(colour->chord, "Cdim");
}

TEST(ChordEntryRow, WithoutARootTheColourBuildsOnTheKeysTonic) {
    // The panel finds no root, suffix or bass in "Hxyz", so the three pickers fall back to their
    // neutral labels.
    Document document = with_draft("Hxyz");
    document.key.tonic = PitchClass::D;
    PanelBench bench(document);
    bench.frames(panel, 2);
    EXPECT_EQ(bench.widget("chord-entry-root")->label, "Root");
    EXPECT_EQ(bench.widget("chord-entry-color")->label, "Color");
    EXPECT_EQ(bench.widget("chord-entry-bass")->label, "Auto bass");
    bench.click("chord-entry-color", panel);
    // An entry without a selection state counts as selected here, so the check passes only when
    // the entry explicitly reports false.
    EXPECT_FALSE(bench.widget("chord-color-0")->selected.value_or(true));
    bench.click("chord-color-1", panel);
    ASSERT_EQ(bench.actions.size(), 1u);
    // With no root in the text the key's tonic stands in: D from the key and the suffix "m" of
    // entry 1 make "Dm".
    EXPECT_EQ(bench.actions[0], UiAction(action::SetChordSymbol{"Dm"}));
}

TEST(ChordEntrySync, TheDraftSeedsTheTextAndTheDefaults) {
    PanelBench bench(with_draft("Cmaj7/E"));
    bench.frames(panel, 2);
    EXPECT_EQ(bench.workspace.chord_entry_text, "Cmaj7/E");
    EXPECT_EQ(bench.widget("chord-entry-input")->value, quira_kit::WidgetValue("Cmaj7/E"));
    EXPECT_EQ(bench.widget("chord-entry-root")->label, "C");
    EXPECT_EQ(bench.widget("chord-entry-bass")->label, "Bass E");
    EXPECT_EQ(bench.widget("chord-entry-color")->label, "maj7");

    // Called directly as well, so the values behind the labels are checked without drawing.
    const views::ChordEntryDefaults defaults = views::chord_entry_defaults(with_draft("Cmaj7/E"));
    EXPECT_EQ(defaults.root, PitchClass::C);
    EXPECT_EQ(defaults.bass, PitchClass::E);
}

TEST(ChordEntrySync, DefaultsComeFromTheSymbolAndTheIntentsBass) {
    struct Case {
        const char* name;
        std::optional<std::string> chord;
        std::optional<PitchClass> intent_bass;
        std::optional<PitchClass> root;
        std::optional<PitchClass> bass;
    };
    const Case cases[] = {
        {"the intent's bass wins over the slash", "C/E", PitchClass::G, PitchClass::C,
         PitchClass::G},
        {"the slash bass", "C/E", std::nullopt, PitchClass::C, PitchClass::E},
        {"no slash", "Am", std::nullopt, PitchClass::A, std::nullopt},
        {"no symbol", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"an unparsable symbol", "Hxyz", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document = with_draft(c.chord);
        // A bass chosen in the intent has priority over the one in the symbol: "C/E" with G chosen
        // gives G, and with nothing chosen it gives E.
        document.draft_intent.bass = c.intent_bass;
        const views::ChordEntryDefaults defaults = views::chord_entry_defaults(document);
        EXPECT_EQ(defaults.root, c.root);
        EXPECT_EQ(defaults.bass, c.bass);
        // In these cases the parsed chord is present exactly when a root is; an unparsable symbol
        // yields neither.
        EXPECT_EQ(defaults.chord.has_value(), c.root.has_value());
    }
}

TEST(ChordEntrySync, ATypedTextSurvivesUntilTheProjectMovesUnderIt) {
    const Document on_step = with_steps(1);
    // One token serves as the identity of the unchanged project; the undo case alone replaces it,
    // with a document that is otherwise equal.
    const views::DocumentToken token = views::fresh_document_token();
    struct Case {
        const char* name;
        Document document;
        bool new_token;
        std::string expected;
    };
    // The same step stays selected and the token is kept, so the draft's symbol is the only thing
    // that differs in this case.
    Document new_symbol = on_step;
    new_symbol.draft.chord = "Fmaj7";
    const Case cases[] = {
        {"the same project", on_step, false, "Dm"},
        {"an undo that replaced the document", on_step, true, "F"},
        {"another step", with_steps(2), false, "G"},
        {"the sketch", with_steps(std::nullopt), false, "C"},
        {"a new symbol on the draft", new_symbol, false, "Fmaj7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<views::ChordEntryMemory> memory;
        std::string text;
        // No memory and an empty text: the first call copies the draft's "F" and reports that it
        // changed the text.
        EXPECT_TRUE(views::sync_chord_entry_text(memory, text, on_step, token));
        EXPECT_EQ(text, "F");
        text = "Dm";
        // Several unchanged frames, because the sync runs on each one; a typed "Dm" that differs
        // from the draft must not be taken for a change in the project.
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_FALSE(views::sync_chord_entry_text(memory, text, on_step, token));
        }
        EXPECT_EQ(text, "Dm");
        const views::DocumentToken now = c.new_token ? views::fresh_document_token() : token;
        // The result is not checked because it depends on the case: the unchanged project keeps
        // "Dm", the others replace it.
        views::sync_chord_entry_text(memory, text, c.document, now);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(ChordEntrySync, TheFirstFrameKeepsATextAlreadyThere) {
    const views::DocumentToken token = views::fresh_document_token();
    std::optional<views::ChordEntryMemory> memory;
    std::string text = "Dm";
    EXPECT_FALSE(views::sync_chord_entry_text(memory, text, with_draft("C"), token));
    EXPECT_EQ(text, "Dm");
    ASSERT_TRUE(memory.has_value());
    // The typed text is kept, yet the draft's "C" is remembered, so a later change of the draft
    // can still be told from the text having been different all along.
    EXPECT_EQ(memory->chord, "C");

    // A draft without a symbol seeds an empty text; an unparsable one is
    // copied as it is.
    std::optional<views::ChordEntryMemory> fresh;
    std::string seeded;
    views::sync_chord_entry_text(fresh, seeded, with_draft("Hxyz"), token);
    EXPECT_EQ(seeded, "Hxyz");
    // The memory holds "Hxyz" from the call above, so losing the symbol counts as a change and
    // empties the text instead of leaving the old one.
    views::sync_chord_entry_text(fresh, seeded, with_draft(std::nullopt), token);
    EXPECT_EQ(seeded, "");
}

TEST(ChordHeader, TheTitleAndNewChordFollowTheSelectedStep) {
    struct Case {
        std::optional<std::uint64_t> step;
        const char* title;
        bool new_chord_active;
    };
    // The step is a zero-based index while the title counts from one, so 2 reads "Modify step 3".
    // The new chord button is active only when no step is given.
    const Case cases[] = {
        {2, "Modify step 3", false},
        {std::nullopt, "New chord · not added", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        PanelBench bench;
        const PanelBench::Body header = [&](views::PanelContext& context) {
            views::new_chord_header(context.host, c.step, context.actions);
        };
        bench.frame(header);
        EXPECT_EQ(bench.widget("chord-header-title")->label, c.title);
        EXPECT_EQ(bench.painted_active("chord-entry-new"), c.new_chord_active);
        bench.click("chord-entry-new", header);
        bench.click("chord-entry-harmony-explorer", header);
        // Comparing the whole list checks the order of the two clicks and that neither queued
        // anything more.
        EXPECT_EQ(bench.actions,
                  (std::vector<UiAction>{action::StartNewChord{}, action::OpenHarmonyExplorer{}}));
    }
}

TEST(StyleButtons, AClickSetsTheStyleAtOnceAndQueuesNothing) {
    PanelBench bench;
    const PanelBench::Body buttons = [](views::PanelContext& context) {
        // The style is handed over by reference and written during the frame of the click. It
        // belongs to the workspace, so no action is needed to change it.
        views::style_buttons(context.host, context.workspace.playing_style);
    };
    bench.frame(buttons);
    EXPECT_TRUE(bench.painted_active("style-strum"));
    EXPECT_FALSE(bench.painted_active("style-arpeggio"));
    // Left edge of the second button minus right edge of the first: the two must stand 2 points
    // apart, side by side.
    const float gap =
        bench.widget("style-arpeggio")->rect.min.x - bench.widget("style-strum")->rect.max.x;
    EXPECT_FLOAT_EQ(gap, 2.0f);
    bench.click("style-arpeggio", buttons);
    EXPECT_EQ(bench.workspace.playing_style, lutmora_engine::PlayingStyle::Arpeggio);
    EXPECT_TRUE(bench.painted_active("style-arpeggio"));
    EXPECT_FALSE(bench.painted_active("style-strum"));
    EXPECT_TRUE(bench.actions.empty());
}

TEST(ChordEntryRow, TheDropDownsHaveTheirWidthsAndListsAtMost170High) {
    PanelBench bench(with_draft("C"));
    bench.frames(panel, 2);
    struct Case {
        const char* id;
        float width;
    };
    for (const Case& c : {Case{"chord-entry-root", 72.0f}, Case{"chord-entry-color", 150.0f},
                          Case{"chord-entry-bass", 95.0f}, Case{"chord-entry-input", 150.0f}}) {
        SCOPED_TRACE(c.id);
        EXPECT_FLOAT_EQ(bench.widget(c.id)->rect.width(), c.width);
    }
    bench.click("chord-entry-color", panel);
    // The popup's window is not one of the bench's recorded widgets, so its size and position are
    // read from ImGui's internal state. The stack is checked first because back() on an empty one
    // is undefined.
    const ImGuiContext& g = *bench.host.context();
    ASSERT_FALSE(g.OpenPopupStack.empty());
    const ImGuiWindow* list = g.OpenPopupStack.back().Window;
    ASSERT_NE(list, nullptr);
    EXPECT_LE(list->Size.y, 170.0f);
    // Entry 80 is still recorded although it lies below the window's lower edge, which shows that
    // the list is longer than its capped height.
    EXPECT_GT(bench.widget("chord-color-80")->rect.min.y, list->Pos.y + list->Size.y)
        << "the rest of the catalog scrolls";
}

} // namespace views_chord_entry_test
} // namespace
