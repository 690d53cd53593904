// The views' shared widgets on a headless GUI context: selectable values of
// every choice type, labels and status cells, the 16-bit drag fields, the
// containers that host a view, the settings grids and the rectangle
// records.
#include "views/drag_value.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/rect_records.hpp"
#include "views/selectable.hpp"

#include <quira_kit/fonts/font_set.hpp>
#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/theme/theme.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace shared_widgets_test {

using quira_kit::ButtonResponse;
using quira_kit::Host;
using quira_kit::PaintOp;
using quira_kit::PaintRecord;
using quira_kit::PointerButton;
using quira_kit::Rect;
namespace views = lutmora::views;
using views::PlayTarget;
using views::PlayTargetKind;
using views::StringChoice;
using views::StringChoiceKind;

// Draws widgets in a plain window at known coordinates and keeps what was painted. Tests draw
// through frame, then read the widget records, the paint records or the values their draw function
// captured.
class SharedWidgets : public ::testing::Test {
protected:
    // Recording is switched on before the first frame, because texts_of and the checks on size,
    // font and clip read the paint records.
    SharedWidgets() { host.set_paint_recording(true); }

    // One frame in an area 400 wide with its cursor at (20, 20).
    void frame(const std::function<void(Host&)>& draw) {
        driver.frame([&](Host& h) {
            quira_kit::Theme::install(h, quira_kit::Theme::dark_palette());
            // Position and size apply to the next window begun, so both calls have to stand before
            // Begin.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(440, 400));
            ImGui::Begin("area", nullptr, ImGuiWindowFlags_NoDecoration);
            // A fixed starting point lets tests work out positions by hand, such as 20 + 110 + 24
            // for the second column of a grid.
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            draw(h);
            ImGui::End();
        });
    }
    // Presses at `at`, moves by `by` in steps of 10 points, releases.
    void drag(ImVec2 at, float by, const std::function<void(Host&)>& draw) {
        driver.input().move_pointer(at);
        // Each input change gets a frame of its own, so the widget sees the pointer arrive, press,
        // move and release as separate events.
        frame(draw);
        driver.input().press(PointerButton::Primary);
        frame(draw);
        const float step = by < 0 ? -10.0f : 10.0f;
        // The sign of `by` sets the direction. For -60 the loop runs six times and the pointer
        // ends 60 points to the left. A distance that is no multiple of 10 is rounded up: 25 would
        // end at 30. With 0 the pointer is pressed and released in place.
        for (float moved = 0; std::abs(moved) < std::abs(by); moved += step) {
            driver.input().move_pointer(ImVec2(at.x + moved + step, at.y));
            frame(draw);
        }
        driver.input().release(PointerButton::Primary);
        frame(draw);
    }
    // Returns copies of the text records painted for one widget, in paint order, so a result stays
    // valid after later frames replace the host's records.
    std::vector<PaintRecord> texts_of(std::string_view owner) const {
        std::vector<PaintRecord> found;
        for (const PaintRecord& record : host.paint_records()) {
            if (record.op == PaintOp::Text && record.owner == owner) {
                found.push_back(record);
            }
        }
        return found;
    }

    // Must be declared before driver, which is constructed from it; members are initialised in the
    // order of their declaration.
    Host host;
    quira_kit::SimulatedDriver driver{host, ImVec2(640, 480)};
};

