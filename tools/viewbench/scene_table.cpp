// The table of scenes: a new scene adds its function to scenes.hpp and a
// row here; the driver never changes for it.
#include "scenes.hpp"

namespace viewbench {
namespace {

// A plain array, so adding a row never means editing a count.
constexpr SceneRow rows[] = {
    {"motion", scenes::motion},
    {"texts", scenes::texts, scenes::prepare_texts},
    {"ascii", scenes::ascii, scenes::prepare_ascii},
    {"chrome", scenes::chrome, nullptr, scenes::chrome_viewport},
    {"icons", scenes::icons},
    {"buttons", scenes::buttons, scenes::prepare_buttons},
    {"widgets", scenes::widgets, scenes::prepare_widgets},
    {"modal", scenes::modal, scenes::prepare_modal},
    {"update-dialog", scenes::update_dialog, scenes::prepare_update_dialog},
    {"shortcuts", scenes::shortcuts, scenes::prepare_shortcuts},
    {"about", scenes::about, scenes::prepare_about},
    {"main-menu", scenes::main_menu, scenes::prepare_main_menu},
    {"chord-entry", scenes::chord_entry, scenes::prepare_chord_entry},
    {"shape-windows", scenes::shape_windows, scenes::prepare_shape_windows},
    {"fretboard", scenes::fretboard, scenes::prepare_fretboard},
    {"settings", scenes::settings, scenes::prepare_dialogs},
    {"export", scenes::export_dialog, scenes::prepare_dialogs},
    {"harmony", scenes::harmony, scenes::prepare_harmony},
};

} // namespace

std::span<const SceneRow> scene_table() {
    return rows;
}

} // namespace viewbench
