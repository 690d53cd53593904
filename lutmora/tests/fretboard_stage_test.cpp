// The fretboard stage drawn headless in a plain window with the G major
// practice project: its fret window and height, the cells and their one
// action a frame, the dots and finger labels, the string name widget with
// its performance menu, the board's string menu, the move-shape row, the
// step tiles and the authored hand's texts.
#include "records/ui_action.hpp"
#include "views/authoring/hand_texts.hpp"
#include "views/board_palette.hpp"
#include "views/palette.hpp"
#include "views/panel_context.hpp"
#include "views/performance/board_geometry.hpp"
#include "views/performance/board_string_menu.hpp"
#include "views/performance/fretboard_stage.hpp"
#include "views/performance/move_shape.hpp"
#include "views/performance/string_performance.hpp"

#include <lutmora_engine/infra/project/project_file.hpp>

#include <quira_kit/components/popup_menu.hpp>
#include <quira_kit/fonts/font_set.hpp>
#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace fretboard_stage_test {

namespace views = lutmora::views;
namespace action = lutmora::state::action;
using fret_core::AuthoredHandError;
using lutmora::state::UiAction;
using lutmora_engine::Document;
using lutmora_engine::Finger;
using lutmora_engine::StringConnection;
using lutmora_engine::StringFret;
using quira_kit::Color;
using quira_kit::Host;
using quira_kit::KeyChord;
using quira_kit::PaintOp;
using quira_kit::PaintRecord;
using quira_kit::PointerButton;
using quira_kit::WidgetInfo;

constexpr quira_kit::Language english = quira_kit::Language::en;

// Loads the fixture that the stage tests start from. If it can't be opened, the failure is
// recorded and an empty document returned, because gtest's ASSERT macros can't be used in a
// function that returns a value; later checks then fail too.
Document g_major_practice() {
    auto opened = lutmora_engine::project_file::open(std::string(LUTMORA_ENGINE_FIXTURES) +
                                                     "/schema3_g_major_practice.lutmora");
    EXPECT_TRUE(opened.has_value());
    return opened ? *opened : Document{};
}

// Takes 0xRRGGBB; each narrowing cast keeps the low eight bits, so 0x45BCAE gives 0x45, 0xBC and
// 0xAE.
Color hex(std::uint32_t rgb) {
    return Color::opaque(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                         static_cast<std::uint8_t>(rgb));
}

// Draws the real stage through a simulated driver and reads back three things: the widgets by
// label, the paint records by owner, and the queued actions. Actions are only collected and never
// applied to `document`, so a test that needs a changed document edits it directly.
class Stage : public ::testing::Test {
protected:
    Stage() {
        quira_kit::install_fonts(host);
        // Without recording, the paint helpers below would have no records to search.
        host.set_paint_recording(true);
        // Set once per test, so later direct edits of `document` leave the token as it is; the
        // stale menu test relies on the change being noticed all the same.
        input.document_token = views::fresh_document_token();
    }

