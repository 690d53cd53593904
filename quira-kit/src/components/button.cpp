// The kit's buttons and the painting they share. The interaction every
// clickable kit widget takes its response from (interact, item ids,
// keyboard focus, tooltips, activation keys) is in interaction.cpp.
//
// Sections, in order:
//   - file-local helpers: dot and badge colours, measuring, the content
//     painting of a text button, widget registration, the look of a
//     frame and the focus outline;
//   - tone and size rules: tone_colours, button_size_values;
//   - shortcut texts: format_shortcut, shortcut_text;
//   - geometry: button_metrics;
//   - text: measure_text, fit_with_ellipsis, paint_text_at;
//   - frames: fill_rounded_rect, paint_soft_shadow, paint_edge_highlight,
//     paint_button_frame, paint_button;
//   - the text button: Button::size_in, size_in_area, width, ui,
//     add_enabled;
//   - the icon button: icon_button_box, paint_icon_button, IconButton::ui;
//   - buttons of dialogs and callouts: dialog_close_button,
//     callout_action_button, the corner region (corner_button_rect,
//     begin_corner_region, end_corner_region), dedup_close_values;
//   - the copy button: copy_button_width, copy_button.
#include <quira_kit/components/button.hpp>

#include <quira_kit/animation/transition.hpp>
#include <quira_kit/dialogs/motion.hpp>
#include <quira_kit/fonts/font_set.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/i18n/catalog.hpp>
#include <quira_kit/theme/color_mix.hpp>
#include <quira_kit/theme/visuals.hpp>

