// The toolkit style's defaults, the host's two styles, and the style
// written onto ImGui's.
#include <quira_kit/theme/visuals.hpp>

#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quira_kit {
namespace {

// ImGui's straight-alpha colour as a kit colour, premultiplied the way
// `to_imgui` divides it back.
Color from_imgui(const ImVec4& colour) {
    // Clamping comes before the scaling, so a component outside 0 to 1 cannot wrap when it is
    // cast; 0.5 becomes 127.5 and rounds to 128.
    const auto byte = [](float value) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
    };
    // Alpha is reduced to a byte first, so the channels are multiplied by exactly the alpha that
    // is stored beside them.
    const std::uint32_t alpha = byte(colour.w);
    const auto channel = [&](float value) {
        // Adding 127 before the integer division rounds to the nearest value. With alpha 128, a
        // full channel gives (255 * 128 + 127) / 255 = 128, so a channel never ends up above its
        // alpha.
        return static_cast<std::uint8_t>((byte(value) * alpha + 127u) / 255u);
    };
    return Color{channel(colour.x), channel(colour.y), channel(colour.z),
                 static_cast<std::uint8_t>(alpha)};
}

// The colour passes through ImGui's packed 32-bit form, so the floats that come out are steps of
// 1/255 with straight alpha.
ImVec4 to_imgui_vec(Color colour) {
    return ImGui::ColorConvertU32ToFloat4(to_imgui(colour));
}

// The comparison is exact, without a tolerance, so a vector holding NaN differs even from itself.
bool same(ImVec2 a, ImVec2 b) noexcept {
    return a.x == b.x && a.y == b.y;
}

// The font is looked up in the order ImGui uses for its own default: the explicit default first,
// then the first font of the atlas. The size is read from the context passed in, which need not be
// the current one, and no window or global scale is applied.
float font_size_of(const ImGuiContext& context) {
    const ImFontAtlas* atlas = context.IO.Fonts;
    if (context.IO.FontDefault != nullptr) {
        return context.IO.FontDefault->FontSize;
    }
    // Both checks are needed before indexing, because an atlas can be absent or hold no font yet;
    // either case falls through to the fixed size.
    if (atlas != nullptr && !atlas->Fonts.empty()) {
        return atlas->Fonts[0]->FontSize;
    }
    return 13.0f; // ImGui's built-in font
}

// The style goes straight into the host's own context, whichever context is current. The host must
// have a context and the current handle must not be null, as both are dereferenced here.
void write_current(Host& host) {
    ImGuiContext& context = *host.context();
    write_imgui_style(*toolkit_styles(host).current(), context.Style, font_size_of(context));
}

// The public functions below that take a host reach the styles through this one lookup, so they
// share the same entry in the host's plugins.
ToolkitStyles& styles_of(Host& host) {
    return host.plugins().get_or_insert<ToolkitStyles>();
}

} // namespace

// An override wins over the label colour of the noninteractive state, and weak_text() follows it
// because it starts from this result.
Color ToolkitVisuals::text_color() const noexcept {
    return override_text_color.value_or(widgets.noninteractive.fg_stroke.colour);
}

// An explicit weak colour is returned as it stands; weak_text_alpha matters only when the colour
// is derived from the main text.
Color ToolkitVisuals::weak_text() const noexcept {
    return weak_text_color ? *weak_text_color : scale_color(text_color(), weak_text_alpha);
}

// Fields are compared one by one and exactly. A field added to Spacing has to be added here too,
// or two spacings that differ only in it count as equal.
bool operator==(const Spacing& a, const Spacing& b) noexcept {
    return same(a.item_spacing, b.item_spacing) && same(a.button_padding, b.button_padding) &&
           same(a.interact_size, b.interact_size) && a.icon_width == b.icon_width &&
           a.icon_width_inner == b.icon_width_inner && a.icon_spacing == b.icon_spacing &&
           a.menu_margin == b.menu_margin && a.slider_rail_height == b.slider_rail_height &&
           a.scroll == b.scroll;
}

