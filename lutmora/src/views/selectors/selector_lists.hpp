// The popup contents of the drop-down selectors: for each list its entries
// in order, their labels, which entry shows as selected and what choosing
// one does. Unless a list says otherwise each entry is a selectable label,
// selected while the bound value equals the entry's value, that sets the
// bound value when chosen and queues nothing; the list returns true when it
// changed the bound value. Pitch classes read C, C#, … B everywhere, never
// translated; other labels are translated unless noted.
#pragma once

#include "records/editor_snapshot.hpp"
#include "views/selectors/chord_edit.hpp"

#include <audio_io_core/device/devices.hpp>
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/settings/sound_settings.hpp>
#include <lutmora_engine/service/preferences/app_preferences.hpp>

#include <fret_core/authored/hand.hpp>
#include <harmony_core/note/pitch_class.hpp>
#include <harmony_core/tonal/tonal_key.hpp>

#include <quira_kit/host/host.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lutmora::views {

// The byte that stands for "no pitch class" (all roots, any note, the
// automatic bass) and for all chord families.
inline constexpr std::uint8_t any_pitch_class = 12;
inline constexpr std::uint8_t all_families = 5;

// "All roots" → 12, then the twelve pitch classes → 0 to 11.
bool recommendation_root_list(quira_kit::Host& host, std::uint8_t& root);
// "All families" → 5, then "Triads", "Sevenths", "Extensions",
// "Suspensions", "Altered colors" → 0 to 4.
bool recommendation_family_list(quira_kit::Host& host, std::uint8_t& family);
// "Any" → 12, then the twelve pitch classes.
bool target_note_list(quira_kit::Host& host, std::uint8_t& note);
// The twelve pitch classes → 0 to 11.
bool pitch_class_list(quira_kit::Host& host, std::uint8_t& pitch_class);
// The four modes by their translated names.
bool mode_list(quira_kit::Host& host, harmony_core::Mode& mode);
// "System", "English", "Simplified Chinese".
bool language_list(quira_kit::Host& host, lutmora_engine::LanguageSetting& language);
// "Default device" → none, then every listed device by its name
// (untranslated), compared by name.
bool output_device_list(quira_kit::Host& host, std::optional<std::string>& device,
                        std::span<const audio_io_core::device::OutputDeviceInfo> devices);
// "Automatic" → none, then 44100, 48000 and 96000 Hz.
bool output_rate_list(quira_kit::Host& host, std::optional<std::uint32_t>& rate);
// 64 to 2048 frames, untranslated.
bool output_buffer_list(quira_kit::Host& host, std::uint32_t& frames);
// 44100, 48000 and 96000 Hz.
bool export_rate_list(quira_kit::Host& host, std::uint32_t& rate);
// "Unknown", then "T", "1" … "4" (untranslated).
bool finger_list(quira_kit::Host& host, fret_core::Finger& finger);

// The four tone presets; the one numbered `matching` (the preset `sound`
// equals, 4 for none) shows as selected. Choosing one writes its six tone
// values into `sound`, its stereo width 1.0, and keeps its level; true then.
bool tone_preset_list(quira_kit::Host& host, std::uint8_t matching,
                      lutmora_engine::SoundSettings& sound);

// The neck windows of the voicing search, as (first, last) frets.
struct NeckWindowRow {
    std::string_view label;
    std::uint8_t first;
    std::uint8_t last;
};
inline constexpr std::array<NeckWindowRow, 6> neck_windows{{
    {"Whole neck", 0, 24},
    {"Open position", 1, 5},
    {"Frets 5–9", 5, 9},
    {"Frets 9–13", 9, 13},
    {"Frets 12–17", 12, 17},
    {"Frets 17–24", 17, 24},
}};
// An entry shows as selected when its first fret equals `first` (the last
// fret is not compared); choosing it writes both.
bool neck_window_list(quira_kit::Host& host, std::uint8_t& first, std::uint8_t& last);

// The six tuning presets by name (untranslated), selected when `document`
// has no custom tuning and uses that name; choosing one stores its name in
// `pending`. Then a separator and "Custom tuning…", selected while the
// document has a custom tuning; choosing it opens the custom tuning editor
// on a snapshot of `document` under `token`.
bool tuning_preset_list(quira_kit::Host& host, const lutmora_engine::Document& document,
                        const DocumentToken& token, std::optional<std::string>& pending,
                        TuningEditorState& editor);

// The chord entry's twelve-cell grids: four columns, cells 0 to 11 drawn by
// `cell`.
void root_grid_list(quira_kit::Host& host, const std::function<void(std::uint8_t)>& cell);
// "Auto bass" (hit name "chord-bass-auto"), selected while `bass` is none;
// choosing it queues `SetBass` with no bass. Then the bass grid.
void bass_list(quira_kit::Host& host, std::optional<harmony_core::PitchClass> bass,
               const ChordEdit& edit, const std::function<void(std::uint8_t)>& cell);
// Every catalog quality in catalog order by its display label ("Major" for
// the empty suffix), hit names "chord-color-0" … "chord-color-80", selected
// when its suffix equals `suffix`. Choosing one builds the chord from `root`
// (or, without one, the key's tonic), that quality and `bass`, and queues
// its name as the chord text.
void chord_color_list(quira_kit::Host& host, std::optional<harmony_core::PitchClass> root,
                      std::optional<std::string_view> suffix,
                      std::optional<harmony_core::PitchClass> bass, const ChordEdit& edit);

} // namespace lutmora::views