#include <SDL_keyboard.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace quira_kit {
namespace {

// Sizes, paints and runs the kit's text, icon, dialog and copy buttons. A button's ui call
// resolves the theme, works out a size, passes it to interact, registers the widget, paints it if
// it is visible and lastly consumes its activation keys. Text buttons are measured twice, once for
// their size and once in paint_button, and both passes go through button_metrics so that the slots
// agree with the width. What lasts between frames lives with the host: the hover transition is
// keyed by the response's id, and the copy feedback by the id the caller passes.
constexpr float hover_duration_s = 0.1f;
constexpr float pressed_shade = 0.08f;
constexpr float dot_radius = 3.2f;
constexpr float dot_slot = 13.0f;
constexpr float icon_gap = 6.5f;
constexpr float shortcut_size = 11.0f;
constexpr float shortcut_strength = 0.72f;
constexpr float focus_width = 1.5f;
constexpr float focus_inset = 0.75f;
constexpr Color white = Color::opaque(255, 255, 255);
constexpr Color danger_solid_dark = Color::opaque(196, 38, 34);

// Names the two tones with a solid, strong fill. Dots, disabled labels, edge highlights and focus
// outlines all choose their colours by this test.
bool outlined_by_text(ButtonTone tone) {
    return tone == ButtonTone::Primary || tone == ButtonTone::DangerSolid;
}

// On a solid fill the dot takes the content colour, because a status colour could vanish there: an
// Accent dot on a Primary button would have exactly the colour of the fill.
Color dot_colour(const Theme& theme, ButtonTone tone, DotTone dot, Color content) {
    if (outlined_by_text(tone)) {
        return content;
    }
    switch (dot) {
    case DotTone::Neutral:
        return theme.text_muted;
    case DotTone::Accent:
        return theme.accent;
    case DotTone::Success:
        return theme.success;
    case DotTone::Warning:
        return theme.warning;
    case DotTone::Danger:
        return theme.danger;
    }
    return theme.text_muted;
}

// Icon buttons paint a badge only for values below 5, so from there the default case is reached by
// 0 alone.
Color badge_colour(const Theme& theme, std::uint8_t badge) {
    switch (badge) {
    case 1:
        return theme.accent;
    case 2:
        return theme.success;
    case 3:
        return theme.warning;
    case 4:
        return theme.danger;
    default:
        return theme.text_muted;
    }
}

// A kind at or past icon_kind_count stands for no icon.
bool has_icon(IconKind kind) {
    return static_cast<int>(kind) < icon_kind_count;
}

// The button's content colour: disabled solid buttons lose their on-fill
// colour, since the fill stays and only the label can say "unavailable".
Color content_colour(const Theme& theme, ButtonTone tone, bool enabled, Color foreground) {
    return !enabled && outlined_by_text(tone) ? theme.text_muted : foreground;
}

// A press shades the full hover fill and not the current mix, so it looks the same however far the
// hover transition has come. A disabled button ignores the press.
Color fill_for(const ToneColours& colours, const Theme& theme, const ButtonLook& look) {
    if (look.enabled && look.pressed) {
        return shade_color(colours.hover_fill, theme.dark, pressed_shade);
    }
    return mix_color(colours.fill, colours.hover_fill, look.hover);
}

struct ButtonText {
    TextRun label;
    std::string shortcut;
    TextRun shortcut_run;
};

// Without a shortcut the string stays empty, which parts_of reads as "no badge".
ButtonText measure_button(Host& host, const Button& button, const ButtonSizeValues& values) {
    ButtonText text;
    text.label = measure_text(host, TextFace::Button, values.font_size, button.text);
    if (button.shortcut) {
        text.shortcut = shortcut_text(*button.shortcut);
        text.shortcut_run =
            measure_text(host, TextFace::Proportional, shortcut_size, text.shortcut);
    }
    return text;
}

// The values fill ButtonParts by position, so their order has to follow its fields. The badge of a
// text button is its shortcut text.
ButtonParts parts_of(const Button& button, const ButtonText& text) {
    return ButtonParts{!button.text.empty(),          button.status_dot.has_value(),
                       has_icon(button.leading_icon), has_icon(button.trailing_icon),
                       !text.shortcut.empty(),        button.fill_width};
}

// Lays the parts out from both sides: x moves right past the mark, leading icon and label, while e
// moves left from the right padding past the trailing icon to the badge.
void paint_button_content(const Painter& painter, const Rect& rect, const Button& button,
                          const Theme& theme, Color content, const ButtonSizeValues& values,
                          const ButtonParts& parts, const ButtonMetrics& metrics,
                          const ButtonText& text) {
    const float cy = rect.centre().y;
    const float s = values.icon_size;
    float x = rect.min.x + metrics.left_padding;
    // The content is centred, except in a full-width button with a badge or trailing icon, where
    // it starts at the left padding and those parts sit at the right. The max stops content wider
    // than the button from starting left of the padding.
    if (!button.fill_width || (!parts.badge && !parts.trailing_icon)) {
        const float nudge = parts.leading_icon && parts.text && !parts.trailing_icon ? -1.0f : 0.0f;
        x = std::max(rect.min.x + metrics.left_padding,
                     rect.centre().x - metrics.content_width / 2 + nudge);
    }
    if (parts.mark) {
        // The centre lies 3.5 after x and the radius is 3.2, so the dot ends at 6.7 and leaves 6.3
        // of its 13 wide slot as a gap.
        painter.fill_circle(ImVec2(x + 3.5f, cy), dot_radius,
                            dot_colour(theme, button.tone, *button.status_dot, content));
        x += metrics.mark_slot;
    }
    if (parts.leading_icon) {
        Icon::paint(button.leading_icon, painter,
                    Rect::from_size(ImVec2(x, cy - s / 2), ImVec2(s, s)), content);
        x += metrics.leading_slot;
    }
    if (parts.text) {
        // The label must end before the room kept for the trailing icon, the badge and the right
        // padding. In a button too narrow for them the max makes the limit equal x, which gives an
        // empty clip and not an inverted one.
        const float limit = std::max(x, rect.max.x - (values.padding + metrics.trailing_slot +
                                                      (parts.badge ? metrics.badge_slot : 0.0f)));
        const Painter clipped =
            painter.clipped(Rect{ImVec2(x, rect.min.y), ImVec2(limit, rect.max.y)});
        clipped.text(ImVec2(x, cy - text.label.extent.y / 2), text.label.font, text.label.size,
                     content, button.text);
        // The step is the width of the whole content, capped so that x does not pass the limit
        // where the label is cut.
        x = std::min(limit, x + std::min(metrics.content_width, limit - x));
    }
    float e = rect.max.x - values.padding;
    if (parts.trailing_icon) {
        // In a full-width button the icon is pinned to the right padding. Otherwise it may be
        // pushed further right, so that it does not start before x.
        const float centre = button.fill_width ? e - s / 2 : std::max(e - s / 2, x + s / 2);
        Icon::paint(button.trailing_icon, painter,
                    Rect::from_size(ImVec2(centre - s / 2, cy - s / 2), ImVec2(s, s)), content);
        e = centre - s / 2 - 6.0f;
    }
    if (parts.badge) {
        const TextRun& run = text.shortcut_run;
        // The shortcut ends at e, but starts no less than 6 after x, so in a tight button it moves
        // right before it would touch the label.
        painter.text(ImVec2(std::max(x + 6.0f, e - run.extent.x), cy - run.extent.y / 2), run.font,
                     run.size, scale_color(content, shortcut_strength), text.shortcut);
    }
}

// NaN stands for "no window to ask"; button_metrics turns it into a width equal to the height.
float available_width(const ImGuiWindow* window) {
    if (window == nullptr) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    return ImGui::GetContentRegionAvail().x;
}

// The ui methods call this before they test visibility, so buttons that are not painted are
// registered too.
void register_widget(Host& host, std::string_view widget_id, std::string_view label,
                     const ButtonResponse& response, bool selected) {
    WidgetInfo widget;
    widget.id = std::string(widget_id);
    widget.kind = WidgetKind::Button;
    widget.label = std::string(label);
    widget.enabled = area_enabled(host);
    // The field is written only for a selected button; otherwise it keeps the value WidgetInfo
    // starts with.
    if (selected) {
        widget.selected = true;
    }
    widget.rect = response.rect;
    widget.imgui_id = response.id;
    host.widgets().add(std::move(widget));
}

// Calling this also drives the hover transition, so it is more than a read of the response. The ui
// methods call it only for a visible button.
ButtonLook look_of(Host& host, const ButtonResponse& response, const Theme& theme) {
    ButtonLook look;
    look.enabled = area_enabled(host);
    // Keyboard focus raises the hover fill just as the pointer does. A disabled button heads for
    // 0, so a hover already showing fades out.
    const float target = look.enabled && (response.hovered || response.focused) ? 1.0f : 0.0f;
    look.hover =
        animate_transition(host, Id::from_imgui(response.id).with("hover"), Easing::EaseOutCubic,
                           theme.reduced_motion, true, hover_duration_s, target);
    look.pressed = response.held;
    look.focused = response.focused;
    return look;
}

// The outline is moved in by 0.75 and stroked inwards because the callers' painters are clipped to
// the button, and anything outside it would be cut off.
void paint_focus_outline(const Painter& painter, const Rect& rect, float radius, Color colour) {
    const Rect inset{ImVec2(rect.min.x + focus_inset, rect.min.y + focus_inset),
                     ImVec2(rect.max.x - focus_inset, rect.max.y - focus_inset)};
    painter.stroke_rect(inset, CornerRadii::all(radius), focus_width, colour, StrokeAlign::Inside);
}

// An accent outline could not be seen on the accent fill of a Primary button, so solid tones use
// the text colour.
Color focus_colour(const Theme& theme, ButtonTone tone) {
    return outlined_by_text(tone) ? theme.text : theme.accent;
}

} // namespace

