// The theme's palettes, its reading from and writing into the toolkit's
// style, and the install that rebuilds the style only on a change.
#include <quira_kit/theme/theme.hpp>

#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace quira_kit {
namespace {

// The interactive height from which controls count as roomy.
constexpr float comfortable_height = 28.0f;

// Scoped overrides, by the id of the ImGui window they were attached to.
// Kept with the host, not in the per-id memory.
struct ThemeScopes {
    // Each entry pairs the override with the style that was current when it was attached, so that
    // later style changes can be told apart from the override's own colours. ScopedTheme writes
    // the entries and for_ui reads them.
    std::unordered_map<ImGuiID, RememberedTheme> tags;
};

// Premultiplied source-over: b over a, in integers, saturating.
Color blend_over(Color b, Color a) {
    const auto one = [&](std::uint8_t top, std::uint8_t bottom) {
        // Adding 127 rounds the division to nearest. With top 10, bottom 200 and b.a 55, the
        // bottom gives (200 * 200 + 127) / 255 = 157 and the sum is 167. A top channel larger than
        // its alpha can push the sum past 255, hence the limit below.
        const unsigned value = top + (bottom * (255u - b.a) + 127u) / 255u;
        return static_cast<std::uint8_t>(std::min(value, 255u));
    };
    return Color{one(b.r, a.r), one(b.g, a.g), one(b.b, a.b), one(b.a, a.a)};
}

float accent_soft_factor(bool dark) {
    return dark ? accent_soft_dark : accent_soft_light;
}

// The style fields the theme's slots are read from.
struct Sources {
    Color panel_fill;
    Color faint;
    Color window_fill;
    Color text;
    Color weak_text;
    Color separator;
    Color selection_fill;
    Color hyperlink;
    Color selection_stroke;
    Color hover;
    Color error;
    Color warn;
    float animation_time_s;
    float interact_height;

    // Copies the values out, so two styles can be compared field by field in sync_visuals. Text
    // and weak text come through the accessors, so a change in whatever these resolve to counts as
    // a change of the slot.
    explicit Sources(const ToolkitStyle& style)
        : panel_fill(style.visuals.panel_fill), faint(style.visuals.faint_bg_color),
          window_fill(style.visuals.window_fill), text(style.visuals.text_color()),
          weak_text(style.visuals.weak_text()),
          separator(style.visuals.widgets.noninteractive.bg_stroke.colour),
          selection_fill(style.visuals.selection_fill), hyperlink(style.visuals.hyperlink_color),
          selection_stroke(style.visuals.selection_stroke.colour),
          hover(style.visuals.widgets.hovered.weak_bg_fill), error(style.visuals.error_fg_color),
          warn(style.visuals.warn_fg_color), animation_time_s(style.animation_time_s),
          interact_height(style.spacing.interact_size.y) {}
};

// The remembered pair's id.
Id theme_id() {
    return entry_id(KitEntry::Theme);
}

Theme palette(bool dark) {
    Theme theme;
    if (dark) {
        theme.canvas = Color::opaque(14, 15, 20);
        theme.surface = Color::opaque(21, 23, 30);
        theme.raised = Color::opaque(29, 32, 42);
        theme.text = Color::opaque(244, 245, 250);
        theme.text_muted = Color::opaque(156, 162, 178);
        theme.border = Color::opaque(45, 49, 63);
        theme.accent = Color::opaque(79, 93, 240);
        theme.accent_text = Color::opaque(148, 163, 255);
        theme.on_accent = Color::opaque(255, 255, 255);
        theme.hover = Color::opaque(38, 42, 54);
        theme.danger = Color::opaque(250, 120, 108);
        theme.success = Color::opaque(52, 211, 153);
        theme.warning = Color::opaque(251, 191, 36);
    } else {
        theme.canvas = Color::opaque(248, 249, 252);
        theme.surface = Color::opaque(240, 242, 247);
        theme.raised = Color::opaque(255, 255, 255);
        theme.text = Color::opaque(23, 25, 31);
        theme.text_muted = Color::opaque(92, 97, 110);
        theme.border = Color::opaque(223, 227, 236);
        theme.accent = Color::opaque(67, 83, 255);
        theme.accent_text = Color::opaque(52, 66, 212);
        theme.on_accent = Color::opaque(255, 255, 255);
        theme.hover = Color::opaque(232, 235, 243);
        theme.danger = Color::opaque(185, 28, 28);
        theme.success = Color::opaque(10, 114, 72);
        theme.warning = Color::opaque(164, 72, 0);
    }
    // Derived from the two slots set above, so it has to come after both branches. The mix is
    // opaque and needs no blending when drawn.
    theme.accent_soft = mix_opaque(theme.surface, theme.accent, accent_soft_factor(dark));
    theme.reduced_motion = false;
    theme.dark = dark;
    theme.comfortable = true;
    return theme;
}

} // namespace

