// The selector lists and the shared selectors drawn headless: entries,
// order, labels, selection and what choosing one writes.
#include "panel_bench.hpp"

#include "views/selectors/selector_lists.hpp"
#include "views/selectors/shared_selectors.hpp"

#include <lutmora_engine/infra/settings/sound_settings.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {
namespace views_selector_lists_test {

namespace views = lutmora::views;
using panel_bench::PanelBench;

// The labels of the selectables drawn by the last frame, in order.
std::vector<std::string> labels_of(const quira_kit::Host& host) {
    std::vector<std::string> labels;
    for (const quira_kit::WidgetInfo& widget : host.widgets().last_frame()) {
        // Every recorded widget is taken, whatever its kind, so a test comparing the whole list
        // must draw that list alone; a stray widget then fails the comparison.
        labels.push_back(widget.label);
    }
    return labels;
}
std::vector<std::string> selected_of(const quira_kit::Host& host) {
    std::vector<std::string> selected;
    for (const quira_kit::WidgetInfo& widget : host.widgets().last_frame()) {
        // The selected state is optional. A widget that has none counts as not selected.
        if (widget.selected.value_or(false)) {
            selected.push_back(widget.label);
        }
    }
    return selected;
}

// The position in this list is the pitch class value: 0 is C, 6 is F#, 10 is A#. Names use sharps
// throughout.
const std::vector<std::string> twelve{"C",  "C#", "D",  "D#", "E",  "F",
                                      "F#", "G",  "G#", "A",  "A#", "B"};
// The extra entry is shown first although its value is 12, one past the last pitch class. Rows
// below it are therefore shifted by one: "F#" is at index 7 but stands for 6.
std::vector<std::string> with_first(std::string first) {
    std::vector<std::string> all{std::move(first)};
    all.insert(all.end(), twelve.begin(), twelve.end());
    return all;
}

TEST(SelectorLists, EntriesInOrderWithTheBoundValueSelected) {
    // 12 selects the leading "All roots" or "Any" row, while tonic has no such row and its 7 is
    // simply G.
    std::uint8_t root = 12;
    // 1 is "Sevenths", the third row, so the value is not the row's index: "All families" stands
    // above the numbered families.
    std::uint8_t family = 1;
    std::uint8_t target = 12;
    std::uint8_t tonic = 7;
    harmony_core::Mode mode = harmony_core::Mode::Mixolydian;
    lutmora_engine::LanguageSetting language = lutmora_engine::LanguageSetting::English;
    // An empty rate selects "Automatic"; the export rate below is a plain number because its list
    // has no such entry.
    std::optional<std::uint32_t> rate;
    std::uint32_t frames = 256;
    std::uint32_t export_rate = 48000;
    fret_core::Finger finger = fret_core::Finger::thumb;
    // The lists bind values of different types, so each case wraps its call in one common
    // signature. The lambdas capture the values above by reference, which therefore have to
    // outlive the cases.
    struct Case {
        const char* name;
        std::function<void(quira_kit::Host&)> list;
        std::vector<std::string> labels;
        std::vector<std::string> selected;
    };
    const Case cases[] = {
        {"recommendation roots",
         [&](quira_kit::Host& h) { views::recommendation_root_list(h, root); },
         with_first("All roots"),
         {"All roots"}},
        {"recommendation families",
         [&](quira_kit::Host& h) { views::recommendation_family_list(h, family); },
         {"All families", "Triads", "Sevenths", "Extensions", "Suspensions", "Altered colors"},
         {"Sevenths"}},
        {"target notes",
         [&](quira_kit::Host& h) { views::target_note_list(h, target); },
         with_first("Any"),
         {"Any"}},
        {"pitch classes",
         [&](quira_kit::Host& h) { views::pitch_class_list(h, tonic); },
         twelve,
         {"G"}},
        {"modes",
         [&](quira_kit::Host& h) { views::mode_list(h, mode); },
         {"Major", "Natural minor", "Dorian", "Mixolydian"},
         {"Mixolydian"}},
        {"languages",
         [&](quira_kit::Host& h) { views::language_list(h, language); },
         {"System", "English", "Simplified Chinese"},
         {"English"}},
        {"output rates",
         [&](quira_kit::Host& h) { views::output_rate_list(h, rate); },
         {"Automatic", "44100 Hz", "48000 Hz", "96000 Hz"},
         {"Automatic"}},
        {"output buffers",
         [&](quira_kit::Host& h) { views::output_buffer_list(h, frames); },
         {"64", "128", "256", "512", "1024", "2048"},
         {"256"}},
        {"export rates",
         [&](quira_kit::Host& h) { views::export_rate_list(h, export_rate); },
         {"44100 Hz", "48000 Hz", "96000 Hz"},
         {"48000 Hz"}},
        {"fingers",
         [&](quira_kit::Host& h) { views::finger_list(h, finger); },
         {"Unknown", "T", "1", "2", "3", "4"},
         {"T"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bench for each case keeps one list's widgets and interface state out of the next.
        PanelBench bench;
        bench.frame([&](views::PanelContext& context) { c.list(context.host); });
        // Comparing whole vectors checks order and count as well as text, and the selected vector
        // also fails if a second row is marked.
        EXPECT_EQ(labels_of(bench.host), c.labels);
        EXPECT_EQ(selected_of(bench.host), c.selected);
    }
}

TEST(SelectorLists, ChoosingAnEntrySetsTheBoundValue) {
    PanelBench bench;
    std::uint8_t target = 12;
    bool changed = false;
    const PanelBench::Body list = [&](views::PanelContext& context) {
        // The body runs once per drawn frame, so |= keeps a reported change from being overwritten
        // by a later frame that reports none.
        changed |= views::target_note_list(context.host, target);
    };
    // The first frame has to come before the click, since the entry is looked up among the widgets
    // already drawn.
    bench.frame(list);
    bench.click_at(bench.labelled("F#"), list);
    // The row "F#" writes 6, its pitch class, not its row index 7.
    EXPECT_EQ(target, 6);
    EXPECT_TRUE(changed);
    EXPECT_EQ(selected_of(bench.host), std::vector<std::string>{"F#"});
    // The choice goes straight into the bound variable; no action is queued for it.
    EXPECT_TRUE(bench.actions.empty());
}

TEST(SelectorLists, DefaultDeviceIsSelectedForNoDeviceEvenBesideADeviceOfThatName) {
    // No value means the default device. The first listed device has the same text as the default
    // row, so selection by label would mark both rows.
    std::optional<std::string> device;
    const std::vector<audio_io_core::device::OutputDeviceInfo> devices{{"Default device", true},
                                                                       {"hw:1,0", false}};
    PanelBench bench;
    const PanelBench::Body list = [&](views::PanelContext& context) {
        views::output_device_list(context.host, device, devices);
    };
    bench.frame(list);
    const auto widgets = bench.host.widgets().last_frame();
    // Two devices plus the default row make three; the check also guards the indexing below.
    ASSERT_EQ(widgets.size(), 3u);
    EXPECT_EQ(widgets[0].selected, true);
    EXPECT_EQ(widgets[1].selected, false) << "a listed device named like the default";
    bench.click_at(&widgets[2], list);
    // Choosing a listed device stores its name in the optional, replacing the empty state.
    EXPECT_EQ(device, "hw:1,0");
}

TEST(SelectorLists, NeckWindowsAreSelectedByTheirFirstFret) {
    std::uint8_t first = 5;
    // No window runs from 5 to 12, so a comparison of both ends would select nothing.
    std::uint8_t last = 12; // set elsewhere
    PanelBench bench;
    const PanelBench::Body list = [&](views::PanelContext& context) {
        views::neck_window_list(context.host, first, last);
    };
    bench.frame(list);
    EXPECT_EQ(labels_of(bench.host),
              (std::vector<std::string>{"Whole neck", "Open position", "Frets 5–9", "Frets 9–13",
                                        "Frets 12–17", "Frets 17–24"}));
    EXPECT_EQ(selected_of(bench.host), std::vector<std::string>{"Frets 5–9"});
    bench.click_at(bench.labelled("Frets 12–17"), list);
    // Selection looks at the first fret alone, but choosing writes both ends: 5 and 12 become 12
    // and 17.
    EXPECT_EQ(first, 12);
    EXPECT_EQ(last, 17);
}

TEST(SelectorLists, MutedWritesItsToneAndKeepsTheLevel) {
    lutmora_engine::SoundSettings sound;
    sound.level_db = -6.0f;
    // The level and the width are both moved, but they are treated differently: the width belongs
    // to a preset and is overwritten, the level does not and survives.
    sound.stereo_width = 1.6f;
    PanelBench bench;
    const PanelBench::Body list = [&](views::PanelContext& context) {
        // The matching preset is worked out again on each draw, so the highlight follows the
        // settings and no separate selection is stored.
        views::tone_preset_list(context.host, sound.matching_preset(), sound);
    };
    bench.frame(list);
    EXPECT_EQ(labels_of(bench.host),
              (std::vector<std::string>{"Balanced", "Warm", "Bright", "Muted"}));
    EXPECT_TRUE(selected_of(bench.host).empty()) << "a custom width matches no preset";
    bench.click_at(bench.labelled("Muted"), list);
    EXPECT_FLOAT_EQ(sound.release_ms, 35.0f);
    EXPECT_FLOAT_EQ(sound.damping, 0.72f);
    EXPECT_FLOAT_EQ(sound.decay_s, 1.7f);
    EXPECT_FLOAT_EQ(sound.stereo_width, 1.0f);
    EXPECT_FLOAT_EQ(sound.level_db, -6.0f);
    // 3 is the zero-based index of "Muted". It matches with the level still at -6, so the level
    // takes no part in the match.
    EXPECT_EQ(sound.matching_preset(), 3);
    EXPECT_EQ(selected_of(bench.host), std::vector<std::string>{"Muted"});
}

TEST(SelectorLists, TheColourListHasTheWholeCatalog) {
    PanelBench bench;
    // The edit refers to the bench's own document and action list, so it is built after the bench
    // and used while that exists.
    const lutmora::views::ChordEdit edit{bench.input.document, bench.input.document_token, false,
                                         bench.actions};
    bench.frame([&](views::PanelContext& context) {
        // With the three optional arguments empty, no colour is marked as selected.
        views::chord_color_list(context.host, std::nullopt, std::nullopt, std::nullopt, edit);
    });
    const auto widgets = bench.host.widgets().last_frame();
    // The expected count comes from the catalog itself, so a quality added there without a row in
    // the list fails here.
    ASSERT_EQ(widgets.size(), harmony_core::chord_quality_count);
    EXPECT_EQ(widgets[0].label, "Major");
    EXPECT_EQ(widgets[0].id, "chord-color-0");
    // The ids follow the row index from zero, so row 80 carries the suffix 80.
    EXPECT_EQ(widgets[80].id, "chord-color-80");
    EXPECT_TRUE(selected_of(bench.host).empty());
}

TEST(SharedSelectors, TheTargetSelectorReadsAnyOrTheNote) {
    for (const auto& [value, face] :
         {std::pair<std::uint8_t, const char*>{12, "Any"}, {0, "C"}, {10, "A#"}}) {
        SCOPED_TRACE(face);
        std::uint8_t target = value;
        PanelBench bench;
        bench.frame([&](views::PanelContext& context) {
            views::target_selector(context.host, "melody-target", "Melody", target);
        });
        const quira_kit::WidgetInfo* combo = bench.widget("melody-target");
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->label, face);
        // The width is the same for "C" and for "Any", so the layout does not shift with the
        // chosen note.
        EXPECT_FLOAT_EQ(combo->rect.width(), views::target_selector_width);
    }
}

TEST(SharedSelectors, TheStyleSelectorFramesItsButtons) {
    PanelBench bench;
    // The theme is kept so that the recorded fill can be compared with the very canvas colour the
    // selector was given.
    const quira_kit::Theme theme = views::palette_for_theme(true);
    const PanelBench::Body selector = [&](views::PanelContext& context) {
        views::style_selector(context.host, theme, context.workspace.playing_style);
    };
    bench.frame(selector);
    EXPECT_NE(bench.labelled("Style"), nullptr);
    bool framed = false;
    for (const quira_kit::PaintRecord& record : bench.host.paint_records()) {
        if (record.owner == "style-selector" && record.op == quira_kit::PaintOp::FillRect) {
            // The owner test leaves out fills made by other widgets, such as the buttons. If the
            // selector fills more than once, the last fill decides.
            framed = record.colour == theme.canvas && record.radii.top_left == 7.0f;
        }
    }
    EXPECT_TRUE(framed);
    bench.click("style-together", selector);
    // The click changes the workspace's style through the reference passed to the selector.
    EXPECT_EQ(bench.workspace.playing_style, lutmora_engine::PlayingStyle::Together);
}

TEST(SharedSelectors, JoinMiddleDot) {
    const std::vector<std::string_view> none;
    const std::vector<std::string_view> one{"Cmaj7"};
    const std::vector<std::string_view> three{"Dm7", "D", "F"};
    // The dot goes between items only: nothing gives an empty string, and one item stays as it is.
    EXPECT_EQ(views::join_middle_dot(none), "");
    EXPECT_EQ(views::join_middle_dot(one), "Cmaj7");
    EXPECT_EQ(views::join_middle_dot(three), "Dm7 · D · F");
}

} // namespace views_selector_lists_test
} // namespace
