// Kit ids are the ids ImGui's own ID stack gives, and never 0.
#include <quira_kit/host/id.hpp>
#include <quira_kit/host/simulated_input.hpp>

#include <imgui_internal.h>

#include <gtest/gtest.h>

namespace quira_kit {
namespace {
namespace id_test {

// The one index whose hash under the seed 0x2A is 0 (found by a search over
// every int).
constexpr int zero_index = 1842940599;

TEST(Id, DerivesAsImGuisIdStack) {
    Host host;
    SimulatedDriver driver(host, ImVec2(320, 240));
    driver.frame([](Host&) {
        ImGui::Begin("panel");
        const Id window = Id::from_imgui(ImGui::GetID(""));
        ImGui::PushID("widget");
        const ImGuiID hover = ImGui::GetID("hover");
        ImGui::PushID(3);
        const ImGuiID third = ImGui::GetID("");
        ImGui::PopID();
        ImGui::PopID();
        EXPECT_EQ(window.with("widget").with("hover").value(), hover);
        EXPECT_EQ(window.with("widget").with(3).value(), third);
        ImGui::End();
    });
}

TEST(Id, RootTextsAndPairsUseSeedZero) {
    EXPECT_EQ(Id::of("quira-theme").value(), ImHashStr("quira-theme"));
    EXPECT_EQ(Id::of("quira.language", "active"), Id::of("quira.language").with("active"));
    EXPECT_NE(Id::of("a").with("b"), Id::of("b").with("a"));
    EXPECT_EQ(Id::of("parent").with(""), Id::of("parent")) << "an empty text adds nothing";
}

TEST(Id, AHashOfZeroBecomesOne) {
    EXPECT_EQ(Id::from_imgui(0).value(), 1u);
    const Id parent = Id::from_imgui(0x2A);
    ASSERT_EQ(ImHashData(&zero_index, sizeof(zero_index), parent.value()), 0u);
    EXPECT_EQ(parent.with(zero_index).value(), 1u);
}

} // namespace id_test
} // namespace
} // namespace quira_kit