Theme Theme::dark_palette() {
    return palette(true);
}

Theme Theme::light_palette() {
    return palette(false);
}

Theme Theme::from_visuals(const ToolkitStyle& style) {
    const bool dark = style.visuals.dark_mode;
    const Sources from(style);
    Theme theme = palette(dark); // settles `dark` and `success`
    theme.canvas = from.panel_fill;
    // The faint fill may be translucent, so the slot stores what it looks like on the panel. An
    // opaque faint fill passes through unchanged, since the panel's share is then 0.
    theme.surface = blend_over(from.faint, from.panel_fill);
    theme.raised = from.window_fill;
    theme.text = from.text;
    theme.text_muted = from.weak_text;
    theme.border = from.separator;
    theme.accent = from.selection_fill;
    theme.accent_text = from.hyperlink;
    theme.on_accent = from.selection_stroke;
    // Scaling the accent also scales its alpha, which makes it a thin tint to lay over the
    // surface. Accent and surface must already hold the style's values here, not the palette's.
    theme.accent_soft =
        blend_over(scale_color(theme.accent, accent_soft_factor(dark)), theme.surface);
    theme.hover = from.hover;
    theme.danger = from.error;
    theme.warning = from.warn;
    // Zero or a negative time means no motion; a NaN fails the comparison and leaves motion on.
    theme.reduced_motion = from.animation_time_s <= 0.0f;
    theme.comfortable = from.interact_height >= comfortable_height;
    return theme;
}

Theme Theme::sync_visuals(const Theme& stored, const ToolkitStyle& stored_style,
                          const ToolkitStyle& current_style) {
    // Colours stored for one mode do not fit the other, so a mode switch reads the whole theme
    // anew, with the success colour of the new mode's palette.
    if (stored_style.visuals.dark_mode != current_style.visuals.dark_mode) {
        return from_visuals(current_style);
    }
    // Old style is compared with new style, never the theme with the style. A stored slot that
    // differs from its style field therefore survives until that field itself changes. Slots with
    // no comparison below, such as success and comfortable, keep their stored values.
    const Sources was(stored_style);
    const Sources now(current_style);
    Theme theme = stored;

    const bool panel_changed = was.panel_fill != now.panel_fill;
    const bool faint_changed = was.faint != now.faint;
    const bool faint_translucent = now.faint.a < 255;
    // Set only when the faint fill itself changed. A surface blended again because the panel moved
    // beneath it is covered separately in the accent condition further down.
    bool surface_changed = false;
    if (panel_changed) {
        theme.canvas = now.panel_fill;
    }
    if (faint_changed) {
        theme.surface = blend_over(now.faint, now.panel_fill);
        surface_changed = true;
    } else if (panel_changed && faint_translucent) {
        // The surface shows the panel through it, but did not change itself.
        theme.surface = blend_over(now.faint, now.panel_fill);
    }

    // Overwrites the slot only if its source moved between the two styles, so one changed style
    // field does not reset the other slots.
    const auto follow = [](Color& slot, Color before, Color after) {
        if (before != after) {
            slot = after;
        }
    };
    follow(theme.raised, was.window_fill, now.window_fill);
    follow(theme.text, was.text, now.text);
    follow(theme.text_muted, was.weak_text, now.weak_text);
    follow(theme.border, was.separator, now.separator);
    follow(theme.accent_text, was.hyperlink, now.hyperlink);
    follow(theme.on_accent, was.selection_stroke, now.selection_stroke);
    follow(theme.hover, was.hover, now.hover);
    follow(theme.danger, was.error, now.error);
    follow(theme.warning, was.warn, now.warn);

    // The soft accent depends on both surface and accent, so it is mixed again when either may
    // have moved. This must stay below the surface update, or the mix would use the old surface. A
    // change of the surface alone also reads the accent from the style again.
    if (surface_changed || was.selection_fill != now.selection_fill ||
        (panel_changed && faint_translucent)) {
        theme.accent = now.selection_fill;
        theme.accent_soft = mix_opaque(theme.surface, theme.accent, accent_soft_factor(theme.dark));
    }
    // Not a number never equals itself, so it always counts as a change.
    if (!(was.animation_time_s == now.animation_time_s)) {
        theme.reduced_motion = now.animation_time_s <= 0.0f;
    }
    return theme;
}