    // One frame of the stage in a window `width` wide; the actions are this
    // frame's.
    void frame() {
        // Clearing here means a test sees just the actions of its latest frame, so a size of one
        // also shows that nothing else was queued in that frame.
        actions.clear();
        driver.frame([&](Host& h) {
            quira_kit::Theme::install(h, views::palette_for_theme(dark));
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, height));
            ImGui::Begin("stage", nullptr, ImGuiWindowFlags_NoDecoration);
            // Focus has to be set between Begin and End, where the current window is the stage,
            // and before the cells are drawn so that they see it in this frame. SetFocusID can
            // hide the navigation highlight, and ImGui does not activate a focused item by key
            // while it is hidden, so the flag is cleared afterwards. The request is used up by one
            // frame.
            if (focus_request) {
                ImGui::SetFocusID(*focus_request, ImGui::GetCurrentWindow());
                h.context()->NavDisableHighlight = false;
                focus_request.reset();
            }
            views::PanelContext context{h, document, input, workspace, compact, dark, actions};
            views::fretboard_stage(context, views::board_palette(dark));
            if (with_tiles) {
                views::step_tiles(context);
            }
            ImGui::End();
        });
    }
    const WidgetInfo& widget(std::string_view label) {
        // A missing label records a failure and yields an empty widget, so the test goes on
        // without reading through a null pointer.
        const WidgetInfo* found = host.widgets().find_by_label(label);
        EXPECT_NE(found, nullptr) << label;
        static const WidgetInfo none;
        return found != nullptr ? *found : none;
    }
    bool shown(std::string_view label) const {
        return host.widgets().find_by_label(label) != nullptr;
    }
    void click(std::string_view label, PointerButton button = PointerButton::Primary) {
        // Move, press and release each get a frame of their own, as a real click would. `actions`
        // afterwards holds what the release frame queued. The label is read only here, before the
        // first frame, so a caller may pass text that belongs to the current widget list.
        driver.input().move_pointer(widget(label).rect.centre());
        frame();
        driver.input().press(button);
        frame();
        driver.input().release(button);
        frame();
    }
    void rclick(std::string_view label) { click(label, PointerButton::Secondary); }
    std::vector<PaintRecord> board_paint(PaintOp op) const {
        // Returns copies, so a test can keep the paint of one frame and compare it after drawing
        // another.
        std::vector<PaintRecord> found;
        for (const PaintRecord& record : host.paint_records()) {
            if (record.owner == "fretboard" && record.op == op) {
                found.push_back(record);
            }
        }
        return found;
    }
    std::vector<PaintRecord> circles(float radius) const {
        std::vector<PaintRecord> found;
        for (const PaintRecord& record : board_paint(PaintOp::FillCircle)) {
            // For a filled circle the third geometry value is the radius. The exact comparison
            // suits the full-size dots; dots scaled by the string spacing need a tolerance, as the
            // short area test uses.
            if (record.geometry[2] == radius) {
                found.push_back(record);
            }
        }
        return found;
    }
    // Texts at the finger labels' size: on dots, beside barres and muted
    // strings.
    std::size_t finger_labels() const {
        const std::vector<PaintRecord> texts = board_paint(PaintOp::Text);
        // For a text the third geometry value is its size, and 8.5 is the unscaled label size, so
        // the count holds only where the strings are far enough apart for full-size dots.
        return static_cast<std::size_t>(
            std::count_if(texts.begin(), texts.end(),
                          [](const PaintRecord& r) { return r.geometry[2] == 8.5f; }));
    }
    bool text_painted(std::string_view text) const {
        const std::vector<PaintRecord> texts = board_paint(PaintOp::Text);
        return std::any_of(texts.begin(), texts.end(),
                           [&](const PaintRecord& r) { return r.text == text; });
    }
    // Rests the pointer on `label` long enough for its hover text.
    std::string hover_text_of(std::string_view label) {
        driver.input().move_pointer(widget(label).rect.centre());
        for (int i = 0; i < 90; ++i) { // past the tooltip delay
            frame();
        }
        const WidgetInfo* text = host.widgets().find_by_id(quira_kit::hover_text_widget_id);
        // An empty result means no hover text appeared, so a search in it fails as a missing
        // reason would.
        return text != nullptr ? text->label : std::string();
    }

    // Must stay above `driver`: members are built in the order they are declared, and the driver
    // is built from the host.
    Host host;
    quira_kit::SimulatedDriver driver{host, ImVec2(1600, 1000)};
    Document document = g_major_practice();
    lutmora::state::WorkspaceInput input;
    views::WorkspaceState workspace;
    std::vector<UiAction> actions;
    // Wide enough for twelve columns, which the tests that don't set a width count on, such as the
    // one that pages from fret 1 to fret 13.
    float width = 1200;
    float height = 980;
    bool compact = false;
    bool dark = true;
    bool with_tiles = false;
    std::optional<ImGuiID> focus_request; // keyboard focus given in the next frame
};

TEST(BoardGeometry, ColumnsAndTheLastFirstFret) {
    // The column count steps from 8 to 12 exactly at a width of 1000, with nothing in between.
    EXPECT_EQ(views::visible_fret_count(999.0f), 8);
    EXPECT_EQ(views::visible_fret_count(1000.0f), 12);
    struct Case {
        std::uint8_t capo;
        std::uint8_t last;
    };
    // The last first fret is 24 − capo − columns + 1: with twelve columns, 13 without a capo, 11
    // with the capo at 2, and 1 with it at 12, where a single window holds the whole neck.
    for (const Case row : {Case{0, 13}, Case{2, 11}, Case{12, 1}}) {
        SCOPED_TRACE(row.capo);
        EXPECT_EQ(views::last_first_fret(row.capo, 12), row.last);
        EXPECT_EQ(views::clamp_first_fret(20, row.capo, 12), row.last);
    }
    EXPECT_EQ(views::clamp_first_fret(0, 0, 12), 1) << "a stored 0 reads as fret 1";
    EXPECT_EQ(views::clamp_first_fret(5, 12, 12), 1);
}

// The board takes what the rows above and below it leave, between its base
// and its floor: six strings 20 apart within the 62 points of its frame.
TEST(BoardGeometry, HeightIsWhatTheRowsAroundItLeaveWithinItsBounds) {
    struct Case {
        float available, above, below;
        bool compact;
        float height;
    };
    // The height is available − above − below, held between the floor and the base. In the first
    // row 2000 − 30 − 264 = 1706 is cut to the base of 380; in the sixth 400 − 34 − 220 = 146 is
    // raised to 162. Compact mode has a lower base, but the same floor.
    const Case cases[] = {
        {2000, 30, 264, false, 380}, // the base
        {2000, 30, 0, true, 300},    // the compact base
        {600, 34, 264, false, 302},  // 600 − 34 − 264
        {600, 34, 200, false, 366},  // less below, more board
        {400, 34, 200, false, 166},  // just above the floor
        {400, 34, 220, false, 162},  // the floor: 62 + 5 × 20
        {100, 30, 0, true, 162},     {250, 30, 0, true, 220},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        EXPECT_EQ(views::board_height(c.available, c.above, c.below, c.compact), c.height);
    }
    EXPECT_EQ(views::min_board_height, 162.0f);
    EXPECT_EQ(views::default_rows_below_board(false), 264.0f) << "before the rows are measured";
    EXPECT_EQ(views::default_rows_below_board(true), 0.0f);
}

TEST(BoardGeometry, CellsScaleWithStringsCloserThanTheirDots) {
    // The scale is the spacing divided by 28, the diameter of a full-size dot of radius 14, and
    // never goes above 1. A spacing of 21 gives 21 / 28 = 0.75; at 40 the dots don't grow.
    EXPECT_EQ(views::cell_scale(40.0f), 1.0f);
    EXPECT_EQ(views::cell_scale(28.0f), 1.0f);
    EXPECT_EQ(views::cell_scale(21.0f), 0.75f);
    EXPECT_EQ(views::cell_scale(20.0f), 20.0f / 28.0f);
}

