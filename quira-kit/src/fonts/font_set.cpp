// Baking the font families into the atlas, sharing the CJK glyphs between
// them, and picking a baked font for a size.
#include <quira_kit/fonts/font_set.hpp>

#include "fonts/embedded_fonts.hpp"

#include <quira_kit/i18n/catalog.hpp>

#include <base_core/invariant.hpp>
#include <base_core/utf8.hpp>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace quira_kit {
namespace {

enum class Face : std::uint8_t { Sans, Mono };

struct FamilyRow {
    FontFamily family;
    std::string_view name;
    std::string_view source; // the family's own font, as the definitions name it
    Face face;
    bool bold; // emboldened by the rasterizer
};

constexpr std::array<FamilyRow, font_family_count> family_rows{{
    {FontFamily::Proportional, "proportional", "DejaVu Sans", Face::Sans, false},
    {FontFamily::Monospace, "monospace", "DejaVu Sans Mono", Face::Mono, false},
    {FontFamily::Button, "quira-button", "DejaVu Sans", Face::Sans, false},
    {FontFamily::Emphasis, "quira-emphasis", "DejaVu Sans (synthetic bold)", Face::Sans, true},
}};

// ImGui keeps code points in 16 bits: the Basic Multilingual Plane.
constexpr char32_t last_baked_code_point = 0xFFFF;

std::span<const unsigned char> face_bytes(Face face) noexcept {
    return face == Face::Sans ? embedded_fonts::dejavu_sans() : embedded_fonts::dejavu_sans_mono();
}

void add_text(std::string_view text, std::vector<char32_t>& points) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = 1;
        const char32_t point = base_core::decode_at(text, at, length);
        at += length;
        if (point >= 0x20 && point <= last_baked_code_point) {
            points.push_back(point);
        }
    }
}

void add_ranges(const ImWchar* ranges, std::vector<char32_t>& points) {
    for (; ranges[0] != 0; ranges += 2) {
        for (char32_t point = ranges[0]; point <= ranges[1]; ++point) {
            points.push_back(point);
        }
    }
}

void sort_unique(std::vector<char32_t>& points) {
    std::ranges::sort(points);
    points.erase(std::unique(points.begin(), points.end()), points.end());
}

// The ImGui form: inclusive pairs, zero-terminated.
std::vector<ImWchar> to_ranges(std::span<const char32_t> points) {
    std::vector<ImWchar> ranges;
    for (std::size_t i = 0; i < points.size();) {
        std::size_t last = i;
        while (last + 1 < points.size() && points[last + 1] == points[last] + 1) {
            ++last;
        }
        ranges.push_back(static_cast<ImWchar>(points[i]));
        ranges.push_back(static_cast<ImWchar>(points[last]));
        i = last + 1;
    }
    ranges.push_back(0);
    return ranges;
}

ImFontConfig font_config(std::span<const unsigned char> data, float size, const ImWchar* ranges,
                         std::string_view name, int face, bool bold) {
    ImFontConfig config;
    // The atlas must never free bytes it was lent (compiled in, or the
    // process's CJK font).
    config.FontData = const_cast<unsigned char*>(data.data());
    config.FontDataSize = static_cast<int>(data.size());
    config.FontDataOwnedByAtlas = false;
    config.FontNo = face;
    config.SizePixels = size;
    config.GlyphRanges = ranges;
    config.FontBuilderFlags = bold ? ImGuiFreeTypeBuilderFlags_Bold : 0;
    std::snprintf(config.Name, sizeof config.Name, "%.*s, %gpx", static_cast<int>(name.size()),
                  name.data(), static_cast<double>(size));
    return config;
}

