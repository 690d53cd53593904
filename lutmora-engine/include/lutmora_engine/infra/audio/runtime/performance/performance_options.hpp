// What a performance request asks the renderer for, packed the way the
// audio controller and the export service hand it over: four bytes of one
// unsigned 32-bit word, lowest first.
#pragma once

#include <cstdint>
#include <optional>

namespace lutmora_engine {

// CurrentShape plays the draft as a one-step progression of the current
// beats; Progression plays the document's steps; ShapeAudition plays the
// draft once with the audition timing, every string struck fresh whatever
// its connections, ignoring loop and repeats.
enum class PerformanceMode : std::uint8_t { CurrentShape = 0, Progression = 1, ShapeAudition = 2 };

// Bounds the renderer checks (except for ShapeAudition, which ignores the
// other three fields).
inline constexpr std::uint8_t fewest_current_beats = 1;
inline constexpr std::uint8_t most_current_beats = 16;
inline constexpr std::uint8_t fewest_repeats = 1;
inline constexpr std::uint8_t most_repeats = 16;

struct PerformanceOptions {
    PerformanceMode mode = PerformanceMode::Progression;
    bool loop = false;              // loop the progression (one repeat, Progression only)
    std::uint8_t current_beats = 4; // the length of CurrentShape's one step
    std::uint8_t repeats = 1;       // passes through the progression

    // Byte 0 the mode, byte 1 the loop flag in bit 0, byte 2 the current
    // beats, byte 3 the repeats.
    [[nodiscard]] constexpr std::uint32_t packed() const noexcept {
        return static_cast<std::uint32_t>(mode) | (loop ? 1U : 0U) << 8U |
               static_cast<std::uint32_t>(current_beats) << 16U |
               static_cast<std::uint32_t>(repeats) << 24U;
    }

    // The fields of a packed word; none for a mode byte that names no mode.
    // Only bit 0 of the loop byte counts.
    [[nodiscard]] static constexpr std::optional<PerformanceOptions>
    unpack(std::uint32_t word) noexcept {
        const auto mode_byte = static_cast<std::uint8_t>(word & 0xFFU);
        if (mode_byte > static_cast<std::uint8_t>(PerformanceMode::ShapeAudition)) {
            return std::nullopt;
        }
        return PerformanceOptions{static_cast<PerformanceMode>(mode_byte), ((word >> 8U) & 1U) != 0,
                                  static_cast<std::uint8_t>((word >> 16U) & 0xFFU),
                                  static_cast<std::uint8_t>(word >> 24U)};
    }

    friend bool operator==(const PerformanceOptions&, const PerformanceOptions&) = default;
};

} // namespace lutmora_engine
