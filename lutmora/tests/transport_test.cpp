// The progression strip and the transport drawn headless: what each control
// enables, what a click or a drag queues, and the playback target list.
#include "views/transport/transport.hpp"

#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/host/widget_registry.hpp>
#include <quira_kit/theme/theme.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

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
    made.shape.frets = chord == "Am"   ? Frets{x, o, f(2), f(2), f(1), o}
                       : chord == "Em" ? Frets{o, f(2), f(2), o, o, o}
                                       : c_major();
    made.shape.chord = std::move(chord);
    return made;
}

class Transport : public ::testing::Test {
protected:
    void frame(const std::function<void(views::PanelContext&)>& draw) {
        actions.clear();
        driver.frame([&](quira_kit::Host& h) {
            quira_kit::Theme::install(h, quira_kit::Theme::dark_palette());
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1400, 300));
            ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
            views::PanelContext context{h, document, input, workspace, false, true, actions};
            draw(context);
            ImGui::End();
        });
    }
    void transport() {
        frame([](views::PanelContext& c) { views::transport(c); });
    }
    void strip() {
        frame([](views::PanelContext& c) { views::progression_strip(c); });
    }
    const quira_kit::WidgetInfo& widget(std::string_view id_or_label) const {
        const quira_kit::WidgetInfo* found = host.widgets().find_by_id(id_or_label);
        if (found == nullptr) {
            found = host.widgets().find_by_label(id_or_label);
        }
        EXPECT_NE(found, nullptr) << id_or_label;
        static const quira_kit::WidgetInfo none;
        return found != nullptr ? *found : none;
    }
    bool shown(std::string_view id_or_label) const {
        return host.widgets().find_by_id(id_or_label) != nullptr ||
               host.widgets().find_by_label(id_or_label) != nullptr;
    }
    ImVec2 centre(std::string_view id_or_label) const {
        const quira_kit::Rect rect = widget(id_or_label).rect;
        return ImVec2((rect.min.x + rect.max.x) * 0.5f, (rect.min.y + rect.max.y) * 0.5f);
    }
    // Clicks the widget, drawing with `draw`; the actions of the release
    // frame are kept.
    void click(std::string_view id_or_label, const std::function<void()>& draw) {
        driver.input().move_pointer(centre(id_or_label));
        draw();
        driver.input().press(PointerButton::Primary);
        draw();
        driver.input().release(PointerButton::Primary);
        draw();
    }
    // Drags the field right by `points` in one move; returns every action
    // queued along the way.
    std::vector<UiAction> drag(std::string_view id, float points,
                               const std::function<void()>& draw) {
        std::vector<UiAction> queued;
        const ImVec2 at = centre(id);
        driver.input().move_pointer(at);
        draw();
        driver.input().press(PointerButton::Primary);
        draw();
        queued.insert(queued.end(), actions.begin(), actions.end());
        driver.input().move_pointer(ImVec2(at.x + points, at.y));
        draw();
        queued.insert(queued.end(), actions.begin(), actions.end());
        draw();
        queued.insert(queued.end(), actions.begin(), actions.end());
        driver.input().release(PointerButton::Primary);
        draw();
        queued.insert(queued.end(), actions.begin(), actions.end());
        return queued;
    }

    quira_kit::Host host;
    quira_kit::SimulatedDriver driver{host, ImVec2(1400, 300)};
    Document document;
    lutmora::state::WorkspaceInput input;
    views::WorkspaceState workspace;
    std::vector<UiAction> actions;
};

TEST_F(Transport, AnEmptyProgressionCannotPlayButKeepsLoopUsable) {
    workspace.play_target = PlayTarget{PlayTargetKind::Progression};
    transport();
    transport();
    EXPECT_EQ(widget("transport-play-stop").label, "Play");
    EXPECT_FALSE(widget("transport-play-stop").enabled);
    EXPECT_TRUE(widget("transport-loop").enabled);
    EXPECT_EQ(widget("transport-target").value, quira_kit::WidgetValue{"Whole progression"});
}

TEST_F(Transport, PlayQueuesTheTargetAndStyleAndStopWhilePlaying) {
    document.steps = {step("C"), step("Am")};
    workspace.play_target = PlayTarget{PlayTargetKind::Step, 1};
    workspace.playing_style = lutmora_engine::PlayingStyle::Arpeggio;
    transport();
    EXPECT_EQ(widget("transport-target").value, quira_kit::WidgetValue{"Step 2 · Am"});
    EXPECT_FALSE(widget("transport-loop").enabled) << "only the progression loops";
    click("transport-play-stop", [&] { transport(); });
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], UiAction{(action::Play{PlayTarget{PlayTargetKind::Step, 1},
                                                 lutmora_engine::PlayingStyle::Arpeggio})});

    // While playing the button stops, even when the target has nothing to play.
    input.audio.playing = true;
    workspace.play_target = PlayTarget{PlayTargetKind::HarmonyCandidate};
    transport();
    EXPECT_EQ(widget("transport-play-stop").label, "Stop");
    EXPECT_TRUE(widget("transport-play-stop").enabled);
    click("transport-play-stop", [&] { transport(); });
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], UiAction{action::Stop{}});
}