TEST_F(Stage, NarrowWindowShowsEightColumnsAndWideTwelve) {
    width = 900;
    frame();
    // The stage writes the column count it chose back into the workspace, and the second half
    // shows that it is worked out again when the window widens. Starting from fret 1, eight
    // columns end at fret 8 and twelve at fret 12.
    EXPECT_EQ(workspace.fretboard.width, 8);
    EXPECT_TRUE(shown("String 6, fret 8, C"));
    EXPECT_FALSE(shown("String 6, fret 9, C#"));
    width = 1300;
    frame();
    EXPECT_EQ(workspace.fretboard.width, 12);
    EXPECT_TRUE(shown("String 6, fret 12, E"));
}

TEST_F(Stage, StoredFirstFretZeroShowsFretOneAndTheNut) {
    // An out-of-range first fret is corrected in the workspace itself, not just in the drawing, so
    // what reads it next gets a valid value.
    workspace.fretboard.first_fret = 0;
    frame();
    EXPECT_EQ(workspace.fretboard.first_fret, 1);
    EXPECT_TRUE(shown("String 6, fret 1, F"));
    const std::vector<PaintRecord> lines = board_paint(PaintOp::Line);
    // The nut is recognised by its line width of 5.5 and its colour. The check after the second
    // frame goes by width alone, so it would also catch a nut drawn in another colour.
    const auto nut = std::find_if(lines.begin(), lines.end(), [](const PaintRecord& r) {
        return r.width == 5.5f && r.colour == hex(0xECE1CC);
    });
    EXPECT_NE(nut, lines.end()) << "the nut";

    // With twelve columns and no capo, 40 is cut to 13, so the last column is 13 + 11 = 24.
    workspace.fretboard.first_fret = 40;
    frame();
    EXPECT_EQ(workspace.fretboard.first_fret, 13);
    EXPECT_TRUE(shown("String 6, fret 24, E"));
    const std::vector<PaintRecord> after = board_paint(PaintOp::Line);
    EXPECT_TRUE(std::none_of(after.begin(), after.end(), [](const PaintRecord& r) {
        return r.width == 5.5f;
    })) << "no nut away from fret 1";
}

TEST_F(Stage, CapoHidesColumnsPastTheNeck) {
    // A capo at 12 leaves 24 − 12 = 12 frets, so twelve columns fit only from fret 1 and the
    // stored 5 is pulled back.
    document.capo = 12;
    workspace.fretboard.first_fret = 5;
    frame();
    EXPECT_EQ(workspace.fretboard.first_fret, 1);
    EXPECT_TRUE(shown("String 6, fret 12, E")) << "the capo raises the open string too";

    document.capo = 2;
    // Frets count from the capo: at 2 the open sixth string sounds F#, so fret 22 is E, where
    // without a capo it would be D. The window 11 to 22 ends exactly at 24 − 2.
    workspace.fretboard.first_fret = 11;
    frame();
    EXPECT_TRUE(shown("String 6, fret 22, E"));
    EXPECT_FALSE(shown("String 6, fret 23, F")) << "fret 23 passes 24 − capo";
}

TEST_F(Stage, CellsAndStringNamesPlaceTheString) {
    frame();
    // Labels number the strings 6 to 1 from the lowest, while actions and arrays use indices 0 to
    // 5, so string n is index 6 − n: string 6 is index 0 and string 1 is index 5.
    click("String 6, fret 3, G");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], UiAction(action::SetFret{0, StringFret::fretted(3)}));

    // The label ends in "selected" because the draft already has this string open; clicking it
    // still queues the action.
    click("String 1, fret 0, E, selected");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], UiAction(action::SetFret{5, StringFret::open()}));
}

TEST_F(Stage, EnterOnAFocusedCellIsAClick) {
    frame();
    // The first frame is needed to learn the cell's id, the second hands it the focus and the
    // third lets that settle. Enter is pressed only then, so the last frame holds nothing but its
    // effect.
    focus_request = widget("String 3, fret 4, B").imgui_id;
    frame();
    frame();
    driver.input().press_key(KeyChord{SDLK_RETURN, SDL_SCANCODE_RETURN, {}});
    frame();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], UiAction(action::SetFret{3, StringFret::fretted(4)}));
}

TEST_F(Stage, ACellAndAMenuEntryInOneFrameQueueOnlyTheMenus) {
    frame();
    rclick("String 2, fret 5, E");
    ASSERT_TRUE(shown("Keep this fret"));
    // Keyboard focus given to a cell drawn before the menu, and Enter
    // pressed, in the frame in which the menu entry is clicked.
    const ImGuiID cell = widget("String 6, fret 1, F").imgui_id;
    driver.input().move_pointer(widget("Keep this fret").rect.centre());
    frame();
    driver.input().press(PointerButton::Primary);
    frame();
    // The mouse release on the menu entry and Enter on the focused cell fall into the same frame.
    // The cell is drawn first, so its SetFret would come ahead of the menu's action if both were
    // kept; the one entry left must be the menu's.
    driver.input().release(PointerButton::Primary);
    driver.input().press_key(KeyChord{SDLK_RETURN, SDL_SCANCODE_RETURN, {}});
    focus_request = cell;
    frame();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], UiAction(action::SetFixedString{4, StringFret::fretted(5)}));
    // Alone, the same focus and Enter place the string.
    driver.input().press_key(KeyChord{SDLK_RETURN, SDL_SCANCODE_RETURN, {}});
    focus_request = cell;
    frame();
    ASSERT_EQ(actions.size(), 1u);
    // This is the control for the check above: it shows that Enter does reach the cell in the
    // frame that gives it focus, so the missing SetFret was dropped and not simply never
    // triggered.
    EXPECT_EQ(actions[0], UiAction(action::SetFret{0, StringFret::fretted(1)}));
}

