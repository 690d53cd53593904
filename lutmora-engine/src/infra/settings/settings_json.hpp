// The JSON form of the audition settings records: one field table per
// record, in the order the members are written.
#pragma once

#include <lutmora_engine/infra/json/codec.hpp>
#include <lutmora_engine/infra/json/record.hpp>
#include <lutmora_engine/infra/settings/audition_settings.hpp>
#include <lutmora_engine/infra/settings/sound_settings.hpp>

namespace lutmora_engine::settings_json {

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

} // namespace lutmora_engine::settings_json
