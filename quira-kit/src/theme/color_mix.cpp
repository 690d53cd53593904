// Colour mixes and the gamma-correct premultiplication behind them.
#include <quira_kit/theme/color_mix.hpp>

#include <algorithm>
#include <cmath>

namespace quira_kit {
namespace {

// The sRGB transfer function, on bytes.
float linear_from_srgb(std::uint8_t byte) noexcept {
    const float s = static_cast<float>(byte) / 255.0f;
    // The two pieces meet near byte 10: 10 / 255 is about 0.039 and takes the straight line, while
    // 11 / 255 is about 0.043 and takes the power curve.
    return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
}

std::uint8_t srgb_from_linear(float linear) noexcept {
    // Written as a negation so that a NaN also ends here, since converting one to a byte is
    // undefined.
    if (!(linear > 0.0f)) {
        return 0;
    }
    // Dividing by alpha in unmultiply can give more than 1 when a channel is brighter than its
    // alpha allows, so the result saturates.
    if (linear >= 1.0f) {
        return 255;
    }
    const float s =
        linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
    return static_cast<std::uint8_t>(std::min(std::floor(s * 255.0f + 0.5f), 255.0f));
}

// Rounded half away from zero and limited to a byte.
std::uint8_t to_byte(float value) noexcept {
    if (!(value > 0.0f)) {
        return 0;
    }
    return static_cast<std::uint8_t>(std::min(std::round(value), 255.0f));
}

} // namespace

Color premultiply(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                  std::uint8_t alpha) noexcept {
    if (alpha == 0) {
        return Color::transparent();
    }
    // Full alpha returns the bytes as given, with no round trip through floats.
    if (alpha == 255) {
        return Color::opaque(red, green, blue);
    }
    // Alpha scales linear light, not the encoded byte: white at alpha 128 gives 0.502 in linear
    // light, which encodes to 188 rather than 128.
    const float a = static_cast<float>(alpha) / 255.0f;
    return Color{srgb_from_linear(linear_from_srgb(red) * a),
                 srgb_from_linear(linear_from_srgb(green) * a),
                 srgb_from_linear(linear_from_srgb(blue) * a), alpha};
}

Color unmultiply(Color colour) noexcept {
    // At alpha 0 there is no colour to recover and the division below would be by zero; at 255
    // both forms are equal.
    if (colour.a == 0 || colour.a == 255) {
        return colour;
    }
    const float a = static_cast<float>(colour.a) / 255.0f;
    return Color{srgb_from_linear(linear_from_srgb(colour.r) / a),
                 srgb_from_linear(linear_from_srgb(colour.g) / a),
                 srgb_from_linear(linear_from_srgb(colour.b) / a), colour.a};
}

Color mix_color(Color a, Color b, float t) noexcept {
    // A NaN or infinite t counts as 0, which keeps the channels of `a`; other values are limited
    // to the range 0 to 1.
    const float f = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
    const auto mix = [f](std::uint8_t x, std::uint8_t y) {
        return to_byte(static_cast<float>(x) * (1.0f - f) + static_cast<float>(y) * f);
    };
    return premultiply(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a));
}

Color mix_opaque(Color a, Color b, float t) noexcept {
    // Here t is not clamped: to_byte limits each channel instead. The alphas of both inputs are
    // ignored.
    const auto mix = [t](std::uint8_t x, std::uint8_t y) {
        return to_byte(static_cast<float>(y) * t + static_cast<float>(x) * (1.0f - t));
    };
    return Color::opaque(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
}

Color shade_color(Color colour, bool toward_black, float t) noexcept {
    if (colour.a == 0) {
        return colour;
    }
    // Shading needs the straight channels, because premultiply applies the unchanged alpha again
    // at the end.
    const Color straight = unmultiply(colour);
    const float target = toward_black ? 0.0f : 255.0f;
    const auto shade = [&](std::uint8_t c) {
        return to_byte(static_cast<float>(c) * (1.0f - t) + t * target);
    };
    return premultiply(shade(straight.r), shade(straight.g), shade(straight.b), colour.a);
}

Color scale_color(Color colour, float t) noexcept {
    // Alpha shrinks along with the channels, so the colour fades as a whole: at t = 0.5 an opaque
    // colour gets alpha 128.
    const auto one = [t](std::uint8_t c) {
        return static_cast<std::uint8_t>(
            std::clamp(std::floor(static_cast<float>(c) * t + 0.5f), 0.0f, 255.0f));
    };
    return Color{one(colour.r), one(colour.g), one(colour.b), one(colour.a)};
}

Color with_alpha(Color colour, std::uint8_t alpha) noexcept {
    const Color straight = unmultiply(colour);
    return premultiply(straight.r, straight.g, straight.b, alpha);
}

} // namespace quira_kit
