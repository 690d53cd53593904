// The font families as baked: the CJK font merged last into each, Latin
// glyphs from DejaVu and CJK glyphs from the CJK font, every kit text and
// caller text covered, sizes picked, and the atlas kept within bounds.
#include <quira_kit/fonts/font_set.hpp>
#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/i18n/catalog.hpp>

#include <base_core/utf8.hpp>

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace quira_kit {
namespace {
namespace font_set_test {

// A rare character outside the common set and the kit's catalogs, and one
// beyond the Basic Multilingual Plane.
constexpr std::string_view rare_text = "龘 and 𠀀";
// Inside the Basic Multilingual Plane, so it is baked once a caller's text contains it.
constexpr char32_t rare = U'龘';
// Outside the plane, so it is not baked even when a caller's text contains it.
constexpr char32_t beyond_bmp = U'𠀀';

// Installing with the system's CJK collection takes a while: the suite shares
// one host, installed once with the rare text handed in.
class FontSetTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test. The fonts must be installed before the host's first
    // frame, so it cannot be left to a test that may come after one that draws.
    static void SetUpTestSuite() {
        font = std::make_shared<const CjkFont>(find_cjk_font());
        host = new Host();
        const std::string_view texts[] = {rare_text};
        set = &install_fonts(*host, font, texts);
    }
    // Only the host is deleted here. The font is held by a shared pointer, and `set` merely refers
    // to what install_fonts returned.
    static void TearDownTestSuite() {
        delete host;
        host = nullptr;
    }
    void SetUp() override {
        // A failed assertion in SetUp keeps the test body from running, so a machine without the
        // font reports this message and not a string of glyph errors.
        ASSERT_FALSE(font->empty()) << "fonts-noto-cjk provides the CJK collection";
    }

    static inline std::shared_ptr<const CjkFont> font;
    static inline Host* host = nullptr;
    static inline const FontSet* set = nullptr;
};

TEST_F(FontSetTest, TheCjkFontIsMergedOnceAndLastIntoEveryFamily) {
    // Compared by index, so these rows also fix the order in which families() lists them.
    const struct {
        FontFamily family;
        std::string_view name;
        std::string_view own;
    } rows[] = {
        {FontFamily::Proportional, "proportional", "DejaVu Sans"},
        {FontFamily::Monospace, "monospace", "DejaVu Sans Mono"},
        {FontFamily::Button, "quira-button", "DejaVu Sans"},
        {FontFamily::Emphasis, "quira-emphasis", "DejaVu Sans (synthetic bold)"},
    };
    ASSERT_EQ(set->families().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const FamilyFonts& family = set->families()[i];
        SCOPED_TRACE(std::string(family.name));
        EXPECT_EQ(family.family, rows[i].family);
        EXPECT_EQ(family.name, rows[i].name);
        // The order matters: when Dear ImGui merges fonts, a character already supplied by an
        // earlier source is not replaced by a later one. With the CJK font last, Latin text keeps
        // the shape of the family's own font.
        EXPECT_EQ(family.sources,
                  (std::vector<std::string>{std::string(rows[i].own), "quira-cjk"}));
        ASSERT_EQ(family.baked.size(), baked_font_sizes.size());
        for (std::size_t s = 0; s < baked_font_sizes.size(); ++s) {
            EXPECT_EQ(family.baked[s].size, baked_font_sizes[s]);
            EXPECT_EQ(family.baked[s].font->FontSize, baked_font_sizes[s]);
        }
    }
    EXPECT_EQ(set->cjk_source(), font->source);
    EXPECT_EQ(font->source, "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");

    const ImFontAtlas& atlas = *host->context()->IO.Fonts;
    int cjk_configs = 0;
    for (const ImFontConfig& config : atlas.ConfigData) {
        // The font file's bytes are no longer needed once the glyphs are in the texture, so the
        // configurations must not go on pointing at them.
        EXPECT_EQ(config.FontData, nullptr) << config.Name << ": no copy kept once baked";
        if (std::string_view(config.Name).starts_with("quira-cjk")) {
            ++cjk_configs;
            EXPECT_EQ(config.FontNo, 2) << "the collection's Simplified Chinese face";
        }
    }
    // Four families at two sizes could mean eight passes over a very large font. They share the
    // result, so there are two.
    EXPECT_EQ(cjk_configs, static_cast<int>(baked_font_sizes.size())) << "rasterized once per size";
    EXPECT_LE(atlas.TexWidth, max_font_atlas_side);
    EXPECT_LE(atlas.TexHeight, max_font_atlas_side);
    // Text drawn without choosing a font gets the proportional family at its smallest baked size.
    EXPECT_EQ(host->context()->IO.FontDefault, set->family(FontFamily::Proportional).baked[0].font);
    EXPECT_EQ(installed_fonts(*host), set);
}

TEST_F(FontSetTest, LatinComesFromDejaVuAndChineseFromTheCjkFont) {
    // A second host with an empty CJK font serves as the reference for what DejaVu gives by
    // itself.
    Host latin_only;
    const FontSet& plain = install_fonts(latin_only, std::make_shared<const CjkFont>(), {});
    for (const FontFamily family : {FontFamily::Proportional, FontFamily::Monospace}) {
        SCOPED_TRACE(std::string(set->family(family).name));
        const ImFont* merged = set->pick(family, 13).font;
        const ImFont* own = plain.pick(family, 13).font;
        // The characters include a Cyrillic letter and the ellipsis, not just ASCII, as these too
        // must come from the family's own font. Equal advance, width and top edge show that
        // merging changed nothing.
        for (const char32_t latin : {U'A', U'g', U'З', U'…'}) {
            const ImFontGlyph* with_cjk = merged->FindGlyphNoFallback(static_cast<ImWchar>(latin));
            const ImFontGlyph* without = own->FindGlyphNoFallback(static_cast<ImWchar>(latin));
            ASSERT_NE(with_cjk, nullptr) << static_cast<unsigned>(latin);
            ASSERT_NE(without, nullptr);
            EXPECT_EQ(with_cjk->AdvanceX, without->AdvanceX);
            EXPECT_EQ(with_cjk->X1 - with_cjk->X0, without->X1 - without->X0);
            EXPECT_EQ(with_cjk->Y0, without->Y0);
        }
        EXPECT_NE(merged->FindGlyphNoFallback(static_cast<ImWchar>(U'关')), nullptr);
        EXPECT_EQ(own->FindGlyphNoFallback(static_cast<ImWchar>(U'关')), nullptr);
        // Missing characters are listed in the order of the text, and those the font has are
        // passed over.
        EXPECT_EQ(plain.missing_glyphs("关闭 Close", family),
                  (std::vector<char32_t>{U'关', U'闭'}));
    }
    const float proportional = set->pick(FontFamily::Proportional, 13)
                                   .font->FindGlyph(static_cast<ImWchar>(U'关'))
                                   ->AdvanceX;
    const float monospace =
        set->pick(FontFamily::Monospace, 13).font->FindGlyph(static_cast<ImWchar>(U'关'))->AdvanceX;
    // The monospace family does not get CJK glyphs of its own width, since the same glyphs are
    // shared.
    EXPECT_EQ(proportional, monospace) << "one CJK glyph serves both";
    EXPECT_EQ(plain.family(FontFamily::Proportional).sources,
              (std::vector<std::string>{"DejaVu Sans"}))
        << "no CJK font: nothing registered";
    EXPECT_TRUE(plain.cjk_source().empty());
}

TEST_F(FontSetTest, EveryKitTextHasItsGlyphsInEveryFamily) {
    for (const Language language : Language::all()) {
        // Gathers both sources of kit text, the catalog and the dialogs, for each language in
        // turn.
        std::vector<std::string_view> texts;
        for (const CatalogRow& row : kit_catalog_table(language)) {
            texts.push_back(row.text);
        }
        for (const std::string_view text : dialog_texts(language).texts) {
            texts.push_back(text);
        }
        for (const FamilyFonts& family : set->families()) {
            for (const std::string_view text : texts) {
                EXPECT_TRUE(set->missing_glyphs(text, family.family).empty())
                    << language.code() << " " << family.name << ": " << text;
                // The check above asks the family as a whole. This one goes through each size, so
                // a character missing from a single size is named along with that size.
                for (const BakedFont& baked : family.baked) {
                    EXPECT_TRUE(missing_glyphs(*baked.font, text).empty())
                        << language.code() << " " << family.name << " " << baked.size
                        << "px: " << text;
                }
            }
        }
    }
}

TEST_F(FontSetTest, TheCallersTextsAreBakedWithinThePlane) {
    // The characters baked when no caller hands in any text. The list comes back sorted, which the
    // binary searches rely on.
    const std::vector<char32_t> kit = font_code_points({});
    EXPECT_FALSE(std::ranges::binary_search(kit, rare));
    const std::string_view texts[] = {rare_text};
    const std::vector<char32_t> with_texts = font_code_points(texts);
    EXPECT_TRUE(std::ranges::binary_search(with_texts, rare));
    EXPECT_FALSE(std::ranges::binary_search(with_texts, beyond_bmp));
    EXPECT_TRUE(std::ranges::binary_search(kit, U'情')) << "the kit's own characters";
    EXPECT_TRUE(std::ranges::binary_search(kit, U'的')) << "the common Simplified Chinese set";

    // True although one character of the text is missing: characters outside the plane are not
    // counted against it. To learn what cannot be drawn, ask missing_glyphs.
    EXPECT_TRUE(set->covers_texts());
    EXPECT_EQ(set->missing_glyphs(rare_text), (std::vector<char32_t>{beyond_bmp}));
    for (const FamilyFonts& family : set->families()) {
        // back() is the largest size, the one that is dropped first when the atlas gets too big.
        EXPECT_NE(family.baked.back().font->FindGlyphNoFallback(static_cast<ImWchar>(rare)),
                  nullptr)
            << family.name;
    }
}

TEST_F(FontSetTest, APickIsTheSmallestBakedSizeThatHoldsTheText) {
    // The scale is the size asked divided by the size baked: 13.5 does not fit in 13, so it is
    // drawn from 22 at about 0.61. Past the largest size the glyphs are enlarged, 33 / 22 = 1.5.
    // Zero, negative and non-finite sizes fall back to 13 unscaled, which keeps them out of the
    // division.
    const struct {
        float size;
        float baked;
        float scale;
    } cases[] = {
        {13.0f, 13.0f, 1.0f},          {11.0f, 13.0f, 11.0f / 13.0f},
        {13.5f, 22.0f, 13.5f / 22.0f}, {22.0f, 22.0f, 1.0f},
        {33.0f, 22.0f, 1.5f},          {0.0f, 13.0f, 1.0f},
        {-4.0f, 13.0f, 1.0f},          {NAN, 13.0f, 1.0f},
        {INFINITY, 13.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        for (const FamilyFonts& family : set->families()) {
            const FontPick pick = set->pick(family.family, c.size);
            ASSERT_NE(pick.font, nullptr);
            EXPECT_EQ(pick.font->FontSize, c.baked);
            EXPECT_FLOAT_EQ(pick.scale, c.scale);
        }
    }
}

// A quad at least one pixel high and wide covers a pixel centre wherever it
// lands. The kit draws text from 6.5 points up; the smallest scale a pick
// gives from there is one half (6.5 drawn from 13), so every glyph's quad
// must be at least two texels each way, however thin its ink.
TEST_F(FontSetTest, EveryAsciiGlyphCoversAPixelAtEveryScaleTheKitDraws) {
    constexpr float smallest_scale = 0.5f;
    for (const FamilyFonts& family : set->families()) {
        for (const BakedFont& baked : family.baked) {
            // Starts after the space, which has no ink and so would not count as visible.
            for (char32_t point = U'!'; point <= U'~'; ++point) {
                SCOPED_TRACE(std::string(family.name) + " " + std::to_string(baked.size) +
                             "px, character " + std::to_string(static_cast<int>(point)));
                const ImFontGlyph* glyph =
                    baked.font->FindGlyphNoFallback(static_cast<ImWchar>(point));
                ASSERT_NE(glyph, nullptr);
                ASSERT_TRUE(glyph->Visible);
                EXPECT_GE((glyph->X1 - glyph->X0) * smallest_scale, 1.0f);
                EXPECT_GE((glyph->Y1 - glyph->Y0) * smallest_scale, 1.0f);
                // The quad's texels and its size stay in proportion: the
                // margin added is the same on the texture and on screen.
                const ImFontAtlas& atlas = *host->context()->IO.Fonts;
                // Texture coordinates are fractions of the atlas, so multiplying by its width
                // gives texels. If only the quad had been widened, the ink would be stretched.
                EXPECT_NEAR((glyph->U1 - glyph->U0) * static_cast<float>(atlas.TexWidth),
                            glyph->X1 - glyph->X0, 1e-3f);
                EXPECT_NEAR((glyph->V1 - glyph->V0) * static_cast<float>(atlas.TexHeight),
                            glyph->Y1 - glyph->Y0, 1e-3f);
            }
        }
    }
}

// The underscore's one row of ink keeps its place: the quad grows by half
// a texel of blank padding each way, never into the line above or below.
TEST_F(FontSetTest, AThinGlyphKeepsItsInkWhereItWas) {
    const ImFont& regular = *set->pick(FontFamily::Proportional, 13.0f).font;
    const ImFontGlyph* underscore = regular.FindGlyphNoFallback('_');
    ASSERT_NE(underscore, nullptr);
    // One row of ink and half a texel of padding above and below make 2.
    EXPECT_FLOAT_EQ(underscore->Y1 - underscore->Y0, 2.0f);
    const ImFontAtlas& atlas = *host->context()->IO.Fonts;
    // The quad begins half a texel before the ink, so adding one half gives the first inked
    // column, and taking one half off the far edge gives the column after the last. Rounding
    // removes the small error of the division and multiplication.
    const int left = static_cast<int>(std::lround(underscore->U0 * atlas.TexWidth + 0.5f));
    const int right = static_cast<int>(std::lround(underscore->U1 * atlas.TexWidth - 0.5f));
    const int top = static_cast<int>(std::lround(underscore->V0 * atlas.TexHeight + 0.5f));
    int inked_rows = 0;
    // Looks at the ink's row and its two neighbours. With a top of 42 these are 41 to 43, and 42
    // alone may hold ink.
    for (int y = top - 1; y <= top + 1; ++y) {
        bool inked = false;
        for (int x = left; x < right; ++x) {
            // The atlas is one byte per texel, stored row by row.
            inked = inked || atlas.TexPixelsAlpha8[y * atlas.TexWidth + x] != 0;
        }
        inked_rows += inked ? 1 : 0;
        EXPECT_EQ(inked, y == top) << "texel row " << y;
    }
    EXPECT_EQ(inked_rows, 1);
}

TEST_F(FontSetTest, FramesDrawWithTheInstalledFonts) {
    // Drawing on the shared host is allowed at this point because its fonts were installed before
    // any test ran.
    SimulatedDriver driver(*host, ImVec2(320, 120));
    const auto draw = [](Host&) {
        ImGui::Begin("texts");
        // Mixes Chinese, Latin, Japanese and Korean in one line, so a single draw call needs
        // glyphs from both sources.
        ImGui::TextUnformatted("关闭 · Close · 閉じる · 닫기");
        ImGui::End();
    };
    driver.frame(draw); // a new window shows from its second frame
    const FrameOutcome outcome = driver.frame(draw);
    ASSERT_NE(outcome.draw_data, nullptr);
    EXPECT_GT(outcome.draw_data->TotalVtxCount, 0);
}

TEST(FontSetBounds, AnAtlasPastItsBoundDropsTheLargeSizeFirst) {
    const auto font = std::make_shared<const CjkFont>(find_cjk_font());
    ASSERT_FALSE(font->empty());
    Host host;
    // The last argument lowers the bound on the atlas's sides to 1024, too small for both sizes.
    const FontSet& set = install_fonts(host, font, {}, 1024);
    const ImFontAtlas& atlas = *host.context()->IO.Fonts;
    EXPECT_LE(atlas.TexWidth, 1024);
    EXPECT_LE(atlas.TexHeight, 1024);
    for (const FamilyFonts& family : set.families()) {
        ASSERT_EQ(family.baked.size(), 1u) << family.name;
        EXPECT_EQ(family.baked[0].size, baked_font_sizes[0]);
        EXPECT_EQ(family.sources.back(), "quira-cjk");
    }
    // With 22 gone, text of that size is drawn from 13 enlarged by about 1.69: blurred, but with
    // no character lost.
    EXPECT_EQ(set.pick(FontFamily::Proportional, 22).scale, 22.0f / 13.0f);
    EXPECT_TRUE(set.missing_glyphs("关闭").empty());
    // No texts were handed in, so there is nothing left uncovered; losing a size does not count.
    EXPECT_TRUE(set.covers_texts());
}

TEST(FontSetBounds, ThenTheCallersExtraCharacters) {
    const auto font = std::make_shared<const CjkFont>(find_cjk_font());
    ASSERT_FALSE(font->empty());
    std::string many; // 8,192 ideographs
    // 0x6E00 − 0x4E00 = 0x2000, which is 8,192 characters.
    for (char32_t point = 0x4E00; point < 0x6E00; ++point) {
        base_core::append_utf8(many, point);
    }
    Host host;
    const std::string_view texts[] = {many};
    const FontSet& set = install_fonts(host, font, texts, 1024);
    EXPECT_LE(host.context()->IO.Fonts->TexHeight, 1024);
    // Dropping the large size was not enough here, so the caller's characters went as well, and
    // this flag is how the caller finds out.
    EXPECT_FALSE(set.covers_texts());
    EXPECT_EQ(set.family(FontFamily::Monospace).sources.back(), "quira-cjk");
    // This is U+4E02, the third character of the range above.
    EXPECT_EQ(set.missing_glyphs("丂"), (std::vector<char32_t>{U'丂'})) << "a caller's character";
    // Some of these lie in the caller's range too. They stay because the kit needs them itself.
    EXPECT_TRUE(set.missing_glyphs("情报关闭").empty()) << "the kit's own";
}

TEST(FontSetDeathTest, InstallingAfterTheFirstFrameIsAProgramFault) {
    // In this style the child process runs the test program afresh instead of continuing from a
    // fork, so it does not depend on threads the parent may have started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The host is created inside the statement, so the frame and the late installation both happen
    // in the child. One empty frame is enough to make the installation too late.
    EXPECT_DEATH(
        {
            Host host;
            SimulatedDriver driver(host, ImVec2(64, 64));
            driver.frame([](Host&) {});
            install_fonts(host, std::make_shared<const CjkFont>(), {});
        },
        "the kit's fonts are installed before the first frame");
}

} // namespace font_set_test
} // namespace
} // namespace quira_kit