TEST(SameChoice, EachChoiceTypeComparesWhatCountsForIt) {
    using Device = std::optional<std::string>;
    using Rate = std::optional<std::uint32_t>;
    struct Case {
        const char* name;
        bool same;
        bool expected;
    };
    // The second number of a StringChoice counts for Fret alone, and that of a PlayTarget for Step
    // alone: Muted 3 equals Muted 9, but fret 3 differs from fret 5. For devices, an empty name is
    // still a name and differs from having none.
    const Case cases[] = {
        {"bytes", views::same_choice<std::uint8_t>(3, 3), true},
        {"other bytes", views::same_choice<std::uint8_t>(3, 4), false},
        {"buffer sizes", views::same_choice<std::uint32_t>(512, 512), true},
        {"no rate and no rate", views::same_choice(Rate{}, Rate{}), true},
        {"no rate and a rate", views::same_choice(Rate{}, Rate{48000}), false},
        {"two rates", views::same_choice(Rate{44100}, Rate{48000}), false},
        {"no device and no device", views::same_choice(Device{}, Device{}), true},
        {"no device and a device", views::same_choice(Device{}, Device{"hw:0"}), false},
        {"the same device", views::same_choice(Device{"hw:0"}, Device{"hw:0"}), true},
        {"an empty name is a device", views::same_choice(Device{}, Device{""}), false},
        {"muted whatever the fret byte",
         views::same_choice(StringChoice{StringChoiceKind::Muted, 3},
                            StringChoice{StringChoiceKind::Muted, 9}),
         true},
        {"fret 3 and fret 5",
         views::same_choice(StringChoice{StringChoiceKind::Fret, 3},
                            StringChoice{StringChoiceKind::Fret, 5}),
         false},
        {"fret 3 and fret 3",
         views::same_choice(StringChoice{StringChoiceKind::Fret, 3},
                            StringChoice{StringChoiceKind::Fret, 3}),
         true},
        {"open and free",
         views::same_choice(StringChoice{StringChoiceKind::Open, 0},
                            StringChoice{StringChoiceKind::Free, 0}),
         false},
        {"steps 1 and 2",
         views::same_choice(PlayTarget{PlayTargetKind::Step, 1},
                            PlayTarget{PlayTargetKind::Step, 2}),
         false},
        {"step 2 and step 2",
         views::same_choice(PlayTarget{PlayTargetKind::Step, 2},
                            PlayTarget{PlayTargetKind::Step, 2}),
         true},
        {"the progression whatever the index",
         views::same_choice(PlayTarget{PlayTargetKind::Progression, 0},
                            PlayTarget{PlayTargetKind::Progression, 7}),
         true},
        {"the sketch and the progression",
         views::same_choice(PlayTarget{PlayTargetKind::Sketch, 0},
                            PlayTarget{PlayTargetKind::Progression, 0}),
         false},
    };
    // The comparisons were already made while the table was built; the loop merely checks their
    // results, with the case's name in any failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.same, c.expected);
    }
}

TEST_F(SharedWidgets, DefaultDeviceIsSelectedExactlyWhenNoDeviceIsStored) {
    std::optional<std::string> device;
    ButtonResponse default_entry;
    ButtonResponse listed_entry;
    // Captures by reference, so the responses of the latest frame can be read after it ends. Both
    // entries write to the same device variable, which is what makes them alternatives.
    const auto draw = [&](Host& h) {
        default_entry = views::selectable_value(h, device, std::optional<std::string>{},
                                                "Default device", "settings-device-default");
        listed_entry = views::selectable_value(h, device, std::optional<std::string>{"hw:0,0"},
                                               "hw:0,0", "settings-device-0");
    };
    frame(draw);
    // The selected state is optional, so comparing with true or false also fails when the widget
    // recorded no state at all.
    EXPECT_EQ(host.widgets().find_by_id("settings-device-default")->selected, true);
    EXPECT_EQ(host.widgets().find_by_id("settings-device-0")->selected, false);

    // Clicking the listed device stores it; clicking it again changes nothing.
    for (const bool first_click : {true, false}) {
        SCOPED_TRACE(first_click ? "first click" : "click on the current value");
        // The rectangle comes from the response of the previous frame, which is why the entries
        // are drawn once before the loop.
        driver.input().move_pointer(listed_entry.rect.centre());
        driver.input().press(PointerButton::Primary);
        frame(draw);
        driver.input().release(PointerButton::Primary);
        frame(draw);
        EXPECT_TRUE(listed_entry.clicked);
        // Both rounds report a click, but a change is reported just when the stored value
        // differed, so callers can react to changed without comparing values themselves.
        EXPECT_EQ(listed_entry.changed, first_click);
        EXPECT_EQ(device, "hw:0,0");
    }
    frame(draw);
    EXPECT_EQ(host.widgets().find_by_id("settings-device-default")->selected, false);
    EXPECT_EQ(host.widgets().find_by_id("settings-device-0")->selected, true);
    EXPECT_EQ(host.widgets().find_by_id("settings-device-0")->label, "hw:0,0");
}

TEST_F(SharedWidgets, ASelectableWithoutAnIdIsKnownByItsLabel) {
    std::uint8_t language = 0;
    // No id is passed here, in contrast to the device entries above. The lookups below go by the
    // visible label, including one outside ASCII.
    frame([&](Host& h) {
        views::selectable_value<std::uint8_t>(h, language, 0, "English");
        views::selectable_value<std::uint8_t>(h, language, 1, "简体中文");
    });
    const quira_kit::WidgetInfo* chinese = host.widgets().find_by_label("简体中文");
    ASSERT_NE(chinese, nullptr);
    EXPECT_EQ(chinese->selected, false);
    EXPECT_EQ(host.widgets().find_by_label("English")->selected, true);
}

