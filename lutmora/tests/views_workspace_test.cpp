// The workspace frame on a headless GUI context: the fixed regions and
// their sizes, compact mode, the enabling rules for dropped files and
// shortcuts, the title bar's double click and drag, the status bar's split,
// the comparison area, the Play target check, the notice shown once, the
// harmony hand-over, the editors opened on the frame's document, the
// window protocol's clamping, and the application drawing the workspace.
#include "app_support.hpp"

#include "records/ui_action.hpp"
#include "views/performance/board_geometry.hpp"
#include "views/rect_records.hpp"
#include "views/shell/layout/panels.hpp"
#include "views/shell/layout/regions.hpp"
#include "views/shell/layout/title_bar.hpp"
#include "views/shell/layout/workspace.hpp"
#include "views/windows.hpp"

#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/theme/theme.hpp>

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace views_workspace_test {

using lutmora::state::UiAction;
using lutmora::state::WorkspaceInput;
using lutmora::views::PlayTarget;
using lutmora::views::PlayTargetKind;
using lutmora::views::WorkspaceState;
using lutmora_engine::Document;
using quira_kit::Host;
using quira_kit::Rect;
namespace action = lutmora::state::action;
namespace views = lutmora::views;

// The steps are value-initialised and stay blank. The tests that use this need a step count rather
// than musical content, so a count of 0 gives the document with no progression.
Document with_steps(std::size_t count) {
    Document document;
    document.steps.resize(count);
    return document;
}

// GoogleTest builds a new fixture for each test, so nothing carries over between tests. A test
// changes `input`, `state` or the driver's queued input, calls frame(), and then reads what that
// frame left behind: the returned actions, the widgets registered in `host`, the window commands
// in `last`, and the changes made to `state`.
class Workspace : public ::testing::Test {
protected:
    // These are the conditions of an ordinary running session. Without loaded preferences the root
    // is disabled and drops are ignored, so tests of that case clear the flag themselves. The
    // token identifies the document to the editors, which compare it to tell whether their
    // snapshot is still current.
    Workspace() {
        input.preferences_loaded = true;
        input.document_token = views::fresh_document_token();
        input.status_text = "Ready";
    }

    // One frame; the actions of every pass, each once, as the application
    // keeps them.
    std::vector<UiAction> frame() {
        std::vector<UiAction> actions;
        // One driver frame may run the callback for more than one pass, so the workspace can
        // return the same action twice within a frame. Passing each one through queue_action keeps
        // a repeated action single, which is what lets tests compare the result with an exact
        // list. The outcome goes into `last` for the tests that inspect window commands.
        last = driver.frame([&](Host& h) {
            for (UiAction& queued : views::show_workspace(state, h, input)) {
                lutmora::state::queue_action(actions, std::move(queued));
            }
        });
        return actions;
    }
    // A missing id fails the test without stopping it: the caller gets an empty static record
    // instead of a null reference, and the id appears in the failure message. Comparisons made on
    // that record afterwards may fail as well. Use has_widget() where absence is a valid answer.
    // Tests that compare positions across frames copy the rect before drawing the next one.
    const quira_kit::WidgetInfo& widget(std::string_view id) {
        const quira_kit::WidgetInfo* found = host.widgets().find_by_id(id);
        EXPECT_NE(found, nullptr) << id;
        static const quira_kit::WidgetInfo none;
        return found != nullptr ? *found : none;
    }
    bool has_widget(std::string_view id) { return host.widgets().find_by_id(id) != nullptr; }
    // Scrolls the child area named `id` to its end over a few frames, then
    // draws one more.
    void scroll_to_end(std::string_view id) {
        // Dear ImGui applies a requested scroll position when the window is next begun, not at
        // once, and the end can shift while the layout settles. Repeating the request over three
        // frames makes the position hold.
        for (int i = 0; i < 3; ++i) {
            driver.frame([&](Host& h) {
                (void)views::show_workspace(state, h, input);
                // The request is made inside the frame callback, after the workspace has been
                // drawn, so that the GUI context is current and the child window already exists.
                for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
                    // Dear ImGui builds a child window's name from its parent's name, its own and
                    // a hash, so the id is found inside the name rather than equal to it. Windows
                    // nested in that child carry its name too and receive the same request.
                    if (std::string_view(window->Name).find(id) != std::string_view::npos) {
                        ImGui::SetScrollY(window, 1e6f); // clamped to the end
                    }
                }
            });
        }
        // The widgets are registered where they were drawn, so one more frame is needed before
        // their rects show the final scroll position. It also sets `last` again, which the direct
        // driver calls above leave untouched.
        frame();
    }

    Host host;
    // The driver keeps a reference to `host`, so `host` must be declared first: members are
    // constructed in declaration order and destroyed in reverse. The 1400 x 900 display is what
    // the expected coordinates in the tests are worked out from, unless a test sets another size.
    quira_kit::SimulatedDriver driver{host, ImVec2(1400, 900)};
    WorkspaceState state;
    WorkspaceInput input;
    // Holds the outcome of the latest frame() and is overwritten by the next. A test that wants
    // the commands of several frames has to collect them after each one.
    quira_kit::FrameOutcome last;
};

// Two frames are drawn so that the rects come from a settled layout. On the 900 point display the
// status bar's 29 points put its top at 871, which is also where the progression must end. The
// title bar's 44 points give the musical context its top. The two panels between them are fitted
// to their content, so they are checked against a minimum and against each other rather than
// against fixed heights.
TEST_F(Workspace, TheRegionsTakeTheirFixedSizesFromTheEdges) {
    frame();
    frame();
    EXPECT_EQ(widget(views::title_bar_id).rect, (Rect{{0, 0}, {1400, 44}}));
    EXPECT_EQ(widget(views::status_bar_id).rect, (Rect{{0, 871}, {1400, 900}}));
    const Rect musical = widget(views::musical_context_id).rect;
    const Rect chord = widget(views::chord_entry_id).rect;
    EXPECT_EQ(musical.min.y, 44.0f);
    EXPECT_GE(musical.height(), views::fitted_panel_min_height);
    EXPECT_EQ(chord.min.y, musical.max.y);
    EXPECT_GE(chord.height(), views::fitted_panel_min_height);
    EXPECT_EQ(widget(views::progression_id).rect.max.y, 871.0f);
    // The workbench scrolls between the chord entry and the progression,
    // inside the central area's margins.
    const Rect scroll = widget(views::workspace_scroll_id).rect;
    EXPECT_EQ(scroll.min.x, 22.0f);
    EXPECT_EQ(scroll.min.y, chord.max.y + 8.0f);
}

