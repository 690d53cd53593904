// The renderer's own refusals and their sentences.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace lutmora_engine::performance {

enum class PerformanceRefusal : std::uint8_t {
    UnsupportedSampleRate,
    OptionsOutOfBounds,
    TooManyAttacks,
    ShapeWithoutFrets, // followed by the shape's label
    BlockTooLarge,
    RenderingRefused, // followed by the engine's fault
    EndedEarly,
};

// The sentence of `refusal` with `tail` after it.
[[nodiscard]] std::string refusal_text(PerformanceRefusal refusal, std::string_view tail = {});

[[nodiscard]] inline std::unexpected<std::string> refuse(PerformanceRefusal refusal,
                                                         std::string_view tail = {}) {
    return std::unexpected(refusal_text(refusal, tail));
}

} // namespace lutmora_engine::performance