// The toolkit's own look is ImGui's: its palettes give the colours, its
// default style the sizes. ImGui has no hyperlink, warning or error colour,
// so the nearest entries of its palette stand in.
ToolkitVisuals default_visuals(bool dark) {
    // A local style carries ImGui's default sizes from its constructor, so the values do not
    // depend on what a live context has been changed to.
    ImGuiStyle imgui;
    // The address is passed on purpose: with a null pointer ImGui would write the palette into the
    // current context's style instead.
    if (dark) {
        ImGui::StyleColorsDark(&imgui);
    } else {
        ImGui::StyleColorsLight(&imgui);
    }
    const auto col = [&](ImGuiCol index) {
        return from_imgui(imgui.Colors[index]);
    };
    // One text colour serves the selection, the cursor and the foreground of the five states, so
    // those states differ in their foreground only by stroke width.
    const Color text = col(ImGuiCol_Text);

    ToolkitVisuals visuals;
    visuals.dark_mode = dark;
    // Setting this explicitly means weak_text() returns ImGui's disabled colour here and does not
    // fade the main text.
    visuals.weak_text_color = col(ImGuiCol_TextDisabled);
    visuals.hyperlink_color = col(ImGuiCol_CheckMark);
    visuals.faint_bg_color = col(ImGuiCol_TableRowBgAlt);
    visuals.extreme_bg_color = col(ImGuiCol_FrameBg);
    visuals.code_bg_color = col(ImGuiCol_TableHeaderBg);
    visuals.warn_fg_color = col(ImGuiCol_PlotHistogram);
    visuals.error_fg_color = col(ImGuiCol_PlotLinesHovered);
    visuals.panel_fill = col(ImGuiCol_WindowBg);
    visuals.window_fill = col(ImGuiCol_PopupBg);
    visuals.window_stroke = Stroke{imgui.WindowBorderSize, col(ImGuiCol_Border)};
    visuals.window_corner_radius = imgui.WindowRounding;
    visuals.menu_corner_radius = imgui.PopupRounding;
    visuals.selection_fill = col(ImGuiCol_TextSelectedBg);
    visuals.selection_stroke = Stroke{1.0f, text};
    visuals.text_cursor.stroke = Stroke{1.0f, text};
    // The five states from ImGui's frame, button, separator and header
    // colours; ImGui's frames have no border.
    struct StateRow {
        // A pointer to the member this row fills, which lets one loop assign the different states.
        WidgetVisuals WidgetStates::*state;
        ImGuiCol bg_fill;
        ImGuiCol weak_bg_fill;
        ImGuiCol bg_stroke;
        float bg_stroke_width;
        float fg_stroke_width;
        float expansion;
    };
    // Hovered and active rows grow by 1 and thicken the foreground stroke, from 1.0 to 1.5 and
    // then 2.0. The inactive row keeps a border colour but gives it width 0.
    constexpr StateRow states[] = {
        {&WidgetStates::noninteractive, ImGuiCol_WindowBg, ImGuiCol_WindowBg, ImGuiCol_Separator,
         1.0f, 1.0f, 0.0f},
        {&WidgetStates::inactive, ImGuiCol_FrameBg, ImGuiCol_Button, ImGuiCol_Border, 0.0f, 1.0f,
         0.0f},
        {&WidgetStates::hovered, ImGuiCol_FrameBgHovered, ImGuiCol_ButtonHovered,
         ImGuiCol_SeparatorHovered, 1.0f, 1.5f, 1.0f},
        {&WidgetStates::active, ImGuiCol_FrameBgActive, ImGuiCol_ButtonActive,
         ImGuiCol_SeparatorActive, 1.0f, 2.0f, 1.0f},
        {&WidgetStates::open, ImGuiCol_Header, ImGuiCol_Header, ImGuiCol_Border, 1.0f, 1.0f, 0.0f},
    };
    // WidgetVisuals is filled by position, so the order of the values must follow the order of its
    // fields.
    for (const StateRow& row : states) {
        visuals.widgets.*row.state = WidgetVisuals{col(row.bg_fill),
                                                   col(row.weak_bg_fill),
                                                   Stroke{row.bg_stroke_width, col(row.bg_stroke)},
                                                   Stroke{row.fg_stroke_width, text},
                                                   imgui.FrameRounding,
                                                   row.expansion};
    }
    visuals.disabled_alpha = imgui.DisabledAlpha;
    // Also filled by position; write_imgui_style puts the same five values back into ImGui's
    // style.
    visuals.rendering = RenderingOptions{imgui.AntiAliasedLines, imgui.AntiAliasedLinesUseTex,
                                         imgui.AntiAliasedFill, imgui.CurveTessellationTol,
                                         imgui.CircleTessellationMaxError};
    return visuals;
}

