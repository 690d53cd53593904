// The scene functions the table lists, one file each under scenes/.
#pragma once

#include "scene.hpp"

#include <optional>
#include <string>

namespace viewbench::scenes {

// Declares the functions that the rows of scene_table.cpp point to. A scene's draw function runs
// in every pass of a frame, while its prepare function, where it has one, runs once before the
// first frame and can stop the run by returning a message. The signatures must match SceneFn,
// PrepareFn and SceneViewportFn in scene.hpp, or the table does not compile.
void motion(SceneContext& context);
void texts(SceneContext& context);
std::optional<std::string> prepare_texts(quira_kit::Host& host, const Options& options);
void ascii(SceneContext& context);
std::optional<std::string> prepare_ascii(quira_kit::Host& host, const Options& options);
void chrome(SceneContext& context);
// Called before each frame is drawn, so the state it returns is already in the input when chrome
// draws.
quira_kit::ViewportState chrome_viewport(SceneContext& context);
void icons(SceneContext& context);
void buttons(SceneContext& context);
std::optional<std::string> prepare_buttons(quira_kit::Host& host, const Options& options);
void widgets(SceneContext& context);
std::optional<std::string> prepare_widgets(quira_kit::Host& host, const Options& options);
void update_dialog(SceneContext& context);
std::optional<std::string> prepare_update_dialog(quira_kit::Host& host, const Options& options);

void modal(SceneContext& context);
std::optional<std::string> prepare_modal(quira_kit::Host& host, const Options& options);

void shortcuts(SceneContext& context);
std::optional<std::string> prepare_shortcuts(quira_kit::Host& host, const Options& options);

void about(SceneContext& context);
std::optional<std::string> prepare_about(quira_kit::Host& host, const Options& options);

void main_menu(SceneContext& context);
std::optional<std::string> prepare_main_menu(quira_kit::Host& host, const Options& options);

void chord_entry(SceneContext& context);
std::optional<std::string> prepare_chord_entry(quira_kit::Host& host, const Options& options);
void shape_windows(SceneContext& context);
std::optional<std::string> prepare_shape_windows(quira_kit::Host& host, const Options& options);

void fretboard(SceneContext& context);
std::optional<std::string> prepare_fretboard(quira_kit::Host& host, const Options& options);

void settings(SceneContext& context);
// Listed as "export", a reserved word in C++ that cannot name a function.
void export_dialog(SceneContext& context);
// Shared by the settings and export rows, so a change here affects both scenes.
std::optional<std::string> prepare_dialogs(quira_kit::Host& host, const Options& options);
void harmony(SceneContext& context);
std::optional<std::string> prepare_harmony(quira_kit::Host& host, const Options& options);

} // namespace viewbench::scenes
