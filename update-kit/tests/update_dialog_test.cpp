// The Software Update dialog in headless frames: what each state shows,
// the numbers it prints, the actions its controls leave (the body's before
// the footer's) and how it closes.
#include "ui/dialog/update_dialog.hpp"

#include "sample_replies.hpp"
#include "update_frames.hpp"

#include <quira_kit/host/painter.hpp>
#include <quira_kit/i18n/active_language.hpp>
#include <quira_kit/i18n/catalog.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace update_dialog_test {

using quira_kit::Host;
using quira_kit::IconKind;
using quira_kit::PaintOp;
using quira_kit::PaintRecord;
using quira_kit::WidgetInfo;
using quira_kit::WidgetValue;
using update_kit::DialogAction;
using update_kit::DialogOutcome;
using update_kit::UpdateState;
using update_kit_test::UpdateFrames;
namespace action = update_kit::dialog_action;
namespace state = update_kit::state;
namespace widget_id = update_kit::dialog_widget;

// Draws the update dialog in headless frames and examines what a frame leaves behind: widgets,
// paint records and the returned DialogOutcome. The Dialog fixture holds the dialog's inputs
// (state_, automatic_, theme_), which draw() hands over anew in each frame, while outcome_ keeps
// just the latest frame's result. Tests call show() to set a state and settle the layout, then
// look widgets up by id or click them. Two tests need no frames and check the number and badge
// helpers directly. Expected actions are built from the two samples here, the same data the states
// were given.
const update_kit::Download release = update_kit_test::sample_download("https://d.example");
const state::Ready ready{release, "/cache/lutmora-1.4.0-linux-x64.AppImage", std::nullopt};

// One host lives through a whole test, so input given before one frame can take effect in a later
// one. GoogleTest builds a new fixture for each test, so no state passes between them.
class Dialog : public ::testing::Test {
protected:
    // Set before any frame is drawn, as draw() installs theme_ each time.
    Dialog() { theme_.reduced_motion = true; }

    // Returns a callback for UpdateFrames to run inside a frame. It captures `this`, so it reads
    // state_ and automatic_ when the frame runs, not when draw() is called, and it overwrites
    // outcome_: a test must read a result before it draws again.
    [[nodiscard]] UpdateFrames::Draw draw() {
        return [this](Host& host) {
            quira_kit::Theme::install(host, theme_);
            outcome_ =
                update_kit::show_update_dialog(host, "velmor.website.update", "0.2.2", automatic_,
                                               state_, update_kit::update_texts(host));
        };
    }
    // Shows `shown` until its layout has settled.
    void show(UpdateState shown) {
        state_ = std::move(shown);
        // outcome_ is replaced in each pass, so afterwards it belongs to the third frame.
        for (int i = 0; i < 3; ++i) {
            frames_.frame(draw());
        }
    }
    // Draws once before looking the widget up, so that its position fits the current state_ even
    // if a test has just changed it. An unknown id records a failure and returns that frame's
    // outcome without touching the null pointer. The result is a copy, which later frames leave
    // alone.
    DialogOutcome click(std::string_view id) {
        frames_.frame(draw());
        const WidgetInfo* found = widget(id);
        EXPECT_NE(found, nullptr) << id << " is not shown";
        if (found != nullptr) {
            frames_.click(*found, draw());
        }
        return outcome_;
    }
    // Null means that the widget is not shown; the state table relies on this to prove that a
    // state has no footer action.
    [[nodiscard]] const WidgetInfo* widget(std::string_view id) const { return frames_.widget(id); }
    // Keeps the order in which the host recorded the painting. The download bar's test depends on
    // it to tell the track, painted first, from the fill, painted last.
    [[nodiscard]] std::vector<PaintRecord> painted(std::string_view owner, PaintOp op) {
        std::vector<PaintRecord> found;
        for (const PaintRecord& record : frames_.host().paint_records()) {
            if (record.owner == owner && record.op == op) {
                found.push_back(record);
            }
        }
        return found;
    }
    // Compares whole labels, so "1.0 MB" is not found inside "11.0 MB".
    [[nodiscard]] bool shows_label(std::string_view label) const {
        const std::vector<std::string> labels = frames_.labels();
        return std::find(labels.begin(), labels.end(), label) != labels.end();
    }