// Gives `target` every glyph of `carrier` that it lacks, on its own
// baseline; the glyph images stay where the carrier's are in the atlas.
void merge_glyphs(const ImFont& carrier, ImFont& target) {
    const float shift = std::round(target.Ascent) - std::round(carrier.Ascent);
    for (const ImFontGlyph& glyph : carrier.Glyphs) {
        const auto point = static_cast<ImWchar>(glyph.Codepoint);
        if (target.FindGlyphNoFallback(point) != nullptr) {
            continue;
        }
        target.AddGlyph(nullptr, point, glyph.X0, glyph.Y0 + shift, glyph.X1, glyph.Y1 + shift,
                        glyph.U0, glyph.V0, glyph.U1, glyph.V1, glyph.AdvanceX);
    }
    target.BuildLookupTable();
}

// A font's line height (ascender minus descender) in ems. The rasterizer
// sizes a font by its line height, so two fonts at one pixel size have
// different em sizes when their lines differ: Noto Sans CJK's line is 1.45
// em, DejaVu's 1.16, and its ideographs would come out a fifth smaller than
// the Latin letters beside them.
std::optional<float> line_height_in_ems(std::span<const unsigned char> data, int face_index) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        return std::nullopt;
    }
    std::optional<float> ems;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), face_index,
                           &face) == 0) {
        if (face->units_per_EM > 0 && face->ascender > face->descender) {
            ems = static_cast<float>(face->ascender - face->descender) /
                  static_cast<float>(face->units_per_EM);
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return ems;
}

// The pixel size at which the CJK font's em matches the text face's em at
// `size`.
float cjk_size_for(float size, std::optional<float> text_ems, std::optional<float> cjk_ems) {
    if (!text_ems || !cjk_ems) {
        return size;
    }
    return size * *cjk_ems / *text_ems;
}

// Whether the atlas's texels from (x0, y0) to (x1, y1), ends excluded, are
// all inside it and blank.
bool blank_texels(const ImFontAtlas& atlas, int x0, int y0, int x1, int y1) noexcept {
    if (x0 < 0 || y0 < 0 || x1 > atlas.TexWidth || y1 > atlas.TexHeight) {
        return false;
    }
    for (int y = y0; y < y1; ++y) {
        const unsigned char* row =
            atlas.TexPixelsAlpha8 + static_cast<std::ptrdiff_t>(y) * atlas.TexWidth;
        for (int x = x0; x < x1; ++x) {
            if (row[x] != 0) {
                return false;
            }
        }
    }
    return true;
}

// Most glyphs are drawn scaled (the kit bakes two sizes and draws every
// other size from the nearest one), and a quad thinner than a pixel covers
// no pixel centre at some positions, so the rasterizer drops it: at 11.5
// points the underscore's one texel row, 0.88 pixels high, vanished from
// "x86_64". Each glyph's quad therefore reaches half a texel into the blank
// padding around its bitmap on every side where that padding is blank (the
// atlas's own rectangles, such as its white pixel, are packed without it):
// at a scale of one half or more every glyph then covers a pixel centre,
// the linear filter spreads its ink over the pixels it touches, and the
// quad never samples past the middle of the padding texel, so a neighbour's
// ink cannot bleed in. At the baked size the added edges sample blank
// texels and the text is drawn as before.
void widen_glyph_quads(ImFontAtlas& atlas) {
    LUTMORA_INVARIANT(atlas.TexPixelsAlpha8 != nullptr && atlas.TexWidth > 0 && atlas.TexHeight > 0,
                      "the font atlas holds its one-channel pixels once it is built");
    LUTMORA_INVARIANT(atlas.TexGlyphPadding >= 1, "the font atlas pads every glyph");
    const float du = 0.5f / static_cast<float>(atlas.TexWidth);
    const float dv = 0.5f / static_cast<float>(atlas.TexHeight);
    for (ImFont* font : atlas.Fonts) {
        for (ImFontGlyph& glyph : font->Glyphs) {
            if (glyph.Visible == 0) {
                continue;
            }
            const int left = static_cast<int>(std::lround(glyph.U0 * atlas.TexWidth));
            const int right = static_cast<int>(std::lround(glyph.U1 * atlas.TexWidth));
            const int top = static_cast<int>(std::lround(glyph.V0 * atlas.TexHeight));
            const int bottom = static_cast<int>(std::lround(glyph.V1 * atlas.TexHeight));
            if (blank_texels(atlas, left - 1, top, left, bottom)) {
                glyph.X0 -= 0.5f;
                glyph.U0 -= du;
            }
            if (blank_texels(atlas, right, top, right + 1, bottom)) {
                glyph.X1 += 0.5f;
                glyph.U1 += du;
            }
            if (blank_texels(atlas, left, top - 1, right, top)) {
                glyph.Y0 -= 0.5f;
                glyph.V0 -= dv;
            }
            if (blank_texels(atlas, left, bottom, right, bottom + 1)) {
                glyph.Y1 += 0.5f;
                glyph.V1 += dv;
            }
        }
    }
}

// ImGui 1.86 copies each font file it is handed when the atlas does not own
// it, and keeps the copies for a rebuild the kit never asks for: with the
// CJK collection, tens of megabytes. Once the glyphs are baked they go.
void release_font_files(ImFontAtlas& atlas) {
    for (ImFontConfig& config : atlas.ConfigData) {
        if (config.FontDataOwnedByAtlas && config.FontData != nullptr) {
            IM_FREE(config.FontData);
        }
        config.FontData = nullptr;
        config.FontDataSize = 0;
    }
}

// One way to bake: which sizes, which characters, whether the CJK font.
struct Plan {
    std::span<const float> sizes;
    bool with_texts;
    bool with_cjk;
};

} // namespace

