// PNG encoding of read-back pixels.
#include <quira_kit/platform/window.hpp>

#include <stb_image_write.h>

namespace quira_kit::platform {

std::vector<std::uint8_t> encode_png(const Pixels& pixels) {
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