// On an area too short for the rows around it the board keeps its floor,
// six strings 20 apart, and its dots and string names shrink with the
// spacing so that neighbouring strings never overlap; with room again it
// grows back and its dots take their full size.
TEST_F(Stage, OnAShortAreaTheBoardKeepsItsFloorAndItsDotsShrinkWithIt) {
    const auto dots_of_radius = [&](float radius) {
        std::size_t count = 0;
        for (const PaintRecord& record : board_paint(PaintOp::FillCircle)) {
            // A tolerance is needed because the scaled radius is a rounded float that may not
            // match the expected expression bit for bit.
            count += std::abs(record.geometry[2] - radius) < 1e-3f ? 1 : 0;
        }
        return count;
    };
    height = 300;
    // A few frames let the height settle, since the rows around the board have default heights
    // until they have been measured.
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    const quira_kit::Rect board = host.widgets().find_by_id("fretboard")->rect;
    EXPECT_EQ(board.height(), views::min_board_height);
    // The expected radius is 14 × 20 / 28 = 10, so a dot is 20 across, exactly the string spacing:
    // neighbours touch but don't overlap.
    EXPECT_EQ(dots_of_radius(14.0f * 20.0f / 28.0f), 6u) << "six sounding strings";
    EXPECT_EQ(dots_of_radius(14.0f), 0u);
    // Index s + 1 is the next higher string and is drawn above index s. Its bottom edge therefore
    // has to end at or before the top edge of the lower one, and as both are 20 high and 20 apart,
    // the small tolerance only absorbs rounding.
    for (std::size_t s = 0; s + 1 < 6; ++s) {
        SCOPED_TRACE(s);
        const quira_kit::Rect lower =
            host.widgets().find_by_id("string-performance-" + std::to_string(s))->rect;
        const quira_kit::Rect upper =
            host.widgets().find_by_id("string-performance-" + std::to_string(s + 1))->rect;
        EXPECT_FLOAT_EQ(lower.height(), 20.0f);
        EXPECT_LE(upper.max.y, lower.min.y + 1e-3f) << "string names clear of each other";
    }

    height = 980;
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    // The regrown height is checked only as more than the floor, but six dots of exactly 14 show
    // that the spacing is at least 28 again.
    EXPECT_GT(host.widgets().find_by_id("fretboard")->rect.height(), views::min_board_height);
    EXPECT_EQ(dots_of_radius(14.0f), 6u);
}

TEST_F(Stage, WithoutAChordEveryDotTakesTheRootColour) {
    // Only the chord name goes; the frets stay, so six strings still sound but there is no chord
    // root to give their notes a role.
    document.draft.chord.reset();
    frame();
    const std::vector<PaintRecord> played = circles(14.0f);
    ASSERT_EQ(played.size(), 6u) << "six sounding strings";
    for (const PaintRecord& dot : played) {
        EXPECT_EQ(dot.colour, hex(0x45BCAE));
    }
    // The smaller dots of radius 11 are checked separately from the played ones: each must have
    // the board's dark tone mixed with the root colour at 0.2.
    const std::vector<PaintRecord> tones = circles(11.0f);
    ASSERT_FALSE(tones.empty());
    const Color base = views::mix_board_color(hex(0x1C1410), hex(0x45BCAE), 0.2f);
    for (const PaintRecord& dot : tones) {
        EXPECT_EQ(dot.colour, base);
    }
}

TEST_F(Stage, ChordTonesAreColouredByTheirRoleAboveTheRoot) {
    // The open Em sounds E B E G B E, so all three roles occur among the six played dots. The
    // checks look for each colour somewhere in the list and don't depend on the order in which the
    // dots are painted.
    frame(); // Em: E root, G third, B fifth
    const std::vector<PaintRecord> played = circles(14.0f);
    ASSERT_EQ(played.size(), 6u);
    std::vector<Color> colours;
    for (const PaintRecord& dot : played) {
        colours.push_back(dot.colour);
    }
    EXPECT_NE(std::find(colours.begin(), colours.end(), hex(0x45BCAE)), colours.end()) << "E";
    EXPECT_NE(std::find(colours.begin(), colours.end(), hex(0xF2B64C)), colours.end()) << "G";
    EXPECT_NE(std::find(colours.begin(), colours.end(), hex(0x70AEF5)), colours.end()) << "B";
    EXPECT_FALSE(circles(3.0f).empty()) << "key tones that are not chord tones";
}

TEST_F(Stage, MutedStringsShowACrossInTheHeadColumn) {
    frame();
    EXPECT_FALSE(text_painted("\u00D7")) << "every string sounds";
    (*document.draft.frets)[0] = StringFret::mute();
    frame();
    const std::vector<PaintRecord> texts = board_paint(PaintOp::Text);
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const PaintRecord& r) { return r.text == "\u00D7"; }),
              1);
}

