// The main window's options and clear colour.
#include "shell/native/native_options.hpp"

#include <quira_kit/components/window_chrome.hpp>

#include <cstdint>
#include <string>

namespace lutmora::shell {
namespace {

// Builds the values the main window is opened and cleared with: native_options gathers title, id,
// icon and size, and window_clear_color turns the straight grey and alpha below into a
// premultiplied colour.
constexpr std::uint8_t clear_grey = 12;
constexpr std::uint8_t clear_alpha = 180;

// A straight channel times alpha / 255, rounded half up.
constexpr std::uint8_t premultiplied(std::uint8_t channel, std::uint8_t alpha) noexcept {
    // Adding 127 makes the truncating division round to nearest: 12 * 180 + 127 = 2287, and 2287 /
    // 255 gives 8.
    return static_cast<std::uint8_t>((unsigned{channel} * unsigned{alpha} + 127u) / 255u);
}
static_assert(premultiplied(clear_grey, clear_alpha) == 8);
static_assert(premultiplied(255, 255) == 255 && premultiplied(255, 0) == 0);

} // namespace

NativeOptions native_options() {
    NativeOptions options;
    // This assigns the whole window member, so it has to come before the id and size, which it
    // would otherwise overwrite.
    options.window = quira_kit::viewport_with_title(window_title);
    options.window.app_id = std::string(application_id);
    options.icon = std::make_shared<const ProductIcon>(decode_product_icon());
    options.window.width = initial_window_width;
    options.window.height = initial_window_height;
    return options;
}

quira_kit::Color window_clear_color() noexcept {
    const std::uint8_t grey = premultiplied(clear_grey, clear_alpha);
    return quira_kit::Color::premultiplied(grey, grey, grey, clear_alpha);
}

} // namespace lutmora::shell