// The progression is its own height (182 with steps, 106 without; 172 and
// 128 compact) at the least, and taller when its content needs it: the
// transport always lies inside it, above its bottom margin.
TEST_F(Workspace, TheProgressionPanelHoldsItsContentAtItsOwnHeightOrMore) {
    struct Case {
        float width;
        std::size_t steps;
        float least;
    };
    // The widths 1049 and 1050 lie on either side of the compact limit: 1049 expects the compact
    // minimums of 128 and 172, 1050 already the regular 106 and 182. The last case has 64 steps,
    // far more than one screen's worth, and still expects the same minimum as a single step,
    // because the steps scroll inside the panel.
    const Case cases[] = {{1400, 0, 106}, {1400, 1, 182}, {1049, 0, 128},
                          {1049, 1, 172}, {1050, 0, 106}, {1050, 64, 182}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " wide, " << c.steps << " steps");
        // The height stays at 1200 for all cases, so the width and the number of steps are the
        // only things that vary.
        driver.set_display_size(ImVec2(c.width, 1200));
        input.document = with_steps(c.steps);
        frame();
        frame();
        const Rect panel = widget(views::progression_id).rect;
        const Rect play = widget("transport-play-stop").rect;
        EXPECT_GE(panel.height(), c.least);
        EXPECT_LE(play.max.y, panel.max.y - 7.0f) << "the transport is never covered";
        // At exactly the least height there may be slack under the transport. Once the panel is
        // taller than that, the transport has to end exactly 7 points above the panel's foot,
        // which shows that the extra height comes from content and not from spare room.
        if (panel.height() > c.least) {
            EXPECT_EQ(play.max.y, panel.max.y - 7.0f) << "taller only to hold its content";
        }
        // With no steps there is nothing to scroll, so the scroll area must not be registered at
        // all. The strip is there in both cases and must end above the transport.
        EXPECT_EQ(has_widget(views::step_scroll_id), c.steps > 0);
        EXPECT_LE(widget(views::progression_strip_id).rect.max.y, play.min.y);
    }
}

// The board takes what is left between the panels: a taller window gives it
// more, down to its floor and up to its base, and whatever the height every
// panel's controls stay in the window, clear of the status line.
TEST_F(Workspace, TheBoardTakesTheHeightThePanelsLeave) {
    input.document = with_steps(4);
    float last_board = 0.0f;
    // The heights rise from one pass of the loop to the next, and the same state is kept
    // throughout. That makes the comparison with `last_board` meaningful and also takes the layout
    // through its change of form.
    for (const float height : {720.0f, 768.0f, 900.0f, 1000.0f, 1080.0f, 1400.0f}) {
        SCOPED_TRACE(height);
        driver.set_display_size(ImVec2(1400, height));
        for (int i = 0; i < 3; ++i) {
            frame();
        }
        const Rect status = widget(views::status_bar_id).rect;
        const Rect board = widget("fretboard").rect;
        const Rect play = widget("transport-play-stop").rect;
        EXPECT_EQ(status.max.y, height);
        EXPECT_LE(play.max.y, status.min.y);
        EXPECT_LE(board.max.y, widget(views::progression_id).rect.min.y);
        EXPECT_GE(board.height(), views::min_board_height);
        EXPECT_LE(board.height(), 380.0f);
        // Lower windows may be in the short form, whose compact panels can leave the board more
        // room than the regular form does slightly higher up, so growth is not required across
        // that change. The first comparison, at 1000, is with the board measured at 900, which is
        // already the regular form with this document.
        if (height >= 1000.0f) {
            EXPECT_GE(board.height(), last_board) << "the regular form: taller, never smaller";
        }
        last_board = board.height();
    }
    EXPECT_EQ(last_board, 380.0f) << "the base on a tall window";
}

// A window too short for the regular form takes the short one: the kit's
// denser controls, the compact panels, a progression no taller than its
// content; the regular form comes back when the window has room again.
TEST_F(Workspace, AShortWindowTakesTheShortForm) {
    input.document = with_steps(4);
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    EXPECT_TRUE(quira_kit::Theme::current(host).comfortable) << "1400 x 900: the regular form";
    EXPECT_TRUE(has_widget("open-strings-in-key"));

    // The change is made on a workspace that has already been drawn in the regular form, so the
    // choice can rest on the height that form was found to need. Several frames are allowed for
    // the theme and the panels to follow.
    driver.set_display_size(ImVec2(1400, 720));
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    EXPECT_FALSE(quira_kit::Theme::current(host).comfortable);
    EXPECT_FALSE(has_widget("open-strings-in-key")) << "the compact panels";
    // With steps, 182 is the least height of the regular progression panel, so anything below it
    // can only come from the short form.
    EXPECT_LT(widget(views::progression_id).rect.height(), 182.0f);
    EXPECT_LE(widget("transport-play-stop").rect.max.y, widget(views::status_bar_id).rect.min.y);

    // Going back to the first size checks that the short form does not hold itself in place: its
    // own smaller need must not be mistaken for that of the regular form.
    driver.set_display_size(ImVec2(1400, 900));
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    EXPECT_TRUE(quira_kit::Theme::current(host).comfortable);
    EXPECT_TRUE(has_widget("open-strings-in-key"));
}

// Below what even the short form holds, the workbench scrolls inside the
// central area: the panels keep their place, the transport whole above the
// status line, whatever the rows above the board take.
TEST_F(Workspace, BelowWhatFitsTheWorkbenchScrollsInsideTheCentralArea) {
    input.document = with_steps(4);
    driver.set_display_size(ImVec2(1400, 420));
    for (int i = 0; i < 4; ++i) {
        frame();
    }
    const Rect body = widget(views::workspace_body_id).rect;
    // The body is what remains between the two bars: from 44 to 420 - 29 = 391.
    EXPECT_EQ(body, (Rect{{0, 44}, {1400, 391}}));
    // A scroll bar would take its width from the panels, so a panel as wide as the window shows
    // that the body itself has none. The scrolling belongs to the central area alone at this
    // height.
    EXPECT_EQ(widget(views::musical_context_id).rect.width(), 1400.0f)
        << "the body does not scroll";
    const Rect progression = widget(views::progression_id).rect;
    EXPECT_EQ(progression.max.y, body.max.y);
    const Rect play = widget("transport-play-stop").rect;
    EXPECT_EQ(play.max.y, progression.max.y - 7.0f);
    EXPECT_LE(play.max.y, widget(views::status_bar_id).rect.min.y);
    const Rect central = widget(views::workspace_scroll_id).rect;
    EXPECT_LE(central.max.y, progression.min.y);
    EXPECT_GE(central.height(), views::min_scrolled_side);
    const Rect board = widget("fretboard").rect;
    EXPECT_EQ(board.height(), views::min_board_height) << "at its floor";
    EXPECT_GT(board.max.y, central.max.y) << "the workbench goes on below what the area shows";

    // Scrolled to its end, the central area shows the rest of the workbench;
    // the panels stay where they were.
    scroll_to_end(views::workspace_scroll_id);
    // The board moves up because it is part of the scrolled workbench. The progression and the
    // transport must keep exactly the rects copied before the scroll, since they lie outside the
    // scrolled area.
    EXPECT_LT(widget("fretboard").rect.min.y, board.min.y);
    EXPECT_EQ(widget(views::progression_id).rect, progression);
    EXPECT_EQ(widget("transport-play-stop").rect, play);
}