TEST_F(Stage, FingerLabelsComeFromTheAuthoredHandElseTheSuggestion) {
    frame(); // Em without a hand: the suggestion fingers strings 5 and 4
    EXPECT_TRUE(text_painted("Automatic finger suggestions"));
    // The Em shape stops just two strings, both at fret 2, and its four open strings take no
    // label.
    EXPECT_EQ(finger_labels(), 2u);

    // A barre chord with an authored hand: its barre and its label.
    document.draft.frets = lutmora_engine::Frets{StringFret::fretted(3), StringFret::fretted(5),
                                                 StringFret::fretted(5), StringFret::fretted(4),
                                                 StringFret::fretted(3), StringFret::fretted(3)};
    document.draft.chord = "G";
    // Fingers are listed from string 6 to string 1, and the barre reads fret 3, from string 6 to
    // string 1, index finger. The two strings marked unknown get no label, which leaves 3, 5, 5
    // and 4 with one each, plus one for the barre: five in all.
    document.draft.authored_fingering =
        lutmora_engine::AuthoredFingering{{Finger::index, Finger::ring, Finger::little,
                                           Finger::middle, Finger::unknown, Finger::unknown},
                                          {lutmora_engine::AuthoredBarre{3, 6, 1, Finger::index}}};
    frame();
    EXPECT_TRUE(text_painted("Authored hand"));
    const std::vector<PaintRecord> lines = board_paint(PaintOp::Line);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const PaintRecord& r) { return r.width == 9.0f; }),
              1)
        << "one barre";
    EXPECT_EQ(finger_labels(), 5u) << "four fingers and the barre's";

    // Suggested barres are drawn without a label.
    document.draft.authored_fingering.reset();
    frame();
    const std::vector<PaintRecord> suggested = board_paint(PaintOp::Line);
    const auto barre = std::find_if(suggested.begin(), suggested.end(),
                                    [](const PaintRecord& r) { return r.width == 9.0f; });
    ASSERT_NE(barre, suggested.end());
    const std::vector<PaintRecord> texts = board_paint(PaintOp::Text);
    // Looks for text of label size from 10 to 40 to the right of the barre's starting x, so finger
    // labels on dots elsewhere don't count.
    EXPECT_TRUE(std::none_of(texts.begin(), texts.end(), [&](const PaintRecord& r) {
        return r.geometry[0] > barre->geometry[0] + 10.0f &&
               r.geometry[0] < barre->geometry[0] + 40.0f && r.geometry[2] == 8.5f;
    }));
}

TEST_F(Stage, APinnedCellsMenuOffersReleaseAndMute) {
    // The pin matches the fret the draft already plays on string 5, so the menu opens on the
    // pinned cell itself. It then offers a release in place of "Keep this fret".
    document.draft_intent.fixed[1] = StringFret::fretted(2);
    frame();
    rclick("String 5, fret 2, B, selected");
    EXPECT_TRUE(shown("Release held string"));
    EXPECT_TRUE(shown("Keep this string muted"));
    EXPECT_FALSE(shown("Keep this fret"));
    click("Release held string");
    ASSERT_EQ(actions.size(), 1u);
    // A release is the same action as a pin, with no value.
    EXPECT_EQ(actions[0], UiAction(action::SetFixedString{1, std::nullopt}));
}

TEST_F(Stage, AStringPinnedElsewhereMovesItsPin) {
    document.draft_intent.fixed[1] = StringFret::fretted(2);
    frame();
    rclick("String 5, fret 7, E");
    EXPECT_FALSE(shown("Release held string"));
    click("Keep this fret");
    ASSERT_EQ(actions.size(), 1u);
    // Moving a pin takes one action: the new value replaces the old one, with no release queued
    // first.
    EXPECT_EQ(actions[0], UiAction(action::SetFixedString{1, StringFret::fretted(7)}));

    // The pin is still at fret 2 here, because the queued action was never applied to the
    // document, so the menu opens in the same state as before.
    rclick("String 5, fret 7, E");
    click("Keep this string muted");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], UiAction(action::SetFixedString{1, StringFret::mute()}));
}

TEST_F(Stage, StringNameShowsItsConnectionAndOpensTheMenu) {
    frame();
    // This copy is bound to a reference, which keeps it alive to the end of the test, so the
    // frames drawn below don't disturb it.
    const std::vector<PaintRecord>& records = {host.paint_records().begin(),
                                               host.paint_records().end()};
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const PaintRecord& r) {
        return r.owner == "string-performance-1" && r.text == views::tie_mark;
    }));
    // Stricter than looking for a missing mark: string 6 must leave no paint record at all under
    // its own name.
    EXPECT_TRUE(std::none_of(records.begin(), records.end(), [](const PaintRecord& r) {
        return r.owner == "string-performance-0";
    })) << "Repluck has no mark";

    // An open string's menu carries the connections as well as the entries for holding the string.
    // The target is stored in the workspace when the menu opens and has to be gone once a choice
    // is made.
    rclick("String 5, fret 0, A");
    ASSERT_TRUE(workspace.performance_menu.target.has_value());
    EXPECT_EQ(workspace.performance_menu.string, 1u);
    EXPECT_TRUE(shown("String 5 performance"));
    EXPECT_TRUE(shown("Keep this string open"));
    EXPECT_TRUE(shown("Tie this string across returns…"));
    const WidgetInfo& tie = widget("Tie");
    ASSERT_TRUE(tie.selected.has_value());
    EXPECT_TRUE(*tie.selected) << "the current connection";

    click("Tie"); // choosing the current one again still queues it
    ASSERT_EQ(actions.size(), 1u);
    // Only the string and the connection are compared, not the whole action.
    const auto* chosen = std::get_if<action::SetStringConnection>(&actions[0]);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->string, 1u);
    EXPECT_EQ(chosen->connection, StringConnection::Tie);
    EXPECT_FALSE(workspace.performance_menu.target.has_value()) << "a choice drops the target";
}

