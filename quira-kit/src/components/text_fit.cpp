// One-line text widths and eliding.
#include <quira_kit/components/text_fit.hpp>

#include <vector>

namespace quira_kit {
namespace {

constexpr std::string_view ellipsis = "\u2026";

// The byte offsets where the characters of `text` begin, and its end.
std::vector<std::size_t> character_bounds(std::string_view text) {
    std::vector<std::size_t> bounds;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            bounds.push_back(i);
        }
    }
    bounds.push_back(text.size());
    return bounds;
}

} // namespace

float text_width(Host& host, TextFace face, float size, std::string_view text) {
    return measure_text(host, face, size, text).extent.x;
}

ElidedText elide_text(Host& host, TextFace face, float size, std::string_view text,
                      float max_width) {
    const std::string whole(text);
    if (text_width(host, face, size, text) <= max_width + 0.5f ||
        text_width(host, face, size, ellipsis) > max_width) {
        return ElidedText{whole, false};
    }
    const std::vector<std::size_t> bounds = character_bounds(text);
    const auto shortened = [&](std::size_t characters) {
        return std::string(text.substr(0, bounds[characters])) + std::string(ellipsis);
    };
    // The largest k whose first k characters and "…" fit; k = 0 always does.
    std::size_t low = 0;
    std::size_t high = bounds.size() - 1;
    while (low < high) {
        const std::size_t mid = (low + high + 1) / 2;
        if (text_width(host, face, size, shortened(mid)) <= max_width) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    return ElidedText{shortened(low), true};
}

} // namespace quira_kit
