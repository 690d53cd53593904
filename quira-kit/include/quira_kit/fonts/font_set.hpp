// The kit's font families, baked into the GUI context's font atlas once,
// before the first frame.
//
// Four families: the proportional one (DejaVu Sans), the monospace one
// (DejaVu Sans Mono), "quira-button" (DejaVu Sans) and "quira-emphasis"
// (DejaVu Sans, emboldened), both DejaVu faces compiled in. When the CJK
// font search found a font, "quira-cjk" is merged last into each family: it
// gives only the characters the family's own font lacks.
//
// Dear ImGui 1.86 bakes every font at a fixed pixel size, so each family is
// baked at a few sizes and `FontSet::pick` gives the baked font and scale
// for any size. The characters baked are the Latin-1 and common Simplified
// Chinese sets, every character of the kit's catalogs and every character
// of the texts the caller hands in (the application hands its own
// catalog's); the Basic Multilingual Plane only. CJK glyphs are rasterized
// once per size and shared by the four families. The atlas stays within
// 4096 × 4096: when the caller's texts would take it past that, the large
// size goes first, then the caller's extra characters, then the CJK font.
#pragma once

#include <quira_kit/fonts/cjk_font.hpp>
#include <quira_kit/host/host.hpp>

#include <imgui.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quira_kit {

enum class FontFamily : std::uint8_t { Proportional, Monospace, Button, Emphasis };
inline constexpr std::size_t font_family_count = 4;

inline constexpr std::string_view cjk_font_name = "quira-cjk";
// The sizes every family is baked at, smallest (the default text) first.
inline constexpr std::array<float, 2> baked_font_sizes{13.0f, 22.0f};
inline constexpr int max_font_atlas_side = 4096;

// Draw with `font` at `font->FontSize * scale` pixels.
struct FontPick {
    ImFont* font = nullptr;
    float scale = 1.0f;
};

struct BakedFont {
    float size = 0.0f;
    ImFont* font = nullptr;
};

struct FamilyFonts {
    FontFamily family = FontFamily::Proportional;
    std::string_view name; // "proportional", "monospace", "quira-button", "quira-emphasis"
    std::vector<std::string> sources; // its fonts in priority order
    std::vector<BakedFont> baked;     // by ascending size
};

class FontSet {
public:
    // The family's font for text of `size` pixels: the smallest baked size
    // at or above it (else the largest), scaled. A size that is not a
    // positive number is the default size.
    [[nodiscard]] FontPick pick(FontFamily family, float size) const noexcept;

    [[nodiscard]] std::span<const FamilyFonts, font_family_count> families() const noexcept {
        return families_;
    }
    [[nodiscard]] const FamilyFonts& family(FontFamily which) const noexcept {
        return families_[static_cast<std::size_t>(which)];
    }
    // The file the CJK font came from; empty when there is none.
    [[nodiscard]] const std::string& cjk_source() const noexcept { return cjk_source_; }
    // Whether the characters of the caller's texts were baked (they are
    // dropped only to keep the atlas within bounds).
    [[nodiscard]] bool covers_texts() const noexcept { return covers_texts_; }

    // The code points of `text` that the family's default font has no glyph
    // for, each once, in order of appearance (control characters aside).
    [[nodiscard]] std::vector<char32_t>
    missing_glyphs(std::string_view text, FontFamily family = FontFamily::Proportional) const;

private:
    friend const FontSet& install_fonts(Host&, std::shared_ptr<const CjkFont>,
                                        std::span<const std::string_view>, int);

    std::string cjk_source_;
    std::vector<ImWchar> ranges_; // the atlas's font definitions point at them
    std::array<FamilyFonts, font_family_count> families_;
    bool covers_texts_ = true;
};

// The code points of `text` that `font` has no glyph for, each once, in
// order of appearance; control characters aside, anything beyond the Basic
// Multilingual Plane is missing.
[[nodiscard]] std::vector<char32_t> missing_glyphs(const ImFont& font, std::string_view text);

// The code points the set-up bakes for `texts`, ascending: the Latin-1 and
// common Simplified Chinese sets, the kit's catalogs and `texts` (BMP only).
[[nodiscard]] std::vector<char32_t> font_code_points(std::span<const std::string_view> texts);

// Builds the fonts with the process's CJK font (`cjk_font()`) and keeps the
// set with the host. Must be called before the host's first frame; a second
// call replaces the first.
const FontSet& install_fonts(Host& host, std::span<const std::string_view> texts = {});
// The same with a given CJK font (an empty one merges nothing) and atlas
// bound.
const FontSet& install_fonts(Host& host, std::shared_ptr<const CjkFont> cjk,
                             std::span<const std::string_view> texts,
                             int max_atlas_side = max_font_atlas_side);

// The host's installed fonts, if any.
[[nodiscard]] const FontSet* installed_fonts(Host& host) noexcept;

} // namespace quira_kit
