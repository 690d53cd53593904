// The audition tone's check and its untyped JSON form.
#include <lutmora_engine/infra/settings/sound_settings.hpp>

#include "infra/settings/settings_json.hpp"

#include <lutmora_engine/infra/json/document.hpp>

#include <base_core/invariant.hpp>

#include <cmath>

namespace lutmora_engine {

// Checks tone settings against a table of ranges and turns them into an untyped JSON value. The
// table is indexed by the field's number, so its rows must stand in enumeration order, which the
// lookup asserts.
const SoundFieldRow& sound_field_row(SoundField field) noexcept {
    const auto index = static_cast<std::size_t>(field);
    LUTMORA_INVARIANT(index < sound_field_rows.size() && sound_field_rows[index].field == field,
                      "every tone value has its range row");
    return sound_field_rows[index];
}

std::expected<void, SettingsError> SoundSettings::validate() const {
    for (const SoundFieldRow& row : sound_field_rows) {
        const float value = this->*row.member;
        // NaN fails both comparisons, so finiteness is asked first.
        if (!std::isfinite(value) || value < row.minimum || value > row.maximum) {
            // Stops at the first bad value in table order, so one failure names one field. Both
            // limits are themselves allowed.
            return std::unexpected(SettingsError::sound(row.field));
        }
    }
    return {};
}

json_value::Value SoundSettings::to_value() const {
    return json::to_value<settings_json::SoundCodec>(*this);
}

} // namespace lutmora_engine