// Only a body too short for the panels and the smallest scrolled central
// area scrolls as a whole between the title bar and the status bar: no
// panel is cut, and the status line still covers nothing.
TEST_F(Workspace, ABodyShorterThanThePanelsScrollsAsAWhole) {
    input.document = with_steps(4);
    driver.set_display_size(ImVec2(1400, 300));
    for (int i = 0; i < 4; ++i) {
        frame();
    }
    const Rect body = widget(views::workspace_body_id).rect;
    // 300 - 29 = 271 leaves the body 227 points, less than the panels and the smallest central
    // area need together.
    EXPECT_EQ(body, (Rect{{0, 44}, {1400, 271}}));
    const Rect progression = widget(views::progression_id).rect;
    EXPECT_GT(progression.max.y, body.max.y) << "laid out below what the body shows";
    EXPECT_LT(widget(views::musical_context_id).rect.width(), 1400.0f) << "beside the scroll bar";

    // Scrolled to its end, the body shows the whole progression above the
    // status line.
    scroll_to_end(views::workspace_body_id);
    // The progression is now inside the scrolled content, so its rect moves with the scroll. At
    // the end its foot meets the body's foot, and the usual 7 point margin under the transport
    // still holds.
    const Rect scrolled = widget(views::progression_id).rect;
    EXPECT_EQ(scrolled.max.y, body.max.y);
    EXPECT_EQ(widget("transport-play-stop").rect.max.y, scrolled.max.y - 7.0f);
    EXPECT_LE(widget("transport-play-stop").rect.max.y, widget(views::status_bar_id).rect.min.y);
}

TEST_F(Workspace, WhilePreferencesLoadTheRootIsDisabledAndDropsAreIgnored) {
    input.preferences_loaded = false;
    // The drop is queued before the frame, as the platform would deliver it, so the frame does see
    // it and has to discard it.
    driver.input().drop_file("/tmp/other.lutmora");
    EXPECT_EQ(frame(), std::vector<UiAction>{});
    for (const std::string_view id :
         {views::title_bar_id, views::musical_context_id, views::progression_id}) {
        EXPECT_FALSE(widget(id).enabled) << id;
    }
    EXPECT_EQ(widget("lutmora-preferences-loading").label, "Loading preferences…");
    EXPECT_TRUE(has_widget(views::loading_spinner_id));

    // The same drop must now open the project in the very next frame, and the loading label must
    // be gone in that frame too. No settling frame is needed for the switch.
    input.preferences_loaded = true;
    driver.input().drop_file("/tmp/other.lutmora");
    EXPECT_EQ(frame(), (std::vector<UiAction>{action::OpenProjectPath{"/tmp/other.lutmora"}}));
    EXPECT_TRUE(widget(views::musical_context_id).enabled);
    EXPECT_FALSE(has_widget("lutmora-preferences-loading"));
}

TEST_F(Workspace, ClosingDisablesTheRootAndIgnoresDrops) {
    input.closing = true;
    driver.input().drop_file("/tmp/other.lutmora");
    EXPECT_EQ(frame(), std::vector<UiAction>{});
    EXPECT_FALSE(widget(views::status_bar_id).enabled);
}

