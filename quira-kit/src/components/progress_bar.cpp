// The progress bar and its drawing.
#include <quira_kit/components/progress_bar.hpp>

#include <quira_kit/animation/cycle.hpp>
#include <quira_kit/animation/transition.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/i18n/active_language.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quira_kit {
namespace {

// Draws a progress bar as an optional header row, a track and a fill, and registers it as a
// widget. ProgressBar::ui turns the fraction, theme and ImGui id into a ProgressDrawing, and
// draw_progress lays that out and paints it. Two numbers travel together: the target, which the
// percentage text shows at once, and the displayed value, which eases towards it and sets the
// fill. The sweep and the sheen are timed by cycle_phase, which is called in passes without motion
// too.
constexpr float bar_min_width = 32.0f;
constexpr float header_height = 16.0f;
constexpr float bar_title_size = 12.0f;
constexpr float value_size = 11.5f;

// Whole radii from 0 to 255: a bar 5 points high asks for 2.5 and gets 3.
float round_radius(float value) {
    return std::clamp(std::round(value), 0.0f, 255.0f);
}

void draw_header(Host& host, const ProgressDrawing& d, std::string_view right) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, bar_min_width), header_height);
    const Rect row = Rect::from_size(window->DC.CursorPos, size);
    ImGui::ItemSize(size);
    if (!ImGui::ItemAdd(ImRect(row.min, row.max), 0)) {
        return;
    }
    const Painter painter = area_painter(host, d.widget_id);
    const float cy = row.centre().y;
    float right_width = 0.0f;
    // The right-hand text is measured first, because the title gets only what it leaves.
    if (!right.empty()) {
        const TextRun run = measure_text(host, TextFace::Proportional, value_size, right);
        paint_text_at(painter, ImVec2(1.0f, 0.5f), right, run, row.max.x, cy, d.value_colour);
        right_width = run.extent.x;
    }
    if (d.title && !d.title->empty()) {
        const TextRun run = measure_text(host, TextFace::Proportional, bar_title_size, *d.title);
        // With a row of 200 and a right-hand text of 30, the title may take 200 - (30 + 8) = 162.
        // At least 16 is allowed, so a long value cannot drive the width below zero.
        const std::string shown =
            fit_with_ellipsis(run, *d.title, std::max(row.width() - (right_width + 8.0f), 16.0f));
        const TextRun fitted = measure_text(host, TextFace::Proportional, bar_title_size, shown);
        paint_text_at(painter, ImVec2(0.0f, 0.5f), shown, fitted, row.min.x, cy, d.title_colour);
    }
}

struct Span {
    float start = 0.0f;
    float end = 0.0f;
};

// Gives the filled part of the track as fractions from 0 to 1. An indeterminate bar has a piece
// 0.3 long: p = 0.5 puts it at 0.35 to 0.65, and p = 0.1 starts it at -0.17, cut to 0 to 0.13, so
// it slides in from the left edge. Disabled or with reduced motion, it rests at 0.35 to 0.65.
Span fill_span(Host& host, const ProgressDrawing& d, bool enabled) {
    const bool sweeping = d.indeterminate && enabled && !d.reduced_motion;
    // Called for every bar, so that a sweep that stops forgets its start.
    const float p =
        cycle_phase(host, d.id.with("busy"), d.reduced_motion, sweeping, progress_sweep_s);
    if (d.indeterminate) {
        const float a = sweeping ? 1.3f * p - 0.3f : 0.35f;
        return {std::max(a, 0.0f), std::min(a + 0.3f, 1.0f)};
    }
    // NaN is caught first, since clamp would pass it through to the widths.
    const float shown = std::isnan(d.displayed) ? 0.0f : std::clamp(d.displayed, 0.0f, 1.0f);
    return {0.0f, shown};
}

void draw_bar(Host& host, const ProgressDrawing& d, const Rect& bar, bool enabled) {
    const Painter painter = area_painter(host, d.widget_id);
    const float r = round_radius(d.height / 2);
    painter.fill_rect(bar, CornerRadii::all(r),
                      mix_color(d.track_a, d.track_b, d.dark ? 0.42f : 0.48f));
    const Span span = fill_span(host, d, enabled);
    const float track = bar.width();
    float fill_width = std::max(span.end - span.start, 0.0f) * track;
    Rect fill;
    bool sheen = false;
    // Half a point or less is not drawn at all, so a bar at zero shows no cap.
    if (fill_width > 0.5f) {
        if (!d.indeterminate) {
            // A small fraction still shows a whole round cap.
            fill_width = std::max(fill_width, std::min(track, d.height));
        }
        const float left = bar.min.x + span.start * track;
        fill = Rect{ImVec2(left, bar.min.y), ImVec2(left + fill_width, bar.max.y)};
        // A faint rim 1.5 points wider than the fill, painted first so that only its edge shows.
        // Bars under 5 points high go without it.
        if (d.height >= 5.0f) {
            painter.fill_rect(Rect{ImVec2(fill.min.x - 1.5f, fill.min.y - 1.5f),
                                   ImVec2(fill.max.x + 1.5f, fill.max.y + 1.5f)},
                              CornerRadii::all(round_radius(r + 1.5f)), scale_color(d.fill, 0.18f));
        }
        painter.fill_rect(fill, CornerRadii::all(r), d.fill);
        // The sheen says "still moving": never on a fill that has arrived
        // or is all but full.
        sheen = !d.indeterminate && !d.reduced_motion && enabled && d.displayed >= 0.01f &&
                d.displayed < 0.995f && std::fabs(d.displayed - d.target) > 0.002f &&
                fill_width > 14.0f;
    }
    const float q =
        cycle_phase(host, d.id.with("sheen"), d.reduced_motion, sheen, progress_sheen_s);
    if (!sheen) {
        return;
    }
    const Painter clipped = painter.clipped(fill);
    const float w = std::clamp(0.34f * fill_width, 16.0f, 72.0f);
    // Starts wholly left of the fill and ends just past its right edge. For a fill 100 wide, w is
    // 34 and x runs from -34 at q = 0 through 33 at q = 0.5 to 100 at q = 1, relative to the
    // fill's left edge.
    const float x = fill.min.x - w + (fill_width + w) * q;
    clipped.fill_rect(Rect{ImVec2(x, fill.min.y), ImVec2(x + w, fill.max.y)}, CornerRadii::all(r),
                      d.dark ? Color::premultiplied(64, 64, 64, 64)
                             : Color::premultiplied(96, 96, 96, 96));
    // Brightens the last 4 points of the fill, its leading edge.
    clipped.fill_rect(Rect{ImVec2(std::max(fill.max.x - 4.0f, fill.min.x), fill.min.y), fill.max},
                      CornerRadii::all(r), Color::premultiplied(90, 90, 90, 90));
}

} // namespace