void Theme::apply_to_style(const Theme& theme, ToolkitStyle& style) {
    const bool dark = theme.dark;
    // Saved before the visuals are replaced by the mode's defaults, because the rendering options
    // are not part of the theme and would be lost.
    const RenderingOptions rendering = style.visuals.rendering;
    ToolkitVisuals& v = style.visuals;
    v = default_visuals(dark);
    v.rendering = rendering;

    // The fields that Sources reads are filled from the matching slots here and below. When one is
    // moved to another slot, the reading side has to move with it, or a theme taken from the style
    // changes its colours.
    v.panel_fill = theme.canvas;
    v.faint_bg_color = theme.surface;
    v.window_fill = theme.raised;
    v.extreme_bg_color = theme.raised;
    v.text_edit_bg_color = theme.raised;
    v.override_text_color = theme.text;
    v.weak_text_color = theme.text_muted;
    v.selection_fill = theme.accent;
    v.selection_stroke = Stroke{1.0f, theme.on_accent};
    v.hyperlink_color = theme.accent_text;
    v.error_fg_color = theme.danger;
    v.warn_fg_color = theme.warning;
    v.window_stroke = Stroke{1.0f, theme.border};
    v.text_cursor.stroke = Stroke{1.5f, theme.accent_text};
    v.window_corner_radius = 10.0f;
    v.menu_corner_radius = 10.0f;
    // Black stays a valid premultiplied colour at any alpha, because its channels are 0 either
    // way.
    const Color shadow = Color::premultiplied(0, 0, 0, dark ? 150 : 38);
    const float blur = dark ? 36.0f : 30.0f;
    v.window_shadow = Shadow{ImVec2(0.0f, 10.0f), blur, 0.0f, shadow};
    v.popup_shadow = Shadow{ImVec2(0.0f, dark ? 14.0f : 10.0f), blur, 0.0f, shadow};
    v.handle_shape = HandleShape::Circle;
    v.slider_trailing_fill = true;

    WidgetStates& w = v.widgets;
    w.noninteractive.bg_stroke = Stroke{1.0f, theme.border};
    w.noninteractive.fg_stroke = Stroke{1.0f, theme.text};
    // The expansion is read before the assignment replaces the struct, so it keeps the default
    // that came with the mode's visuals.
    w.inactive = WidgetVisuals{theme.surface,
                               mix_opaque(theme.surface, theme.hover, 0.35f),
                               Stroke{1.0f, mix_opaque(theme.surface, theme.border, 0.55f)},
                               Stroke{1.25f, theme.text},
                               6.0f,
                               w.inactive.expansion};
    // The hovered look is mixed from the accent and does not use theme.hover itself, so a theme
    // read back from this style gets a mix in that slot; the remembered theme keeps the exact
    // colour. For the dark palette the first fill is (21, 23, 30) moved 14% toward (79, 93, 240),
    // which gives (29, 33, 59).
    w.hovered = WidgetVisuals{mix_opaque(theme.surface, theme.accent, dark ? 0.14f : 0.06f),
                              mix_opaque(theme.raised, theme.accent, dark ? 0.14f : 0.07f),
                              Stroke{1.0f, mix_opaque(theme.border, theme.accent, 0.55f)},
                              Stroke{1.5f, theme.accent_text},
                              6.0f,
                              0.0f};
    w.active = WidgetVisuals{theme.accent_soft,
                             theme.accent_soft,
                             Stroke{1.0f, theme.accent},
                             Stroke{1.5f, theme.accent_text},
                             6.0f,
                             0.0f};
    // Copies the finished active state, so it has to follow that assignment.
    w.open = w.active;

    // Unlike the visuals, spacing is not reset to defaults: fields not named here keep what the
    // caller's style had, including the width in interact_size.
    Spacing& s = style.spacing;
    const bool roomy = theme.comfortable;
    s.item_spacing = roomy ? ImVec2(8.0f, 8.0f) : ImVec2(6.0f, 4.0f);
    s.button_padding = roomy ? ImVec2(10.0f, 5.0f) : ImVec2(8.0f, 3.0f);
    // These heights lie on both sides of comfortable_height: 28 reads back as comfortable in
    // from_visuals and 24 does not. Changing either one or the threshold must keep that.
    s.interact_size.y = roomy ? 28.0f : 24.0f;
    s.icon_width = roomy ? 16.0f : 14.0f;
    s.icon_width_inner = roomy ? 10.0f : 8.0f;
    s.icon_spacing = roomy ? 8.0f : 6.0f;
    s.menu_margin = Margin{5.0f, 5.0f, 5.0f, 5.0f};
    s.slider_rail_height = 3.0f;
    s.scroll = ScrollBars{true,  10.0f, 12.0f, 4.0f, 0.0f, 2.0f, 6.0f,
                          false, 1.0f,  1.0f,  0.6f, 1.0f, 1.0f, 0.6f};

    style.interaction.tooltip_delay_s = 0.45f;
    // The animation time also carries the flag: from_visuals reads 0 as reduced motion and 0.14 as
    // normal motion.
    if (theme.reduced_motion) {
        style.animation_time_s = 0.0f;
        style.scroll_animation =
            ScrollAnimation{std::numeric_limits<float>::infinity(), 0.0f, 0.0f};
    } else {
        style.animation_time_s = 0.14f;
        style.scroll_animation = ScrollAnimation{1000.0f, 0.1f, 0.3f};
    }
}

