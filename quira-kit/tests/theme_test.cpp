// The theme: exact palettes, the style it writes, an install that rebuilds
// only on a change, the reading back of a style that other code changed,
// and scoped overrides.
#include <quira_kit/theme/theme.hpp>

#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quira_kit {
namespace {
namespace theme_test {

::testing::Message describe(Color c) {
    // The casts make the channels print as numbers; a byte-sized channel would be streamed as a
    // character.
    return ::testing::Message() << '(' << int(c.r) << ',' << int(c.g) << ',' << int(c.b) << ','
                                << int(c.a) << ')';
}

// The style in force with one change, installed as a new style object, as
// other code would replace it.
template <typename Change>
void replace_style(Host& host, Change&& change) {
    // Works on a copy, since the style in force is shared and const. Even an empty change
    // therefore yields a new object, which the identity test below depends on.
    ToolkitStyle copy = *current_style(host);
    change(copy);
    // Stored under the mode in force, so the replacement is what current_style returns next and a
    // second call builds on the first.
    set_toolkit_style(host, toolkit_styles(host).prefers_dark(),
                      std::make_shared<const ToolkitStyle>(std::move(copy)));
}

TEST(ThemePalettes, AreExactAndAccentSoftIsTheOpaqueMix) {
    struct Row {
        Color dark;
        Color light;
    };
    // In slot order, canvas to warning.
    const std::vector<Row> rows{
        {Color::opaque(14, 15, 20), Color::opaque(248, 249, 252)},
        {Color::opaque(21, 23, 30), Color::opaque(240, 242, 247)},
        {Color::opaque(29, 32, 42), Color::opaque(255, 255, 255)},
        {Color::opaque(244, 245, 250), Color::opaque(23, 25, 31)},
        {Color::opaque(156, 162, 178), Color::opaque(92, 97, 110)},
        {Color::opaque(45, 49, 63), Color::opaque(223, 227, 236)},
        {Color::opaque(79, 93, 240), Color::opaque(67, 83, 255)},
        {Color::opaque(148, 163, 255), Color::opaque(52, 66, 212)},
        {Color::opaque(255, 255, 255), Color::opaque(255, 255, 255)},
        {Color::opaque(29, 33, 59), Color::opaque(226, 229, 248)},
        {Color::opaque(38, 42, 54), Color::opaque(232, 235, 243)},
        {Color::opaque(250, 120, 108), Color::opaque(185, 28, 28)},
        {Color::opaque(52, 211, 153), Color::opaque(10, 114, 72)},
        {Color::opaque(251, 191, 36), Color::opaque(164, 72, 0)},
    };
    // Rows and slots are matched by index alone. A slot added or moved in theme_slots needs the
    // same change in the table, and a differing count stops the test before the loop reads past
    // either one.
    ASSERT_EQ(rows.size(), theme_slots.size());
    const Theme dark = Theme::dark_palette();
    const Theme light = Theme::light_palette();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(theme_slots[i].name);
        EXPECT_EQ(dark.*theme_slots[i].colour, rows[i].dark)
            << describe(dark.*theme_slots[i].colour);
        EXPECT_EQ(light.*theme_slots[i].colour, rows[i].light)
            << describe(light.*theme_slots[i].colour);
    }
    // The table holds the rounded result and this line the rule behind it. For dark red the mix is
    // 21 + 0.14 * (79 - 21) = 29.12, stored as 29; light uses 0.08, giving 240 - 0.08 * 173 =
    // 226.16, stored as 226.
    EXPECT_EQ(dark.accent_soft, mix_opaque(dark.surface, dark.accent, 0.14f));
    EXPECT_EQ(light.accent_soft, mix_opaque(light.surface, light.accent, 0.08f));
    EXPECT_TRUE(dark.dark);
    EXPECT_FALSE(light.dark);
    for (const Theme& theme : {dark, light}) {
        EXPECT_FALSE(theme.reduced_motion);
        EXPECT_TRUE(theme.comfortable);
    }
}

TEST(ThemeInstall, TheSameThemeTwiceRebuildsOnce) {
    Host host;
    // Handles compare by identity, so in these tests an unequal handle means that a new style
    // object was put in place, whatever it contains.
    const StyleHandle before = current_style(host);
    Theme::install(host, Theme::dark_palette());
    const StyleHandle installed = current_style(host);
    EXPECT_NE(installed, before) << "the first install rebuilds";
    Theme::install(host, Theme::dark_palette());
    EXPECT_EQ(current_style(host), installed) << "the second is a comparison only";

    // What makes the second install cheap: the memory keeps the theme together with the style
    // built from it. Both have to match for a rebuild to be skipped, as the next tests show one
    // condition at a time.
    const auto remembered = host.memory().get<RememberedTheme>(Id::of("quira-theme"));
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->style, installed);
    EXPECT_EQ(remembered->theme, Theme::dark_palette());

