// The three settings cards and their fields.
#include "views/settings/settings_page.hpp"

#include "i18n/context.hpp"
#include "views/controls.hpp"
#include "views/icon_index.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/selectable.hpp"

#include <lutmora_engine/infra/settings/tone_presets.hpp>

#include <quira_kit/components/button.hpp>
#include <quira_kit/components/card/card.hpp>
#include <quira_kit/host/widget_registry.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <string>

namespace lutmora::views {
namespace {

using lutmora_engine::LanguageSetting;
using lutmora_engine::OutputSettings;
using lutmora_engine::SoundSettings;
namespace action = state::action;

constexpr quira_kit::IconKind output_icon = icon(100);
constexpr quira_kit::IconKind preferences_icon = icon(101);
constexpr quira_kit::IconKind audition_icon = icon(102);
constexpr quira_kit::IconKind refresh_icon = icon(93);

constexpr float card_gap = 12.0f;
constexpr float tone_values_gap = 8.0f;
constexpr float narrow_choice_width = 230.0f;
constexpr float device_choice_width = 280.0f;
constexpr std::uint8_t card_radius = 10;

// The position in this table is the preset number given to apply_preset and returned by
// matching_preset, so the order must follow the engine's presets. The entries are translation
// keys, which is why one of them need not read like a label.
constexpr std::array<std::string_view, lutmora_engine::tone_preset_count> preset_keys{
    "Balanced", "Warm", "Bright", "tone.muted"};
constexpr std::string_view custom_tone_key = "Custom";

struct LanguageRow {
    LanguageSetting value;
    std::string_view name;
};
// The order here is the order in the drop-down, and the first row doubles as the fallback of
// language_name_key.
constexpr std::array<LanguageRow, 3> language_rows{{
    {LanguageSetting::System, "System"},
    {LanguageSetting::English, "English"},
    {LanguageSetting::SimplifiedChinese, "Simplified Chinese"},
}};

// How each tone value is shown, in the order of `sound_field_rows` (which
// give the ranges).
struct ToneSliderRow {
    std::string_view label;
    std::string_view widget_id;
    std::string_view suffix;
    int decimals;
};
// Rows are paired with sound_field_rows by index alone. Reordering one table without the other
// would put a label, unit and precision on the wrong value, and the compiler would not notice.
constexpr std::array<ToneSliderRow, lutmora_engine::sound_field_count> tone_slider_rows{{
    {"Brightness", "settings-brightness", "", 2},
    {"Damping", "settings-damping", "", 2},
    {"Decay", "settings-decay", " s", 2},
    {"Body", "settings-body", "", 2},
    {"Pick position", "settings-pick-position", "", 3},
    {"Release", "settings-release", " ms", 0},
    {"Stereo width", "settings-stereo-width", "", 2},
    {"Level", "settings-level", " dB", 1},
}};

// The title is a translation key. The widget id names both the card and its entry in the widget
// registry, so it must be unique among the cards.
struct CardRow {
    std::string_view title;
    std::string_view widget_id;
    quira_kit::IconKind icon;
};
constexpr CardRow preferences_card{"Preferences", "settings-card-preferences", preferences_icon};
constexpr CardRow audition_card{"Audition", "settings-card-audition", audition_icon};
constexpr CardRow output_card{"Output device", "settings-card-output", output_icon};

// A printf format that shows `decimals` places and then `suffix` as text.
std::string slider_format(int decimals, std::string_view suffix) {
    // Two decimals with the suffix " s" give "%.2f s", which shows 1.5 as "1.50 s"; zero decimals
    // with " ms" give "%.0f ms".
    std::string format = "%." + std::to_string(decimals) + "f";
    for (const char ch : suffix) {
        format += ch;
        // The result is read as a printf format, where a lone percent sign would start a
        // conversion. Doubling it makes it print as itself.
        if (ch == '%') {
            format += '%';
        }
    }
    return format;
}

// Draws the body inside the card, then registers the card as a panel. Registration comes last
// because the rectangle and the ImGui id are known only from the response.
void settings_card(quira_kit::Host& host, const CardRow& row, const std::function<void()>& body) {
    const std::string_view title = i18n::tr_ctx(host, row.title);
    quira_kit::Card card;
    card.title = title;
    card.bordered = true;
    card.icon = row.icon;
    card.corner_radius = card_radius;
    card.widget_id = row.widget_id;
    const quira_kit::ButtonResponse response =
        card.show(host, 0, 1, [&](quira_kit::Host&) { body(); });
    quira_kit::WidgetInfo widget;
    widget.id = std::string(row.widget_id);
    widget.kind = quira_kit::WidgetKind::Panel;
    widget.label = std::string(title);
    widget.enabled = quira_kit::area_enabled(host);
    widget.rect = response.rect;
    widget.imgui_id = response.id;
    host.widgets().add(std::move(widget));
}

// A gap of exactly `height` between the last item and the next.
void vertical_space(float height) {
    // ImGui has already moved the cursor down by the item spacing after the last item, so only the
    // rest is added. With a spacing of 4, a height of 12 moves it by 8. If the spacing is larger
    // than the height, the cursor stays put and the spacing is the gap.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(height - spacing, 0.0f));
}

// One grid row: a plain label (none when empty), level with the text of a
// framed control unless `framed` is false, then the control.
void grid_row(quira_kit::Host& host, Grid& grid, std::string_view label,
              const std::function<void()>& control, bool framed = true) {
    // An empty label still submits a cell, with a dummy of no size in it, so that the control
    // lands in the second column under the others.
    grid.cell([&] {
        if (label.empty()) {
            ImGui::Dummy(ImVec2(0.0f, 0.0f));
            return;
        }
        if (framed) {
            // Framed controls draw their text this far below their top edge, so the label moves
            // down by the same amount to share their line.
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ImGui::GetStyle().FramePadding.y);
        }
        plain_label(host, i18n::tr_ctx(host, label));
    });
    grid.cell(control);
}

// The controls here are bound straight to workspace fields, so a choice takes hold at once and no
// action is queued for it.
void language_appearance(PanelContext& c) {
    quira_kit::Host& host = c.host;
    WorkspaceState& w = c.workspace;
    grid(host, settings_grid(SettingsGrid::GeneralFields), [&](Grid& g) {
        grid_row(host, g, "Language", [&] {
            drop_down(host, "settings-language", narrow_choice_width,
                      i18n::tr_ctx(host, language_name_key(w.language)), [&] {
                          for (const LanguageRow& row : language_rows) {
                              selectable_value(host, w.language, row.value,
                                               i18n::tr_ctx(host, row.name));
                          }
                      });
        });
        // The two choices are selectable labels without a frame, so the label must not be shifted
        // down; hence the false at the end of the call.
        grid_row(
            host, g, "Appearance",
            [&] {
                row(host, "settings-theme-choice", [&](quira_kit::RowLayout& choice) {
                    choice.item([&] {
                        // Both choices are bound to the same boolean, one standing for true and
                        // the other for false, so exactly one shows as selected.
                        selectable_value(host, w.dark_theme, true, i18n::tr_ctx(host, "Dark"),
                                         "settings-theme-dark");
                    });
                    choice.item([&] {
                        selectable_value(host, w.dark_theme, false, i18n::tr_ctx(host, "Light"),
                                         "settings-theme-light");
                    });
                });
            },
            false);
        grid_row(host, g, "", [&] {
            checkbox(host, i18n::tr_ctx(host, "Auto audition"), w.auto_audition,
                     "settings-auto-audition");
        });
    });
}

void tone_slider(quira_kit::Host& host, const ToneSliderRow& row,
                 const lutmora_engine::SoundFieldRow& range, SoundSettings& sound) {
    // A reference through the member pointer lets one function edit any of the tone fields; the
    // slider writes straight into the workspace's sound.
    float& field = sound.*range.member;
    const std::string_view label = i18n::tr_ctx(host, row.label);
    const std::string format = slider_format(row.decimals, row.suffix);
    // The "##" prefix hides the text from the slider while still giving it an id. The visible
    // label is in the grid's first column.
    const std::string id = "##" + std::string(row.widget_id);
    ImGui::SetNextItemWidth(narrow_choice_width);
    // AlwaysClamp holds typed values to the range too, not just dragged ones. NoRoundToFormat
    // keeps the digits the format does not show: a level of -6.27 reads "-6.3 dB" but stays -6.27.
    ImGui::SliderFloat(id.c_str(), &field, range.minimum, range.maximum, format.c_str(),
                       ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat);
    quira_kit::WidgetInfo widget;
    widget.id = std::string(row.widget_id);
    widget.kind = quira_kit::WidgetKind::Slider;
    widget.label = std::string(label);
    widget.enabled = quira_kit::area_enabled(host);
    // Read after the slider has run, so the registry gets the value as edited in this frame.
    widget.value = static_cast<double>(field);
    // The rectangle and the id belong to the last submitted item, so no other item may come
    // between the slider and these reads.
    widget.rect = quira_kit::Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    widget.imgui_id = ImGui::GetItemID();
    host.widgets().add(std::move(widget));
}

// No picked preset is stored. The name on the drop-down is worked out from the sound values each
// frame, so the sliders and the list edit the same data and the name follows whichever was used
// last.
void tone_preset_row(PanelContext& c) {
    quira_kit::Host& host = c.host;
    SoundSettings& sound = c.workspace.sound;
    grid(host, settings_grid(SettingsGrid::TonePreset), [&](Grid& g) {
        grid_row(host, g, "Tone", [&] {
            drop_down(
                host, "settings-tone", narrow_choice_width,
                i18n::tr_ctx(host, tone_name_key(sound)), [&] {
                    // Taken once before the loop, so applying a preset halfway does not change
                    // which of the later entries show as selected in that frame. When no preset
                    // matches, the number lies past the table and no entry is selected.
                    const std::uint8_t current = sound.matching_preset();
                    for (std::size_t i = 0; i < preset_keys.size(); ++i) {
                        if (selectable_label(host, current == i, i18n::tr_ctx(host, preset_keys[i]))
                                .clicked) {
                            sound.apply_preset(i);
                        }
                    }
                });
        });
    });
    small_label(host, i18n::tr_ctx(host, "Use the main playback controls to hear this tone."));
    vertical_space(tone_values_gap);
    grid(host, settings_grid(SettingsGrid::ToneValues), [&](Grid& g) {
        for (std::size_t i = 0; i < tone_slider_rows.size(); ++i) {
            grid_row(host, g, tone_slider_rows[i].label, [&] {
                tone_slider(host, tone_slider_rows[i], lutmora_engine::sound_field_rows[i], sound);
            });
        }
    });
}

// For a chosen device the view points into the settings' own string, so it must be used before
// that device can change. The caller turns it into a string of its own before the list opens.
std::string_view device_text(quira_kit::Host& host, const OutputSettings& output) {
    return output.device ? std::string_view(*output.device) : i18n::tr_ctx(host, "Default device");
}

// `text` cut with "…" to what a drop-down `width` wide shows beside its arrow.
std::string fitted_choice_text(std::string_view text, float width) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The arrow occupies a square as wide as the frame is high, and the padding applies on both
    // sides. A width of 280 with a frame height of 20 and a padding of 4 leaves 252 for text.
    const float room = width - ImGui::GetFrameHeight() - style.FramePadding.x * 2.0f;
    // CalcTextSize is given a plain C string here, and a string view need not end in a null
    // character, so a copy is measured.
    const std::string whole(text);
    const quira_kit::TextRun run{ImGui::GetFont(), ImGui::GetFontSize(),
                                 ImGui::CalcTextSize(whole.c_str())};
    return quira_kit::fit_with_ellipsis(run, text, room);
}