void select_theme_mode(Host& host, bool dark) {
    // Read before the preference switches, so these are the options in use under the old mode.
    // Both modes receive them, and switching does not alter how things are rendered.
    const RenderingOptions rendering = current_style(host)->visuals.rendering;
    for (const bool mode : {true, false}) {
        const StyleHandle& style = toolkit_styles(host).style_for(mode);
        // A style that already agrees keeps its handle. Replacing it needlessly would make install
        // and current see a changed style.
        if (style->visuals.rendering != rendering) {
            ToolkitStyle copy = *style;
            copy.visuals.rendering = rendering;
            set_toolkit_style(host, mode, std::make_shared<const ToolkitStyle>(std::move(copy)));
        }
    }
    set_theme_preference(host, dark);
}

void Theme::install(Host& host, const Theme& theme) {
    const StyleHandle current = current_style(host);
    const std::optional<RememberedTheme> remembered =
        host.memory().get<RememberedTheme>(theme_id());
    // All four must hold: the same mode, a remembered entry, an equal theme and the very style
    // that was installed with it. If other code has set a new style since, the theme is applied
    // again even though it is itself unchanged.
    if (toolkit_styles(host).prefers_dark() == theme.dark && remembered &&
        remembered->theme == theme && remembered->style == current) {
        return;
    }
    // Starts from the current style, so settings that apply_to_style leaves alone survive, even
    // across a mode switch. The copy is taken before the mode changes for that reason.
    ToolkitStyle copy = *current;
    apply_to_style(theme, copy);
    // Goes before the themed style is set, since it may itself replace the style of this mode.
    select_theme_mode(host, theme.dark);
    StyleHandle installed = std::make_shared<const ToolkitStyle>(std::move(copy));
    set_toolkit_style(host, theme.dark, installed);
    // Remembers the same handle that was just installed; this identity is what lets the next
    // install return early and current skip the comparison.
    host.memory().store(theme_id(), RememberedTheme{std::move(installed), theme});
}

Theme Theme::current(Host& host) {
    const StyleHandle style = current_style(host);
    const std::optional<RememberedTheme> remembered =
        host.memory().get<RememberedTheme>(theme_id());
    // Nothing was installed through the kit, so the style is the only source of the colours.
    if (!remembered) {
        return from_visuals(*style);
    }
    if (remembered->style == style) {
        return remembered->theme; // nothing can have changed
    }
    // The result is not stored. Each call compares against the style as installed, so a change
    // that is later undone gives the installed colours back.
    return sync_visuals(remembered->theme, *remembered->style, *style);
}

Theme Theme::for_ui(Host& host, const ImGuiWindow* scope) {
    if (const ThemeScopes* scopes = host.plugins().find<ThemeScopes>()) {
        // Starts at the window itself and climbs through its parents, so the nearest override
        // wins. A null scope skips the walk and gets the host's theme.
        for (const ImGuiWindow* window = scope; window != nullptr; window = window->ParentWindow) {
            const auto found = scopes->tags.find(window->ID);
            if (found != scopes->tags.end()) {
                // An override follows style changes made since it was attached, by the same rules
                // as the installed theme.
                return sync_visuals(found->second.theme, *found->second.style,
                                    *current_style(host));
            }
        }
    }
    return current(host);
}

ScopedTheme::ScopedTheme(Host& host, ImGuiID scope, const Theme& theme)
    : host_(host), scope_(scope) {
    auto& tags = host_.plugins().get_or_insert<ThemeScopes>().tags;
    // A window can already carry an override from an outer ScopedTheme. It is kept here for the
    // destructor, so scopes on one window must end in the reverse order of their creation.
    if (const auto found = tags.find(scope_); found != tags.end()) {
        previous_ = found->second;
    }
    tags.insert_or_assign(scope_, RememberedTheme{current_style(host_), theme});
}

ScopedTheme::~ScopedTheme() {
    auto& tags = host_.plugins().get_or_insert<ThemeScopes>().tags;
    // With A attached and then B on the same window, ending B puts A back, together with the style
    // A was attached under; ending A removes the entry.
    if (previous_) {
        tags.insert_or_assign(scope_, *previous_);
    } else {
        // Removing the entry, rather than leaving an empty one, lets for_ui go on to the parent
        // windows.
        tags.erase(scope_);
    }
}

} // namespace quira_kit
