// The JSON form of the preferences records: one field table per record, in
// the order the members are written. The audition settings' tables are the
// settings records' own (infra/settings/settings_json.hpp).
#pragma once

#include "infra/settings/settings_json.hpp"

#include <lutmora_engine/infra/json/codec.hpp>
#include <lutmora_engine/infra/json/enumeration.hpp>
#include <lutmora_engine/infra/json/record.hpp>
#include <lutmora_engine/service/preferences/app_preferences.hpp>
#include <lutmora_engine/service/preferences/search_options.hpp>

namespace lutmora_engine::preferences_json {

// The quoted names are the stored form. Renaming one makes files that hold the old name fail to
// load.
inline constexpr json::Variant<LanguageSetting> language_variants[] = {
    json::unit_variant("System", LanguageSetting::System),
    json::unit_variant("English", LanguageSetting::English),
    json::unit_variant("SimplifiedChinese", LanguageSetting::SimplifiedChinese),
};
inline constexpr json::EnumType<LanguageSetting> language_type{"LanguageSetting", language_variants,
                                                               json::enum_row<LanguageSetting>};

// Only the types are settled here: first = 9 with last = 5 still parses, and
// AppPreferences::validate() refuses it afterwards.
inline constexpr json::Field<SearchOptions> search_fields[] = {
    json::required_field<&SearchOptions::first, json::U8>("first"),
    json::required_field<&SearchOptions::last, json::U8>("last"),
    json::required_field<&SearchOptions::span, json::U8>("span"),
    json::required_field<&SearchOptions::barre, json::Bool>("barre"),
    json::required_field<&SearchOptions::open_first, json::Bool>("open_first"),
};
// Must stay above preferences_fields, which takes it as a template argument.
inline constexpr json::RecordType<SearchOptions> search_type{"SearchOptions", search_fields};

// Every member is required, so adding one here makes files written before it fail as Malformed.
// Such a file does not fall back to defaults: settings_file::load returns an error, and
// settings_file::save then refuses to replace the file until the user resets. The member names are
// the stored form too, with the same effect when one is renamed.
inline constexpr json::Field<AppPreferences> preferences_fields[] = {
    json::required_field<&AppPreferences::schema, json::U32>("schema"),
    json::required_field<&AppPreferences::language, json::EnumOf<language_type>>("language"),
    json::required_field<&AppPreferences::dark, json::Bool>("dark"),
    json::required_field<&AppPreferences::auto_audition, json::Bool>("auto_audition"),
    json::required_field<&AppPreferences::looping, json::Bool>("looping"),
    json::required_field<&AppPreferences::search, json::RecordOf<search_type>>("search"),
    json::required_field<&AppPreferences::audition, json::RecordOf<settings_json::audition_type>>(
        "audition"),
};
// AppPreferences::from_slice reads and settings_file::save writes through this one table, so a
// change to a field reaches both directions together.
inline constexpr json::RecordType<AppPreferences> preferences_type{"AppPreferences",
                                                                   preferences_fields};

using PreferencesCodec = json::RecordOf<preferences_type>;

} // namespace lutmora_engine::preferences_json
