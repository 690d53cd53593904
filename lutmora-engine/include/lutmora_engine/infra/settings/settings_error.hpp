// Why a preferences record failed its check, and the sentence that says so.
#pragma once

#include <cstdint>
#include <string>

namespace lutmora_engine {

// The eight values of the audition tone, in the order they are checked.
enum class SoundField : std::uint8_t {
    Brightness,
    Damping,
    DecayS,
    Body,
    PickPosition,
    ReleaseMs,
    StereoWidth,
    LevelDb,
};

enum class SettingsErrorKind : std::uint8_t {
    // The schema is not 1, or the search window or span is out of range.
    UnsupportedVersionOrSearchRange,
    // A tone value is not finite or outside its range; `field` names it.
    SoundOutOfRange,
    // The device name, sample rate or buffer size is not a supported one.
    OutputOutOfBounds,
};

struct SettingsError {
    SettingsErrorKind kind = SettingsErrorKind::UnsupportedVersionOrSearchRange;
    SoundField field = SoundField::Brightness; // meaningful for SoundOutOfRange only

    [[nodiscard]] static SettingsError plain(SettingsErrorKind kind) noexcept {
        return SettingsError{kind, SoundField::Brightness};
    }
    [[nodiscard]] static SettingsError sound(SoundField field) noexcept {
        return SettingsError{SettingsErrorKind::SoundOutOfRange, field};
    }

    // "Unsupported settings version or search range", "Audition " + the
    // field's display name + " is outside its supported range" (for example
    // "Audition pick position is outside its supported range"), or "Audio
    // output preferences exceed their supported bounds".
    [[nodiscard]] std::string message() const;

    friend bool operator==(const SettingsError&, const SettingsError&) = default;
};

} // namespace lutmora_engine