// 0.754 gives 75. Negative values and NaN fail both comparisons and give 0, and values above 1 are
// not capped at 100.
std::string percent_text(float target, Language language) {
    const float scaled = std::round(target * 100.0f);
    std::uint32_t number = 0;
    // As a float this limit is 2^32, one more than the type holds, so whatever passes below it
    // converts without overflow.
    if (scaled >= 4294967295.0f) {
        number = std::numeric_limits<std::uint32_t>::max();
    } else if (scaled > 0.0f) {
        number = static_cast<std::uint32_t>(scaled);
    }
    const bool spaced = language == Language::de || language == Language::fr ||
                        language == Language::es || language == Language::ru;
    return std::to_string(number) + (spaced ? "\u00A0%" : "%");
}

ButtonResponse draw_progress(Host& host, const ProgressDrawing& d) {
    const bool enabled = area_enabled(host);
    std::string right;
    // The caller's own text wins over the percentage, and an indeterminate bar has no percentage
    // to show.
    if (d.value_text) {
        right = std::string(*d.value_text);
    } else if (d.show_percentage && !d.indeterminate) {
        right = percent_text(d.target, active_language(host).value_or(Language::en));
    }
    ImGui::BeginGroup();
    // Sets the gap between header and bar to 5 points; the horizontal spacing stays as it was.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 5.0f));
    if (!right.empty() || (d.title && !d.title->empty())) {
        draw_header(host, d, right);
    }
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, bar_min_width), d.height);
    const Rect bar = Rect::from_size(window->DC.CursorPos, size);
    ImGui::ItemSize(size);
    const bool visible = ImGui::ItemAdd(ImRect(bar.min, bar.max), 0);

    WidgetInfo widget;
    widget.id = std::string(d.widget_id);
    widget.kind = WidgetKind::ProgressIndicator;
    widget.label = std::string(d.title.value_or(std::string_view{}));
    widget.enabled = enabled;
    // An indeterminate bar reports no value. Otherwise the text shown is reported, or the bare
    // target when there is none.
    if (!d.indeterminate) {
        widget.value =
            right.empty() ? WidgetValue{static_cast<double>(d.target)} : WidgetValue{right};
    }
    widget.rect = bar;
    host.widgets().add(std::move(widget));

    // A bar out of view still reports both cycles as stopped, so neither resumes from an old start
    // when it comes back.
    if (visible) {
        draw_bar(host, d, bar, enabled);
    } else {
        (void)cycle_phase(host, d.id.with("busy"), d.reduced_motion, false, progress_sweep_s);
        (void)cycle_phase(host, d.id.with("sheen"), d.reduced_motion, false, progress_sheen_s);
    }
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    ButtonResponse response;
    // After EndGroup the last item is the whole group, so the rect and the hover cover the header
    // as well as the bar.
    response.rect = Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    response.id = d.id.value();
    response.visible = ImGui::IsItemVisible();
    response.hovered = ImGui::IsItemHovered();
    return response;
}

ButtonResponse ProgressBar::ui(Host& host) const {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const Theme theme = Theme::for_ui(host, window);
    // The salt tells apart bars that share the same top of the ID stack; the fill, sweep and sheen
    // states hang from this id.
    const Id id = Id::from_imgui(window->IDStack.back()).with_salt(id_salt);
    const float displayed =
        indeterminate ? 0.0f
                      : animate_transition(host, id.with("fill"), Easing::Linear,
                                           theme.reduced_motion, false, progress_fill_s, fraction);
    ProgressDrawing drawing;
    drawing.target = fraction;
    drawing.displayed = displayed;
    drawing.indeterminate = indeterminate;
    drawing.title = label;
    drawing.value_text = detail;
    drawing.show_percentage = show_percent;
    drawing.height = height;
    drawing.track_a = theme.surface;
    drawing.track_b = theme.border;
    drawing.fill = role_fill_colour(theme, tone);
    drawing.title_colour = theme.text;
    drawing.value_colour = theme.text_muted;
    drawing.reduced_motion = theme.reduced_motion;
    drawing.dark = theme.dark;
    drawing.id = id;
    drawing.widget_id = widget_id;
    return draw_progress(host, drawing);
}

} // namespace quira_kit