// Only Secondary and Ghost react to selected; the other tones return the same colours either way.
ToneColours tone_colours(const Theme& theme, ButtonTone tone, bool selected) noexcept {
    const bool dark = theme.dark;
    switch (tone) {
    case ButtonTone::Primary:
        return {theme.accent, shade_color(theme.accent, true, dark ? 0.10f : 0.08f),
                theme.on_accent, std::nullopt};
    case ButtonTone::Secondary:
        if (selected) {
            // Fill and hover fill are equal, so a selected button does not change under the
            // pointer, though a press still shades it. The Ghost case below does the same.
            return {theme.accent_soft, theme.accent_soft, theme.accent_text, std::nullopt};
        }
        if (dark) {
            return {mix_color(theme.raised, theme.hover, 0.72f),
                    mix_color(theme.hover, theme.text, 0.06f), theme.text, std::nullopt};
        }
        return {mix_color(theme.surface, theme.hover, 0.35f), theme.hover, theme.text,
                std::nullopt};
    case ButtonTone::Ghost:
        if (selected) {
            return {theme.accent_soft, theme.accent_soft, theme.accent_text, std::nullopt};
        }
        // The transparent fill has zero alpha, for which paint_button_frame returns at once: a
        // resting Ghost button shows its content without a frame.
        return {Color::transparent(), theme.hover, theme.text, std::nullopt};
    case ButtonTone::Danger:
        return {mix_color(theme.raised, theme.danger, dark ? 0.14f : 0.08f),
                mix_color(theme.raised, theme.danger, dark ? 0.22f : 0.14f), theme.danger,
                std::nullopt};
    case ButtonTone::DangerSolid: {
        // Dark themes take a fixed red in place of the theme's danger colour; the label is white
        // in both.
        const Color fill = dark ? danger_solid_dark : theme.danger;
        return {fill, shade_color(fill, true, 0.08f), white, std::nullopt};
    }
    }
    // Reached only by a value outside the enumerators.
    return {};
}

// The comfortable setting changes Medium alone, which then has the same values as Large.
ButtonSizeValues button_size_values(ButtonSize size, bool comfortable) noexcept {
    constexpr ButtonSizeValues large{12.0f, 13.0f, 28.0f, 16.0f, 5.0f};
    switch (size) {
    case ButtonSize::Medium:
        return comfortable ? large : ButtonSizeValues{9.0f, 12.0f, 24.0f, 14.5f, 5.0f};
    case ButtonSize::Small:
        return {9.0f, 12.0f, 24.0f, 14.0f, 5.0f};
    case ButtonSize::Large:
        return large;
    case ButtonSize::ExtraLarge:
        return {15.0f, 13.5f, 34.0f, 17.0f, 6.0f};
    }
    return large;
}

// The order of the array decides the order of the names, so Shift and Ctrl with S always reads
// Ctrl+Shift+S.
std::string format_shortcut(const Shortcut& shortcut) {
    std::string text;
    constexpr std::array<std::pair<Modifiers, std::string_view>, 4> names{{
        {Modifiers::ctrl(), "Ctrl+"},
        {Modifiers::shift(), "Shift+"},
        {Modifiers::alt(), "Alt+"},
        {Modifiers::super(), "Super+"},
    }};
    for (const auto& [modifier, name] : names) {
        if (shortcut.modifiers.contains(modifier)) {
            text += name;
        }
    }
    text += SDL_GetKeyName(shortcut.key);
    return text;
}