TEST(DragValues, TheTypesRangeAppliesFirstThenTheNearestInteger) {
    struct Case {
        double dragged;
        std::uint16_t as_u16;
        std::int16_t as_i16;
    };
    // Values beyond a type stop at its nearest end instead of wrapping: 70000 becomes 65535 and
    // 32767. Within the range they go to the nearest integer, so -2.6 becomes -3 as signed but 0
    // as unsigned. Infinity counts as beyond the upper end, and not-a-number gives 0.
    const Case cases[] = {
        {-5.0, 0, -5},
        {40000.0, 40000, 32767},
        {70000.0, 65535, 32767},
        {-40000.0, 0, -32768},
        {2.6, 3, 3},
        {-2.6, 0, -3},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {std::numeric_limits<double>::infinity(), 65535, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dragged);
        EXPECT_EQ(views::u16_from_drag(c.dragged), c.as_u16);
        EXPECT_EQ(views::i16_from_drag(c.dragged), c.as_i16);
    }
}

TEST_F(SharedWidgets, DraggingPastATypesEndStopsThere) {
    // Both values start close to an end of their type, so a short drag is enough to pass it: 3
    // lies just above 0, and 32760 is 7 below the signed maximum.
    std::uint16_t tail = 3;
    std::int16_t octave = 32760;
    ButtonResponse tail_drag;
    ButtonResponse octave_drag;
    bool changed = false;
    const auto draw = [&](Host& h) {
        // The first setting is the change per point, so 60 points to the left at 0.25 make -15.
        // The empty range leaves the type's own limits in force: 3 - 15 = -12 stops at 0.
        tail_drag =
            views::drag_u16(h, "export-tail", tail, views::DragSettings{0.25f, {}, {}, " ms tail"});
        octave_drag =
            views::drag_i16(h, "tuning-octave", octave, views::DragSettings{1.0f, {}, {}, {}});
        // Gathered over all frames, because each frame overwrites the response and the last one,
        // after the release, need not report a change.
        changed = changed || tail_drag.changed;
    };
    frame(draw);
    drag(tail_drag.rect.centre(), -60.0f, draw); // 3 - 15
    EXPECT_EQ(tail, 0);
    EXPECT_TRUE(changed);
    // The record keeps the number as a double whatever the field's integer type, so the variant is
    // read as double.
    EXPECT_EQ(std::get<double>(*host.widgets().find_by_id("export-tail")->value), 0.0);

    // At 1 per point the sum would be 32800. Stored without a limit, that would not fit a signed
    // 16-bit value.
    drag(octave_drag.rect.centre(), 40.0f, draw); // 32760 + 40
    EXPECT_EQ(octave, 32767);

    // The caller's own range holds within the type's.
    std::uint16_t limited = 4990;
    const auto ranged = [&](Host& h) {
        views::drag_u16(h, "export-tail", limited,
                        views::DragSettings{1.0f, 0.0, 5000.0, " ms tail"});
    };
    // The widget is drawn once with its new variable first, so that the lookup below finds a
    // current rectangle to drag from.
    frame(ranged);
    drag(host.widgets().find_by_id("export-tail")->rect.centre(), 40.0f, ranged);
    EXPECT_EQ(limited, 5000);
}

TEST_F(SharedWidgets, LabelsShowTheirTextInTheirTreatment) {
    frame([](Host& h) {
        views::small_label(h, "Output changes take effect on the next play.", "note");
        views::heading_label(h, "Save changes?", "heading");
        views::plain_label(h, "Tone", "plain");
    });
    // The third geometry value of a text record is its text size. A widget that painted no text
    // gives 0, so the comparison fails cleanly instead of reading an empty vector.
    const auto size_of = [&](std::string_view owner) {
        const std::vector<PaintRecord> texts = texts_of(owner);
        return texts.empty() ? 0.0f : texts[0].geometry[2];
    };
    EXPECT_EQ(size_of("note"), views::small_text_size);
    EXPECT_EQ(size_of("heading"), views::heading_text_size);
    EXPECT_EQ(size_of("plain"), views::body_text_size);
    EXPECT_EQ(host.widgets().find_by_id("note")->kind, quira_kit::WidgetKind::Label);
    EXPECT_EQ(host.widgets().find_by_id("heading")->label, "Save changes?");
}

