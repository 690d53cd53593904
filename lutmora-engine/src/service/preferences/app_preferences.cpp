// The preferences record's check and its strict reading.
#include <lutmora_engine/service/preferences/app_preferences.hpp>

#include "service/preferences/preferences_json.hpp"

#include <lutmora_engine/infra/json/document.hpp>

namespace lutmora_engine {

// A record can parse and still hold unusable values, so settings_file::load, settings_file::save
// and PreferencesClient::submit each call this.
std::expected<void, SettingsError> AppPreferences::validate() const {
    // The schema must match exactly; the bounds are inclusive, so first == last passes.
    const bool supported = schema == preferences_schema && search.first <= search.last &&
                           search.last <= max_search_fret && search.span <= max_search_span;
    if (!supported) {
        return std::unexpected(
            SettingsError::plain(SettingsErrorKind::UnsupportedVersionOrSearchRange));
    }
    return audition.validate();
}

// Parsing alone does not check ranges; the caller must still call validate().
std::expected<AppPreferences, json::Error> AppPreferences::from_slice(std::string_view bytes) {
    return json::from_slice<preferences_json::PreferencesCodec>(bytes);
}

} // namespace lutmora_engine