    UpdateFrames frames_;
    quira_kit::Theme theme_ = quira_kit::Theme::dark_palette();
    UpdateState state_ = state::Idle{};
    // Stands for the stored setting. A click on the switch does not change it; a test has to.
    bool automatic_ = true;
    DialogOutcome outcome_;
};

TEST_F(Dialog, IdleShowsTheSwitchAloneOverTheFooter) {
    show(state::Idle{});
    const WidgetInfo* sheet = frames_.labelled("Software Update");
    ASSERT_NE(sheet, nullptr) << "the modal's sheet, titled";
    EXPECT_EQ(sheet->rect.width(), 420.0f);
    const auto painted_texts = frames_.host().paint_records();
    // Searches all painted text, whatever its owner, for exactly this version.
    EXPECT_TRUE(std::any_of(painted_texts.begin(), painted_texts.end(), [](const PaintRecord& r) {
        return r.op == PaintOp::Text && r.text == "0.2.2";
    })) << "the running version under the title";
    EXPECT_TRUE(painted(widget_id::status_card, PaintOp::FillRect).empty()) << "no card";
    EXPECT_TRUE(painted(widget_id::rule, PaintOp::Line).empty()) << "no rule";
    EXPECT_TRUE(shows_label("Automatically check for updates"));
    const WidgetInfo* toggle = widget(widget_id::automatic_toggle);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->selected, true);
    ASSERT_NE(widget(widget_id::action_button), nullptr);
    EXPECT_EQ(widget(widget_id::action_button)->label, "Check for updates");
    ASSERT_NE(widget(widget_id::close_button), nullptr);
    EXPECT_EQ(widget(widget_id::close_button)->label, "Close");
    // x grows to the right: Close must end before the action button begins, so the two can neither
    // swap nor overlap.
    EXPECT_LT(widget(widget_id::close_button)->rect.max.x,
              widget(widget_id::action_button)->rect.min.x)
        << "the action rightmost, Close left of it";
    // The default outcome has no actions and is not closed: drawing alone asks for nothing.
    EXPECT_EQ(outcome_, DialogOutcome{});
}