// Swaps the name of an arrow key for its symbol, so that Ctrl+Down becomes Ctrl+ followed by a
// down arrow. Other keys keep the text from format_shortcut.
std::string shortcut_text(const Shortcut& shortcut) {
    std::string text = format_shortcut(shortcut);
    std::string_view arrow;
    switch (shortcut.key) {
    case SDLK_DOWN:
        arrow = "\u2193";
        break;
    case SDLK_LEFT:
        arrow = "\u2190";
        break;
    case SDLK_RIGHT:
        arrow = "\u2192";
        break;
    case SDLK_UP:
        arrow = "\u2191";
        break;
    default:
        return text; // the key's own name is its symbol
    }
    // This view points into SDL's own string, which is sure to last only until the next
    // SDL_GetKeyName call.
    const std::string_view name = SDL_GetKeyName(shortcut.key);
    // format_shortcut puts the key name last, so replacing the tail leaves the modifiers as they
    // are.
    if (std::string_view(text).ends_with(name)) {
        text.replace(text.size() - name.size(), name.size(), arrow);
    }
    return text;
}

// Works out the slot of each part and the total width without painting. For example, padding 9,
// icon size 14, a leading icon and a text 40 wide give a slot of 20.5, a left padding of 7, a
// right padding of 9, a content width of 60.5 and a total of 76.5, if neither min_width nor height
// is larger.
ButtonMetrics button_metrics(const ButtonParts& parts, float available_width, float text_width,
                             float badge_width, float icon_size, float padding, float min_width,
                             float height) noexcept {
    ButtonMetrics m;
    m.mark_slot = parts.mark ? dot_slot : 0.0f;
    // The gap parts an icon from the label, so an icon without a label does not get one; it would
    // pull the icon off centre.
    const float icon_slot = parts.text ? icon_size + icon_gap : icon_size;
    m.leading_slot = parts.leading_icon ? icon_slot : 0.0f;
    m.trailing_slot = parts.trailing_icon ? icon_slot : 0.0f;
    m.badge_slot = parts.badge ? badge_width + 12.0f : 0.0f;
    // A side where an icon stands next to a label gets 2 less padding, but this reduced value does
    // not go below 6.
    const float narrowed = std::max(padding - 2.0f, 6.0f);
    float right = padding;
    m.left_padding = padding;
    // Only buttons with a label are narrowed; an icon alone keeps the full padding on both sides.
    if (parts.leading_icon && parts.text) {
        m.left_padding = narrowed;
        right = parts.trailing_icon ? narrowed : padding;
    } else if (!parts.leading_icon && parts.text && parts.trailing_icon) {
        right = narrowed;
    }
    const float text_part = parts.text ? text_width : 0.0f;
    m.content_width = text_part + m.mark_slot + m.leading_slot + m.badge_slot + m.trailing_slot;
    if (parts.fill_width) {
        // A full-width button takes the space on offer, ignoring its content and min_width. With
        // no known space, or less than its height, it becomes a square.
        m.total_width = std::isnan(available_width) ? height : std::max(height, available_width);
    } else {
        const float sum = m.content_width + m.left_padding + right;
        // A NaN text or badge width makes the sum NaN, and min_width then decides alone.
        const float wanted = std::isnan(sum) ? min_width : std::max(min_width, sum);
        // The height is the lower bound, so a button is not narrower than it is tall. It also has
        // to come first: std::max returns its first argument when the second is NaN.
        m.total_width = std::max(height, wanted);
    }
    return m;
}

// Finds the font for a face and measures the text on one line. Callers keep the run and paint with
// the same font and size, so that the extent stays true.
TextRun measure_text(Host& host, TextFace face, float size, std::string_view text) {
    TextRun run;
    run.size = size;
    if (const FontSet* fonts = installed_fonts(host)) {
        constexpr std::array<FontFamily, 3> families{FontFamily::Proportional, FontFamily::Button,
                                                     FontFamily::Monospace};
        // The face is used as an index, so the array must follow the order of the TextFace values.
        run.font = fonts->pick(families[static_cast<std::size_t>(face)], size).font;
    }
    // Without installed fonts, or when the pick yields none, ImGui's current font is used, which
    // needs a live ImGui context.
    if (run.font == nullptr) {
        run.font = ImGui::GetFont();
    }
    if (text.empty()) {
        return run; // an empty view may hold no pointer at all
    }
    // The largest float as maximum width and 0 as wrap width turn off both clipping and wrapping.
    run.extent = run.font->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, text.data(),
                                         text.data() + text.size());
    return run;
}