    Theme calmer = Theme::dark_palette();
    // One flag is enough to make the themes unequal, even though no colour differs.
    calmer.reduced_motion = true;
    Theme::install(host, calmer);
    EXPECT_NE(current_style(host), installed) << "a changed theme rebuilds";
}

TEST(ThemeInstall, DarkWhileTheToolkitIsLightSwitchesAndRebuilds) {
    Host host;
    Theme::install(host, Theme::dark_palette());
    const StyleHandle installed = current_style(host);
    set_theme_preference(host, false); // something else turned the toolkit light
    // Confirms the starting point. If the preference were still dark, the check after the install
    // would pass without anything having been switched.
    ASSERT_FALSE(toolkit_styles(host).prefers_dark());

    Theme::install(host, Theme::dark_palette());
    EXPECT_TRUE(toolkit_styles(host).prefers_dark());
    EXPECT_NE(current_style(host), installed)
        << "rebuilt although the remembered theme is identical";
    EXPECT_EQ(Theme::current(host), Theme::dark_palette());
}

TEST(ThemeInstall, ReplacingTheStyleObjectRebuildsEvenWithEqualContents) {
    Host host;
    Theme::install(host, Theme::light_palette());
    // The empty change leaves every value as it was and swaps only the object, so a comparison of
    // contents would wrongly find nothing to do.
    replace_style(host, [](ToolkitStyle&) {});
    const StyleHandle replaced = current_style(host);
    Theme::install(host, Theme::light_palette());
    EXPECT_NE(current_style(host), replaced) << "identity decides, not equality";
}

TEST(ThemeInstall, WritesTheStyleOntoImGuis) {
    Host host;
    Theme::install(host, Theme::dark_palette());
    // ImGui draws from its own style, so an install has to fill this one as well as the toolkit's.
    // These checks read it directly from the host's context.
    const ImGuiStyle& style = host.context()->Style;
    // The expected colour goes through ImGui's own conversion from packed bytes to floats, which
    // is why the comparison below can be exact instead of within a tolerance.
    const auto imgui = [](Color c) {
        return ImGui::ColorConvertU32ToFloat4(to_imgui(c));
    };
    const auto same = [](const ImVec4& a, const ImVec4& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    };
    const Theme dark = Theme::dark_palette();
    EXPECT_TRUE(same(style.Colors[ImGuiCol_WindowBg], imgui(dark.canvas)));
    EXPECT_TRUE(same(style.Colors[ImGuiCol_PopupBg], imgui(dark.raised)));
    EXPECT_TRUE(same(style.Colors[ImGuiCol_Text], imgui(dark.text)));
    EXPECT_TRUE(same(style.Colors[ImGuiCol_TextDisabled], imgui(dark.text_muted)));
    EXPECT_TRUE(same(style.Colors[ImGuiCol_FrameBg], imgui(dark.raised)));
    // Not a palette slot but a mix, 35 percent of the way from surface to hover; dark red is 21 +
    // 0.35 * (38 - 21) = 26.95.
    EXPECT_TRUE(
        same(style.Colors[ImGuiCol_Button], imgui(mix_opaque(dark.surface, dark.hover, 0.35f))));
    EXPECT_TRUE(same(style.Colors[ImGuiCol_ButtonActive], imgui(dark.accent_soft)));
    EXPECT_TRUE(same(style.Colors[ImGuiCol_Separator], imgui(dark.border)));
    EXPECT_EQ(style.WindowRounding, 10.0f);
    EXPECT_EQ(style.PopupRounding, 10.0f);
    EXPECT_EQ(style.FrameRounding, 6.0f);
    EXPECT_EQ(style.ItemSpacing.y, 8.0f);
    EXPECT_EQ(style.FramePadding.x, 10.0f);
    // Padding is applied above and below the line, so it is (28 - 13) / 2 = 7.5.
    EXPECT_EQ(style.FramePadding.y, 7.5f) << "a 13-pixel line in a 28-pixel control";
    EXPECT_EQ(style.ScrollbarSize, 10.0f);
}

