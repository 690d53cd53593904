// The selector lists as tables of entries read by one selectable each.
#include "views/selectors/selector_lists.hpp"

#include "i18n/context.hpp"
#include "views/layout.hpp"
#include "views/selectable.hpp"

#include <lutmora_engine/infra/settings/tone_presets.hpp>

#include <fret_core/pitch/class/tuning.hpp>
#include <harmony_core/catalog/chord.hpp>
#include <harmony_core/catalog/chord_quality.hpp>
#include <harmony_core/note/note_name.hpp>

#include <imgui.h>

#include <string>

namespace lutmora::views {
namespace {

using harmony_core::PitchClass;

// Fills drop-downs and grids with selectable rows. Most lists write the picked value into the
// caller's reference and return whether it changed; fixed choices come from tables of entries,
// while pitch classes, modes and sample rates are looped over. The tuning list instead hands its
// pick back through an optional, and the bass and chord colour lists queue an edit. The root and
// bass grids share one layout and leave the drawing of each cell to the caller.
template <typename T>
struct Entry {
    std::string_view label;
    T value;
};

// One selectable per row, labels translated when `translate`.
template <typename T, std::size_t N>
bool entries(quira_kit::Host& host, T& field, const std::array<Entry<T>, N>& rows, bool translate) {
    bool changed = false;
    for (const Entry<T>& row : rows) {
        const std::string_view label = translate ? i18n::tr_ctx(host, row.label) : row.label;
        // `|=` evaluates its right side every time, so the rows after a picked one are still
        // drawn. With `||` they would vanish for that frame.
        changed |= selectable_value(host, field, row.value, label).changed;
    }
    return changed;
}

// The field holds a pitch-class index counted from 0; while it holds some other value, none of
// these rows matches.
bool pitch_classes(quira_kit::Host& host, std::uint8_t& field) {
    bool changed = false;
    for (std::uint8_t pc = 0; pc < harmony_core::pitch_class_count; ++pc) {
        const std::string_view name = harmony_core::pitch_name(harmony_core::pitch_class_of(pc));
        changed |= selectable_value(host, field, pc, name).changed;
    }
    return changed;
}

// A rate as "44100 Hz", never translated.
std::string rate_label(std::uint32_t rate) {
    return std::to_string(rate) + " Hz";
}
constexpr std::array<std::uint32_t, 3> sample_rates{44100, 48000, 96000};

// Twelve cells in rows of four, under `id`, wide enough that a sharp and a
// natural name line up.
constexpr float twelve_cell_width = 28.0f;
void twelve_cell_grid(quira_kit::Host& host, std::string_view id,
                      const std::function<void(std::uint8_t)>& cell) {
    // Twelve cells in four columns make three rows: index 5 is the second cell of the second row.
    // The grid only places the cells, and `cell` draws them.
    GridSpec spec;
    spec.id = id;
    spec.columns = 4;
    spec.min_column_width = twelve_cell_width;
    spec.spacing = ImVec2(2.0f, 2.0f);
    grid(host, spec, [&](Grid& layout) {
        for (std::uint8_t pc = 0; pc < harmony_core::pitch_class_count; ++pc) {
            layout.cell([&] { cell(pc); });
        }
    });
}

} // namespace

bool recommendation_root_list(quira_kit::Host& host, std::uint8_t& root) {
    const bool all =
        selectable_value(host, root, any_pitch_class, i18n::tr_ctx(host, "All roots")).changed;
    // The call stands left of `||` on purpose: with the operands swapped, picking "All roots"
    // would skip drawing the twelve names.
    return pitch_classes(host, root) || all;
}

bool recommendation_family_list(quira_kit::Host& host, std::uint8_t& family) {
    // The numbers are the values stored in `family`. Rows may be reordered freely, but renumbering
    // them changes what a stored value selects.
    static constexpr std::array<Entry<std::uint8_t>, 6> rows{{
        {"All families", all_families},
        {"Triads", 0},
        {"Sevenths", 1},
        {"Extensions", 2},
        {"Suspensions", 3},
        {"Altered colors", 4},
    }};
    return entries(host, family, rows, true);
}

bool target_note_list(quira_kit::Host& host, std::uint8_t& note) {
    const bool any =
        selectable_value(host, note, any_pitch_class, i18n::tr_ctx(host, "Any")).changed;
    // As in the root list, the twelve notes are drawn first in the expression so that picking
    // "Any" cannot skip them.
    return pitch_classes(host, note) || any;
}

bool pitch_class_list(quira_kit::Host& host, std::uint8_t& pitch_class) {
    return pitch_classes(host, pitch_class);
}

bool mode_list(quira_kit::Host& host, harmony_core::Mode& mode) {
    bool changed = false;
    // The order of the rows is that of `key_modes`; only their labels depend on the language.
    for (const harmony_core::Mode entry : harmony_core::key_modes) {
        changed |= selectable_value(host, mode, entry, i18n::mode_label(host, entry)).changed;
    }
    return changed;
}

bool language_list(quira_kit::Host& host, lutmora_engine::LanguageSetting& language) {
    using lutmora_engine::LanguageSetting;
    static constexpr std::array<Entry<LanguageSetting>, 3> rows{{
        {"System", LanguageSetting::System},
        {"English", LanguageSetting::English},
        {"Simplified Chinese", LanguageSetting::SimplifiedChinese},
    }};
    return entries(host, language, rows, true);
}

bool output_device_list(quira_kit::Host& host, std::optional<std::string>& device,
                        std::span<const audio_io_core::device::OutputDeviceInfo> devices) {
    // An empty optional stands for the default device, which keeps it apart from every real name.
    bool changed = selectable_value(host, device, std::optional<std::string>(),
                                    i18n::tr_ctx(host, "Default device"))
                       .changed;
    // Devices are told apart by name alone. Two with the same name are both drawn selected, and a
    // stored name that is not in the list leaves no row selected.
    for (const audio_io_core::device::OutputDeviceInfo& info : devices) {
        changed |= selectable_value(host, device, std::optional<std::string>(info.name), info.name)
                       .changed;
    }
    return changed;
}

bool output_rate_list(quira_kit::Host& host, std::optional<std::uint32_t>& rate) {
    // Automatic is the empty optional and not a special rate, so the field needs no reserved
    // number.
    bool changed = selectable_value(host, rate, std::optional<std::uint32_t>(),
                                    i18n::tr_ctx(host, "Automatic"))
                       .changed;
    for (const std::uint32_t value : sample_rates) {
        changed |=
            selectable_value(host, rate, std::optional<std::uint32_t>(value), rate_label(value))
                .changed;
    }
    return changed;
}

bool output_buffer_list(quira_kit::Host& host, std::uint32_t& frames) {
    static constexpr std::array<Entry<std::uint32_t>, 6> rows{{
        {"64", 64},
        {"128", 128},
        {"256", 256},
        {"512", 512},
        {"1024", 1024},
        {"2048", 2048},
    }};
    // The labels are plain digits, so translation is switched off.
    return entries(host, frames, rows, false);
}

// There is no automatic entry here, unlike in `output_rate_list`: the field is a plain number and
// holds a definite rate.
bool export_rate_list(quira_kit::Host& host, std::uint32_t& rate) {
    bool changed = false;
    for (const std::uint32_t value : sample_rates) {
        changed |= selectable_value(host, rate, value, rate_label(value)).changed;
    }
    return changed;
}

bool finger_list(quira_kit::Host& host, fret_core::Finger& finger) {
    using fret_core::Finger;
    // Drawn apart from the table because `entries` translates all of its labels or none: "Unknown"
    // is translated, the finger marks are not.
    const bool unknown =
        selectable_value(host, finger, Finger::unknown, i18n::tr_ctx(host, "Unknown")).changed;
    static constexpr std::array<Entry<Finger>, 5> rows{{
        {"T", Finger::thumb},
        {"1", Finger::index},
        {"2", Finger::middle},
        {"3", Finger::ring},
        {"4", Finger::little},
    }};
    // `entries` comes first so that a click on "Unknown" does not skip the other rows.
    return entries(host, finger, rows, false) || unknown;
}

bool tone_preset_list(quira_kit::Host& host, std::uint8_t matching,
                      lutmora_engine::SoundSettings& sound) {
    // A label's position is the index given to `apply_preset`, so the order must follow the
    // presets. Too many labels fail to compile, but too few would leave empty ones at the end.
    static constexpr std::array<std::string_view, lutmora_engine::tone_preset_count> labels{
        "Balanced", "Warm", "Bright", "tone.muted"};
    bool changed = false;
    for (std::uint8_t index = 0; index < labels.size(); ++index) {
        const std::string_view label = i18n::tr_ctx(host, labels[index]);
        // The test is for a click and not for a change, so choosing the preset already marked
        // applies it again and returns true. A `matching` beyond the last index marks no row.
        if (!selectable_label(host, matching == index, label).clicked) {
            continue;
        }
        sound.apply_preset(index);
        changed = true;
    }
    return changed;
}

bool neck_window_list(quira_kit::Host& host, std::uint8_t& first, std::uint8_t& last) {
    bool changed = false;
    for (const NeckWindowRow& row : neck_windows) {
        // A row is marked by its first fret alone; the last fret counts only in the change test
        // below.
        if (selectable_label(host, first == row.first, i18n::tr_ctx(host, row.label)).clicked) {
            // The comparison must come before the two assignments, after which both ends would
            // match. Clicking the window in use thus reports no change.
            changed = changed || first != row.first || last != row.last;
            first = row.first;
            last = row.last;
        }
    }
    return changed;
}

// The document is only read: a picked preset goes into `pending`, and the caller decides what to
// queue.
bool tuning_preset_list(quira_kit::Host& host, const lutmora_engine::Document& document,
                        const DocumentToken& token, std::optional<std::string>& pending,
                        TuningEditorState& editor) {
    const bool custom = document.custom_tuning.has_value();
    bool chosen = false;
    for (const fret_core::tuning::TuningPreset& preset : fret_core::tuning::presets) {
        // Under a custom tuning no preset is marked, even though `document.tuning` may still name
        // one.
        const bool selected = !custom && document.tuning == preset.name;
        if (selectable_label(host, selected, preset.name).clicked) {
            pending = std::string(preset.name);
            chosen = true;
        }
    }
    ImGui::Separator();
    // Opening the editor is not yet a choice: `pending` stays as it was and the result is
    // unaffected, so the caller sees no new preset.
    if (selectable_label(host, custom, i18n::tr_ctx(host, "Custom tuning…")).clicked) {
        open_tuning_editor(editor, document, token);
    }
    return chosen;
}

void root_grid_list(quira_kit::Host& host, const std::function<void(std::uint8_t)>& cell) {
    twelve_cell_grid(host, "all-twelve-roots", cell);
}

// The automatic entry queues its edit here, as an empty bass, while clicks on the twelve notes are
// left to the caller's `cell`.
void bass_list(quira_kit::Host& host, std::optional<PitchClass> bass, const ChordEdit& edit,
               const std::function<void(std::uint8_t)>& cell) {
    const quira_kit::ButtonResponse automatic = selectable_label(
        host, !bass.has_value(), i18n::tr_ctx(host, "Auto bass"), "chord-bass-auto");
    // Stored on each draw and not only on a click, which is why it stands before the click test.
    store_chord_entry_hit(host, "chord-bass-auto", automatic);
    if (automatic.clicked) {
        queue_bass(edit, std::nullopt);
    }
    twelve_cell_grid(host, "all-twelve-basses", cell);
}

void chord_color_list(quira_kit::Host& host, std::optional<PitchClass> root,
                      std::optional<std::string_view> suffix, std::optional<PitchClass> bass,
                      const ChordEdit& edit) {
    for (std::size_t index = 0; index < harmony_core::chord_quality_catalog.size(); ++index) {
        const harmony_core::ChordQuality& quality = harmony_core::chord_quality_catalog[index];
        const std::string label = i18n::chord_quality_label(host, quality.suffix);
        // Built from the catalogue position, so the id does not vary with the translated label;
        // inserting a quality shifts the ids after it.
        const std::string id = "chord-color-" + std::to_string(index);
        // Without a suffix no entry is marked.
        const bool selected = suffix && *suffix == quality.suffix;
        const quira_kit::ButtonResponse entry = selectable_label(host, selected, label, id);
        store_chord_entry_hit(host, id, entry);
        if (!entry.clicked) {
            continue;
        }
        // With no root chosen yet, the key's tonic stands in: in a key on D, picking a quality
        // builds that chord on D.
        const PitchClass chord_root = root.value_or(edit.document.key.tonic);
        // The edit is queued as the chord's name, built with the given bass, so changing the
        // colour does not drop the bass.
        queue_chord_text(edit, harmony_core::Chord::make(chord_root, quality, bass).name());
    }
}

} // namespace lutmora::views