// Only the visuals depend on the mode. Spacing fields that are not assigned here, such as
// interact_size, keep the defaults of their own type.
ToolkitStyle default_style(bool dark) {
    const ImGuiStyle imgui;
    ToolkitStyle style;
    style.visuals = default_visuals(dark);
    style.spacing.item_spacing = imgui.ItemSpacing;
    style.spacing.button_padding = imgui.FramePadding;
    // Only the horizontal part is kept; write_imgui_style takes the vertical part from
    // item_spacing.
    style.spacing.icon_spacing = imgui.ItemInnerSpacing.x;
    style.spacing.scroll.bar_width = imgui.ScrollbarSize;
    style.spacing.scroll.handle_min_length = imgui.GrabMinSize;
    // At infinite speed the time for any finite distance, distance divided by speed, is zero.
    style.scroll_animation.points_per_second = std::numeric_limits<float>::infinity();
    return style;
}

// Both styles are built at once and held as shared pointers to const. A style is therefore
// replaced as a whole and not edited in place, and a handle someone still holds stays valid after
// the replacement.
ToolkitStyles::ToolkitStyles()
    : dark_(std::make_shared<const ToolkitStyle>(default_style(true))),
      light_(std::make_shared<const ToolkitStyle>(default_style(false))) {}

// The reference is const because a change has to go through the setters below, which also bring
// ImGui's style up to date.
const ToolkitStyles& toolkit_styles(Host& host) {
    return styles_of(host);
}

// This is the same handle that write_current dereferences when it fills ImGui's style.
StyleHandle current_style(Host& host) {
    return styles_of(host).current();
}

// The style for one mode is replaced as a whole, and it must not be null, since write_current
// dereferences the current one.
void set_toolkit_style(Host& host, bool dark, StyleHandle style) {
    ToolkitStyles& styles = styles_of(host);
    (dark ? styles.dark_ : styles.light_) = std::move(style);
    // A style for the mode not in use is only stored; it reaches ImGui when set_theme_preference
    // switches to that mode.
    if (styles.prefers_dark_ == dark) {
        write_current(host);
    }
}

void set_theme_preference(Host& host, bool dark) {
    ToolkitStyles& styles = styles_of(host);
    // Repeating the same preference leaves ImGui's style untouched, so a call in every frame does
    // not rewrite it.
    if (styles.prefers_dark_ == dark) {
        return;
    }
    // The preference has to change before the write, which looks up the current style again.
    styles.prefers_dark_ = dark;
    write_current(host);
}