// Runs all eight combinations of mode, density and motion, because the three settings write to
// different parts of the style and must not disturb each other.
TEST(ThemeApply, WritesColoursStatesSpacingAndMotion) {
    for (const bool dark : {true, false}) {
        for (const bool roomy : {true, false}) {
            for (const bool reduced : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "dark " << dark << " roomy " << roomy << " reduced " << reduced);
                Theme theme = dark ? Theme::dark_palette() : Theme::light_palette();
                theme.comfortable = roomy;
                theme.reduced_motion = reduced;
                // Starting from the opposite mode exposes any field that the theme should write
                // but leaves alone: it would still hold the other mode's value.
                ToolkitStyle style = default_style(!dark); // the other mode's, to be rebuilt
                // Set before the theme is applied, so the check below can tell a kept option from
                // one that was reset along with the colours.
                style.visuals.rendering.anti_aliased_fill = false;
                Theme::apply_to_style(theme, style);

                const ToolkitVisuals& v = style.visuals;
                EXPECT_EQ(v.dark_mode, dark);
                EXPECT_FALSE(v.rendering.anti_aliased_fill) << "rendering options survive";
                EXPECT_EQ(v.panel_fill, theme.canvas);
                EXPECT_EQ(v.faint_bg_color, theme.surface);
                EXPECT_EQ(v.text_edit_bg_color, theme.raised);
                EXPECT_EQ(v.selection_stroke, (Stroke{1.0f, theme.on_accent}));
                EXPECT_EQ(v.text_cursor.stroke, (Stroke{1.5f, theme.accent_text}));
                EXPECT_EQ(v.window_shadow.blur, dark ? 36.0f : 30.0f);
                EXPECT_EQ(v.window_shadow.colour.a, dark ? 150 : 38);
                EXPECT_EQ(v.popup_shadow.offset.y, dark ? 14.0f : 10.0f);
                EXPECT_EQ(v.handle_shape, HandleShape::Circle);
                // Hover mixes accent into the surface by an amount that depends on the mode. Dark
                // uses 0.14 for both fills, while light uses 0.06 here and 0.07 for the weak fill.
                EXPECT_EQ(v.widgets.hovered.bg_fill,
                          mix_opaque(theme.surface, theme.accent, dark ? 0.14f : 0.06f));
                EXPECT_EQ(v.widgets.hovered.weak_bg_fill,
                          mix_opaque(theme.raised, theme.accent, dark ? 0.14f : 0.07f));
                EXPECT_EQ(v.widgets.inactive.bg_stroke,
                          (Stroke{1.0f, mix_opaque(theme.surface, theme.border, 0.55f)}));
                EXPECT_EQ(v.widgets.inactive.fg_stroke.width, 1.25f);
                EXPECT_EQ(v.widgets.active, v.widgets.open);
                EXPECT_EQ(v.widgets.active.bg_fill, theme.accent_soft);
                EXPECT_EQ(v.widgets.noninteractive.bg_stroke, (Stroke{1.0f, theme.border}));
                // Expected to equal the default visuals of the mode being applied, not a value of
                // the theme's own.
                EXPECT_EQ(v.disabled_alpha, default_visuals(dark).disabled_alpha);

                const Spacing& s = style.spacing;
                EXPECT_EQ(s.interact_size.y, roomy ? 28.0f : 24.0f);
                EXPECT_EQ(s.item_spacing.y, roomy ? 8.0f : 4.0f);
                EXPECT_EQ(s.button_padding.x, roomy ? 10.0f : 8.0f);
                EXPECT_EQ(s.icon_spacing, roomy ? 8.0f : 6.0f);
                EXPECT_TRUE(s.scroll.floating);
                EXPECT_EQ(s.scroll.interact_handle_opacity, 0.6f);

                EXPECT_EQ(style.interaction.tooltip_delay_s, 0.45f);
                // Reduced motion is written into the style as times of zero, and this is also the
                // form in which it is read back later.
                EXPECT_EQ(style.animation_time_s, reduced ? 0.0f : 0.14f);
                EXPECT_EQ(style.scroll_animation.max_duration_s, reduced ? 0.0f : 0.3f);
                // With reduced motion the scroll speed is infinite as well as the longest duration
                // zero, so neither limit leaves a scroll in progress.
                EXPECT_EQ(std::isinf(style.scroll_animation.points_per_second), reduced);

                // from_visuals receives nothing but the style, so density and motion have to be
                // recoverable from the values written above, such as 28 against 24 for the control
                // height and 0.14 against 0 for the animation time.
                EXPECT_EQ(Theme::from_visuals(style).comfortable, roomy);
                EXPECT_EQ(Theme::from_visuals(style).reduced_motion, reduced);
            }
        }
    }
}

