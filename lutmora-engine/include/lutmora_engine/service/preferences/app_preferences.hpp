// The user's preferences as one record: interface language and switches, the
// fingering search options and the audition settings.
#pragma once

#include <lutmora_engine/infra/json/error.hpp>
#include <lutmora_engine/infra/settings/audition_settings.hpp>
#include <lutmora_engine/infra/settings/settings_error.hpp>
#include <lutmora_engine/service/preferences/search_options.hpp>

#include <cstdint>
#include <expected>
#include <string_view>

namespace lutmora_engine {

// The only version of the preferences record.
inline constexpr std::uint32_t preferences_schema = 1;

enum class LanguageSetting : std::uint8_t {
    System = 0, // follow the locale
    English = 1,
    SimplifiedChinese = 2,
};

// A default-constructed value is `AppPreferences::default`: the value of a
// missing file, the service's first published value, and what a reset writes.
struct AppPreferences {
    std::uint32_t schema = preferences_schema;
    LanguageSetting language = LanguageSetting::System;
    bool dark = true;
    bool auto_audition = true;
    bool looping = false;
    SearchOptions search;
    AuditionSettings audition;

    friend bool operator==(const AppPreferences&, const AppPreferences&) = default;

    // Stops at the first failure: UnsupportedVersionOrSearchRange unless
    // `schema` is 1, `first` <= `last` <= 24 and `span` <= 5; then
    // `AuditionSettings::validate`.
    [[nodiscard]] std::expected<void, SettingsError> validate() const;

    // Reads the record from the whole content of a preferences file under the
    // strict reading rules (unknown and repeated members refused in all five
    // records; only `device` and `sample_rate` may be left out). Checks the
    // JSON form only; the ranges are `validate`'s.
    [[nodiscard]] static std::expected<AppPreferences, json::Error>
    from_slice(std::string_view bytes);
};

} // namespace lutmora_engine