TEST_F(Stage, ARefusedTieIsDisabledWithItsReason) {
    frame();
    rclick("String 6, fret 0, E, selected"); // tied ends differ: fret 3 before, open now
    const WidgetInfo& tie = widget("Tie");
    // The entry stays visible though it can't be chosen, and its hover text still has to appear
    // while it is disabled, because that is where the reason is given. Repluck needs no matching
    // earlier note and stays available.
    EXPECT_FALSE(tie.enabled);
    const std::string reason = hover_text_of("Tie");
    EXPECT_NE(reason.find("string 6"), std::string::npos) << reason;
    EXPECT_TRUE(widget("Repluck").enabled);
}

TEST_F(Stage, APinnedOpenStringOffersRelease) {
    // The draft plays string 4 at fret 2 while the pin holds it open, so the label has no
    // "selected": the menu follows the pin, not the draft.
    document.draft_intent.fixed[2] = StringFret::open();
    frame();
    rclick("String 4, fret 0, D");
    click("Release held string");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], UiAction(action::SetFixedString{2, std::nullopt}));
}

TEST_F(Stage, ADocumentChangeClosesAStaleMenu) {
    frame();
    rclick("String 5, fret 0, A");
    ASSERT_TRUE(shown("Repluck"));
    (*document.draft.frets)[0] = StringFret::fretted(3);
    frame();
    // Closing takes two frames. In the first the menu stays up with its message and disabled
    // entries, and the target is already dropped so that nothing can be applied to the changed
    // document; in the second the menu is gone.
    EXPECT_TRUE(workspace.performance_menu.stale);
    EXPECT_TRUE(shown("The string performance target changed; reopen its menu before applying."));
    EXPECT_FALSE(widget("Repluck").enabled);
    EXPECT_FALSE(workspace.performance_menu.target.has_value());
    frame();
    EXPECT_FALSE(shown("Repluck")) << "closed";
    EXPECT_TRUE(actions.empty());
}

TEST_F(Stage, WithoutStepsThereIsNoReturnTieEntry) {
    document.steps.clear();
    document.cursor.reset();
    frame();
    rclick("String 5, fret 0, A");
    EXPECT_TRUE(shown("String 5 performance"));
    // Only the return entry goes; the heading checked above shows that the rest of the menu still
    // opens.
    EXPECT_FALSE(shown("Tie this string across returns…"));
}

TEST_F(Stage, RowsAfterTheBoard) {
    document.draft_intent.fixed[1] = StringFret::fretted(2);
    // MIDI note 64 is E4, the melody note the summary line has to name.
    document.draft_intent.top_midi = 64;
    // The values are the shapes checked, the search nodes visited and whether the limit was
    // reached. With the limit reached the sentence says that more fingerings may exist.
    input.candidate_context = lutmora::state::CandidateContext{42, 900, true};
    input.search_note = "Search stopped early.";
    frame();
    EXPECT_TRUE(shown("1 held strings · melody E4 · omit none"));
    EXPECT_TRUE(
        shown("Search limit reached · 42 complete shapes checked. More fingerings may exist."));
    EXPECT_TRUE(shown("Search stopped early."));
    EXPECT_TRUE(shown("Frets 1–12 · open strings always available"));
    // The span counts stopped strings only: both are at fret 2, so it is 2 − 2 = 0 despite the
    // open strings.
    EXPECT_TRUE(shown("4 open · 0 muted · 0 fret span"));
    EXPECT_TRUE(shown("E2  B2  E3  G3  B3  E4"));
    EXPECT_TRUE(shown("\u25CF Root"));
    compact = true;
    frame();
    EXPECT_FALSE(shown("\u25CF Root")) << "no legend when compact";

    click("Move shape…");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], UiAction(action::OpenTransformations{}));
}

TEST_F(Stage, ACompleteSearchReportsItsShapesAndNodes) {
    document.draft_intent.fixed[0] = StringFret::open();
    // Even an authored hand without fingers or barres counts as one here, so the notice about
    // losing it appears.
    document.draft.authored_fingering = lutmora_engine::AuthoredFingering{};
    input.candidate_context = lutmora::state::CandidateContext{42, 900, false};
    frame();
    EXPECT_TRUE(shown("1 held strings · melody free · omit none"));
    EXPECT_TRUE(shown("Choosing a different shape clears the authored hand. The same fret "
                      "positions keep it."));
    const std::string report = "42 complete shapes checked in the chosen hand windows";
    EXPECT_TRUE(shown(report));
    // The node count is left out of the sentence itself and appears only in its hover text.
    EXPECT_NE(hover_text_of(report).find("900 search nodes visited."), std::string::npos);

    document.draft_intent = lutmora_engine::VoicingIntent{};
    // A minimum string count alone doesn't bring up the summary line; with nothing held, no melody
    // note and nothing omitted it stays hidden.
    document.draft_intent.min_strings = 3;
    input.candidate_context.reset();
    frame();
    EXPECT_FALSE(shown(report));
    EXPECT_FALSE(shown("0 held strings · melody free · omit none")) << "nothing constrained";
}