// The result depends on the arguments alone, and no context is needed. ImGui fields not assigned
// below, such as WindowPadding, keep the values they had.
void write_imgui_style(const ToolkitStyle& style, ImGuiStyle& imgui, float font_size) {
    const ToolkitVisuals& v = style.visuals;
    const WidgetStates& w = v.widgets;
    const Spacing& spacing = style.spacing;

    // The dimming behind the window switcher is ImGui's own for the mode;
    // behind a modal it is transparent, since every kit modal paints its own
    // backdrop.
    ImGuiStyle defaults;
    // The palette goes into the local copy, from which only NavWindowingDimBg is read further
    // down.
    if (v.dark_mode) {
        ImGui::StyleColorsDark(&defaults);
    } else {
        ImGui::StyleColorsLight(&defaults);
    }
    ImVec4* c = imgui.Colors;
    const ImVec4 none = to_imgui_vec(Color::transparent());
    c[ImGuiCol_Text] = to_imgui_vec(v.text_color());
    c[ImGuiCol_TextDisabled] = to_imgui_vec(v.weak_text());
    c[ImGuiCol_WindowBg] = to_imgui_vec(v.panel_fill);
    c[ImGuiCol_ChildBg] = none;
    c[ImGuiCol_PopupBg] = to_imgui_vec(v.window_fill);
    c[ImGuiCol_Border] = to_imgui_vec(v.window_stroke.colour);
    c[ImGuiCol_BorderShadow] = none;
    // FrameBg has a single source here, so a text edit colour, when set, also colours ImGui's
    // other idle frames, such as checkboxes and sliders.
    c[ImGuiCol_FrameBg] = to_imgui_vec(v.text_edit_bg_color.value_or(v.extreme_bg_color));
    c[ImGuiCol_FrameBgHovered] = to_imgui_vec(w.hovered.bg_fill);
    c[ImGuiCol_FrameBgActive] = to_imgui_vec(w.active.bg_fill);
    c[ImGuiCol_TitleBg] = to_imgui_vec(v.panel_fill);
    c[ImGuiCol_TitleBgActive] = to_imgui_vec(v.window_fill);
    c[ImGuiCol_TitleBgCollapsed] = to_imgui_vec(v.panel_fill);
    c[ImGuiCol_MenuBarBg] = to_imgui_vec(v.panel_fill);
    // A floating bar has no track of its own, so the content beneath stays visible.
    c[ImGuiCol_ScrollbarBg] = spacing.scroll.floating ? none : to_imgui_vec(v.extreme_bg_color);
    c[ImGuiCol_ScrollbarGrab] = to_imgui_vec(w.inactive.bg_fill);
    c[ImGuiCol_ScrollbarGrabHovered] = to_imgui_vec(w.hovered.bg_fill);
    c[ImGuiCol_ScrollbarGrabActive] = to_imgui_vec(w.active.bg_fill);
    // Writing the defaults back does not restore ImGui's palette entry for entry: the check mark
    // takes the selection fill, while default_visuals reads ImGui's check mark colour for
    // hyperlinks.
    c[ImGuiCol_CheckMark] = to_imgui_vec(v.selection_fill);
    c[ImGuiCol_SliderGrab] = to_imgui_vec(v.selection_fill);
    c[ImGuiCol_SliderGrabActive] = to_imgui_vec(w.active.fg_stroke.colour);
    c[ImGuiCol_Button] = to_imgui_vec(w.inactive.weak_bg_fill);
    c[ImGuiCol_ButtonHovered] = to_imgui_vec(w.hovered.weak_bg_fill);
    c[ImGuiCol_ButtonActive] = to_imgui_vec(w.active.weak_bg_fill);
    c[ImGuiCol_Header] = to_imgui_vec(v.selection_fill);
    c[ImGuiCol_HeaderHovered] = to_imgui_vec(w.hovered.weak_bg_fill);
    c[ImGuiCol_HeaderActive] = to_imgui_vec(w.active.weak_bg_fill);
    c[ImGuiCol_Separator] = to_imgui_vec(w.noninteractive.bg_stroke.colour);
    c[ImGuiCol_SeparatorHovered] = to_imgui_vec(w.hovered.bg_stroke.colour);
    c[ImGuiCol_SeparatorActive] = to_imgui_vec(w.active.bg_stroke.colour);
    c[ImGuiCol_ResizeGrip] = to_imgui_vec(w.noninteractive.bg_stroke.colour);
    c[ImGuiCol_ResizeGripHovered] = to_imgui_vec(w.hovered.bg_stroke.colour);
    c[ImGuiCol_ResizeGripActive] = to_imgui_vec(w.active.bg_stroke.colour);
    c[ImGuiCol_Tab] = to_imgui_vec(w.inactive.weak_bg_fill);
    c[ImGuiCol_TabHovered] = to_imgui_vec(w.hovered.weak_bg_fill);
    // The selected tab uses the open state and the other tabs the inactive one, whether or not
    // their window has the focus.
    c[ImGuiCol_TabActive] = to_imgui_vec(w.open.weak_bg_fill);
    c[ImGuiCol_TabUnfocused] = to_imgui_vec(w.inactive.weak_bg_fill);
    c[ImGuiCol_TabUnfocusedActive] = to_imgui_vec(w.open.weak_bg_fill);
    c[ImGuiCol_PlotLines] = to_imgui_vec(w.noninteractive.fg_stroke.colour);
    c[ImGuiCol_PlotLinesHovered] = to_imgui_vec(w.hovered.fg_stroke.colour);
    c[ImGuiCol_PlotHistogram] = to_imgui_vec(v.selection_fill);
    c[ImGuiCol_PlotHistogramHovered] = to_imgui_vec(w.hovered.fg_stroke.colour);
    c[ImGuiCol_TableHeaderBg] = to_imgui_vec(v.faint_bg_color);
    c[ImGuiCol_TableBorderStrong] = to_imgui_vec(w.noninteractive.bg_stroke.colour);
    c[ImGuiCol_TableBorderLight] = to_imgui_vec(w.noninteractive.bg_stroke.colour);
    c[ImGuiCol_TableRowBg] = none;
    c[ImGuiCol_TableRowBgAlt] = to_imgui_vec(v.faint_bg_color);
    c[ImGuiCol_TextSelectedBg] = to_imgui_vec(v.selection_fill);
    c[ImGuiCol_DragDropTarget] = to_imgui_vec(v.warn_fg_color);
    c[ImGuiCol_NavHighlight] = to_imgui_vec(v.selection_fill);
    c[ImGuiCol_NavWindowingHighlight] = to_imgui_vec(v.text_color());
    c[ImGuiCol_NavWindowingDimBg] = defaults.Colors[ImGuiCol_NavWindowingDimBg];
    c[ImGuiCol_ModalWindowDimBg] = none;

    imgui.WindowRounding = v.window_corner_radius;
    imgui.ChildRounding = v.window_corner_radius;
    imgui.PopupRounding = v.menu_corner_radius;
    imgui.WindowBorderSize = v.window_stroke.width;
    imgui.PopupBorderSize = v.window_stroke.width;
    // ImGui has one rounding for all states of a frame, so the inactive state supplies it; the
    // radii and expansions of the other states have no place in this style.
    imgui.FrameRounding = w.inactive.corner_radius;
    imgui.GrabRounding = w.inactive.corner_radius;
    imgui.TabRounding = w.inactive.corner_radius;
    imgui.DisabledAlpha = v.disabled_alpha;
    imgui.ItemSpacing = spacing.item_spacing;
    imgui.ItemInnerSpacing = ImVec2(spacing.icon_spacing, spacing.item_spacing.y);
    // ImGui makes a frame as tall as the font plus twice this padding. With a height of 24 and a
    // font of 13 the padding is 5.5, and 13 + 11 gives 24 again. For a font taller than
    // interact_size the term is negative and the button padding wins.
    imgui.FramePadding =
        ImVec2(spacing.button_padding.x,
               std::max(spacing.button_padding.y, (spacing.interact_size.y - font_size) * 0.5f));
    imgui.ScrollbarSize = spacing.scroll.bar_width;
    // Half the width as radius gives the bar fully round ends.
    imgui.ScrollbarRounding = spacing.scroll.bar_width * 0.5f;
    imgui.GrabMinSize = spacing.scroll.handle_min_length;
    // ImGui hands these flags and tolerances to its draw lists in NewFrame, so a change made
    // during a frame shows from the next one.
    imgui.AntiAliasedLines = v.rendering.anti_aliased_lines;
    imgui.AntiAliasedLinesUseTex = v.rendering.anti_aliased_lines_use_tex;
    imgui.AntiAliasedFill = v.rendering.anti_aliased_fill;
    imgui.CurveTessellationTol = v.rendering.curve_tessellation_tol;
    imgui.CircleTessellationMaxError = v.rendering.circle_tessellation_max_error;
}

} // namespace quira_kit
