// The tone of the string model used for auditions and exports: eight binary32
// values with their ranges, their check and their untyped JSON form.
#pragma once

#include <lutmora_engine/infra/json/value.hpp>
#include <lutmora_engine/infra/settings/settings_error.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

namespace lutmora_engine {

// A default-constructed value is the default tone.
struct SoundSettings {
    float brightness = 0.72F;    // 0 to 1
    float damping = 0.30F;       // 0 to 1
    float decay_s = 4.5F;        // seconds
    float body = 0.65F;          // 0 to 1
    float pick_position = 0.18F; // fraction of the string length from the bridge
    float release_ms = 110.0F;   // milliseconds
    float stereo_width = 1.0F;   // factor
    float level_db = 0.0F;       // decibels

    friend bool operator==(const SoundSettings&, const SoundSettings&) = default;

    // Checks the eight values in field order; the first that is not finite,
    // below its minimum or above its maximum (bounds inclusive, see
    // `sound_field_rows`) fails with SoundOutOfRange naming that field.
    [[nodiscard]] std::expected<void, SettingsError> validate() const;

    // The eight values as an untyped JSON object (members in name order), each
    // widened exactly to binary64, so 0.72 prints as 0.7200000286102295. A
    // value that is not finite becomes null.
    [[nodiscard]] json_value::Value to_value() const;

    // The index 0 to 3 of the first tone preset these settings equal, or
    // `custom_tone_preset` (4) when they equal none (tone_presets.hpp).
    [[nodiscard]] std::uint8_t matching_preset() const noexcept;

    // Takes tone preset `index` (0 to 3; any other index changes nothing):
    // its six tone fields and `preset_stereo_width`, keeping `level_db`.
    void apply_preset(std::size_t index) noexcept;
};

// One tone value's name in sentences and its inclusive binary32 range.
struct SoundFieldRow {
    SoundField field;
    float SoundSettings::*member;
    std::string_view display_name;
    float minimum;
    float maximum;
};

inline constexpr std::size_t sound_field_count = 8;

// The ranges in checking order (the order of the fields). 0.02 and 0.4 are
// the binary32 values nearest to them.
inline constexpr std::array<SoundFieldRow, sound_field_count> sound_field_rows{{
    {SoundField::Brightness, &SoundSettings::brightness, "brightness", 0.0F, 1.0F},
    {SoundField::Damping, &SoundSettings::damping, "damping", 0.0F, 1.0F},
    {SoundField::DecayS, &SoundSettings::decay_s, "decay", 1.5F, 10.0F},
    {SoundField::Body, &SoundSettings::body, "body", 0.0F, 1.0F},
    {SoundField::PickPosition, &SoundSettings::pick_position, "pick position", 0.02F, 0.4F},
    {SoundField::ReleaseMs, &SoundSettings::release_ms, "release", 20.0F, 400.0F},
    {SoundField::StereoWidth, &SoundSettings::stereo_width, "stereo width", 0.0F, 2.0F},
    {SoundField::LevelDb, &SoundSettings::level_db, "level", -36.0F, 0.0F},
}};

// The row of `field`.
[[nodiscard]] const SoundFieldRow& sound_field_row(SoundField field) noexcept;

} // namespace lutmora_engine
