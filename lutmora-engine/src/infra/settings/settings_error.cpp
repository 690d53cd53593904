// Display sentences of preferences check failures.
#include <lutmora_engine/infra/settings/settings_error.hpp>

#include <lutmora_engine/infra/settings/sound_settings.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace lutmora_engine {
namespace {

// Fixed sentences; a tone failure's row is the text around the field's name.
constexpr std::array<base_core::MessageRow<SettingsErrorKind>, 3> settings_sentences{{
    {SettingsErrorKind::UnsupportedVersionOrSearchRange,
     "Unsupported settings version or search range"},
    {SettingsErrorKind::SoundOutOfRange, "Audition {} is outside its supported range"},
    {SettingsErrorKind::OutputOutOfBounds,
     "Audio output preferences exceed their supported bounds"},
}};
// A row out of the enumeration's order stops the build.
static_assert(base_core::rows_in_order(settings_sentences));

} // namespace

// The field is read only for a tone failure; the other kinds ignore it and return their row
// unchanged.
std::string SettingsError::message() const {
    const std::string_view text = base_core::sentence_of(kind, settings_sentences);
    switch (kind) {
    case SettingsErrorKind::SoundOutOfRange:
        // The row's single slot takes the field's display name, so a name of "level" gives
        // "Audition level is outside its supported range".
        return fmt::format(fmt::runtime(text), sound_field_row(field).display_name);
    case SettingsErrorKind::UnsupportedVersionOrSearchRange:
    case SettingsErrorKind::OutputOutOfBounds:
        return std::string(text);
    }
    // Every listed kind has returned by now; this covers a value outside the enumeration.
    return std::string(text);
}

} // namespace lutmora_engine