TEST(ThemeCurrent, BeforeAnyInstallReadsTheDefaultStyle) {
    Host host;
    const ToolkitStyle& style = *current_style(host);
    // With no install there is no remembered theme to start from, so the slots are filled from the
    // style, and success, which has no source there, comes from the palette of the style's mode.
    const Theme theme = Theme::current(host);
    EXPECT_TRUE(theme.dark);
    EXPECT_EQ(theme.success, Theme::dark_palette().success) << "the one slot not read";
    EXPECT_EQ(theme.canvas, style.visuals.panel_fill);
    EXPECT_EQ(theme.raised, style.visuals.window_fill);
    EXPECT_EQ(theme.text, style.visuals.text_color());
    EXPECT_EQ(theme.text_muted, style.visuals.weak_text());
    EXPECT_EQ(theme.accent, style.visuals.selection_fill);
    EXPECT_EQ(theme.accent_text, style.visuals.hyperlink_color);
    EXPECT_EQ(theme.hover, style.visuals.widgets.hovered.weak_bg_fill);
    EXPECT_EQ(theme.danger, style.visuals.error_fg_color);
    EXPECT_FALSE(theme.comfortable) << "ImGui's controls are 19 pixels high";
    EXPECT_FALSE(theme.reduced_motion);
}

TEST(ThemeCurrent, AfterAnInstallIsTheInstalledTheme) {
    Host host;
    Theme::install(host, Theme::light_palette());
    // Equality covers the slots that the style does not carry too, so this holds only if the
    // remembered theme is used and not just a reading of the style.
    EXPECT_EQ(Theme::current(host), Theme::light_palette());
}