TEST_F(Workspace, WithADialogOpenDropsAndShortcutsDoNothing) {
    // Ctrl+S, given by key code and by scan code, as a platform key event carries both.
    const quira_kit::KeyChord save{SDLK_s, SDL_SCANCODE_S, quira_kit::Modifiers::ctrl()};
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each one opens a
        // single dialog on the state passed to it.
        void (*open)(WorkspaceState&);
    };
    const Case cases[] = {
        {"About",
         [](WorkspaceState& s) {
             s.about_open = true;
         }},
        {"Personal shapes",
         [](WorkspaceState& s) {
             s.personal_shapes_open = true;
         }},
        {"the voicing intent editor",
         [](WorkspaceState& s) {
             s.editors.intent.open = true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a fresh state closes the dialog of the case before, so each case proves
        // that its own dialog is enough to block the input.
        state = WorkspaceState{};
        c.open(state);
        driver.input().drop_file("/tmp/other.lutmora");
        driver.input().press_key(save);
        EXPECT_EQ(frame(), std::vector<UiAction>{});
        frame(); // the key comes up again
    }
    // The same drop and shortcut with no dialog open must both work; otherwise the empty results
    // above could come from input that never arrived. The list also fixes their order: the dropped
    // file comes before the save.
    state = WorkspaceState{};
    driver.input().drop_file("/tmp/other.lutmora");
    driver.input().press_key(save);
    EXPECT_EQ(frame(), (std::vector<UiAction>{action::OpenProjectPath{"/tmp/other.lutmora"},
                                              action::Save{}}));
}

TEST_F(Workspace, TheWindowSystemsCloseQueuesTheCloseAction) {
    driver.input().request_close();
    EXPECT_EQ(frame(), std::vector<UiAction>{action::RequestClose{}});
}

// The platform counts presses in a row by their own times and places (a
// double click's second press has 2 clicks), so the bar's decision does
// not hang on how fast the frames come: two presses the platform counts
// apart never toggle, however close their frames.
TEST_F(Workspace, ADoubleClickOnTheTitleBarTogglesMaximized) {
    struct Case {
        const char* name;
        bool maximized;
        std::uint8_t second_clicks;
        bool toggles;
    };
    for (const Case& c : {Case{"normal", false, 2, true}, Case{"maximized", true, 2, true},
                          Case{"two single clicks", false, 1, false}}) {
        SCOPED_TRACE(c.name);
        // The viewport state is set by the test and the bar's commands are merely recorded, so
        // nothing is really maximized here. The state stays the same for the whole case, which is
        // why the button's label at the end still follows `c.maximized`.
        quira_kit::ViewportState viewport;
        viewport.maximized = c.maximized;
        driver.input().set_viewport(viewport);
        std::vector<quira_kit::ViewportCommand> commands;
        driver.input().move_pointer(ImVec2(600, 20));
        frame(); // the pointer is over the bar
        // The first press always counts as one click and the second takes the count from the case.
        // Commands are gathered after the press frame and after the release frame, since the
        // toggle may be sent on either and `last` keeps one frame at a time.
        for (const std::uint8_t clicks : {std::uint8_t{1}, c.second_clicks}) {
            driver.input().press(quira_kit::PointerButton::Primary, clicks);
            frame();
            commands.insert(commands.end(), last.commands.begin(), last.commands.end());
            driver.input().release(quira_kit::PointerButton::Primary);
            frame();
            commands.insert(commands.end(), last.commands.begin(), last.commands.end());
        }
        const auto set = [&](bool to) {
            return std::ranges::count_if(commands, [&](const quira_kit::ViewportCommand& sent) {
                const auto* command = std::get_if<quira_kit::viewport_command::SetMaximized>(&sent);
                return command != nullptr && command->maximized == to;
            });
        };
        // A toggle asks for the opposite of the present state, once. For the normal window that is
        // one SetMaximized with true and none with false; two separate single clicks must produce
        // neither.
        EXPECT_EQ(set(!c.maximized), c.toggles ? 1 : 0);
        EXPECT_EQ(set(c.maximized), 0);
        EXPECT_EQ(widget("window-control-maximize").label, c.maximized ? "Restore" : "Maximize");
    }
}

// A hand's gestures on the title bar as the window system reports them:
// points in the window, the window's place on the screen (which the window
// manager changes under a held press when it maximizes, restores or moves
// the window), presses counted as the platform counts them. What the bar
// asks of the window: the maximized toggles and the moves, each move from
// the press's point on the screen.
TEST_F(Workspace, TheTitleBarTellsADragFromAStillHandOnTheScreen) {
    enum class Do : std::uint8_t {
        Point,   // the pointer to `at` in the window
        Press,   // a press, `clicks` in a row
        Release, // the release
        Place,   // the window manager puts the window at `at` on the screen, in the state
                 // `maximized`; the pointer stays where it is on the screen
    };
    // Which fields count depends on `what`: Point reads `at`, Press reads `clicks`, Place reads
    // `at` and `maximized`, and Release reads none of them. The defaults let a step name just the
    // fields it needs.
    struct Step {
        Do what;
        ImVec2 at{0, 0};
        std::uint8_t clicks = 1;
        bool maximized = false;
    };
    struct Case {
        const char* name;
        bool maximized;
        std::vector<Step> steps;
        std::vector<std::string> asked;
    };
    // The screen point of a press is the window's origin plus the point in the window. A press at
    // 600,20 in a window at 100,40 is therefore expected as a move from 700,60.
    const ImVec2 normal_origin(100, 40);
    const Step press{Do::Press};
    const Step second_press{Do::Press, {}, 2};
    const Step release{Do::Release};
    const Step maximize{Do::Place, ImVec2(0, 0), 1, true};
    const Step restore{Do::Place, normal_origin, 1, false};
    const auto to = [](float x, float y) {
        return Step{Do::Point, ImVec2(x, y)};
    };
    // Distances are judged on the screen. In the double click case the pointer at 602,20 is at
    // 702,60 on the screen; maximizing puts the origin at 0,0, so the same spot reads 702,60 in
    // the window, a jump of 100 that is no movement. In the last two cases the window goes to
    // 130,90 under a press at screen point 700,60: moving to 571,-30 is screen point 701,60, still
    // jitter, while 590,-30 is 720,60 and counts as a drag.
    const std::vector<Case> cases{
        {"a drag moves the window once, from where it was pressed",
         false,
         {to(600, 20), press, to(610, 20), to(620, 24), to(640, 30), to(660, 30), release},
         {"move from 700,60"}},
        {"a hand's double click: the held second press's jitter, then a long way, moves nothing",
         false,
         {to(600, 20), press, release, second_press, to(602, 20), maximize, to(704, 60),
          to(764, 60), release},
         {"maximize"}},
        {"the same jitter once the window is maximized under the held press",
         false,
         {to(600, 20), press, release, second_press, maximize, to(702, 60), release},
         {"maximize"}},
        {"a maximized window's double click restores it; the jitter moves nothing",
         true,
         {to(700, 20), press, release, second_press, restore, to(602, -20), release},
         {"restore"}},
        {"a press after the double click's release drags as before",
         false,
         {to(600, 20), press, release, second_press, maximize, to(702, 60), release, to(702, 20),
          press, to(712, 20), to(722, 20), release},
         {"maximize", "move from 702,20"}},
        {"a still hand whose window the manager moves under its press is no drag",
         false,
         {to(600, 20), press, Step{Do::Place, ImVec2(130, 90)}, to(571, -30), release},
         {}},
        {"a drag after the window moved under the press starts from the press",
         false,
         {to(600, 20), press, Step{Do::Place, ImVec2(130, 90)}, to(590, -30), release},
         {"move from 700,60"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quira_kit::ViewportState viewport;
        viewport.maximized = c.maximized;
        ImVec2 origin = c.maximized ? ImVec2(0, 0) : normal_origin;
        // Each case begins with a Point step, so this starting value is replaced before a Place
        // step computes from it.
        ImVec2 pointer(0, 0);
        driver.input().set_viewport(viewport);
        driver.input().set_window_origin(origin);
        // One frame with the new viewport and origin lets the bar take them in before the gesture
        // starts.
        frame();
        std::vector<std::string> asked;
        // Turns the latest frame's commands into short texts so that a whole gesture compares as
        // one list, order included. Other kinds of command are passed over. The coordinates are
        // cut to whole numbers, which loses nothing with the points used here.
        const auto note = [&] {
            for (const quira_kit::ViewportCommand& command : last.commands) {
                if (const auto* set =
                        std::get_if<quira_kit::viewport_command::SetMaximized>(&command)) {
                    asked.emplace_back(set->maximized ? "maximize" : "restore");
                } else if (const auto* drag =
                               std::get_if<quira_kit::viewport_command::BeginDrag>(&command)) {
                    asked.push_back("move from " + std::to_string(static_cast<int>(drag->press.x)) +
                                    "," + std::to_string(static_cast<int>(drag->press.y)));
                }
            }
        };
        for (const Step& step : c.steps) {
            switch (step.what) {
            case Do::Point:
                pointer = step.at;
                driver.input().move_pointer(pointer);
                break;
            case Do::Press:
                driver.input().press(quira_kit::PointerButton::Primary, step.clicks);
                break;
            case Do::Release:
                driver.input().release(quira_kit::PointerButton::Primary);
                break;
            case Do::Place:
                // Keeps the pointer's screen position while the window moves: the old origin is
                // added and the new one taken away. With the pointer at 602,20 and the origin
                // going from 100,40 to 0,0 the result is 702,60. It must be computed before
                // `origin` is overwritten.
                pointer =
                    ImVec2(pointer.x + origin.x - step.at.x, pointer.y + origin.y - step.at.y);
                origin = step.at;
                viewport.maximized = step.maximized;
                driver.input().set_viewport(viewport);
                driver.input().set_window_origin(origin);
                driver.input().move_pointer(pointer);
                break;
            }
            // Each step gets a frame of its own, and its commands are noted at once because the
            // next frame replaces them.
            frame();
            note();
        }
        EXPECT_EQ(asked, c.asked);
    }
}

// On a real window the platform answers a press from the hit regions
// before the frame sees it: the bar moves the window and the three buttons
// take their press in every window state (maximized and fullscreen declare
// no resize zones, which once left the drag area over the buttons).
TEST_F(Workspace, OnARealWindowTheBarMovesTheWindowAndItsButtonsTakeThePress) {
    struct Case {
        const char* name;
        bool maximized;
        bool fullscreen;
    };
    // The viewport state is set directly for each case. The same points are then expected to give
    // the same answers in all three, whether or not the window has resize zones.
    for (const Case& c : {Case{"normal", false, false}, Case{"maximized", true, false},
                          Case{"fullscreen", false, true}}) {
        SCOPED_TRACE(c.name);
        quira_kit::ViewportState viewport;
        viewport.maximized = c.maximized;
        viewport.fullscreen = c.fullscreen;
        driver.input().set_viewport(viewport);
        frame();
        frame();
        const quira_kit::Viewport& window = host.viewport();
        EXPECT_EQ(window.hit_test(ImVec2(600, 20)).kind, quira_kit::HitKind::Draggable);
        for (const std::string_view button :
             {"window-control-minimize", "window-control-maximize", "window-control-close"}) {
            SCOPED_TRACE(button);
            const Rect rect = widget(button).rect;
            // Besides the centre, a point just inside two opposite corners is tested, so a drag
            // area or resize zone that overlaps a button's edge is caught as well.
            for (const ImVec2 point : {rect.centre(), ImVec2(rect.min.x + 1.0f, rect.min.y + 1.0f),
                                       ImVec2(rect.max.x - 1.0f, rect.max.y - 1.0f)}) {
                EXPECT_EQ(window.hit_test(point).kind, quira_kit::HitKind::Normal);
            }
        }
        // A point in the workbench, well below the title bar, must be neither draggable nor a
        // resize zone.
        EXPECT_EQ(window.hit_test(ImVec2(600, 400)).kind, quira_kit::HitKind::Normal);
    }
}

TEST_F(Workspace, TheTitleShowsTheUnsavedMarkerOnlyWhenDirty) {
    frame();
    EXPECT_EQ(widget("velmor-titlebar-title").label, "Lutmora");
    EXPECT_EQ(widget("velmor-titlebar-title").rect.min.x, 14.0f) << "no icon: the left margin";
    EXPECT_FALSE(has_widget("velmor-titlebar-unsaved"));
    input.dirty = true;
    frame();
    EXPECT_EQ(widget("velmor-titlebar-unsaved").label, "• Unsaved");
    EXPECT_GT(widget("velmor-titlebar-unsaved").rect.min.x,
              widget("velmor-titlebar-title").rect.max.x);
}

TEST_F(Workspace, ANoticeIsShownAboveTheWorkbenchAsWellAsInTheStatusBar) {
    frame();
    EXPECT_FALSE(has_widget(views::workspace_notice_id));
    input.notice = "Audio is busy; try the audition again";
    // The first round has the status bar repeating the notice, the second has it back at
    // \"Ready\". The notice above the workbench must be there both times: it depends on
    // `input.notice` and not on the status text. The list holds copies, so assigning `status_text`
    // inside the loop does not disturb it.
    for (const std::string& status : {*input.notice, std::string("Ready")}) {
        SCOPED_TRACE(status);
        input.status_text = status;
        frame();
        EXPECT_EQ(widget(views::workspace_notice_id).label, *input.notice);
        EXPECT_EQ(widget("status-text").label, status);
    }
    // A refused Play answers beside Play instead.
    input.notice_at_transport = true;
    frame();
    EXPECT_FALSE(has_widget(views::workspace_notice_id));
}

TEST_F(Workspace, ADeletedTargetStepFallsBackInThatFrame) {
    // Step targets count from 0, so 1 is the second of two steps. With one step left it points
    // past the end, and the same frame must put back the default target so that Play never aims at
    // a missing step.
    state.play_target = PlayTarget{PlayTargetKind::Step, 1};
    input.document = with_steps(2);
    frame();
    EXPECT_EQ(state.play_target, (PlayTarget{PlayTargetKind::Step, 1}));
    input.document = with_steps(1);
    frame();
    EXPECT_EQ(state.play_target, PlayTarget{});
}

TEST(PlayTargetCheck, ResetsOnlyWhatNoLongerExists) {
    struct Case {
        const char* name;
        PlayTarget target;
        bool preview;
        bool arrangement;
        std::size_t steps;
        bool reset;
    };
    // The flags stand for what exists: a harmony preview, an arrangement result, and the number of
    // steps. Each kind of target depends on one of them. With 3 steps, index 2 is the last valid
    // one and 3 is the first to be reset; the progression itself stays valid even with 0 steps.
    const Case cases[] = {
        {"the progression stays without steps",
         {PlayTargetKind::Progression, 0},
         false,
         false,
         0,
         false},
        {"a step past the last", {PlayTargetKind::Step, 3}, false, false, 3, true},
        {"the last step", {PlayTargetKind::Step, 2}, false, false, 3, false},
        {"a candidate without a preview",
         {PlayTargetKind::HarmonyCandidate, 0},
         false,
         false,
         0,
         true},
        {"a candidate with its preview",
         {PlayTargetKind::HarmonyCandidate, 0},
         true,
         false,
         0,
         false},
        {"the current arrangement without a result",
         {PlayTargetKind::CurrentArrangement, 0},
         false,
         false,
         4,
         true},
        {"the suggested arrangement with a result",
         {PlayTargetKind::SuggestedArrangement, 0},
         false,
         true,
         4,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceState state;
        state.play_target = c.target;
        if (c.preview) {
            // The presence of a preview is what matters here, so it is built from a blank
            // document.
            state.harmony_preview =
                views::HarmonyPreview{views::arc_document_snapshot(Document{}, nullptr), {}};
        }
        // The return value reports whether a reset took place, and the target is checked beside it
        // so that the two cannot disagree.
        EXPECT_EQ(views::check_play_target(state, c.arrangement, c.steps), c.reset);
        EXPECT_EQ(state.play_target, c.reset ? PlayTarget{} : c.target);
    }
}

TEST(ComparisonArea, StartsBelowTheChordEntryOnlyWith310PointsToSpare) {
    const Rect content{{0, 0}, {1400, 900}};
    const Rect musical{{0, 44}, {1400, 100}};
    const Rect chord{{0, 100}, {1400, 150}};
    struct Case {
        float progression_top;
        float top;
    };
    // 156 is 6 below the chord entry, 104 is 4 below the musical context;
    // the bottom lies 8 above the progression.
    const Case cases[] = {{700, 156}, {474, 156}, {473.5f, 104}, {300, 104}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progression_top);
        const Rect progression{{0, c.progression_top}, {1400, 871}};
        EXPECT_EQ(views::comparison_area(content, musical, chord, progression),
                  (Rect{{8, c.top}, {1392, c.progression_top - 8}}));
    }
}

TEST(HarmonyWindowAnchor, LeavesTheProgressionInReachWhenThereIsRoom) {
    const Rect content{{0, 0}, {1400, 900}};
    const Rect musical{{0, 44}, {1400, 100}};
    struct Case {
        float progression_top;
        float bottom;
    };
    // 8 above the progression while that leaves 310 points from the
    // musical context's top, else the content's bottom.
    const Case cases[] = {{700, 692}, {362, 354}, {361.5f, 900}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progression_top);
        const Rect progression{{0, c.progression_top}, {1400, 871}};
        EXPECT_EQ(views::harmony_window_anchor(content, musical, progression),
                  (Rect{{8, 44}, {1392, c.bottom}}));
    }
}

TEST_F(Workspace, TheHarmonyWindowStaysAboveTheProgression) {
    input.document = with_steps(1);
    state.harmony_window_open = true;
    frame();
    frame();
    // The anchor is written by the frame itself. It is asserted first because the comparisons
    // below dereference it.
    ASSERT_TRUE(state.harmony_window_anchor);
    const Rect window = views::recorded_rect(host, "harmony-explorer-rect")->rect;
    EXPECT_EQ(window.min.x, state.harmony_window_anchor->min.x);
    EXPECT_EQ(window.min.y, state.harmony_window_anchor->min.y);
    EXPECT_LE(window.max.y, widget(views::progression_id).rect.min.y - 8.0f);
    EXPECT_EQ(window.width(), 850.0f);
}

TEST_F(Workspace, TheComparisonAreaIsStoredEveryFrame) {
    input.document = with_steps(1);
    struct Case {
        float height;
        bool below_chord_entry; // else below the musical context
    };
    // On the shortest window the body scrolls, and the area stays within
    // what it shows.
    for (const Case c : {Case{1080, true}, Case{720, true}, Case{420, false}}) {
        SCOPED_TRACE(c.height);
        driver.set_display_size(ImVec2(1400, c.height));
        for (int i = 0; i < 3; ++i) {
            frame();
        }
        ASSERT_TRUE(state.comparison_area);
        const Rect musical = widget(views::musical_context_id).rect;
        const Rect chord = widget(views::chord_entry_id).rect;
        // The area ends 8 above whichever comes first, the progression's top or the foot of the
        // visible body, so it is not placed in a part of the body that cannot be seen.
        const float bottom = std::min(widget(views::progression_id).rect.min.y,
                                      widget(views::workspace_body_id).rect.max.y) -
                             8.0f;
        EXPECT_EQ(state.comparison_area->max.y, bottom);
        EXPECT_EQ(state.comparison_area->min.y,
                  c.below_chord_entry ? chord.max.y + 6.0f : musical.max.y + 4.0f);
        // Ties each case's flag to the rule itself: the start below the chord entry must be chosen
        // exactly when it leaves the minimum height. If the panels change size and a case crosses
        // the limit, this line shows it.
        EXPECT_EQ(bottom - (chord.max.y + 6.0f) >= views::comparison_min_height,
                  c.below_chord_entry);
    }
}

TEST(BodyLayout, TheBodyScrollsOnlyWhenItNeedsMoreThanItHas) {
    struct Case {
        float body;
        float need;
        views::BodyLayout layout;
    };
    // A need of 600.4 in a body of 600 does not scroll, so a fraction of a point from rounding
    // brings up no scroll bar, and the content keeps the body's height. When the need is larger it
    // becomes the content height. A body of -5, as on a tiny window, still gives a usable height
    // of 10.
    const Case cases[] = {
        {600, 500, {600, false}}, {600, 600, {600, false}}, {600, 600.4f, {600, false}},
        {600, 700, {700, true}},  {-5, 10, {10, true}},     {0, 0, {0, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.body << " " << c.need);
        const views::BodyLayout layout = views::body_layout(c.body, c.need);
        EXPECT_EQ(layout.content_height, c.layout.content_height);
        EXPECT_EQ(layout.scrolls, c.layout.scrolls);
    }
    EXPECT_FALSE(views::short_body(600, std::nullopt)) << "never drawn: the regular form first";
    // A need equal to the height still fits; the short form is taken when the need is greater, as
    // with 640 in 600.
    EXPECT_FALSE(views::short_body(600, 600.0f));
    EXPECT_TRUE(views::short_body(600, 640.0f));
}

TEST(StatusSplit, HalfTheBarAtMostForThePerformanceText) {
    struct Case {
        float inner;
        float performance;
        views::StatusSplit expected;
    };
    // With 1000 inside, a text of 600 is cut to half, 500, and after the gap of 8 the left side
    // keeps 492. A text of 100 gets its full width and leaves 892. Without a text there is no gap
    // either. With 10 inside, the text takes 5, the gap shrinks to the 5 that remain, and the left
    // side gets 0 rather than a negative width.
    const Case cases[] = {
        {1000, 600, {492, 8, 500}}, {1000, 100, {892, 8, 100}}, {1000, 0, {1000, 0, 0}},
        {10, 10, {0, 5, 5}},        {-4, 10, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inner << " " << c.performance);
        const views::StatusSplit split = views::status_split(c.inner, c.performance);
        EXPECT_EQ(split.left, c.expected.left);
        EXPECT_EQ(split.gap, c.expected.gap);
        EXPECT_EQ(split.right, c.expected.right);
    }
}

TEST(TitleHighlight, FaintOverDarkFillsBrightOverLightOnes) {
    struct Case {
        std::uint8_t red;
        std::uint8_t alpha;
    };
    // Red changes while green and blue stay at 15 and 18, and the switch comes between 127 and
    // 128. Four equal premultiplied channels are white at that alpha: 14 for the faint highlight
    // and 110 for the bright one.
    for (const Case c : {Case{14, 14}, Case{127, 14}, Case{128, 110}, Case{250, 110}}) {
        SCOPED_TRACE(int(c.red));
        EXPECT_EQ(views::title_highlight_colour(quira_kit::Color::opaque(c.red, 15, 18)),
                  quira_kit::Color::premultiplied(c.alpha, c.alpha, c.alpha, c.alpha));
    }
}

TEST(KeepInside, MovesAWindowBackIntoItsRegion) {
    const Rect region{{8, 100}, {1392, 700}};
    struct Case {
        ImVec2 position;
        ImVec2 size;
        ImVec2 expected;
    };
    // In the third case the far edges decide: 1392 - 300 = 1092 and 700 - 200 = 500. In the last
    // one 1392 - 2000 would be negative, so the near edges must win over the far ones, which keeps
    // the window's top-left corner in reach.
    const Case cases[] = {
        {{50, 200}, {300, 200}, {50, 200}},     // inside
        {{-40, 50}, {300, 200}, {8, 100}},      // above and left
        {{1300, 650}, {300, 200}, {1092, 500}}, // below and right
        {{50, 50}, {2000, 900}, {8, 100}},      // larger: its top-left corner stays in
    };
    for (const Case& c : cases) {
        const ImVec2 at = views::keep_inside(c.position, c.size, region);
        EXPECT_EQ(at.x, c.expected.x);
        EXPECT_EQ(at.y, c.expected.y);
    }
}

TEST_F(Workspace, AHarmonyCandidateBecomesThePreviewAndClosingTheWindowDropsIt) {
    Document candidate;
    candidate.bpm = 96;
    state.harmony_window_open = true;
    state.harmony_pending = candidate;
    // One frame does the whole hand-over: the pending candidate is moved into the preview, made
    // the play target and queued for playing. Pending must be empty afterwards, or the next frame
    // would queue it again.
    EXPECT_EQ(frame(), std::vector<UiAction>{action::PlayHarmonyCandidate{candidate}});
    EXPECT_FALSE(state.harmony_pending);
    ASSERT_TRUE(state.harmony_preview);
    EXPECT_EQ(state.harmony_preview->candidate, candidate);
    EXPECT_EQ(state.play_target.kind, PlayTargetKind::HarmonyCandidate);

    // A candidate that arrives together with the closing must not revive the preview. Both are
    // dropped, nothing is played, and the target that pointed at the preview falls back to the
    // default in the same frame.
    state.harmony_window_open = false;
    state.harmony_pending = candidate;
    EXPECT_EQ(frame(), std::vector<UiAction>{});
    EXPECT_FALSE(state.harmony_preview);
    EXPECT_FALSE(state.harmony_pending);
    EXPECT_EQ(state.play_target, PlayTarget{});
}

TEST_F(Workspace, TheHarmonyWindowRecordsItsRectangleWhileItIsShown) {
    state.harmony_window_open = true;
    frame();
    frame();
    const std::optional<views::RectRecord> recorded =
        views::recorded_rect(host, "harmony-explorer-rect");
    ASSERT_TRUE(recorded.has_value());
    // This widget covers the window's title, so it shares the recorded rectangle's top-left corner
    // and width, while the recorded one is taller because it covers the whole window.
    const Rect title = widget("contextual-harmony").rect;
    EXPECT_EQ(recorded->rect.min.x, title.min.x);
    EXPECT_EQ(recorded->rect.min.y, title.min.y);
    EXPECT_EQ(recorded->rect.width(), title.width());
    EXPECT_GT(recorded->rect.height(), title.height());
    EXPECT_LE(recorded->rect.max.y, 900.0f);
}

TEST_F(Workspace, WithoutAutoAuditionACandidateIsPreviewedSilently) {
    state.auto_audition = false;
    state.harmony_pending = Document{};
    // The candidate still becomes the preview; what is left out is the play action.
    EXPECT_EQ(frame(), std::vector<UiAction>{});
    EXPECT_TRUE(state.harmony_preview);
}

TEST_F(Workspace, AnOpenEditorIsOpenedOnTheFramesDocumentThenGoesStale) {
    state.editors.tuning.open = true;
    frame();
    ASSERT_TRUE(state.editors.tuning.snapshot);
    EXPECT_FALSE(state.editors.tuning.stale);
    frame();
    EXPECT_FALSE(state.editors.tuning.stale);
    // The document's content is unchanged here. The new token alone makes the snapshot stale, so
    // any replacement of the document must come with a fresh one.
    input.document_token = views::fresh_document_token(); // undo replaced the document
    frame();
    EXPECT_TRUE(state.editors.tuning.stale);
}

TEST_F(Workspace, AnEditorsWindowIsDrawnUnderItsIdFromTheFrameAfterItOpened) {
    frame(); // the panels have their heights: one pass a frame from now on
    state.editors.intent.open = true;
    // Were this frame drawn in two passes, the first could open the editor on the document and the
    // second already draw its window, and the check for its absence would fail. That is why the
    // layout is settled beforehand.
    frame();
    EXPECT_FALSE(has_widget("voicing-intent")) << "opened on the document instead of drawn";
    frame();
    EXPECT_EQ(widget("voicing-intent").kind, quira_kit::WidgetKind::Window);
    EXPECT_EQ(widget("voicing-intent").label, "Voicing intent");
    EXPECT_TRUE(state.editors.intent.open);
}

TEST_F(Workspace, TheTransformationWindowGrowsWithItsPreviewSoApplyCanBeClicked) {
    using lutmora_engine::StringFret;
    frame();
    // A slide of a draft without positions: the window opens on one sentence.
    state.transformation_open = true;
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    ASSERT_FALSE(has_widget("transform-apply"));
    // Positions and a transposition bring diagrams, Apply and the string lines.
    input.document.draft = lutmora_engine::Shape{
        "E",
        lutmora_engine::Frets{StringFret::open(), StringFret::fretted(2), StringFret::fretted(2),
                              StringFret::fretted(1), StringFret::open(), StringFret::open()},
        std::nullopt};
    state.transformation.transpose = true;
    // The window needs a few frames to measure the new content and grow. The Apply button's
    // position is read after that, because a click aimed at an earlier place could miss it.
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    std::vector<UiAction> actions;
    const auto keep = [&](std::vector<UiAction> queued) {
        actions.insert(actions.end(), queued.begin(), queued.end());
    };
    // A click takes three frames: hover, press and release. Actions are kept from all of them, so
    // the check for exactly one also catches an action sent too early or twice.
    driver.input().move_pointer(widget("transform-apply").rect.centre());
    keep(frame());
    driver.input().press(quira_kit::PointerButton::Primary);
    keep(frame());
    driver.input().release(quira_kit::PointerButton::Primary);
    keep(frame());
    ASSERT_EQ(actions.size(), 1U);
    EXPECT_TRUE(std::holds_alternative<action::ApplyTransformation>(actions[0]));
}

TEST_F(Workspace, TheSettingsDialogRemembersItsRectangleAndClosesWithClose) {
    state.settings_open = true;
    // The sheet moves while it enters. The rectangle and the Close button's centre are read once
    // it has come to rest, so the click lands where the button really is.
    for (int i = 0; i < 30; ++i) { // the sheet's entrance
        frame();
    }
    const std::optional<views::RectRecord> rect =
        views::recorded_rect(host, views::settings_dialog_rect_id);
    ASSERT_TRUE(rect);
    EXPECT_LE(rect->rect.width(), 600.0f);
    EXPECT_GT(rect->rect.width(), 0.0f);
    driver.input().move_pointer(widget("settings-close").rect.centre());
    frame();
    driver.input().press(quira_kit::PointerButton::Primary);
    frame();
    driver.input().release(quira_kit::PointerButton::Primary);
    frame();
    EXPECT_FALSE(state.settings_open);
}

TEST_F(Workspace, WhileClosingSettingsIsNotDrawnButAboutStillIs) {
    input.closing = true;
    state.settings_open = true;
    state.about_open = true;
    // The root is disabled while closing, and a disabled scope left open would reach the dialogs
    // drawn after it. The About button being enabled shows that the scope has ended by then.
    frame();
    frame();
    EXPECT_FALSE(has_widget("settings-close"));
    EXPECT_TRUE(has_widget("copy-button"));
    EXPECT_TRUE(widget("copy-button").enabled) << "the root's disabling ends before the dialogs";
}

TEST_F(Workspace, WhileClosingNoEditorIsOpened) {
    input.closing = true;
    state.editors.hand.open = true;
    frame();
    // A snapshot is taken when an editor is opened on the document, so an empty one shows that the
    // request was left alone even though `open` is set.
    EXPECT_FALSE(state.editors.hand.snapshot);
}

TEST(AboutProductArt, AFaintTileFourRulesAndADot) {
    quira_kit::PaintRecorder recorder;
    // With no draw list and a recorder given, the drawing calls can be checked as records, without
    // a window or a frame.
    const quira_kit::Painter painter(nullptr, &recorder);
    const quira_kit::Color accent = quira_kit::Color::opaque(69, 188, 174);
    views::about_product_art(painter, Rect{{10, 20}, {70, 56}}, accent);
    const std::span<const quira_kit::PaintRecord> records = recorder.records();
    // One tile, four rules and one dot, in drawing order. The count is asserted first because the
    // records are then read by index.
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0].op, quira_kit::PaintOp::FillRect);
    EXPECT_EQ(records[0].radii, quira_kit::CornerRadii::all(8.0f));
    // 16 % of 255 is 40.8, rounded to 41, and the accent's channels are scaled alike: 69 to 11,
    // 188 to 30 and 174 to 28.
    EXPECT_EQ(records[0].colour, quira_kit::Color::premultiplied(11, 30, 28, 41)); // 16 %
    // The rules run from 20 + 6 = 26 to 56 - 6 = 50, and the 24 points between them make three
    // gaps of 8. Their ends are 6 in from the sides as well, at 16 and 64.
    const float rules[] = {26.0f, 34.0f, 42.0f, 50.0f}; // from 6 below the top to 6 above the foot
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const quira_kit::PaintRecord& rule = records[i + 1];
        EXPECT_EQ(rule.op, quira_kit::PaintOp::Line);
        EXPECT_EQ(rule.geometry, (std::vector<float>{16.0f, rules[i], 64.0f, rules[i]}));
        EXPECT_FLOAT_EQ(rule.width, 1.2f);
        EXPECT_EQ(rule.colour, quira_kit::Color::premultiplied(41, 113, 104, 153)); // 60 %
    }
    EXPECT_EQ(records[5].op, quira_kit::PaintOp::FillCircle);
    // The dot has a radius of 4 and sits at the middle of the rectangle: (10 + 70) / 2 = 40 and
    // (20 + 56) / 2 = 38.
    EXPECT_EQ(records[5].geometry, (std::vector<float>{40.0f, 38.0f, 4.0f}));
    EXPECT_EQ(records[5].colour, accent);
}

class WorkspaceApp : public app_test::AppTest {};

// Here the application's own update() draws the frame instead of a direct call to show_workspace,
// on a host made by the test. Finding the title bar and a status bar of 29 points shows that the
// workspace is really part of what the application draws.
TEST_F(WorkspaceApp, TheApplicationDrawsTheWorkspaceEveryFrame) {
    start();
    Host host;
    quira_kit::SimulatedDriver driver{host, ImVec2(1400, 900)};
    driver.frame([&](Host& h) { app->update(h); });
    ASSERT_NE(host.widgets().find_by_id(views::title_bar_id), nullptr);
    EXPECT_EQ(host.widgets().find_by_id(views::status_bar_id)->rect.height(), 29.0f);
}

} // namespace views_workspace_test
} // namespace