// The rows share one host and follow each other, so each also covers the change from the row
// before. "downloading", for instance, must lose the button that "available" has just shown.
TEST_F(Dialog, EachStateShowsItsBlockAndItsFooterAction) {
    struct Row {
        const char* name;
        UpdateState state;
        std::vector<std::string> labels;          // shown besides the automatic row
        std::optional<std::string> action;        // the footer's action button
        std::vector<std::string_view> widget_ids; // the block's own widgets
    };
    const Row rows[] = {
        {"checking", state::Checking{}, {"Checking…"}, std::nullopt, {widget_id::checking_bar}},
        {"up to date", state::UpToDate{}, {"You are up to date", "0.2.2"}, "Check for updates", {}},
        {"available",
         state::Available{release},
         {"New version", "1.0 MB", "0.2.2", "1.4.0"},
         "Download update",
         {}},
        {"downloading",
         state::Downloading{500'000, 1'048'576},
         {"Downloading"},
         std::nullopt,
         {widget_id::download_bar}},
        {"ready",
         ready,
         {"New version", "1.4.0", "1.0 MB", "Show downloaded installer"},
         "Install update",
         {widget_id::show_installer}},
        {"installing",
         state::Installing{},
         {"Preparing installation…"},
         std::nullopt,
         {widget_id::installing_bar}},
        {"done",
         state::Done{},
         {"Update ready. Save your work, quit the app normally, then reopen it."},
         std::nullopt,
         {widget_id::done_callout}},
        {"failed",
         state::Failed{"The server is away."},
         {"Update did not complete"},
         "Check for updates",
         {widget_id::error_callout}},
        {"incomplete",
         state::Incomplete{},
         {"Update did not complete"},
         "Check for updates",
         {widget_id::incomplete_callout}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        show(row.state);
        for (const std::string& label : row.labels) {
            EXPECT_TRUE(shows_label(label)) << label;
        }
        for (const std::string_view id : row.widget_ids) {
            EXPECT_NE(widget(id), nullptr) << id;
        }
        EXPECT_FALSE(painted(widget_id::rule, PaintOp::Line).empty()) << "a rule under the block";
        EXPECT_TRUE(shows_label("Automatically check for updates"));
        const WidgetInfo* footer_action = widget(widget_id::action_button);
        // Compares two optionals, so a button where the row expects none fails just as a missing
        // or differently worded one does.
        EXPECT_EQ(footer_action ? std::optional(footer_action->label) : std::nullopt, row.action);
        EXPECT_NE(widget(widget_id::close_button), nullptr);
        // These three states show a callout in place of the card, so they expect no outline; the
        // other six rows expect exactly one.
        const bool callout = std::holds_alternative<state::Done>(row.state) ||
                             std::holds_alternative<state::Failed>(row.state) ||
                             std::holds_alternative<state::Incomplete>(row.state);
        EXPECT_EQ(painted(widget_id::status_card, PaintOp::StrokeRect).size(), callout ? 0u : 1u)
            << "a card with its outline, or a callout";
    }
}

TEST_F(Dialog, TheDownloadBarShowsBothCountsAndAFractionOfAtMostOne) {
    struct Row {
        std::uint64_t done;
        std::uint64_t total;
        std::string text;
        float fraction; // of the bar's width
    };
    // A total of 0 must give an empty bar and no division by zero. With 15 of 10 million bytes the
    // text keeps the true counts while the bar stops at its full width.
    for (const Row& row :
         {Row{0, 0, "0.0 / 0.0 MB", 0.0f}, Row{0, 10'000'000, "0.0 / 10.0 MB", 0.0f},
          Row{15'000'000, 10'000'000, "15.0 / 10.0 MB", 1.0f},
          Row{10'000'000, 10'000'000, "10.0 / 10.0 MB", 1.0f}}) {
        SCOPED_TRACE(row.text);
        show(state::Downloading{row.done, row.total});
        const WidgetInfo* bar = widget(widget_id::download_bar);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->label, "Downloading");
        EXPECT_EQ(bar->value, WidgetValue{row.text});
        // The track first, then (when there is any) the halo and the fill.
        const std::vector<PaintRecord> fills = painted(widget_id::download_bar, PaintOp::FillRect);
        ASSERT_FALSE(fills.empty());
        // Elements 0 and 2 are the left and right edges, so their difference is the painted width.
        const float track = fills.front().geometry[2] - fills.front().geometry[0];
        EXPECT_EQ(bar->rect.height(), 7.0f);
        // A single record is the track alone, which counts as a filled width of 0.
        const float filled =
            fills.size() > 1 ? fills.back().geometry[2] - fills.back().geometry[0] : 0.0f;
        // Measured against the painted track, so the check holds for whatever width the layout
        // gives the bar.
        EXPECT_FLOAT_EQ(filled, row.fraction * track);
    }
}

// Bytes are divided by 1'000'000 and rounded: 123'456'789 is 123.456789 and prints as 123.5.
// 49'999 and 50'001 lie on either side of 0.05, where 0.0 turns into 0.1. 4'294'967'296 is one
// more than 32 bits can hold and would print as 0.0 if it were cut to them.
TEST(DialogNumbers, MegabytesOfAMillionBytesWithOneDecimal) {
    struct Row {
        std::uint64_t bytes;
        std::string text;
    };
    for (const Row& row : {Row{0, "0.0"}, Row{123'456'789, "123.5"}, Row{1'048'576, "1.0"},
                           Row{49'999, "0.0"}, Row{50'001, "0.1"}, Row{4'294'967'296, "4295.0"}}) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(update_kit::megabytes(row.bytes), row.text);
    }
    // The two edges of the range: an unknown total gives 0, and 11 of 10 is held at 1.
    EXPECT_EQ(update_kit::download_fraction(0, 0), 0.0f);
    EXPECT_EQ(update_kit::download_fraction(5, 10), 0.5f);
    EXPECT_EQ(update_kit::download_fraction(11, 10), 1.0f);
}

TEST_F(Dialog, TheReleaseSizeShowsInMegabytes) {
    // A copy, since the sample is const and shared by the other tests.
    update_kit::Download large = release;
    large.size = 123'456'789;
    show(state::Available{large});
    EXPECT_TRUE(shows_label("123.5 MB"));
}

TEST_F(Dialog, EachControlLeavesItsActionWithACopyOfWhatItActsOn) {
    show(state::Available{release});
    // Whole actions are compared, payload included, so an action with the right type but another
    // release fails.
    EXPECT_EQ(click(widget_id::action_button).actions,
              std::vector<DialogAction>{action::DownloadUpdate{release}});
    show(ready);
    EXPECT_EQ(click(widget_id::action_button).actions,
              (std::vector<DialogAction>{action::InstallUpdate{release, ready.staged_path}}));
    // Needs no new show(): the install click only reports an action and leaves state_ at Ready, so
    // the installer's button is still there.
    EXPECT_EQ(click(widget_id::show_installer).actions,
              std::vector<DialogAction>{action::ShowInstaller{ready.staged_path}});
    // After a failure the footer starts over with a check; it does not repeat the download.
    show(state::Failed{"x"});
    EXPECT_EQ(click(widget_id::action_button).actions,
              std::vector<DialogAction>{action::CheckNow{}});
    EXPECT_FALSE(outcome_.closed);
}

TEST_F(Dialog, TheSwitchAsksForTheNewValueButShowsTheStoredOne) {
    show(state::Idle{});
    const DialogOutcome switched = click(widget_id::automatic_toggle);
    EXPECT_EQ(switched.actions, std::vector<DialogAction>{action::SetAutomatic{false}});
    // Draws again with automatic_ still true. The dialog has asked for false but shows what it is
    // given, so the switch must not move yet.
    frames_.frame(draw());
    EXPECT_EQ(widget(widget_id::automatic_toggle)->selected, true) << "until the driver stores it";
    // Plays the driver's part by storing the requested value.
    automatic_ = false;
    frames_.frame(draw());
    EXPECT_EQ(widget(widget_id::automatic_toggle)->selected, false);
    // The requested value is the opposite of the one passed in, so the same click now asks for
    // true.
    EXPECT_EQ(click(widget_id::automatic_toggle).actions,
              std::vector<DialogAction>{action::SetAutomatic{true}});
}

// Makes two controls act in one frame, which a single pointer cannot do: the footer's button acts
// on the pointer's release and the switch on Enter. The actions are compared as an ordered list,
// so the reverse order fails.
TEST_F(Dialog, TheBodysActionComesBeforeTheFootersInOneFrame) {
    show(state::Idle{});
    ImGuiContext& g = *frames_.host().context();
    // The switch's area, found under the pointer.
    const WidgetInfo toggle = *widget(widget_id::automatic_toggle);
    frames_.driver().input().move_pointer(toggle.rect.centre());
    frames_.frame(draw());
    // Hovering the switch reveals the ImGui window that holds it, which the focus set below needs
    // along with the item's id.
    ImGuiWindow* const toggle_window = g.HoveredWindow;
    ASSERT_NE(toggle_window, nullptr);
    // The footer's button is pressed with the pointer, which takes the
    // focus; in the frame of its release Enter activates the switch.
    const WidgetInfo check = *widget(widget_id::action_button);
    frames_.driver().input().move_pointer(check.rect.centre());
    frames_.frame(draw());
    frames_.driver().input().press(quira_kit::PointerButton::Primary);
    frames_.frame(draw());
    // No frame is drawn between the release and the key press, so both arrive in the next one.
    frames_.driver().input().release(quira_kit::PointerButton::Primary);
    frames_.driver().input().press_key({SDLK_RETURN, SDL_SCANCODE_RETURN, {}});
    frames_.frame([&](Host& host) {
        // The switch has the keyboard focus, as if reached by keyboard.
        g.NavId = toggle.imgui_id;
        g.NavWindow = toggle_window;
        // ImGui hides the keyboard highlight once the mouse is in use, as it has just been; this
        // turns it on again.
        g.NavDisableHighlight = false;
        draw()(host);
    });
    EXPECT_EQ(outcome_.actions,
              (std::vector<DialogAction>{action::SetAutomatic{false}, action::CheckNow{}}));
}

// `closed` must be true in the one frame that closes and false in the frames around it. The dialog
// does not hide itself: the test keeps drawing it, which is why the next row can use it again.
TEST_F(Dialog, EachWayOfClosingReportsItOnce) {
    struct Row {
        const char* name;
        std::optional<ImVec2> pointer; // pressed here, released a frame later
        bool escape;                   // pressed in the frame of the release
    };
    // Shown once to find the two closing controls. Their centres stay right inside the loop
    // because each row shows the same state.
    show(state::Checking{});
    const ImVec2 footer_close = widget(widget_id::close_button)->rect.centre();
    const ImVec2 header_close = widget("modal-close")->rect.centre();
    // The point (4, 4) lies near the window's corner, outside the sheet. The last row closes in
    // two ways at once and must still report a single closing without actions.
    const Row rows[] = {
        {"the footer's Close", footer_close, false},
        {"the header's close control", header_close, false},
        {"a click on the scrim", ImVec2(4, 4), false},
        {"Escape", std::nullopt, true},
        {"Close and Escape together", footer_close, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        show(state::Checking{});
        quira_kit::SimulatedInput& input = frames_.driver().input();
        if (row.pointer) {
            input.move_pointer(*row.pointer);
            frames_.frame(draw());
            input.press(quira_kit::PointerButton::Primary);
            frames_.frame(draw());
            EXPECT_FALSE(outcome_.closed) << "not on the press";
            input.release(quira_kit::PointerButton::Primary);
        }
        // The key is pressed after the release and before the frame, so in the last row both land
        // in the same frame.
        if (row.escape) {
            input.press_key({SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, {}});
        }
        frames_.frame(draw());
        EXPECT_EQ(outcome_, (DialogOutcome{{}, true}));
        // Takes the pointer away, so that neither the check below nor the next row starts with a
        // control hovered.
        input.remove_pointer();
        frames_.frame(draw());
        EXPECT_FALSE(outcome_.closed) << "nothing is left over for the next frame";
    }
}

TEST_F(Dialog, ACalloutsDismissalChangesNothing) {
    show(state::Failed{"The server is away."});
    // The callout's button has an id made from the callout's own id plus "-action".
    const std::string dismiss = std::string(widget_id::error_callout) + "-action";
    ASSERT_NE(widget(dismiss), nullptr);
    EXPECT_EQ(widget(dismiss)->label, "Dismiss");
    // The click must leave the default outcome: no action for the driver and no closing.
    EXPECT_EQ(click(dismiss), DialogOutcome{});
}

TEST_F(Dialog, ReadyWithAnErrorShowsItAboveTheCardAndKeepsBothButtons) {
    state::Ready failed = ready;
    // The error is a field of Ready, not a state of its own, so the staged path is kept and
    // installing stays possible.
    failed.error = "could not reveal desktop delivery /x: no file manager";
    show(failed);
    const WidgetInfo* error = widget(widget_id::ready_error);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->label, "Update did not complete");
    EXPECT_EQ(error->value, WidgetValue{*failed.error});
    ASSERT_NE(widget(widget_id::show_installer), nullptr);
    // y grows downwards: the error must end before the card's button begins.
    EXPECT_LT(error->rect.max.y, widget(widget_id::show_installer)->rect.min.y);
    EXPECT_EQ(widget(widget_id::action_button)->label, "Install update");
}

TEST_F(Dialog, FailuresAndWarningsAreTheCalloutsBody) {
    struct Row {
        UpdateState state;
        std::string_view id;
        std::optional<std::string> body;
    };
    const Row rows[] = {
        {state::Failed{"The server is away."}, widget_id::error_callout, "The server is away."},
        {state::Done{}, widget_id::done_callout, std::nullopt},
        {state::Done{"Input/output error (os error 5)"}, widget_id::done_callout,
         "Input/output error (os error 5)"},
        {state::Incomplete{}, widget_id::incomplete_callout, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        show(row.state);
        const WidgetInfo* box = widget(row.id);
        ASSERT_NE(box, nullptr);
        // Without a message the callout must have no value at all, which differs from an empty
        // text. Done{} expects nullopt, while Done with a warning expects that warning.
        EXPECT_EQ(box->value, row.body ? std::optional<WidgetValue>(*row.body) : std::nullopt);
    }
}

TEST_F(Dialog, TheActiveLanguageChoosesTheTexts) {
    show(state::Idle{});
    EXPECT_FALSE(quira_kit::active_language(frames_.host())) << "no language set: English";
    EXPECT_EQ(widget(widget_id::action_button)->label, "Check for updates");
    // The language belongs to the host, and draw() fetches the texts from it in each frame, so
    // showing the state again is enough to switch them.
    quira_kit::set_language(frames_.host(), quira_kit::Language::de);
    show(state::Idle{});
    EXPECT_EQ(widget(widget_id::action_button)->label, "Nach Updates suchen");
    EXPECT_TRUE(shows_label("Softwareupdate"));
    EXPECT_TRUE(shows_label("Automatisch nach Updates suchen"));
    // This label comes from the kit's catalog, not the dialog's own texts, so it is compared with
    // a lookup there.
    EXPECT_EQ(widget(widget_id::close_button)->label,
              quira_kit::kit_catalog(quira_kit::Language::de).lookup("window.close"));
}

TEST(DialogBadge, EachStateHasItsIconAndTone) {
    struct Row {
        UpdateState state;
        int icon;
        int tone;
    };
    // Each state appears once. Failed and Incomplete share icon 134 and differ only in tone, 4
    // against 3. Icons are compared as plain numbers, so a changed value of an IconKind in use
    // shows up here.
    const Row rows[] = {
        {state::Idle{}, 209, 1},       {state::Checking{}, 209, 1},
        {state::UpToDate{}, 139, 2},   {state::Available{release}, 61, 1},
        {state::Downloading{}, 61, 1}, {ready, 61, 1},
        {state::Installing{}, 61, 1},  {state::Done{}, 139, 2},
        {state::Failed{"x"}, 134, 4},  {state::Incomplete{}, 134, 3},
    };
    for (const Row& row : rows) {
        // Prints the state's position among the variant's alternatives, not the row's number.
        SCOPED_TRACE(row.state.index());
        const update_kit::DialogBadge badge = update_kit::dialog_badge(row.state);
        EXPECT_EQ(static_cast<int>(badge.icon), row.icon);
        EXPECT_EQ(badge.tone, row.tone);
    }
}

} // namespace update_dialog_test
} // namespace