TEST(ThemeCurrent, AnimationTimeZeroSetElsewhereReadsReducedMotion) {
    Host host;
    Theme::install(host, Theme::dark_palette());
    // A replaced style no longer is the remembered one, so current() has to work out what changed.
    // Only the motion flag may differ from the installed theme.
    replace_style(host, [](ToolkitStyle& style) { style.animation_time_s = 0.0f; });
    Theme expected = Theme::dark_palette();
    expected.reduced_motion = true;
    EXPECT_EQ(Theme::current(host), expected);

    // This copy starts from the style whose time is 0, so the flag has to return from true to
    // false. Every ordered comparison with NaN is false, which makes a test for 0 or less fail
    // here.
    replace_style(host, [](ToolkitStyle& style) {
        style.animation_time_s = std::numeric_limits<float>::quiet_NaN();
    });
    EXPECT_FALSE(Theme::current(host).reduced_motion) << "not a number is not 0 or less";
}

TEST(ThemeCurrent, AChangedSelectionFillAloneRecomputesAccentAndAccentSoft) {
    Host host;
    Theme::install(host, Theme::dark_palette());
    const Color pink = Color::opaque(230, 40, 150);
    replace_style(host, [&](ToolkitStyle& style) { style.visuals.selection_fill = pink; });
    Theme expected = Theme::dark_palette();
    expected.accent = pink;
    // accent_soft has no source of its own in the style and has to follow the accent. Here it
    // becomes about (50, 25, 47): red is 21 + 0.14 * (230 - 21) = 50.26.
    expected.accent_soft = mix_opaque(expected.surface, pink, 0.14f);
    EXPECT_EQ(Theme::current(host), expected);
}

TEST(ThemeCurrent, FollowsTheOtherSourcesOneByOne) {
    Host host;
    Theme::install(host, Theme::light_palette());
    const Color ink = Color::opaque(1, 2, 3);
    // These are the fields that a theme's accent_text and border are read from. Neither feeds the
    // soft accent, so it must keep its exact palette value instead of being mixed again.
    replace_style(host, [&](ToolkitStyle& style) {
        style.visuals.hyperlink_color = ink;
        style.visuals.widgets.noninteractive.bg_stroke.colour = ink;
    });
    Theme expected = Theme::light_palette();
    expected.accent_text = ink;
    expected.border = ink;
    EXPECT_EQ(Theme::current(host), expected) << "accent and accent_soft untouched";
}

TEST(ThemeCurrent, ANewPanelFillUnderATranslucentSurfaceMovesTheSurfaceAndAccent) {
    Host host;
    Theme::install(host, Theme::dark_palette());
    // At alpha 128 the panel shows through, so the surface a user sees depends on two fields of
    // the style and not on this one alone.
    const Color faint = Color::premultiplied(10, 10, 10, 128);
    replace_style(host, [&](ToolkitStyle& style) { style.visuals.faint_bg_color = faint; });
    // Read after the translucent fill is in place, so the difference between before and after
    // comes from the panel fill only.
    const Theme before = Theme::current(host);
    const Color panel = Color::opaque(100, 0, 0);
    // The copy keeps the translucent fill from the step before. The surface must move although its
    // own field does not change.
    replace_style(host, [&](ToolkitStyle& style) { style.visuals.panel_fill = panel; });
    const Theme after = Theme::current(host);
    EXPECT_EQ(after.canvas, panel);
    // 10 + 100 * 127 / 255 = 59.8, in integers 60.
    EXPECT_EQ(after.surface, Color::premultiplied(60, 10, 10, 255)) << describe(after.surface);
    // The change travels on from panel to surface to soft accent: red goes from about 26, over a
    // surface of 17, to about 63, over a surface of 60.
    EXPECT_EQ(after.accent_soft, mix_opaque(after.surface, after.accent, 0.14f));
    EXPECT_NE(after.accent_soft, before.accent_soft);
}