// Expects run to be the measurement of this same text, since its extent alone decides whether
// anything is cut. If not even one character fits beside the ellipsis, the result is the ellipsis
// alone, which may still be wider than max_width.
std::string fit_with_ellipsis(const TextRun& run, std::string_view text, float max_width) {
    constexpr std::string_view ellipsis = "\u2026";
    if (run.extent.x <= max_width) {
        return std::string(text);
    }
    const auto width_of = [&](std::string_view part) {
        const std::string candidate = std::string(part) + std::string(ellipsis);
        return run.font
            ->CalcTextSizeA(run.size, std::numeric_limits<float>::max(), 0.0f, candidate.data(),
                            candidate.data() + candidate.size())
            .x;
    };
    std::size_t fits = 0;
    for (std::size_t end = 1; end <= text.size(); ++end) {
        // Cuts only where the next byte does not continue a UTF-8 character, that is, does not
        // have the form 10xxxxxx. For a text made of the two bytes C3 A9, end 1 is skipped because
        // A9 continues the character, and end 2 is accepted.
        const bool boundary =
            end == text.size() || (static_cast<unsigned char>(text[end]) & 0xC0U) != 0x80U;
        if (!boundary) {
            continue;
        }
        // The first prefix that is too wide ends the search, since longer ones are taken to be
        // wider still.
        if (width_of(text.substr(0, end)) > max_width) {
            break;
        }
        fits = end;
    }
    return std::string(text.substr(0, fits)) + std::string(ellipsis);
}

// The anchor is the fraction of the text's extent that lies before the point: (0, 0) puts the top
// left corner at x, y and (0.5, 0.5) centres the text there. The result is the rectangle the text
// takes up.
Rect paint_text_at(const Painter& painter, ImVec2 anchor, std::string_view text, const TextRun& run,
                   float x, float y, Color colour) {
    const ImVec2 top_left(x - run.extent.x * anchor.x, y - run.extent.y * anchor.y);
    painter.text(top_left, run.font, run.size, colour, text);
    return Rect::from_size(top_left, run.extent);
}

void fill_rounded_rect(const Painter& painter, const Rect& rect, CornerRadii radii, Color colour) {
    // Rectangles of half a pixel or less in either direction are left out.
    if (rect.width() <= 0.5f || rect.height() <= 0.5f) {
        return;
    }
    painter.fill_rect(rect, radii, colour);
}

// Paints a blurred shadow as a stack of faint rounded rectangles. Pass covered only when something
// opaque will be painted over rect, because the layers are then told which inner part is hidden.
void paint_soft_shadow(const Painter& painter, const Rect& rect, float radius, const Shadow& shadow,
                       bool covered) {
    if (rect.width() <= 1.0f || rect.height() <= 1.0f || shadow.colour.a == 0) {
        return;
    }
    const float spread = shadow.spread;
    const float blur = std::max(shadow.blur, 0.0f);
    const Rect base{
        ImVec2(rect.min.x + shadow.offset.x - spread, rect.min.y + shadow.offset.y - spread),
        ImVec2(rect.max.x + shadow.offset.x + spread, rect.max.y + shadow.offset.y + spread)};
    const float corner = std::min(radius + spread, 255.0f);
    // Without blur one fill is enough, and returning here also keeps the layer loop from stacking
    // equal rectangles.
    if (blur == 0.0f) {
        painter.fill_rect(base, CornerRadii::all(corner), shadow.colour);
        return;
    }
    // Layers from the outer edge of the blur inward: each adds its share, so
    // the density rises from nothing at blur/2 outside the edge to the full
    // colour at blur/2 inside it.
    const int layers = std::max(2, static_cast<int>(std::ceil(blur)));
    const float step = blur / static_cast<float>(layers);
    const Color share = scale_color(shadow.colour, 1.0f / static_cast<float>(layers));
    // What the cover hides for certain: its rectangle less the corner radius
    // and the edge's anti-aliased pixel, with a pixel to spare for the
    // corners' polygon lying inside the true arc.
    const float inset = std::max(radius, 0.0f) + 2.0f;
    const Rect hidden{ImVec2(rect.min.x + inset, rect.min.y + inset),
                      ImVec2(rect.max.x - inset, rect.max.y - inset)};
    for (int i = 0; i < layers; ++i) {
        // With a blur of 4 there are four layers, a step of 1 and a quarter of the colour each,
        // grown by 2, 1, 0 and -1.
        const float grow = blur / 2 - step * static_cast<float>(i);
        const Rect layer{ImVec2(base.min.x - grow, base.min.y - grow),
                         ImVec2(base.max.x + grow, base.max.y + grow)};
        // The corner grows and shrinks with its layer, which keeps the rounded edges parallel; the
        // max stops it from turning negative on inner layers.
        const CornerRadii radii = CornerRadii::all(std::max(corner + grow, 0.0f));
        if (covered) {
            painter.fill_rect_beneath(layer, radii, share, hidden);
        } else {
            painter.fill_rect(layer, radii, share);
        }
    }
}

// Draws a thin light line just below the top edge, which reads as a lit rim. It has to come after
// the fill, or the fill would cover it.
void paint_edge_highlight(const Painter& painter, const Rect& rect, CornerRadii radii,
                          Color colour) {
    if (colour.a == 0 || rect.width() <= 4.0f || rect.height() <= 3.0f) {
        return;
    }
    // The line runs between the two top corners, because a straight line would leave the shape
    // where the edge curves. Square corners still keep 2 free.
    const float x0 = rect.min.x + std::max(radii.top_left, 2.0f);
    const float x1 = rect.max.x - std::max(radii.top_right, 2.0f);
    if (x1 - x0 <= 2.0f) {
        return;
    }
    // The colour is premultiplied, so its channels cannot stay as they are when the alpha drops.
    // It is taken back to straight form and multiplied again at 55 percent of the alpha: 24
    // becomes 13.2 and is rounded to 13.
    const Color straight = unmultiply(colour);
    const long rounded = std::lround(static_cast<float>(colour.a) * 0.55f);
    const auto alpha = static_cast<std::uint8_t>(std::clamp(rounded, 1L, 255L));
    const Color faint = premultiply(straight.r, straight.g, straight.b, alpha);
    painter.line(ImVec2(x0, rect.min.y + 1), ImVec2(x1, rect.min.y + 1), 1.0f, faint);
}