TEST_F(SharedWidgets, ALabelWiderThanItsAreaWrapsOrIsCutAsAsked) {
    const std::string text =
        "A typed destination must be a new file. Use Browse to choose or replace an existing "
        "export.";
    // Draws the same text in a scope 160 wide, each time in a frame of its own, so the modes
    // differ in nothing but the wrap setting.
    const auto draw_in = [&](views::LabelWrap wrap) {
        frame([&](Host& h) {
            views::child_scope(h, views::ScopeBuilder{"narrow", 160.0f, true},
                               [&] { views::wrapped_label(h, text, wrap, "label"); });
        });
        return texts_of("label");
    };
    const std::vector<PaintRecord> wrapped = draw_in(views::LabelWrap::Wrap);
    // Wrapping gives one text record per line, so more than two records means at least three
    // lines.
    EXPECT_GT(wrapped.size(), 2u) << "one record a line";
    EXPECT_LE(host.widgets().find_by_id("label")->rect.width(), 160.0f);

    const std::vector<PaintRecord> cut = draw_in(views::LabelWrap::Truncate);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_TRUE(cut[0].text.ends_with("\u2026"));
    EXPECT_LE(host.widgets().find_by_id("label")->rect.width(), 160.0f);
    // The cut affects what is painted, not what the widget record says, so a lookup by label still
    // finds the full text.
    EXPECT_EQ(host.widgets().find_by_id("label")->label, text) << "described in full";

    const std::vector<PaintRecord> extended = draw_in(views::LabelWrap::Extend);
    // Extend keeps the text whole on one line. Its width is not checked, as this mode may run past
    // the 160.
    ASSERT_EQ(extended.size(), 1u);
    EXPECT_EQ(extended[0].text, text);
}

TEST_F(SharedWidgets, AStatusTextIsCutAtItsCellAndNeverMovesTheCursor) {
    quira_kit::install_fonts(host); // the monospace face is the kit's
    const Rect cell{ImVec2(30, 300), ImVec2(130, 318)};
    ImVec2 before;
    ImVec2 after;
    frame([&](Host& h) {
        // The cursor is read before and after both cells. They are placed by their rectangle alone
        // and must not shift the layout of what follows.
        before = ImGui::GetCursorScreenPos();
        views::status_text_cell(h, views::StatusCell::Left,
                                "Saved /home/someone/songs/a-very-long-project-name.lutmora", cell,
                                quira_kit::Color::opaque(200, 200, 200));
        views::status_text_cell(h, views::StatusCell::Performance, "audio 1.2 ms", cell,
                                quira_kit::Color::opaque(120, 200, 120));
        after = ImGui::GetCursorScreenPos();
    });
    EXPECT_EQ(before.x, after.x);
    EXPECT_EQ(before.y, after.y);
    const std::vector<PaintRecord> left = texts_of("status-text");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].geometry[2], 10.5f);
    ASSERT_TRUE(left[0].clip.has_value());
    // This cell lies wholly inside the 440 by 400 window, so its own rectangle is the entire clip.
    EXPECT_EQ(*left[0].clip, cell);
    const std::vector<PaintRecord> performance = texts_of("status-performance");
    ASSERT_EQ(performance.size(), 1u);
    EXPECT_NE(performance[0].font, left[0].font) << "the monospace face";

    // A cell partly outside the area's clip is clipped to both.
    const Rect beyond{ImVec2(400, 300), ImVec2(500, 318)};
    float area_right = 0;
    frame([&](Host& h) {
        // Has to be read during the frame, while the area is the current window.
        area_right = ImGui::GetWindowDrawList()->GetClipRectMax().x;
        views::status_text_cell(h, views::StatusCell::Left, "Ready", beyond,
                                quira_kit::Color::opaque(200, 200, 200));
    });
    ASSERT_EQ(texts_of("status-text").size(), 1u);
    // Makes sure the cell really sticks out on the right; otherwise the check after it would say
    // nothing about combining the two clips.
    EXPECT_LT(area_right, beyond.max.x);
    EXPECT_EQ(texts_of("status-text")[0].clip->max.x, area_right);
}

TEST_F(SharedWidgets, ScopesLimitTheirContentAndCanBeDisabled) {
    float inner_width = 0;
    Rect scope;
    frame([&](Host& h) {
        // The false in the builder disables the scope's content, which is checked below through
        // the enabled state of the entry inside it.
        scope = views::child_scope(h, views::ScopeBuilder{"footer", 220.0f, false}, [&] {
            inner_width = ImGui::GetContentRegionAvail().x;
            views::selectable_label(h, false, "Close", "settings-close");
        });
    });
    EXPECT_EQ(inner_width, 220.0f);
    EXPECT_EQ(scope.width(), 220.0f) << "at least its width, though the content is narrower";
    EXPECT_FALSE(host.widgets().find_by_id("settings-close")->enabled);

    Rect area;
    frame([&](Host& h) {
        // The content is far larger than the area, 300 by 300 against 90 by 60, and must not
        // enlarge the rectangle returned.
        area = views::sized_area(h, "step-tile", ImVec2(90, 60),
                                 [] { ImGui::Dummy(ImVec2(300, 300)); });
    });
    EXPECT_EQ(area.width(), 90.0f);
    EXPECT_EQ(area.height(), 60.0f);
}