TEST_F(Stage, FretButtonsMoveTheWindow) {
    frame();
    click("Frets →");
    // The click's last frame changes the first fret, and one more frame draws the range text for
    // the new window. The step back below checks only the stored value and needs no extra frame.
    frame();
    EXPECT_EQ(workspace.fretboard.first_fret, 13);
    EXPECT_TRUE(shown("Frets 13–24 · open strings always available"));
    click("← Frets");
    EXPECT_EQ(workspace.fretboard.first_fret, 1);
}

TEST(MoveShape, WindowArithmetic) {
    struct Back {
        std::uint8_t first;
        std::uint8_t expected;
    };
    // Paging back subtracts the column count and stops at fret 1: 20 − 12 = 8, while 5 and 13 both
    // end at 1.
    for (const Back row : {Back{5, 1}, Back{13, 1}, Back{20, 8}}) {
        SCOPED_TRACE(row.first);
        EXPECT_EQ(views::frets_back(row.first, 12), row.expected);
    }
    EXPECT_EQ(views::frets_forward(1, 12, 0), 13);
    EXPECT_EQ(views::frets_forward(13, 12, 0), 13);
    // 12 + 8 = 20 would run past the neck: with the capo at 5 there are 19 frets, so eight columns
    // can start at 12 at the latest. The label below ends at the same 19.
    EXPECT_EQ(views::frets_forward(12, 8, 5), 12);
    EXPECT_EQ(views::window_label(english, 12, 8, 5),
              "Frets 12–19 · open strings always available");
    // A window that would reach 20 + 11 = 31 is cut to the last fret, 24.
    EXPECT_EQ(views::window_last_fret(20, 12, 0), 24);
}

TEST(MoveShape, SummaryOfOpenRestAndFrettedShapes) {
    using lutmora_engine::Frets;
    const StringFret o = StringFret::open();
    const StringFret x = StringFret::mute();
    EXPECT_EQ(views::positions_summary(english, Frets{o, o, o, o, o, o}),
              "6 open · 0 muted · 0 fret span");
    // With no stopped string there is no lowest or highest fret to compare, and the span reads 0.
    EXPECT_EQ(views::positions_summary(english, Frets{x, x, x, x, x, x}),
              "0 open · 6 muted · 0 fret span");
    const Document document;
    EXPECT_EQ(views::sounding_notes(document, Frets{x, x, x, x, x, x}), "");
    // The stopped frets are 3, 2 and 1, so the span is 3 − 1 = 2; the muted and open strings don't
    // take part in it.
    EXPECT_EQ(
        views::positions_summary(english, Frets{x, StringFret::fretted(3), StringFret::fretted(2),
                                                o, StringFret::fretted(1), o}),
        "2 open · 1 muted · 2 fret span");
}

TEST(StepSummary, TiesFirstThenChokes) {
    Document document;
    lutmora_engine::Step step;
    // Listed from string 6 to string 1, so the first two entries are strings 6 and 5 and the last
    // is string 1. Repluck is the plain case and is never named.
    step.performance = {StringConnection::Tie,     StringConnection::Tie,
                        StringConnection::Repluck, StringConnection::Repluck,
                        StringConnection::Repluck, StringConnection::Choke};
    document.steps = {step, lutmora_engine::Step{}};
    EXPECT_EQ(views::step_performance_summary(english, document, 0), "Tie S6,5 · Choke S1");
    EXPECT_EQ(views::step_performance_summary(english, document, 1), "");
    // There are only two steps, so index 2 lies past the end; the result is empty text and not a
    // failure.
    EXPECT_EQ(views::step_performance_summary(english, document, 2), "");
    document.steps[1].performance[1] = StringConnection::Choke;
    EXPECT_EQ(views::step_performance_summary(english, document, 1), "Choke S5");
}

TEST_F(Stage, StepTilesSummariseAndSelect) {
    with_tiles = true;
    frame();
    const std::string second = views::step_tile_text(english, document, 1);
    // Finding the text at position 0 means that the tile starts with it. Tiles number the steps
    // from 1, so index 1 shows as 2.
    EXPECT_EQ(second.rfind("2   Em\n4 beats", 0), 0u) << second;
    EXPECT_NE(second.find("\nTie S5,3,2"), std::string::npos) << second;
    EXPECT_NE(views::step_tile_text(english, document, 3).find("Choke S5"), std::string::npos);
    const WidgetInfo* tile = host.widgets().find_by_id("step-tile-1");
    ASSERT_NE(tile, nullptr);
    EXPECT_GE(tile->rect.width(), 124.0f);
    EXPECT_GE(tile->rect.height(), 62.0f);

    // Clicking by label works here because the tile's label is its whole text; the action carries
    // the step's index, 3, not its displayed number.
    click(host.widgets().find_by_id("step-tile-3")->label);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], UiAction(action::SelectStep{3}));

    // The tile text is computed straight from the document, so no frame is needed to see these
    // edits. A step without frets says "choose shape", and one marked to keep its shape adds
    // "kept".
    document.steps[0].shape.frets.reset();
    document.steps[0].intent.keep_shape = true;
    EXPECT_NE(views::step_tile_text(english, document, 0).find("4 beats · choose shape · kept"),
              std::string::npos);
}

