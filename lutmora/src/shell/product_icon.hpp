// The product icon stored in the program: a 128 × 128 PNG, decoded for the
// window icon and for the icon texture shown inside the window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lutmora::shell {

struct ProductIcon {
    std::vector<std::uint8_t> rgba; // four bytes a pixel, rows from the top
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const ProductIcon&, const ProductIcon&) = default;
};

// The stored PNG file, byte for byte.
[[nodiscard]] std::span<const std::uint8_t> product_icon_png() noexcept;

// Any PNG decoded to 8-bit RGBA; none when the bytes do not decode.
[[nodiscard]] std::optional<ProductIcon> decode_png_rgba(std::span<const std::uint8_t> png);

// The stored icon decoded. It is part of the program, so failing to decode
// it is a program fault ("checked-in product icon must decode"), never a
// user error.
[[nodiscard]] ProductIcon decode_product_icon();

} // namespace lutmora::shell
