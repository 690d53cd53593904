// How auditions sound and where they play: the tone and the output device
// settings, with the checks the audio side also applies before it plays.
#pragma once

#include <lutmora_engine/infra/settings/settings_error.hpp>
#include <lutmora_engine/infra/settings/sound_settings.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace lutmora_engine {

// The longest device name kept, in bytes (before any trimming).
inline constexpr std::size_t max_device_name_bytes = 1024;
// The sample rates that may be chosen; none chosen means the device's own.
inline constexpr std::array<std::uint32_t, 3> supported_sample_rates{44100, 48000, 96000};
// The device buffer sizes that may be chosen, in frames.
inline constexpr std::array<std::uint32_t, 6> supported_buffer_frames{64,  128,  256,
                                                                      512, 1024, 2048};
inline constexpr std::uint32_t default_buffer_frames = 512;

// A default-constructed value is the default output: no device chosen (the
// system's default), no sample rate chosen (the device's), 512 frames.
struct OutputSettings {
    std::optional<std::string> device; // UTF-8 name of the output device
    std::optional<std::uint32_t> sample_rate;
    std::uint32_t buffer_frames = default_buffer_frames;

    friend bool operator==(const OutputSettings&, const OutputSettings&) = default;

    // Fails with OutputOutOfBounds when the device name is present and is
    // longer than 1024 bytes, empty after trimming Unicode white space at both
    // ends, not well-formed UTF-8, or holds a control character (U+0000 to
    // U+001F, U+007F to U+009F); when a sample rate is present and is not one
    // of `supported_sample_rates`; or when `buffer_frames` is not one of
    // `supported_buffer_frames`.
    [[nodiscard]] std::expected<void, SettingsError> validate() const;
};

struct AuditionSettings {
    SoundSettings sound;
    OutputSettings output;

    friend bool operator==(const AuditionSettings&, const AuditionSettings&) = default;

    // `SoundSettings::validate`, then `OutputSettings::validate`; the first
    // failure is the result.
    [[nodiscard]] std::expected<void, SettingsError> validate() const;
};

} // namespace lutmora_engine