TEST(ThemeCurrent, AFlippedDarkFlagRebuildsFromTheOtherPalette) {
    Host host;
    Theme::install(host, Theme::dark_palette());
    // Only the flag is changed; the colours in the style remain those of the dark install.
    replace_style(host, [](ToolkitStyle& style) { style.visuals.dark_mode = false; });
    const ToolkitStyle& flipped = *current_style(host);
    const Theme theme = Theme::current(host);
    // Once the mode differs, the remembered dark theme is no base for comparison, and the result
    // is the same as reading the style without any memory of an install.
    EXPECT_EQ(theme, Theme::from_visuals(flipped));
    EXPECT_FALSE(theme.dark);
    // Success cannot be read from the style, so it shows which palette the reading started from.
    EXPECT_EQ(theme.success, Theme::light_palette().success);
    EXPECT_EQ(theme.canvas, Theme::dark_palette().canvas) << "the style's own colours";
}

TEST(ThemeForUi, AScopedOverrideOnAParentWinsWhileItLives) {
    Host host;
    SimulatedDriver driver(host, ImVec2(320, 240));
    // ImGui windows can only be begun within a frame, so the whole test, checks included, runs in
    // the body of one driven frame.
    driver.frame([&](Host& h) {
        Theme::install(h, Theme::dark_palette());
        ImGui::Begin("outer");
        // The overrides are set on this ID while the lookups ask for the child, so a match needs
        // the search to go up through the parents.
        const ImGuiID outer = ImGui::GetCurrentWindow()->ID;
        ImGui::BeginChild("inner", ImVec2(100, 100));
        const ImGuiWindow* inner = ImGui::GetCurrentWindow();
        EXPECT_EQ(Theme::for_ui(h, inner), Theme::dark_palette());
        {
            // The override lasts as long as this object. The braces decide when it ends, so
            // removing them would change what the later checks see.
            const ScopedTheme light(h, outer, Theme::light_palette());
            EXPECT_EQ(Theme::for_ui(h, inner), Theme::light_palette());
            {
                Theme calm = Theme::light_palette();
                calm.reduced_motion = true;
                // A second override on the same window. When it ends it has to give back the one
                // before it; merely erasing the entry would drop to the dark theme of the host.
                const ScopedTheme nested(h, outer, calm);
                EXPECT_TRUE(Theme::for_ui(h, inner).reduced_motion);
            }
            EXPECT_EQ(Theme::for_ui(h, inner), Theme::light_palette()) << "the outer one is back";
            EXPECT_EQ(Theme::current(h), Theme::dark_palette()) << "the window's is unchanged";
        }
        EXPECT_EQ(Theme::for_ui(h, inner), Theme::dark_palette());
        // Without a window there are no parents to search, and the host's own theme is the answer.
        EXPECT_EQ(Theme::for_ui(h, nullptr), Theme::dark_palette());
        ImGui::EndChild();
        ImGui::End();
    });
}

TEST(SelectThemeMode, CopiesRenderingOptionsIntoBothStylesWhereTheyDiffer) {
    Host host;
    // A fresh host is in dark mode, so only the dark style loses its line smoothing and the light
    // one still differs when the mode is switched.
    replace_style(host,
                  [](ToolkitStyle& style) { style.visuals.rendering.anti_aliased_lines = false; });
    // Both handles are taken before the switch; afterwards they tell a style that was kept from
    // one that was replaced.
    const StyleHandle dark = toolkit_styles(host).style_for(true);
    const StyleHandle light = toolkit_styles(host).style_for(false);
    select_theme_mode(host, false);
    EXPECT_FALSE(toolkit_styles(host).prefers_dark());
    EXPECT_EQ(toolkit_styles(host).style_for(true), dark) << "already equal: kept";
    EXPECT_NE(toolkit_styles(host).style_for(false), light);
    EXPECT_FALSE(toolkit_styles(host).style_for(false)->visuals.rendering.anti_aliased_lines);
    // Switching also has to write the chosen style onto ImGui's, or drawing would go on with the
    // old options.
    EXPECT_FALSE(host.context()->Style.AntiAliasedLines) << "ImGui draws with the light style";
}

} // namespace theme_test
} // namespace
} // namespace quira_kit