// Paints in the order shadow, fill, highlight, each over the one before. A disabled button gets
// the fill alone, which makes it look flat.
void paint_button_frame(const Painter& painter, const Rect& rect, float radius, Color fill,
                        const Theme& theme, ButtonTone tone, bool enabled) {
    if (fill.a == 0) {
        return;
    }
    const CornerRadii radii = CornerRadii::all(radius);
    if (!enabled) {
        fill_rounded_rect(painter, rect, radii, fill);
        return;
    }
    if (tone != ButtonTone::Ghost && tone != ButtonTone::Danger) {
        paint_soft_shadow(
            painter, rect, radius,
            Shadow{ImVec2(0, 1), theme.dark ? 4.0f : 3.0f, 0.0f,
                   Color::premultiplied(0, 0, 0, static_cast<std::uint8_t>(theme.dark ? 64 : 13))});
    }
    fill_rounded_rect(painter, rect, radii, fill);
    std::uint8_t highlight = 0;
    if (outlined_by_text(tone)) {
        highlight = theme.dark ? 24 : 36;
    } else if (tone == ButtonTone::Secondary) {
        highlight = theme.dark ? 14 : 90;
    }
    if (highlight > 0) {
        // Four equal premultiplied channels are white at that alpha.
        paint_edge_highlight(painter, rect, radii,
                             Color::premultiplied(highlight, highlight, highlight, highlight));
    }
}

// Paints into a rectangle the caller has already settled. There is no host parameter, so
// Host::current() has to be valid here.
void paint_button(const Painter& painter, const Rect& rect, const Button& button,
                  const Theme& theme, const ButtonLook& look) {
    Host& host = Host::current();
    const ButtonSizeValues values = button_size_values(button.size, theme.comfortable);
    const ToneColours colours = tone_colours(theme, button.tone, button.selected);
    const Color content = content_colour(theme, button.tone, look.enabled, colours.foreground);
    const ButtonText text = measure_button(host, button, values);
    const ButtonParts parts = parts_of(button, text);
    // The rectangle's own width is passed as the available width; the painting uses the slots,
    // padding and content width and leaves the total width aside.
    const ButtonMetrics metrics =
        button_metrics(parts, rect.width(), text.label.extent.x, text.shortcut_run.extent.x,
                       values.icon_size, values.padding, button.min_width, values.height);
    const Painter clipped = painter.clipped(rect);
    paint_button_frame(clipped, rect, values.radius, fill_for(colours, theme, look), theme,
                       button.tone, look.enabled);
    paint_button_content(clipped, rect, button, theme, content, values, parts, metrics, text);
    if (look.focused) {
        paint_focus_outline(clipped, rect, values.radius, focus_colour(theme, button.tone));
    }
}

// Uses the same values and measuring as paint_button, so a change to one must be made in the
// other, or the content will no longer fit the size given to interact.
ImVec2 Button::size_in(Host& host, const Theme& theme) const {
    const ButtonSizeValues values = button_size_values(size, theme.comfortable);
    const ButtonText measured = measure_button(host, *this, values);
    const ButtonMetrics metrics =
        button_metrics(parts_of(*this, measured), available_width(ImGui::GetCurrentWindow()),
                       measured.label.extent.x, measured.shortcut_run.extent.x, values.icon_size,
                       values.padding, min_width, values.height);
    return ImVec2(metrics.total_width, values.height);
}

// The theme comes from the current window, so this has to be called inside the window that will
// hold the button.
ImVec2 Button::size_in_area(Host& host) const {
    return size_in(host, Theme::for_ui(host, ImGui::GetCurrentWindow()));
}

float Button::width(Host& host) const {
    return size_in_area(host).x;
}

// The size must be known before interact can place the button, and its response gives the
// rectangle and id that the later steps need.
ButtonResponse Button::ui(Host& host) const {
    const Theme theme = Theme::for_ui(host, ImGui::GetCurrentWindow());
    const ButtonResponse response = interact(host, size_in(host, theme), item_id(widget_id, text));
    register_widget(host, widget_id, text, response, selected);
    if (response.visible) {
        paint_button(area_painter(host, widget_id), response.rect, *this, theme,
                     look_of(host, response, theme));
    }
    // This runs for an unpainted button too, since it stands outside the visibility test.
    consume_activation_keys(host, response);
    return response;
}

