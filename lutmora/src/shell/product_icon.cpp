// Decoding the product icon with stb_image.
#include "shell/product_icon.hpp"

#include <base_core/invariant.hpp>

#include <stb_image.h>

#include <climits>
#include <memory>

namespace lutmora::shell {

// Turns PNG bytes into an owned RGBA pixel buffer and builds the product icon from the bytes
// stored in the program. The general decoder reports failure as an empty optional, while
// decode_product_icon sends the stored bytes down the same path and treats failure as a broken
// invariant.
std::optional<ProductIcon> decode_png_rgba(std::span<const std::uint8_t> png) {
    // stb_image takes the length as an int, so a longer span would be cut short by the cast below.
    if (png.empty() || png.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    constexpr int rgba_channels = 4;
    // The deleter frees stb_image's buffer on every way out, including a throw while the vector is
    // allocated.
    const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels,
                              rgba_channels),
        &stbi_image_free);
    if (pixels == nullptr || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    // Widened before multiplying, so the product is not computed in int; a 128 by 128 icon gives
    // 128 * 128 * 4 = 65536 bytes.
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                             static_cast<std::size_t>(rgba_channels);
    return ProductIcon{std::vector<std::uint8_t>(pixels.get(), pixels.get() + size),
                       static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

ProductIcon decode_product_icon() {
    std::optional<ProductIcon> icon = decode_png_rgba(product_icon_png());
    LUTMORA_INVARIANT(icon.has_value(), "checked-in product icon must decode");
    return std::move(*icon);
}

} // namespace lutmora::shell
