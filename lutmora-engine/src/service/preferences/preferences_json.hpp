// The JSON form of the preferences records: one field table per record, in
// the order the members are written.
#pragma once

#include <lutmora_engine/infra/json/codec.hpp>
#include <lutmora_engine/infra/json/enumeration.hpp>
#include <lutmora_engine/infra/json/record.hpp>
#include <lutmora_engine/service/preferences/app_preferences.hpp>
#include <lutmora_engine/service/preferences/audition_settings.hpp>
#include <lutmora_engine/service/preferences/search_options.hpp>
#include <lutmora_engine/service/preferences/sound_settings.hpp>

namespace lutmora_engine::preferences_json {

inline constexpr json::Variant<LanguageSetting> language_variants[] = {
    json::unit_variant("System", LanguageSetting::System),
    json::unit_variant("English", LanguageSetting::English),
    json::unit_variant("SimplifiedChinese", LanguageSetting::SimplifiedChinese),
};
inline constexpr json::EnumType<LanguageSetting> language_type{"LanguageSetting", language_variants,
                                                               json::enum_row<LanguageSetting>};

inline constexpr json::Field<SearchOptions> search_fields[] = {
    json::required_field<&SearchOptions::first, json::U8>("first"),
    json::required_field<&SearchOptions::last, json::U8>("last"),
    json::required_field<&SearchOptions::span, json::U8>("span"),
    json::required_field<&SearchOptions::barre, json::Bool>("barre"),
    json::required_field<&SearchOptions::open_first, json::Bool>("open_first"),
};
inline constexpr json::RecordType<SearchOptions> search_type{"SearchOptions", search_fields};

inline constexpr json::Field<SoundSettings> sound_fields[] = {
    json::required_field<&SoundSettings::brightness, json::F32>("brightness"),
    json::required_field<&SoundSettings::damping, json::F32>("damping"),
    json::required_field<&SoundSettings::decay_s, json::F32>("decay_s"),
    json::required_field<&SoundSettings::body, json::F32>("body"),
    json::required_field<&SoundSettings::pick_position, json::F32>("pick_position"),
    json::required_field<&SoundSettings::release_ms, json::F32>("release_ms"),
    json::required_field<&SoundSettings::stereo_width, json::F32>("stereo_width"),
    json::required_field<&SoundSettings::level_db, json::F32>("level_db"),
};
inline constexpr json::RecordType<SoundSettings> sound_type{"SoundSettings", sound_fields};

// `device` and `sample_rate` may be left out when read; both are always
// written, as null when none is chosen.
inline constexpr json::Field<OutputSettings> output_fields[] = {
    json::optional_field<&OutputSettings::device, json::Optional<json::Text>>("device"),
    json::optional_field<&OutputSettings::sample_rate, json::Optional<json::U32>>("sample_rate"),
    json::required_field<&OutputSettings::buffer_frames, json::U32>("buffer_frames"),
};
inline constexpr json::RecordType<OutputSettings> output_type{"OutputSettings", output_fields};

using SoundCodec = json::RecordOf<sound_type>;
using OutputCodec = json::RecordOf<output_type>;

inline constexpr json::Field<AuditionSettings> audition_fields[] = {
    json::required_field<&AuditionSettings::sound, SoundCodec>("sound"),
    json::required_field<&AuditionSettings::output, OutputCodec>("output"),
};
inline constexpr json::RecordType<AuditionSettings> audition_type{"AuditionSettings",
                                                                  audition_fields};

inline constexpr json::Field<AppPreferences> preferences_fields[] = {
    json::required_field<&AppPreferences::schema, json::U32>("schema"),
    json::required_field<&AppPreferences::language, json::EnumOf<language_type>>("language"),
    json::required_field<&AppPreferences::dark, json::Bool>("dark"),
    json::required_field<&AppPreferences::auto_audition, json::Bool>("auto_audition"),
    json::required_field<&AppPreferences::looping, json::Bool>("looping"),
    json::required_field<&AppPreferences::search, json::RecordOf<search_type>>("search"),
    json::required_field<&AppPreferences::audition, json::RecordOf<audition_type>>("audition"),
};
inline constexpr json::RecordType<AppPreferences> preferences_type{"AppPreferences",
                                                                   preferences_fields};

using PreferencesCodec = json::RecordOf<preferences_type>;

} // namespace lutmora_engine::preferences_json