// Can only disable: passing true inside a disabled area does not bring the button back. In an area
// that is already disabled no second disabled scope is opened.
ButtonResponse Button::add_enabled(Host& host, bool enabled) const {
    if (enabled || !area_enabled(host)) {
        return ui(host);
    }
    ImGui::BeginDisabled(true);
    // The whole ui call sits inside the disabled scope, so interaction, registration and look all
    // see the same state. BeginDisabled and EndDisabled must stay paired.
    const ButtonResponse response = ui(host);
    ImGui::EndDisabled();
    return response;
}

// Only size 0 follows the comfortable setting. Size 2 and values above 4 share the default, which
// equals the comfortable form of size 0.
IconButtonBox icon_button_box(std::uint8_t size, bool comfortable) noexcept {
    switch (size) {
    case 0:
        return comfortable ? IconButtonBox{ImVec2(28, 28), 16.0f}
                           : IconButtonBox{ImVec2(24, 24), 14.5f};
    case 1:
        return {ImVec2(24, 24), 14.0f};
    case 3:
        return {ImVec2(30, 26), 15.5f};
    case 4:
        return {ImVec2(34, 34), 17.5f};
    default:
        return {ImVec2(28, 28), 16.0f};
    }
}

void paint_icon_button(const Painter& unclipped, const Rect& rect, const IconButton& button,
                       const Theme& theme, const ButtonLook& look) {
    // The new clip is the overlap of the button and the clip already set. When none is set, a huge
    // rectangle takes its place, and the overlap is then the button itself.
    const Painter painter = unclipped.clipped(
        rect.intersect(unclipped.clip().value_or(Rect{ImVec2(-1e9f, -1e9f), ImVec2(1e9f, 1e9f)})));
    const IconButtonBox box = icon_button_box(button.size, theme.comfortable);
    const ToneColours colours = tone_colours(theme, button.tone, button.selected);
    Color icon = colours.foreground;
    // A Ghost button has no fill at rest, so its icon starts muted and moves to the full text
    // colour as the hover rises.
    if (button.tone == ButtonTone::Ghost && !button.selected) {
        icon = mix_color(theme.text_muted, theme.text, look.hover);
    }
    // Of the boxes above only the 34 high one reaches the larger radius.
    const float radius = rect.height() >= 32.0f ? 7.0f : 6.0f;
    const CornerRadii radii = CornerRadii::all(radius);
    const Color fill = fill_for(colours, theme, look);
    if (fill.a != 0) {
        fill_rounded_rect(painter, rect, radii, fill);
        std::uint8_t highlight = 0;
        if (outlined_by_text(button.tone)) {
            highlight = theme.dark ? 24 : 36;
        } else if (button.tone == ButtonTone::Secondary) {
            highlight = theme.dark ? 14 : 88;
        }
        if (look.enabled && highlight > 0) {
            paint_edge_highlight(painter, rect, radii,
                                 Color::premultiplied(highlight, highlight, highlight, highlight));
        }
    }
    // The border is drawn after the fill, which would otherwise hide it, and before the icon.
    if (button.tone == ButtonTone::Secondary) {
        const Color border =
            button.selected ? mix_color(theme.border, theme.accent, theme.dark ? 0.45f : 0.35f)
                            : mix_color(theme.border, theme.text_muted, theme.dark ? 0.2f : 0.14f);
        painter.stroke_rect(rect, radii, 1.0f, border, StrokeAlign::Inside);
    }
    const float side = box.icon_side;
    const ImVec2 c = rect.centre();
    const Rect square{ImVec2(c.x - side / 2, c.y - side / 2),
                      ImVec2(c.x + side / 2, c.y + side / 2)};
    Icon::paint(button.icon, painter, square, icon);
    // Values from 5 up mean no badge, while 0 still paints a dot in the muted colour.
    if (button.badge < 5) {
        // The dot sits on the icon's top right corner but stays 4, its outer radius, inside the
        // button so that the clip does not cut it. In a 24 box with an icon of 14 the corner is at
        // 19 across and 5 down, and the dot's centre at 19.5 and 5.5.
        const ImVec2 dot(std::min(rect.max.x - 4.0f, square.max.x + 0.5f),
                         std::max(rect.min.y + 4.0f, square.min.y + 0.5f));
        // The larger disc in the surface colour goes first and leaves a rim of 1.25 that parts the
        // dot from the icon.
        painter.fill_circle(dot, 4.0f, theme.surface);
        painter.fill_circle(dot, 2.75f, badge_colour(theme, button.badge));
    }
    if (look.focused) {
        paint_focus_outline(painter, rect, radius,
                            outlined_by_text(button.tone) ? theme.text : theme.accent);
    }
}