TEST_F(SharedWidgets, TheSettingsGridsHaveTheirIdsAndSpacing) {
    struct Case {
        views::SettingsGrid grid;
        std::string_view id;
        float spacing_y;
    };
    // The four grids share their columns, minimum width and horizontal spacing. They differ in
    // their ids and in the row spacing, which is 8 for the tone values and 10 for the rest.
    const Case cases[] = {
        {views::SettingsGrid::GeneralFields, "settings-general-fields", 10},
        {views::SettingsGrid::OutputFields, "settings-output-fields", 10},
        {views::SettingsGrid::TonePreset, "settings-tone-preset", 10},
        {views::SettingsGrid::ToneValues, "settings-tone-values", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id));
        const views::GridSpec spec = views::settings_grid(c.grid);
        EXPECT_EQ(spec.id, c.id);
        EXPECT_EQ(spec.columns, 2u);
        EXPECT_EQ(spec.min_column_width, 110.0f);
        EXPECT_EQ(spec.spacing.x, 24.0f);
        EXPECT_EQ(spec.spacing.y, c.spacing_y);
    }
}

TEST_F(SharedWidgets, AGridPlacesCellsInColumnsAsWideAsTheirWidestCell) {
    std::vector<ImVec2> at;
    const auto draw = [&](Host& h) {
        // Emptied in each frame, so indices 0 to 3 are the cells of the latest frame and not of
        // the first.
        at.clear();
        views::grid(h, views::settings_grid(views::SettingsGrid::ToneValues), [&](views::Grid& g) {
            for (const ImVec2 size :
                 {ImVec2(60, 20), ImVec2(40, 20), ImVec2(150, 30), ImVec2(40, 20)}) {
                // Cells fill the two columns row by row: 0 and 1 form the first row, 2 and 3 the
                // second.
                g.cell([&] {
                    at.push_back(ImGui::GetCursorScreenPos());
                    ImGui::Dummy(size);
                });
            }
        });
    };
    // Column widths are learned by drawing. The first frame has no measurements, so the second
    // column starts at 20 + 110 + 24 = 154 although a cell of the first column is 150 wide.
    frame(draw);
    EXPECT_EQ(at[1].x, 20.0f + 110.0f + 24.0f) << "no width known yet: the minimum";
    // The second row starts below the first row's height of 20 plus the spacing of 8, at 48.
    EXPECT_EQ(at[2].y, 20.0f + 20.0f + 8.0f);
    frame(draw);
    // With the widths 60 and 150 measured in the previous frame, the first column takes the larger
    // one, and the second column moves to 20 + 150 + 24 = 194.
    EXPECT_EQ(at[1].x, 20.0f + 150.0f + 24.0f) << "the widest cell of the first column";
    EXPECT_EQ(at[3].x, at[1].x);
    EXPECT_EQ(at[3].y, at[2].y);
}

TEST_F(SharedWidgets, RectangleRecordsReplaceTheLastFramesAndKeepTheirType) {
    const Rect first{ImVec2(0, 0), ImVec2(10, 10)};
    const Rect second{ImVec2(5, 5), ImVec2(20, 20)};
    // Records are written straight to the host, without a frame. The second call uses the same id
    // and must replace the first.
    views::record_rect(host, views::settings_dialog_rect_id, first);
    views::record_rect(host, views::settings_dialog_rect_id, second);
    EXPECT_EQ(views::recorded_rect(host, views::settings_dialog_rect_id)->rect, second);
    // The id holds a single rectangle, so asking for a pair under it yields nothing instead of a
    // misread record.
    EXPECT_EQ(views::recorded_rect_pair(host, views::settings_dialog_rect_id), std::nullopt);

    views::record_rect_pair(host, views::export_footer_id, first, second);
    EXPECT_EQ(views::recorded_rect_pair(host, views::export_footer_id)->second, second);
    for (const std::string_view id : views::export_action_ids) {
        SCOPED_TRACE(std::string(id));
        views::record_action_rect(host, id, first, second, true);
        const std::optional<views::ActionRectRecord> record = views::recorded_action_rect(host, id);
        // Must be an ASSERT, since the lines below dereference the optional.
        ASSERT_TRUE(record);
        EXPECT_EQ(record->button, first);
        EXPECT_TRUE(record->flag);
    }
}

} // namespace shared_widgets_test
} // namespace
