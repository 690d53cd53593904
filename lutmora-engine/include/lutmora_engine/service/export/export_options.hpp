// What an export writes and how: its title, tone, rate, tail, scope,
// playing style, format, repeats and the length of the draft's one step.
#pragma once

#include <lutmora_engine/infra/audio/session/planning/playing_style.hpp>
#include <lutmora_engine/infra/settings/sound_settings.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace lutmora_engine {

// Current exports the draft as a one-step progression; Progression the
// document's steps.
enum class ExportScope : std::uint8_t { Current = 0, Progression = 1 };

enum class ExportFormat : std::uint8_t { Midi = 0, Wav = 1, Svg = 2, Html = 3 };

inline constexpr std::string_view default_export_title = "Lutmora practice";
inline constexpr std::size_t most_export_title_characters = 160; // Unicode scalar values
inline constexpr std::uint32_t lowest_export_rate = 8'000;
inline constexpr std::uint32_t highest_export_rate = 384'000;
inline constexpr std::uint32_t default_export_rate = 48'000;
// Formats without audio are prepared at this rate.
inline constexpr std::uint32_t non_audio_export_rate = 384'000;
inline constexpr std::uint16_t default_export_tail_ms = 1'000;
inline constexpr std::uint16_t most_export_tail_ms = 5'000;
inline constexpr std::uint8_t fewest_export_repeats = 1;
inline constexpr std::uint8_t most_export_repeats = 16;
inline constexpr std::uint8_t fewest_export_current_beats = 1;
inline constexpr std::uint8_t most_export_current_beats = 16;

// A default-constructed value holds the default options.
struct ExportOptions {
    std::string title = std::string(default_export_title);
    SoundSettings sound{};
    std::uint32_t sample_rate = default_export_rate;
    std::uint16_t tail_ms = default_export_tail_ms; // heard after the music (WAV)
    ExportScope scope = ExportScope::Progression;
    PlayingStyle style = PlayingStyle::Strum;
    ExportFormat format = ExportFormat::Wav;
    std::uint8_t repeats = 1;
    std::uint8_t current_beats = 4; // the one step of the Current scope

    friend bool operator==(const ExportOptions&, const ExportOptions&) = default;

    // The tone's own check first (its sentence unchanged), then repeats,
    // current beats, rate, tail and the title's length in characters:
    // "Export options exceed their supported bounds".
    [[nodiscard]] std::expected<void, std::string> validate() const;
};

} // namespace lutmora_engine
