// The hand editor: what it shows without a concrete shape and in automatic
// mode, the finger grid and barre rows, the hand check's sentences, the
// suggested hand, and the window's apply, reload and cancel.
#include "views/authoring/hand/hand_controls.hpp"
#include "views/authoring/hand/hand_editor.hpp"

#include "panel_test_support.hpp"
#include "views/rect_records.hpp"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <vector>

namespace {
namespace hand_editor_test {

namespace views = lutmora::views;
namespace action = lutmora::state::action;
using lutmora_engine::AuthoredBarre;
using lutmora_engine::AuthoredFingering;
using lutmora_engine::Finger;
using lutmora_engine::Frets;
using lutmora_engine::StringFret;

// One-letter names keep a shape as short as a chord diagram. The entries run from string 6 to
// string 1, so index 0 is string 6 and the index for a string is 6 minus its number.
constexpr StringFret x = StringFret::mute();
constexpr StringFret o = StringFret::open();
constexpr StringFret f(std::uint8_t at) {
    return StringFret::fretted(at);
}
constexpr Frets g_major{f(3), f(2), o, o, o, f(3)};
constexpr Frets f_barre{f(1), f(3), f(3), f(2), f(1), f(1)};

// The barre reads as fret 1, from string 6 to string 1, with the index finger. The three index
// entries in the finger list, at positions 0, 4 and 5, are the strings that f_barre stops at fret
// 1.
AuthoredFingering f_barre_hand() {
    AuthoredFingering hand;
    hand.fingers = {Finger::index,  Finger::ring,  Finger::little,
                    Finger::middle, Finger::index, Finger::index};
    hand.barres = {AuthoredBarre{1, 6, 1, Finger::index}};
    return hand;
}

// Fixture for the editor tests. A test first fills in the document, then calls open(), which takes
// the editor's snapshot and fingering from that document; later changes to the document do not
// count as the opened hand. Clicks, choices and drags change the fingering that hand() returns,
// and an apply ends up in the actions queue.
class HandEditor : public panel_test::PanelTest {
protected:
    HandEditor() : PanelTest(ImVec2(1400, 3200)) {}