FontPick FontSet::pick(FontFamily which, float size) const noexcept {
    const std::vector<BakedFont>& baked = family(which).baked;
    if (baked.empty()) {
        return {};
    }
    if (!(size > 0.0f) || !std::isfinite(size)) {
        return FontPick{baked.front().font, 1.0f};
    }
    const auto at =
        std::ranges::find_if(baked, [&](const BakedFont& font) { return font.size >= size; });
    const BakedFont& chosen = at == baked.end() ? baked.back() : *at;
    return FontPick{chosen.font, size / chosen.size};
}

std::vector<char32_t> FontSet::missing_glyphs(std::string_view text, FontFamily which) const {
    const std::vector<BakedFont>& baked = family(which).baked;
    if (baked.empty()) {
        return quira_kit::missing_glyphs(ImFont(), text);
    }
    return quira_kit::missing_glyphs(*baked.front().font, text);
}

std::vector<char32_t> missing_glyphs(const ImFont& font, std::string_view text) {
    std::vector<char32_t> missing;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = 1;
        const char32_t point = base_core::decode_at(text, at, length);
        at += length;
        if (point < 0x20 || std::ranges::find(missing, point) != missing.end()) {
            continue;
        }
        if (point > last_baked_code_point ||
            font.FindGlyphNoFallback(static_cast<ImWchar>(point)) == nullptr) {
            missing.push_back(point);
        }
    }
    return missing;
}

std::vector<char32_t> font_code_points(std::span<const std::string_view> texts) {
    std::vector<char32_t> points;
    ImFontAtlas ranges_source;
    add_ranges(ranges_source.GetGlyphRangesChineseSimplifiedCommon(), points);
    for (const Language language : Language::all()) {
        for (const CatalogRow& row : kit_catalog_table(language)) {
            add_text(row.text, points);
        }
        for (const std::string_view text : dialog_texts(language).texts) {
            add_text(text, points);
        }
    }
    // Shortcut texts show the arrow keys as arrows.
    add_text("↓←→↑", points);
    for (const std::string_view text : texts) {
        add_text(text, points);
    }
    sort_unique(points);
    return points;
}

const FontSet& install_fonts(Host& host, std::span<const std::string_view> texts) {
    return install_fonts(host, cjk_font(), texts);
}

