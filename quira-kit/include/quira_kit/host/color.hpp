// The kit's colour: 8-bit RGBA with premultiplied alpha. Every kit widget
// computes in this form; the conversion to the GUI toolkit's straight-alpha
// colours happens once, where a shape enters an ImDrawList.
#pragma once

#include <imgui.h>

#include <cstdint>

namespace quira_kit {

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    [[nodiscard]] static constexpr Color opaque(std::uint8_t red, std::uint8_t green,
                                                std::uint8_t blue) noexcept {
        return Color{red, green, blue, 255};
    }
    // Channels already multiplied by alpha, as the kit stores them.
    [[nodiscard]] static constexpr Color premultiplied(std::uint8_t red, std::uint8_t green,
                                                       std::uint8_t blue,
                                                       std::uint8_t alpha) noexcept {
        return Color{red, green, blue, alpha};
    }
    [[nodiscard]] static constexpr Color transparent() noexcept { return Color{}; }

    [[nodiscard]] constexpr bool is_transparent() const noexcept { return a == 0; }

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

// The straight-alpha ImGui colour that blends to the same pixels as `colour`
// under ImGui's (source alpha, one minus source alpha) blending: each channel
// is divided by alpha and rounded, clamped to 255 (a premultiplied channel
// above its alpha is not a valid colour and saturates). Fully transparent
// gives 0.
[[nodiscard]] ImU32 to_imgui(Color colour) noexcept;

} // namespace quira_kit