void refresh_devices_button(PanelContext& c) {
    quira_kit::Host& host = c.host;
    // While a listing runs the button is disabled, so clicks cannot queue further requests, and
    // the spinner appears beside it.
    const bool listing = c.input.audio.discovering;
    row(host, "settings-refresh-devices", [&](quira_kit::RowLayout& refresh) {
        refresh.item([&] {
            quira_kit::Button button;
            button.text = i18n::tr_ctx(host, "Refresh devices");
            button.tone = quira_kit::ButtonTone::Secondary;
            button.leading_icon = refresh_icon;
            button.widget_id = "settings-refresh-devices";
            if (button.add_enabled(host, !listing).clicked) {
                state::queue_action(c.actions, action::RefreshAudioDevices{});
            }
        });
        if (listing) {
            refresh.item([&] { spinner(host); });
        }
    });
}

// The fields write into the workspace's output settings, while the device list, status and errors
// come from the audio session's input and are only read here.
void output_fields(PanelContext& c) {
    quira_kit::Host& host = c.host;
    OutputSettings& output = c.workspace.output;
    const lutmora_engine::AudioSessionModel& audio = c.input.audio;
    grid(host, settings_grid(SettingsGrid::OutputFields), [&](Grid& g) {
        grid_row(host, g, "Output device", [&] {
            drop_down(host, "settings-output", device_choice_width,
                      fitted_choice_text(device_text(host, output), device_choice_width), [&] {
                          // An empty optional stands for the default device, so that choice is
                          // stored as no name rather than as the name of a particular device.
                          selectable_value(host, output.device, std::optional<std::string>(),
                                           i18n::tr_ctx(host, "Default device"));
                          for (std::size_t i = 0; i < audio.devices.size(); ++i) {
                              const std::string& name = audio.devices[i].name;
                              // Two devices may have the same name, which would give their entries
                              // the same ImGui id. Pushing the index keeps them apart, though the
                              // stored choice is still just the name.
                              ImGui::PushID(static_cast<int>(i));
                              selectable_value(host, output.device,
                                               std::optional<std::string>(name), name);
                              ImGui::PopID();
                          }
                      });
        });
        grid_row(host, g, "Sample rate", [&] {
            // An unset rate is a choice of its own and reads "Automatic"; a set one is formatted
            // by the same function as the entries below, so both look alike.
            const std::string shown = output.sample_rate
                                          ? rate_text(*output.sample_rate)
                                          : std::string(i18n::tr_ctx(host, "Automatic"));
            drop_down(host, "settings-output-rate", narrow_choice_width, shown, [&] {
                selectable_value(host, output.sample_rate, std::optional<std::uint32_t>(),
                                 i18n::tr_ctx(host, "Automatic"));
                for (const std::uint32_t rate : lutmora_engine::supported_sample_rates) {
                    selectable_value(host, output.sample_rate, std::optional<std::uint32_t>(rate),
                                     rate_text(rate));
                }
            });
        });
        grid_row(host, g, "Buffer frames", [&] {
            drop_down(host, "settings-output-buffer", narrow_choice_width,
                      std::to_string(output.buffer_frames), [&] {
                          // The entries come from the engine's table, so a size added there
                          // appears here without further change.
                          for (const std::uint32_t frames :
                               lutmora_engine::supported_buffer_frames) {
                              selectable_value(host, output.buffer_frames, frames,
                                               std::to_string(frames));
                          }
                      });
        });
        grid_row(host, g, "", [&] { refresh_devices_button(c); });
    });
    const quira_kit::Theme theme = quira_kit::Theme::current(host);
    small_label(host, i18n::tr_ctx(host, "Output changes take effect on the next play."));
    // The description is shown as it arrives, without translation, and skipped when empty so that
    // no blank line is left.
    if (!audio.output_description.empty()) {
        small_label(host, audio.output_description, "settings-output-status");
    }
    // The two errors are tested separately and can both show: device errors in the warning colour,
    // the session's last error in the danger colour. Both wrap instead of being cut.
    if (audio.device_error) {
        coloured_label(host, *audio.device_error, theme.warning, LabelWrap::Wrap,
                       "settings-output-warning");
    }
    if (audio.last_error) {
        coloured_label(host, *audio.last_error, theme.danger, LabelWrap::Wrap,
                       "settings-output-error");
    }
}

} // namespace