const FontSet& install_fonts(Host& host, std::shared_ptr<const CjkFont> cjk,
                             std::span<const std::string_view> texts, int max_atlas_side) {
    LUTMORA_INVARIANT(host.pass_number() == 0,
                      "the kit's fonts are installed before the first frame");
    const bool have_cjk = cjk && !cjk->empty();
    const std::vector<char32_t> all_points = font_code_points(texts);
    const std::vector<char32_t> kit_points = font_code_points({});

    const std::span<const float> every_size(baked_font_sizes);
    const std::span<const float> base_size = every_size.first(1);
    const std::array<Plan, 4> plans{{
        {every_size, true, have_cjk},
        {base_size, true, have_cjk},
        {base_size, false, have_cjk},
        {base_size, false, false},
    }};

    // DejaVu Sans and Sans Mono share their vertical metrics, so one CJK
    // size serves every family.
    const std::optional<float> text_ems = line_height_in_ems(face_bytes(Face::Sans), 0);
    const std::optional<float> cjk_ems =
        have_cjk ? line_height_in_ems(
                       std::span<const unsigned char>(cjk->bytes.data(), cjk->bytes.size()),
                       cjk->face_index)
                 : std::nullopt;
    ImFontAtlas& atlas = *host.context()->IO.Fonts;
    auto set = std::make_shared<FontSet>();
    for (const Plan& plan : plans) {
        set->ranges_ = to_ranges(plan.with_texts ? all_points : kit_points);
        set->covers_texts_ = plan.with_texts;
        atlas.Clear();
        atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
        atlas.TexDesiredWidth = 0;

        std::vector<ImFont*> carriers;
        for (std::size_t f = 0; f < font_family_count; ++f) {
            FamilyFonts& family = set->families_[f];
            const FamilyRow& row = family_rows[f];
            family = FamilyFonts{row.family, row.name, {std::string(row.source)}, {}};
            if (plan.with_cjk) {
                family.sources.emplace_back(cjk_font_name);
            }
        }
        for (const float size : plan.sizes) {
            for (std::size_t f = 0; f < font_family_count; ++f) {
                const FamilyRow& row = family_rows[f];
                const ImFontConfig config = font_config(
                    face_bytes(row.face), size, set->ranges_.data(), row.source, 0, row.bold);
                set->families_[f].baked.push_back(BakedFont{size, atlas.AddFont(&config)});
            }
            if (plan.with_cjk) {
                const std::span<const unsigned char> bytes(cjk->bytes.data(), cjk->bytes.size());
                const ImFontConfig config =
                    font_config(bytes, cjk_size_for(size, text_ems, cjk_ems), set->ranges_.data(),
                                cjk_font_name, cjk->face_index, false);
                carriers.push_back(atlas.AddFont(&config));
            }
        }
        const bool built = atlas.Build();
        const bool fits = atlas.TexWidth <= max_atlas_side && atlas.TexHeight <= max_atlas_side;
        if (!built || !fits) {
            continue;
        }
        // Before the merge, so the CJK glyphs the families take are widened
        // once, in their carrier.
        widen_glyph_quads(atlas);
        for (std::size_t s = 0; s < carriers.size(); ++s) {
            for (FamilyFonts& family : set->families_) {
                merge_glyphs(*carriers[s], *family.baked[s].font);
            }
        }
        release_font_files(atlas);
        host.context()->IO.FontDefault = set->families_[0].baked.front().font;
        if (plan.with_cjk) {
            set->cjk_source_ = cjk->source;
        }
        return host.plugins().insert<FontSet>(std::move(set));
    }
    LUTMORA_INVARIANT(false, "the kit's Latin fonts fit the font atlas");
    return *set; // not reached
}

const FontSet* installed_fonts(Host& host) noexcept {
    return host.plugins().find<FontSet>();
}

} // namespace quira_kit
