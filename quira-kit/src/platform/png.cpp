// PNG encoding of read-back pixels.
#include <quira_kit/platform/window.hpp>

#include <stb_image_write.h>

namespace quira_kit::platform {

namespace {

// The encoder's settings are globals of the library. Its default tries all
// five row filters on every row and searches deep for matches, which took
// most of a test screenshot's time; read-back interface pixels (flat
// colours, long runs) come out smaller, and several times faster, unfiltered
// at the encoder's lowest search depth. Set once, before the first encoding.
bool configure_png_encoder() noexcept {
    stbi_write_force_png_filter = 0;
    stbi_write_png_compression_level = 5;
    return true;
}

} // namespace

std::vector<std::uint8_t> encode_png(const Pixels& pixels) {
    static const bool configured = configure_png_encoder();
    (void)configured;
    std::vector<std::uint8_t> bytes;
    if (pixels.width <= 0 || pixels.height <= 0 ||
        pixels.rgba.size() !=
            static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height) * 4u) {
        return bytes;
    }
    const auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(context);
        const auto* first = static_cast<const std::uint8_t*>(data);
        out->insert(out->end(), first, first + size);
    };
    if (stbi_write_png_to_func(append, &bytes, pixels.width, pixels.height, 4, pixels.rgba.data(),
                               pixels.width * 4) == 0) {
        bytes.clear();
    }
    return bytes;
}

} // namespace quira_kit::platform