    // The editor's content as the workspace's editor protocol draws it,
    // with its requests handled the same way.
    static void draw(views::PanelContext& c) {
        views::HandEditorState& editor = c.workspace.editors.hand;
        // The check has to come before the snapshot is dereferenced below. It also makes the
        // frames drawn after a cancel draw nothing at all.
        if (!editor.open) {
            return;
        }
        const views::EditorFooterRequests requests = views::hand_editor_fields(
            c.host, *editor.snapshot->document, c.document, editor.stale, editor.fingering);
        // Applying only queues the fingering with a copy of the snapshot it was edited against.
        // Neither the document nor the open flag changes here, so a test can still compare the
        // action with the editor's state afterwards.
        if (requests.apply) {
            c.actions.emplace_back(action::ApplyHandEditor{editor.fingering, *editor.snapshot});
        }
        // A reload is the same call that opens the editor, so it takes a new snapshot of the
        // document as it now stands and drops the unsaved fingering.
        if (requests.reload) {
            views::open_hand_editor(editor, c.document, c.input.document_token);
        }
        if (requests.cancel) {
            editor.open = false;
        }
    }
    // Only the fields, unscrolled, so long barre lists stay in view.
    static void draw_body(views::PanelContext& c) {
        views::HandEditorState& editor = c.workspace.editors.hand;
        views::hand_editor_body(c.host, *editor.snapshot->document, editor.stale, editor.fingering);
    }
    // The document must be complete before this call. Two frames are drawn because ImGui sizes
    // areas from the content measured in the frame before, so the second one is laid out with
    // known sizes.
    void open(const Draw& with = draw) {
        views::open_hand_editor(workspace.editors.hand, document, input.document_token);
        frame(with);
        frame(with);
    }
    std::optional<AuthoredFingering>& hand() { return workspace.editors.hand.fingering; }
    // A missing widget gives an empty string, which lets a table of cases write "no fault" as ""
    // and compare it directly.
    std::string error_text() const {
        const quira_kit::WidgetInfo* error = find("hand-error");
        return error != nullptr ? error->label : std::string();
    }
};

TEST_F(HandEditor, WithoutPositionsOnlyTheIntroductionAndTheWarningShow) {
    document.draft.frets.reset();
    open();
    EXPECT_TRUE(shown("Editing sketch: C"));
    EXPECT_TRUE(shown("Automatic suggestions are separate from your authored hand. Unknown is "
                      "preserved without guessing."));
    EXPECT_TRUE(shown("hand-mode-automatic"));
    EXPECT_TRUE(shown("hand-mode-authored"));
    EXPECT_TRUE(shown("Choose a concrete shape before editing its hand."));
    EXPECT_FALSE(shown("hand-use-suggested"));
    EXPECT_FALSE(shown("hand-summary"));
    EXPECT_FALSE(widget("hand-apply").enabled);
    // Switching the mode is still possible without positions, but it must neither bring up the
    // finger grid nor make the hand ready to apply.
    click("hand-mode-authored", draw);
    EXPECT_FALSE(shown("authored-string-finger-0")) << "no grid without positions";
    EXPECT_FALSE(widget("hand-apply").enabled);
}

TEST_F(HandEditor, AutomaticModeShowsOnlyTheSuggestionAndItsSummary) {
    document.draft.frets = g_major;
    open();
    EXPECT_FALSE(hand().has_value());
    EXPECT_FALSE(shown("authored-string-finger-0"));
    EXPECT_FALSE(shown("authored-add-barre"));
    EXPECT_FALSE(shown("hand-error"));
    EXPECT_EQ(widget("hand-summary").label, "Automatic finger suggestions");
    EXPECT_TRUE(widget("hand-apply").enabled);
    EXPECT_FALSE(shown("hand-reload"));
    // Applying in automatic mode is a real request: it carries an empty fingering, together with
    // the snapshot the editor was opened on.
    click("hand-apply", draw);
    ASSERT_EQ(actions.size(), 1u);
    const auto* apply = std::get_if<action::ApplyHandEditor>(&actions[0]);
    ASSERT_NE(apply, nullptr);
    EXPECT_FALSE(apply->fingering.has_value()) << "automatic: the hand is removed";
    EXPECT_TRUE(apply->snapshot.is_same_snapshot(*workspace.editors.hand.snapshot));

    // The flag is set by hand here, since the fixture has nothing that compares the document with
    // the snapshot. It blocks applying and brings up the reload button, which was absent before.
    workspace.editors.hand.stale = true;
    frame(draw);
    frame(draw);
    EXPECT_TRUE(shown("This editor is out of date. Reload the current target before applying."));
    EXPECT_FALSE(widget("hand-apply").enabled);
    EXPECT_TRUE(shown("hand-reload"));
}

TEST_F(HandEditor, SwitchingToAuthoredAndBackDropsEverything) {
    document.draft.frets = g_major;
    open();
    click("hand-mode-authored", draw);
    ASSERT_TRUE(hand().has_value());
    EXPECT_EQ(*hand(), AuthoredFingering{}) << "six unknown fingers, no barres";
    frame(draw);
    // The barre gives the authored hand something to lose. Without it, the last comparison would
    // also pass if going back to automatic kept the old hand and restored it.
    click("authored-add-barre", draw);
    EXPECT_EQ(hand()->barres.size(), 1u);
    click("hand-mode-automatic", draw);
    EXPECT_FALSE(hand().has_value());
    click("hand-mode-authored", draw);
    EXPECT_EQ(*hand(), AuthoredFingering{});
}

TEST_F(HandEditor, OpenStringsTakeNoFinger) {
    // Strings 6 to 1 are muted, 3, 2, open, 1, open. The open ones are therefore entries 3 and 5,
    // the two ids that must not appear below, while entry 0 is the muted string and keeps its
    // choice.
    document.draft.frets = Frets{x, f(3), f(2), o, f(1), o}; // C major
    document.draft.authored_fingering = AuthoredFingering{};
    open();
    EXPECT_TRUE(shown("authored-string-finger-0")) << "a muted string takes a muting finger";
    EXPECT_TRUE(shown("Muting finger"));
    EXPECT_TRUE(shown("Fretting finger"));
    EXPECT_FALSE(shown("authored-string-finger-3"));
    EXPECT_FALSE(shown("authored-string-finger-5"));
    EXPECT_TRUE(shown("Open string \u00b7 no finger contact"));
    EXPECT_EQ(widget("authored-string-finger-1").label, "Unknown");
    choose("authored-string-finger-1", "3", draw); // the ring finger
    EXPECT_EQ(hand()->fingers[1], Finger::ring);
    frame(draw);
    EXPECT_EQ(widget("authored-string-finger-1").label, "3");
}

// Each case opens a hand with its own barres and compares the one sentence shown. The same
// emptiness must decide hand_fields_valid, so the message and the validity cannot drift apart.
TEST_F(HandEditor, TheHandCheckNamesTheFirstFault) {
    struct Case {
        const char* what;
        std::uint8_t capo;
        Frets positions;
        std::vector<AuthoredBarre> barres;
        std::string sentence;
    };
    const AuthoredBarre low{1, 2, 1, Finger::index};
    const AuthoredBarre full{1, 6, 1, Finger::index};
    // The cases also fix the order of the checks: 33 equal barres are duplicates too, yet the
    // count is reported. In the second case the barres from strings 2 and 3 differ from the full
    // one, so only the fourth repeats a contact. In the third, a capo at 12 leaves frets 1 to 12,
    // and 13 is one too many.
    const std::vector<Case> cases{
        {"33 barres", 0, f_barre, std::vector<AuthoredBarre>(33, low),
         "At most 32 barre annotations can be stored."},
        {"the fourth barre repeats the first",
         0,
         f_barre,
         {full, low, AuthoredBarre{1, 3, 1, Finger::index}, full},
         "Barre 4 duplicates the same contact."},
        {"a fret above the capo's last",
         12,
         f_barre,
         {AuthoredBarre{13, 6, 1, Finger::index}},
         "Barre 1: choose a fret from 1 through 12."},
        {"a valid hand", 0, f_barre, {full}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The document is kept between cases, so capo, positions and hand are all written again
        // each time; a capo of 12 left over from the case before would change the fret limit.
        document.capo = c.capo;
        document.draft.frets = c.positions;
        AuthoredFingering authored = f_barre_hand();
        authored.barres = c.barres;
        document.draft.authored_fingering = authored;
        open(draw_body);
        EXPECT_EQ(error_text(), c.sentence);
        EXPECT_EQ(views::hand_fields_valid(document, hand()), c.sentence.empty());
    }
}

TEST_F(HandEditor, AddBarreStopsAtThirtyTwo) {
    document.draft.frets = f_barre;
    AuthoredFingering authored = f_barre_hand();
    // The 31 barres are equal on purpose: duplicates are a fault for the hand check, but the
    // button looks at the count, enabled at 31 and disabled once the click has made it 32.
    authored.barres.assign(31, AuthoredBarre{1, 6, 1, Finger::index});
    document.draft.authored_fingering = authored;
    open(draw_body);
    EXPECT_TRUE(widget("authored-add-barre").enabled);
    click("authored-add-barre", draw_body);
    ASSERT_EQ(hand()->barres.size(), 32u);
    EXPECT_EQ(hand()->barres.back(), views::new_authored_barre);
    EXPECT_EQ(views::new_authored_barre, (AuthoredBarre{1, 2, 1, Finger::index}));
    frame(draw_body);
    EXPECT_FALSE(widget("authored-add-barre").enabled);
}

TEST_F(HandEditor, TheBarreFretEndsAtTheLastFretAboveTheCapo) {
    document.capo = 7;
    document.draft.frets = f_barre;
    document.draft.authored_fingering = f_barre_hand();
    open(draw_body);
    // The drag goes far past the end of the range, so the value stops at its limit. With the capo
    // at 7 that is 17, and a capo of 12 gives 12 in the hand check: both add up to 24.
    drag("authored-barre-0-fret", 600.0f, draw_body);
    EXPECT_EQ(hand()->barres[0].fret, 17);
    drag("authored-barre-0-from", -600.0f, draw_body);
    EXPECT_EQ(hand()->barres[0].from_string, 1);
}

TEST_F(HandEditor, RemovingTheMiddleBarreRenumbersTheNext) {
    document.draft.frets = f_barre;
    AuthoredFingering authored = f_barre_hand();
    authored.barres = {AuthoredBarre{1, 6, 1, Finger::index}, AuthoredBarre{1, 2, 1, Finger::index},
                       AuthoredBarre{1, 3, 1, Finger::middle}};
    document.draft.authored_fingering = authored;
    open(draw_body);
    EXPECT_TRUE(shown("Barre 3"));
    // Ids count from 0 and captions from 1, so this removes "Barre 2". The former third barre then
    // takes over both the id authored-barre-1 and the caption "Barre 2".
    click("authored-barre-1-remove", draw_body);
    EXPECT_EQ(hand()->barres, (std::vector<AuthoredBarre>{AuthoredBarre{1, 6, 1, Finger::index},
                                                          AuthoredBarre{1, 3, 1, Finger::middle}}));
    frame(draw_body);
    EXPECT_FALSE(shown("Barre 3"));
    EXPECT_TRUE(shown("Barre 2"));
    EXPECT_EQ(widget("authored-barre-1-finger").label, "2")
        << "the former third, its middle finger";
}

TEST_F(HandEditor, UseSuggestedFingersCopiesTheSuggestion) {
    document.draft.frets = f_barre;
    open();
    // The expected hand is computed by the function itself, not written out, so the test checks
    // that the button copies the suggestion whole, fingers and barres, without fixing which
    // fingering the search picks.
    const std::optional<AuthoredFingering> suggestion = views::suggested_authored_hand(f_barre);
    ASSERT_TRUE(suggestion.has_value());
    EXPECT_FALSE(suggestion->barres.empty()) << "the F shape is barred";
    click("hand-use-suggested", draw);
    EXPECT_EQ(hand(), suggestion);
    EXPECT_TRUE(widget("hand-apply").enabled);
    EXPECT_FALSE(shown("No automatic assignment is available. You can still author your own "
                       "hand."));
}

TEST_F(HandEditor, AShapeWithoutFingeringOffersNoSuggestion) {
    const Frets five_frets{f(1), f(2), f(3), f(4), f(5), f(6)};
    // This is the condition the test rests on: six strings at six different frets get no
    // suggestion. If the search ever found one, the test would stop here and not fail on the
    // button with a misleading message.
    ASSERT_FALSE(views::suggested_authored_hand(five_frets).has_value());
    document.draft.frets = five_frets;
    open();
    EXPECT_FALSE(widget("hand-use-suggested").enabled);
    EXPECT_TRUE(shown("No automatic assignment is available. You can still author your own "
                      "hand."));
}

TEST(SuggestedHand, RealizedFingersMoveUpOneFromTheThumb) {
    fret_core::FingeringRealization realization;
    // Each stop is string, fret and finger. String 6 with finger 0 becomes the thumb in entry 0,
    // string 5 with finger 1 the index finger in entry 1, and string 1 with finger 4 the little
    // finger in entry 5. Finger 7 on string 2 does not exist and becomes unknown, as do strings 4
    // and 3, which have no stop.
    realization.stops = {{6, 3, 0}, {5, 2, 1}, {1, 3, 4}, {2, 5, 7}};
    realization.barre = fret_core::RealizedBarre{5, 4, 2, 1};
    const AuthoredFingering hand = views::authored_hand_from_realization(realization);
    EXPECT_EQ(hand.fingers,
              (std::array<Finger, 6>{Finger::thumb, Finger::index, Finger::unknown, Finger::unknown,
                                     Finger::unknown, Finger::little}));
    ASSERT_EQ(hand.barres.size(), 1u);
    EXPECT_EQ(hand.barres[0], (AuthoredBarre{5, 4, 2, Finger::index}));

    // The number 0 means the thumb for a stop but becomes unknown for a barre, so the two
    // conversions cannot share one table unchanged.
    realization.barre->finger = 0;
    EXPECT_EQ(views::authored_hand_from_realization(realization).barres[0].finger, Finger::unknown);
}

TEST(SuggestedHandDeathTest, AStopOffTheStringsIsAProgramFault) {
    fret_core::FingeringRealization realization;
    // Entries are found as 6 minus the string number, so string 7 would fall before the first of
    // them. The conversion must end the program with its message, which the death test matches in
    // a child process.
    realization.stops = {{7, 3, 1}};
    EXPECT_DEATH((void)views::authored_hand_from_realization(realization),
                 "a realized stop lies on a string numbered 1 through 6");
}

// The scroll area "hand-fields" as the toolkit laid it out last frame.
ImGuiWindow* fields_area(quira_kit::Host& host) {
    // ImGui names a child window after its parent, followed by a slash, its own name and an id in
    // hexadecimal. The search is therefore for the middle part, with the slash and underscore
    // marking both ends of the name.
    for (ImGuiWindow* window : host.context()->Windows) {
        if (std::string_view(window->Name).find("/hand-fields_") != std::string_view::npos) {
            return window;
        }
    }
    ADD_FAILURE() << "no hand-fields area";
    return nullptr;
}

// The three heights trace the limits. A display of 500 leaves 500 - 190 = 310 for the fields. At
// 3200 the height stops at 490, and at 250 the difference of 60 is raised to the minimum of 120.
TEST_F(HandEditor, TheFieldsFitTheBodyWithinTheMainWindowLess190) {
    struct Case {
        float display_height;
        float fields_height;
    };
    // 33 barres make a body taller than any of these.
    for (const Case& c : std::vector<Case>{{3200.0f, 490.0f}, {500.0f, 310.0f}, {250.0f, 120.0f}}) {
        SCOPED_TRACE(c.display_height);
        // The display size goes to the input driver and to the fixture's own size_, so that both
        // agree on the height before open() draws its frames.
        driver.set_display_size(ImVec2(1400.0f, c.display_height));
        size_ = ImVec2(1400.0f, c.display_height);
        document.draft.frets = f_barre;
        AuthoredFingering authored = f_barre_hand();
        authored.barres.assign(33, AuthoredBarre{1, 6, 1, Finger::index});
        document.draft.authored_fingering = authored;
        open();
        const ImGuiWindow* area = fields_area(host);
        ASSERT_NE(area, nullptr);
        EXPECT_FLOAT_EQ(area->Size.y, c.fields_height);
        EXPECT_GE(widget("hand-apply").rect.min.y, area->Pos.y + area->Size.y)
            << "the footer follows the fields";
    }

    // A short body (automatic suggestions) takes only its own height.
    document.draft.authored_fingering.reset();
    // The display is still 250 high from the last case. Only the hand was removed from the
    // document, so opening again gives the automatic mode with its short body.
    open();
    const ImGuiWindow* area = fields_area(host);
    ASSERT_NE(area, nullptr);
    const quira_kit::Rect summary = widget("hand-summary").rect;
    EXPECT_LT(area->Size.y, 200.0f);
    EXPECT_LE(summary.max.y, area->Pos.y + area->Size.y + 0.5f) << "and shows all of it";
    // Together with the line above this holds the summary's lower edge between 8 pixels above the
    // end of the area and half a pixel below it, so the area neither cuts it off nor leaves an
    // empty strip.
    EXPECT_GE(summary.max.y, area->Pos.y + area->Size.y - 8.0f);
}

TEST_F(HandEditor, TheFooterRecordsItsRectangles) {
    document.draft.frets = g_major;
    open();
    // The reload button is drawn only for a stale editor, so without this its rectangle would have
    // no record and the loop would fail on it.
    workspace.editors.hand.stale = true;
    frame(draw);
    for (const char* id :
         {"hand-footer-rect", "hand-apply-rect", "hand-reload-rect", "hand-cancel-rect"}) {
        SCOPED_TRACE(id);
        const auto record = views::recorded_rect_pair(host, id);
        ASSERT_TRUE(record.has_value());
        EXPECT_FALSE(record->first.is_empty());
    }
    EXPECT_EQ(views::recorded_rect_pair(host, "hand-apply-rect")->first, widget("hand-apply").rect);
    // The reload goes through the fixture's draw(), which opens the editor anew and so clears the
    // stale flag. The frame before the cancel lays out the footer again without the reload button.
    click("hand-reload", draw);
    EXPECT_FALSE(workspace.editors.hand.stale);
    frame(draw);
    click("hand-cancel", draw);
    EXPECT_FALSE(workspace.editors.hand.open);
    EXPECT_TRUE(actions.empty());
}

} // namespace hand_editor_test
} // namespace
