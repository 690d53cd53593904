// The Personal shapes window: saving under a typed or default name, the
// name's limit, the list's sentences and the rows, keyed by id.
#include "views/authoring/personal_shapes.hpp"

#include "panel_test_support.hpp"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <string>

namespace {
namespace views_personal_shapes_test {

namespace views = lutmora::views;
namespace action = lutmora::state::action;
using lutmora::state::UiAction;
using lutmora_engine::Document;
using lutmora_engine::Frets;
using lutmora_engine::SavedShape;
using lutmora_engine::Shape;
using lutmora_engine::StringFret;

// A Frets list runs from the lowest string to the highest, so {x, f(3), f(2), o, f(1), o} is an
// open C with its low string muted.
constexpr StringFret x = StringFret::mute();
constexpr StringFret o = StringFret::open();
constexpr StringFret f(std::uint8_t at) {
    return StringFret::fretted(at);
}

// Gives every entry the same C shape, with tuning and capo left at their defaults, so entries
// differ just by id and name.
SavedShape saved(std::uint64_t id, std::string name) {
    SavedShape shape;
    shape.id = id;
    shape.name = std::move(name);
    shape.shape = Shape{"C", Frets{x, f(3), f(2), o, f(1), o}, std::nullopt};
    return shape;
}

std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a character counts
        // once however many bytes it takes: "é" is C3 A9, and only C3 adds one.
        count += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
    }
    return count;
}

class PersonalShapes : public panel_test::PanelTest {
protected:
    PersonalShapes() : PanelTest(ImVec2(700, 800)) {
        // A draft with concrete frets keeps Save enabled; its label "Am" is what default names are
        // built from.
        document.draft = Shape{"Am", Frets{x, o, f(2), f(2), f(1), o}, std::nullopt};
    }
    static void draw(views::PanelContext& c) { views::personal_shapes_window(c); }
};

TEST_F(PersonalShapes, BlankNameSavesUnderTheLabelAndTheNextNumber) {
    // Two entries are already saved, so the default name ends in 3. The blank name is spaces
    // rather than empty, which shows that trimming comes before the choice of default.
    document.library = {saved(1, "One"), saved(2, "Two")};
    workspace.personal_shape_name = "   ";
    frame(draw);
    click("save-personal-shape", draw);
    EXPECT_EQ(actions, (std::vector<UiAction>{action::SavePersonalShape{"Am 3"}}));
    EXPECT_TRUE(workspace.personal_shape_name.empty());
}

TEST_F(PersonalShapes, TypedNameIsTrimmed) {
    EXPECT_EQ(views::personal_shape_save_name("  Drone ", document), "Drone");
    EXPECT_EQ(views::personal_shape_save_name("", document), "Am 1");
}

TEST_F(PersonalShapes, SaveNeedsConcretePositions) {
    // The chord still has a label but no frets, so a name alone is not enough to enable Save.
    document.draft = Shape{"Am", std::nullopt, std::nullopt};
    frame(draw);
    EXPECT_FALSE(widget("save-personal-shape").enabled);
}

TEST_F(PersonalShapes, TheEightyFirstCharacterCannotBeTyped) {
    frame(draw);
    click("personal-shape-name", draw);
    std::string typed;
    for (int i = 0; i < 81; ++i) {
        // Each "é" takes two bytes, so 80 characters fill 160 bytes. A limit counted in bytes
        // would stop at 40.
        typed += "é";
    }
    driver.input().type(typed);
    // The field's text is handled while the window is drawn, so frames must run between typing and
    // reading the name.
    frame(draw);
    frame(draw);
    EXPECT_EQ(characters(workspace.personal_shape_name), 80U);
    EXPECT_EQ(workspace.personal_shape_name.size(), 160U);
}