ButtonResponse IconButton::ui(Host& host) const {
    const Theme theme = Theme::for_ui(host, ImGui::GetCurrentWindow());
    const IconButtonBox box = icon_button_box(size, theme.comfortable);
    // Stands in for a missing tooltip when the item id is made. It depends on the icon alone, so
    // two such buttons with the same icon share it and need something else to tell them apart.
    const std::string fallback = "icon-button-" + std::to_string(static_cast<int>(icon));
    const ButtonResponse response =
        interact(host, box.box, item_id(widget_id, tooltip.empty() ? fallback : tooltip));
    register_widget(host, widget_id, tooltip, response, selected);
    if (response.visible) {
        paint_icon_button(area_painter(host, widget_id), response.rect, *this, theme,
                          look_of(host, response, theme));
    }
    consume_activation_keys(host, response);
    if (!tooltip.empty() && response.hovered) {
        show_tooltip_after_delay(host, response.id, tooltip);
    }
    return response;
}

// When show is false nothing is laid out or registered, so the button takes no space.
bool dialog_close_button(Host& host, bool show, std::string_view tooltip) {
    if (!show) {
        return false;
    }
    IconButton button;
    button.tooltip = tooltip;
    button.icon = IconKind::Close;
    button.tone = ButtonTone::Ghost;
    button.size = 1;
    button.widget_id = "dialog-close";
    return button.ui(host).clicked;
}

ButtonResponse callout_action_button(Host& host, std::string_view text, float min_width,
                                     std::uint8_t callout_tone, std::string_view widget_id) {
    Button button;
    button.widget_id = widget_id;
    button.text = text;
    button.size = ButtonSize::Small;
    button.tone = callout_tone == 4 ? ButtonTone::Danger : ButtonTone::Secondary;
    // NaN, infinite and negative widths become 0, so that button_metrics compares against a finite
    // number and the content decides the width.
    button.min_width = std::isfinite(min_width) && min_width > 0.0f ? min_width : 0.0f;
    return button.ui(host);
}

// The result is a 30 by 30 square, 10 away from the top and right edges: a rectangle from 0 to 400
// across and starting at 0 down gives 360 to 390 across and 10 to 40 down.
Rect corner_button_rect(const Rect& rect) noexcept {
    return Rect{ImVec2(rect.max.x - 40.0f, rect.min.y + 10.0f),
                ImVec2(rect.max.x - 10.0f, rect.min.y + 40.0f)};
}

// Opens a child window over the region, so that what follows is laid out there and not in the
// normal flow. It moves the parent's cursor to do so.
void begin_corner_region(Host& host, const Rect& region) {
    (void)host;
    ImGui::SetCursorScreenPos(region.min);
    // The return value can be ignored, but EndChild must follow in either case, so each call needs
    // its end_corner_region.
    ImGui::BeginChild("quira-corner-slot", ImVec2(region.width(), region.height()), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
}

void end_corner_region(Host& host) {
    (void)host;
    ImGui::EndChild();
}

void dedup_close_values(std::vector<float>& values) {
    if (values.empty()) {
        return;
    }
    std::size_t kept = 1;
    for (std::size_t i = 1; i < values.size(); ++i) {
        const float difference = std::fabs(values[i] - values[kept - 1]);
        // NaN compares false with everything, so without this test such an entry would be dropped;
        // it is kept instead, and so is the value after it.
        if (std::isnan(difference) || difference >= 0.05f) {
            // The write position does not pass i, so no unread value is overwritten.
            values[kept++] = values[i];
        }
    }
    values.resize(kept);
}

namespace {

// The copy button as it shows now.
Button copy_button_look(Host& host, Id id, const DialogTexts& texts, std::string_view label) {
    // The state is read on each call, so label, icon and selection switch together when the
    // feedback starts or ends.
    const bool copied = copy_feedback_active(host, id);
    Button button;
    button.text = copied ? texts[DialogText::Copied] : label;
    button.leading_icon = copied ? IconKind::Check : IconKind::Copy;
    button.selected = copied;
    button.tone = ButtonTone::Ghost;
    button.size = ButtonSize::Small;
    button.widget_id = "copy-button";
    return button;
}

} // namespace

// Builds the same look as copy_button, so the width is right for the text showing now. It can
// change when the feedback starts or ends, so ask again in each frame.
float copy_button_width(Host& host, Id id, const DialogTexts& texts, std::string_view label) {
    return copy_button_look(host, id, texts, label).width(host);
}

bool copy_button(Host& host, Id id, const DialogTexts& texts, std::string_view label,
                 std::string_view to_copy) {
    const Button button = copy_button_look(host, id, texts, label);
    // The widget id is the same for every copy button, so the pushed id is what tells two of them
    // apart in one window.
    ImGui::PushID(static_cast<int>(id.value()));
    const ButtonResponse response = button.ui(host);
    ImGui::PopID();
    // The flash is painted after the button and so lies on top of it. It is read before a click is
    // handled below, so the flash of a new click shows from the next call on.
    if (const std::optional<float> progress = copy_flash_progress(host, id)) {
        const Theme theme = Theme::for_ui(host, ImGui::GetCurrentWindow());
        paint_copy_flash(host.painter(), response.rect, *progress, theme.success);
    }
    if (!response.clicked) {
        return false;
    }
    // Returns true only for the call that saw the click, after the text is on the clipboard and
    // the feedback has started.
    host.set_clipboard_text(to_copy);
    start_copy_feedback(host, id);
    return true;
}

} // namespace quira_kit