TEST_F(Stage, TheSoundingStepIsOutlinedWide) {
    with_tiles = true;
    // The outline depends on the audio state and not on the selected step; playback, progression
    // playback and the step are all set so that step 2 counts as sounding.
    input.audio.playing = true;
    input.audio.playing_progression = true;
    input.audio.current_step = 2;
    frame();
    for (std::size_t i = 0; i < document.steps.size(); ++i) {
        const std::string owner = "step-tile-" + std::to_string(i);
        const auto outline = std::find_if(
            host.paint_records().begin(), host.paint_records().end(),
            [&](const PaintRecord& r) { return r.owner == owner && r.op == PaintOp::StrokeRect; });
        ASSERT_NE(outline, host.paint_records().end());
        // Checking every tile shows that exactly one has the wide outline and that the others keep
        // the normal width.
        EXPECT_EQ(outline->width, i == 2 ? 2.5f : 1.0f) << i;
    }
}

TEST(HandTexts, FingersSummaryAndBarres) {
    EXPECT_EQ(views::finger_name(english, Finger::thumb), "T");
    EXPECT_EQ(views::finger_name(english, Finger::little), "4");
    // An unknown finger has two spellings: "Unknown" when named alone or in a barre line, and "?"
    // in the row of six below.
    EXPECT_EQ(views::finger_name(english, Finger::unknown), "Unknown");
    EXPECT_EQ(views::describe_authored_hand(english, std::nullopt), "Automatic finger suggestions");
    // A barre lists its fret, its higher and lower string numbers and its finger, so {5, 3, 1}
    // reads as fret 5, strings 3–1.
    lutmora_engine::AuthoredFingering hand{
        {Finger::thumb, Finger::index, Finger::unknown, Finger::middle, Finger::ring,
         Finger::little},
        {lutmora_engine::AuthoredBarre{3, 6, 1, Finger::index},
         lutmora_engine::AuthoredBarre{5, 3, 1, Finger::unknown}}};
    EXPECT_EQ(views::describe_authored_hand(english, hand),
              "Authored hand S6–S1: T 1 ? 2 3 4 · 2 barres");
    EXPECT_EQ(views::describe_authored_hand_with_barres(english, hand),
              "Authored hand S6–S1: T 1 ? 2 3 4 · 2 barres\n"
              "Barre 1: finger 1, fret 3, strings 6–1\n"
              "Barre 2: finger Unknown, fret 5, strings 3–1");
    // Without barres the detailed text is just the summary line, which still states the count as
    // 0.
    hand.barres.clear();
    EXPECT_EQ(views::describe_authored_hand_with_barres(english, hand),
              "Authored hand S6–S1: T 1 ? 2 3 4 · 0 barres");
}

TEST(HandTexts, ErrorSentences) {
    struct Case {
        AuthoredHandError error;
        const char* text;
    };
    // Strings are passed by their number and shown as they are, but barres are passed by index and
    // shown one higher: index 0 reads "Barre 1". For a duplicate only the second index is named,
    // so (0, 3) gives "Barre 4".
    const Case cases[] = {
        {AuthoredHandError::invalid_shape_fret(6, 25),
         "String 6: fret 25 lies outside the current neck."},
        {AuthoredHandError::finger_on_open_string(3),
         "String 3 is open: release its finger annotation."},
        {AuthoredHandError::too_many_barres(), "At most 32 barre annotations can be stored."},
        {AuthoredHandError::invalid_neck_range(), "The playable fret range is invalid."},
        {AuthoredHandError::invalid_barre_range(0),
         "Barre 1 must span at least two strings, from a higher string number to a lower one."},
        {AuthoredHandError::invalid_barre_fret(0), "Barre 1: choose a fret from 1 through 12."},
        {AuthoredHandError::duplicate_barre(0, 3), "Barre 4 duplicates the same contact."},
        {AuthoredHandError::barre_over_open(1, 2),
         "Barre 2 crosses open string 2. Shorten or remove the barre."},
        {AuthoredHandError::barre_above_sounding_fret(2, 5),
         "Barre 3 lies above the sounding stop on string 5."},
        {AuthoredHandError::inconsistent_shift(4),
         "String 4 did not follow the reviewed same-string movement."},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        // The last argument is the highest playable fret, and it supplies the 12 in the sentence
        // about the barre's fret.
        EXPECT_EQ(views::authored_hand_error_text(english, row.error, 12), row.text);
    }
    EXPECT_EQ(views::authored_hand_error_text(quira_kit::Language::zh_cn,
                                              AuthoredHandError::too_many_barres(), 12),
              "最多可保存 32 个横按标注。");
}

TEST(BoardStringMenu, PinnedMeansSameKindAndFret) {
    Document document;
    // One pin on string 6 is tried against the same position, another fret, the open string and
    // another string. Only the first matches, and a string without a pin matches nothing.
    document.draft_intent.fixed[0] = StringFret::fretted(3);
    EXPECT_TRUE(views::position_pinned(document, 0, StringFret::fretted(3)));
    EXPECT_FALSE(views::position_pinned(document, 0, StringFret::fretted(5)));
    EXPECT_FALSE(views::position_pinned(document, 0, StringFret::open()));
    EXPECT_FALSE(views::position_pinned(document, 1, StringFret::fretted(3)));
}

} // namespace fretboard_stage_test
} // namespace