TEST_F(PersonalShapes, EmptyLibraryShowsItsSentenceAndTheRecallSentences) {
    frame(draw);
    EXPECT_TRUE(shown("Your saved shapes will appear here and travel with this project."));
    EXPECT_TRUE(shown("String performance is stored with steps, not personal shapes."));
    document.library = {saved(1, "One")};
    frame(draw);
    EXPECT_FALSE(shown("Your saved shapes will appear here and travel with this project."));
    EXPECT_TRUE(shown("String performance is stored with steps, not personal shapes."));
    EXPECT_TRUE(shown("use-fingering-1"));
}

TEST_F(PersonalShapes, TwoShapesWithOneNameKeepTwoRowsActingOnTheirOwnIds) {
    document.library = {saved(1, "Same"), saved(2, "Same")};
    frame(draw);
    ASSERT_TRUE(shown("use-original-sound-1"));
    ASSERT_TRUE(shown("use-original-sound-2"));
    // Different heights prove two separate rows, not one row found under two ids.
    EXPECT_NE(widget("use-original-sound-1").rect.min.y, widget("use-original-sound-2").rect.min.y);
    click("use-original-sound-2", draw);
    // The flag is true for the original sound and false for the fingering. Each click is expected
    // to leave its own action alone in the list.
    EXPECT_EQ(actions, (std::vector<UiAction>{action::UsePersonalShape{2, true}}));
    click("use-fingering-1", draw);
    EXPECT_EQ(actions, (std::vector<UiAction>{action::UsePersonalShape{1, false}}));
    click("remove-personal-shape-2", draw);
    EXPECT_EQ(actions, (std::vector<UiAction>{action::DeletePersonalShape{2}}));
}

TEST_F(PersonalShapes, TheListIsAsHighAsItsRowsUpToFourHundred) {
    float list = 0.0f;
    const auto measure = [&](views::PanelContext& c) {
        views::personal_shapes_window(c);
        for (const ImGuiWindow* child : ImGui::GetCurrentWindow()->DC.ChildWindows) {
            // ImGui builds a child window's name from its parent's name and an id, so the match is
            // on a part of it.
            if (std::string_view(child->Name).find("personal-shape-list") !=
                std::string_view::npos) {
                list = child->Size.y;
            }
        }
    };
    document.library = {saved(1, "One")};
    // The height is read after a second frame because ImGui sizes to content measured in the frame
    // before.
    frame(measure);
    frame(measure);
    EXPECT_GT(list, 0.0f);
    EXPECT_LT(list, 300.0f);
    // Twelve rows in total need more than the limit, so the height must stop at exactly 400.
    for (std::uint64_t id = 2; id <= 12; ++id) {
        document.library.push_back(saved(id, "More"));
    }
    frame(measure);
    frame(measure);
    EXPECT_EQ(list, 400.0f);
}

TEST_F(PersonalShapes, NamesFromTheProjectFileStayPlainText) {
    // As a format string this name would consume missing arguments, and as an ImGui label it would
    // be cut at "###". The row's id comes from 7 instead.
    document.library = {saved(7, "%s %n ###row {shape}")};
    frame(draw);
    EXPECT_TRUE(shown("%s %n ###row {shape}"));
    EXPECT_TRUE(shown("use-fingering-7"));
}

TEST_F(PersonalShapes, ContextLineNamesTheShapesOwnInstrument) {
    SavedShape custom = saved(1, "Drop");
    custom.tuning = "Drop D";
    EXPECT_EQ(views::personal_shape_context(host, custom), "C · Drop D · capo 0");
    // Under its own capo the shape names what it sounds.
    custom.capo = 2;
    // The custom tuning wins over the "Drop D" name that is still set. Capo 2 raises the fingered
    // C by two semitones, hence "C/D".
    custom.custom_tuning = lutmora_engine::OpenPitches{38, 45, 50, 55, 59, 64};
    EXPECT_EQ(views::personal_shape_context(host, custom), "C/D · Custom tuning · capo 2");
}

} // namespace views_personal_shapes_test
} // namespace