TEST_F(Transport, TheTempoIsClampedAndQueuedOnlyWhenItDiffers) {
    struct Case {
        std::uint16_t bpm;
        float drag;
        std::vector<UiAction> expected;
    };
    const Case cases[] = {
        {236, 80.0f, {action::SetTempo{240}}}, // past 240 stops at 240
        {240, 80.0f, {}},                      // already there: nothing
        {96, 4.0f, {action::SetTempo{97}}},    // a quarter of a beat per point
    };
    for (const Case& c : cases) {
        document.bpm = c.bpm;
        transport();
        EXPECT_EQ(drag("transport-tempo", c.drag, [&] { transport(); }), c.expected) << c.bpm;
    }
}

TEST_F(Transport, TheTargetListFollowsTheProject) {
    // No steps, no candidate, no comparison.
    transport();
    click("transport-target", [&] { transport(); });
    EXPECT_FALSE(widget("Whole progression").enabled);
    EXPECT_TRUE(widget("Current chord").enabled);
    EXPECT_FALSE(widget("Selected harmony").enabled);
    EXPECT_FALSE(shown("Current fingerings"));
    EXPECT_FALSE(shown("Suggested fingerings"));
    EXPECT_FALSE(shown("Step 1 · C"));
}

TEST_F(Transport, StepsAndAComparisonAddTheirEntries) {
    document.steps = {step("C"), step("Em")};
    lutmora_engine::run::PhraseArrangement comparison;
    input.phrase_arrangement = comparison; // no current arrangement
    transport();
    click("transport-target", [&] { transport(); });
    EXPECT_TRUE(widget("Whole progression").enabled);
    EXPECT_TRUE(shown("Step 1 · C"));
    EXPECT_TRUE(shown("Step 2 · Em"));
    // The English display names the arrangements as fingerings.
    EXPECT_FALSE(widget("Current fingerings").enabled);
    EXPECT_TRUE(widget("Suggested fingerings").enabled);
    transport(); // the list is placed once it was measured
    click("Step 2 · Em", [&] { transport(); });
    EXPECT_EQ(workspace.play_target, (PlayTarget{PlayTargetKind::Step, 1}));
    EXPECT_TRUE(actions.empty()) << "choosing a target plays nothing";
}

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
    const Case cases[] = {
        {63, true, false, true}, {64, true, false, false}, {0, false, false, false},
        {0, true, true, false},  {0, true, false, true},
    };
    for (const Case& c : cases) {
        document.steps.assign(c.steps, step("C"));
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
    frame([](views::PanelContext& c) {
        c.compact = true;
        views::progression_strip(c);
    });
    EXPECT_FALSE(shown("Keep a shape you like. Add another chord, compare the transition, then "
                       "play your progression."));
}

TEST_F(Transport, TheSelectedStepsControlsQueueTheirEdits) {
    document.steps = {step("C"), step("G")};
    document.cursor = 0;
    strip();
    click("progression-duplicate", [&] { strip(); });
    EXPECT_EQ(actions, std::vector<UiAction>{action::DuplicateSelectedStep{}});
    click("Move selected step left", [&] { strip(); });
    EXPECT_EQ(actions, std::vector<UiAction>{action::MoveSelectedStep{-1}});
    click("Move selected step right", [&] { strip(); });
    EXPECT_EQ(actions, std::vector<UiAction>{action::MoveSelectedStep{+1}});
    click("progression-delete", [&] { strip(); });
    EXPECT_EQ(actions, std::vector<UiAction>{action::RemoveSelectedStep{}});
    EXPECT_EQ(drag("progression-beats", 4.0f, [&] { strip(); }),
              std::vector<UiAction>{action::SetStepBeats{5}});
    EXPECT_EQ(drag("progression-beats", 400.0f, [&] { strip(); }),
              std::vector<UiAction>{action::SetStepBeats{16}});
}

TEST_F(Transport, ArrangingShowsCancelAndDisablesArrange) {
    document.steps = {step("C")};
    input.arranging = true;
    strip();
    EXPECT_FALSE(widget("progression-arrange").enabled);
    click("progression-cancel-arranging", [&] { strip(); });
    EXPECT_EQ(actions, std::vector<UiAction>{action::CancelArrangement{}});
}

} // namespace