// Returns a translation key, not the translated text, so callers must pass it through tr_ctx.
// Preset 1 gives "Warm"; a number past the table gives the custom key. The views point at
// constants and never expire.
std::string_view tone_name_key(const SoundSettings& sound) noexcept {
    const std::uint8_t preset = sound.matching_preset();
    return preset < preset_keys.size() ? preset_keys[preset] : custom_tone_key;
}

// A value without a row falls back to the first one, "System", so the result is never empty. Like
// the tone name, it is a key still to be translated.
std::string_view language_name_key(LanguageSetting language) noexcept {
    for (const LanguageRow& row : language_rows) {
        if (row.value == language) {
            return row.name;
        }
    }
    return language_rows.front().name;
}

std::string rate_text(std::uint32_t rate) {
    return std::to_string(rate) + " Hz";
}

void settings_page(PanelContext& c, bool& reset) {
    quira_kit::Host& host = c.host;
    // The cards and the reset button all sit in this one scope, which is built with the loaded
    // state of the preferences.
    child_scope(host, ScopeBuilder{"settings-page", std::nullopt, c.input.preferences_loaded}, [&] {
        settings_card(host, preferences_card, [&] { language_appearance(c); });
        vertical_space(card_gap);
        settings_card(host, audition_card, [&] { tone_preset_row(c); });
        vertical_space(card_gap);
        settings_card(host, output_card, [&] { output_fields(c); });
        vertical_space(card_gap);
        quira_kit::Button button;
        button.text = i18n::tr_ctx(host, "Reset saved settings");
        button.tone = quira_kit::ButtonTone::Secondary;
        button.leading_icon = refresh_icon;
        button.widget_id = "settings-reset";
        if (button.ui(host).clicked) {
            // Only the wish is noted. The page changes no setting itself; settings_dialog queues
            // the reset once the modal has returned. The flag is never set to false here, so the
            // caller must do that beforehand.
            reset = true;
        }
    });
}

} // namespace lutmora::views
