// Premultiplied kit colours into ImGui's straight-alpha colours.
#include <quira_kit/host/color.hpp>

#include <algorithm>

namespace quira_kit {
namespace {

// The callers pass premultiplied channels, so dividing by alpha gives the straight value back.
std::uint32_t unmultiply(std::uint8_t channel, std::uint8_t alpha) noexcept {
    if (alpha == 255) {
        return channel;
    }
    // Adding alpha / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128.
    const std::uint32_t value = (static_cast<std::uint32_t>(channel) * 255u + alpha / 2u) / alpha;
    return std::min<std::uint32_t>(value, 255u);
}

} // namespace

ImU32 to_imgui(Color colour) noexcept {
    // unmultiply divides by alpha, so zero has to leave here.
    if (colour.a == 0) {
        return 0;
    }
    return IM_COL32(unmultiply(colour.r, colour.a), unmultiply(colour.g, colour.a),
                    unmultiply(colour.b, colour.a), colour.a);
}

} // namespace quira_kit
