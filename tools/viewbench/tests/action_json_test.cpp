// Interface actions as the dump writes them: the kind's name and the plain
// payload fields by the action's names.
#include "action_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace viewbench {
namespace {
namespace action_json_test {

namespace action = lutmora::state::action;
using lutmora::state::UiAction;
using lutmora::views::PlayTarget;
using lutmora::views::PlayTargetKind;
using lutmora_engine::StringFret;

// Checks the JSON that action_json writes for ten interface actions, comparing each with a whole
// hand-built object, so that a missing, extra or renamed field fails as much as a wrong value.
TEST(ActionJson, WritesTheKindAndThePlainPayload) {
    struct Case {
        UiAction action;
        Json expected;
    };
    // An action without fields yields its kind alone. An absent value is written as null and not
    // left out, as position and destination show. A fretted string becomes a bare number while
    // muted and open ones become words, so the frets list mixes both types.
    const std::vector<Case> cases{
        {action::NewProject{}, Json{{"kind", "NewProject"}}},
        {action::CancelExport{}, Json{{"kind", "CancelExport"}}},
        {action::OpenProjectPath{"/music/a.lutmora"},
         Json{{"kind", "OpenProjectPath"}, {"path", "/music/a.lutmora"}}},
        {action::Play{PlayTarget{PlayTargetKind::Step, 4}, lutmora_engine::PlayingStyle::Together},
         Json{{"kind", "Play"},
              {"target", {{"kind", "Step"}, {"step_index", 4}}},
              {"style", "Together"}}},
        {action::SetFret{2, StringFret::fretted(5)},
         Json{{"kind", "SetFret"}, {"string", 2}, {"position", 5}}},
        {action::SetFixedString{0, std::nullopt},
         Json{{"kind", "SetFixedString"}, {"string", 0}, {"position", nullptr}}},
        {action::ChooseCandidate{{StringFret::mute(), StringFret::open(), StringFret::fretted(2),
                                  StringFret::fretted(2), StringFret::fretted(1),
                                  StringFret::open()}},
         Json{{"kind", "ChooseCandidate"}, {"frets", {"Mute", "Open", 2, 2, 1, "Open"}}}},
        {action::SetTempo{96}, Json{{"kind", "SetTempo"}, {"bpm", 96}}},
        {action::MoveSelectedStep{-1}, Json{{"kind", "MoveSelectedStep"}, {"offset", -1}}},
        {action::StartExport{}, Json{{"kind", "StartExport"}, {"destination", nullptr}}},
    };
    for (const Case& c : cases) {
        // The rows share one EXPECT line, so the expected JSON is what tells which of them failed.
        SCOPED_TRACE(c.expected.dump());
        EXPECT_EQ(action_json(c.action), c.expected);
    }
}

} // namespace action_json_test
} // namespace
} // namespace viewbench
