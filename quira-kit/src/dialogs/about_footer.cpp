// The About dialog's footer: the links row, the optional buttons, and the
// link label.
#include <quira_kit/dialogs/about.hpp>

#include <quira_kit/components/button.hpp>
#include <quira_kit/components/text_fit.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace quira_kit {
namespace {

// Lays out the About dialog's footer as links on the left and buttons on the right, or as buttons
// above links when the measured widths do not fit one row. about_footer makes that choice and
// calls links_row and buttons_row. A button press is written to the caller's result, which stays
// as it was when nothing is pressed, whereas link_label opens its address itself. The width sum in
// about_footer repeats the gaps and visibility tests of the two rows, so a change in one needs the
// same change in the other.
constexpr float link_size = 11.0f;
constexpr float link_min_height = 18.0f;
constexpr float links_gap = 6.0f;
constexpr float button_label_size = 12.0f;
constexpr float buttons_gap = 6.0f;
constexpr std::string_view middle_dot = "\u00B7";

// Plain text of the links row, in an item as tall as a link.
void plain_label(Host& host, const Theme& theme, std::string_view text) {
    const TextRun run = measure_text(host, TextFace::Proportional, link_size, text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float height = std::max(run.extent.y, link_min_height);
    ImGui::ItemSize(ImVec2(run.extent.x, height));
    if (ImGui::ItemAdd(ImRect(at, ImVec2(at.x + run.extent.x, at.y + height)), 0)) {
        area_painter(host, "about-footer")
            .text(ImVec2(at.x, at.y + (height - run.extent.y) / 2.0f), run.font, run.size,
                  theme.text_muted, text);
    }
}

void links_row(Host& host, const Theme& theme, const AboutDialog& about, const DialogTexts& texts) {
    plain_label(host, theme, texts[DialogText::AboutFooterLine]);
    // An empty Website text drops the link together with its dot; about_footer leaves both out of
    // its sum by the same test.
    if (!texts[DialogText::Website].empty()) {
        ImGui::SameLine(0.0f, links_gap);
        plain_label(host, theme, middle_dot);
        ImGui::SameLine(0.0f, links_gap);
        link_label(host, theme, "link-web", texts[DialogText::Website],
                   about_website_url(about.product_id));
    }
    ImGui::SameLine(0.0f, links_gap);
    plain_label(host, theme, middle_dot);
    ImGui::SameLine(0.0f, links_gap);
    link_label(host, theme, "link-priv", texts[DialogText::PrivacyPolicy], about_privacy_url());
}

Button footer_button(std::string_view text, IconKind icon, std::string_view widget_id) {
    Button button;
    button.text = text;
    button.leading_icon = icon;
    button.size = ButtonSize::Small;
    button.widget_id = widget_id;
    return button;
}

// The buttons shown, Notices first; each press writes its result.
void buttons_row(Host& host, const AboutDialog& about, const DialogTexts& texts, float right,
                 AboutResult& result) {
    const Button notices =
        footer_button(texts[DialogText::Notices], IconKind::TextDocument, "about-notices");
    const Button shortcuts =
        footer_button(texts[DialogText::Shortcuts], IconKind::Keyboard, "about-shortcuts");
    // Only the buttons shown count towards the width. With 80 and 90 plus the 6 gap it is 176, so
    // a right edge at 500 puts the first button at 324.
    float width = 0.0f;
    if (about.show_notices) {
        width += notices.width(host);
    }
    if (about.show_shortcuts) {
        width += shortcuts.width(host) + (about.show_notices ? buttons_gap : 0.0f);
    }
    ImGui::SetCursorScreenPos(ImVec2(right - width, ImGui::GetCursorScreenPos().y));
    if (about.show_notices && notices.ui(host).clicked) {
        result = AboutResult::Notices;
    }
    if (about.show_notices && about.show_shortcuts) {
        ImGui::SameLine(0.0f, buttons_gap);
    }
    // Written second, so Shortcuts would replace Notices if both reported a click in one frame.
    if (about.show_shortcuts && shortcuts.ui(host).clicked) {
        result = AboutResult::Shortcuts;
    }
}

} // namespace

bool link_label(Host& host, const Theme& theme, std::string_view widget_id, std::string_view text,
                std::string_view url) {
    const TextRun run = measure_text(host, TextFace::Proportional, link_size, text);
    const ImGuiID id = item_id(widget_id, text);
    const ButtonResponse response =
        interact(host, ImVec2(run.extent.x, std::max(run.extent.y, link_min_height)), id);
    WidgetInfo widget;
    widget.id = std::string(widget_id);
    widget.kind = WidgetKind::Link;
    widget.label = std::string(text);
    widget.value = std::string(url);
    widget.rect = response.rect;
    widget.imgui_id = id;
    // Registered on each call, before the visibility check, so a clipped link is listed too.
    host.widgets().add(std::move(widget));
    if (response.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    // Keyboard focus drives the same fade as the pointer, so a focused link gets the accent colour
    // and underline as well.
    const float t = hover_timeline(host, Id::from_imgui(id), response.hovered || response.focused);
    if (response.visible) {
        const Color colour = mix_color(theme.text_muted, theme.accent_text, t);
        const Painter painter = area_painter(host, widget_id);
        const ImVec2 at(response.rect.min.x, response.rect.centre().y - run.extent.y / 2.0f);
        painter.text(at, run.font, run.size, colour, text);
        if (t > 0.05f) {
            // The underline fades in with the colour, up to 175: t = 0.5 gives lround(87.5) = 88.
            const auto alpha =
                static_cast<std::uint8_t>(std::clamp(std::lround(175.0f * t), 0L, 255L));
            const float bottom = at.y + run.extent.y;
            painter.line(ImVec2(at.x, bottom), ImVec2(at.x + run.extent.x, bottom), 1.0f,
                         alpha == 255 ? colour : with_alpha(colour, alpha));
        }
    }
    consume_activation_keys(host, response);
    if (response.clicked) {
        (void)host.open_url(url); // the opener takes web addresses only
    }
    return response.clicked;
}

void about_footer(Host& host, const Theme& theme, const AboutDialog& about,
                  const DialogTexts& texts, AboutResult& result) {
    const float available = ImGui::GetContentRegionAvail().x;
    const float left = ImGui::GetCursorScreenPos().x;
    const auto measured = [&](TextFace face, float size, DialogText which) {
        return text_width(host, face, size, texts[which]);
    };
    const bool website = !texts[DialogText::Website].empty();
    // The 18 covers a separator: two gaps of 6, and 6 left for the dot. Texts of 120 and 70 give
    // 208, and a 45 wide Website raises it to 271.
    float links = measured(TextFace::Proportional, link_size, DialogText::AboutFooterLine) + 18.0f +
                  measured(TextFace::Proportional, link_size, DialogText::PrivacyPolicy);
    if (website) {
        links += measured(TextFace::Proportional, link_size, DialogText::Website) + 18.0f;
    }
    float buttons = 0.0f;
    if (about.show_shortcuts) {
        // The 40 stands for everything in a button beyond its text. It serves only to choose the
        // layout; buttons_row places the buttons by the width they report.
        buttons += measured(TextFace::Button, button_label_size, DialogText::Shortcuts) + 40.0f;
    }
    if (about.show_notices) {
        buttons += measured(TextFace::Button, button_label_size, DialogText::Notices) + 40.0f +
                   (about.show_shortcuts ? buttons_gap : 0.0f);
    }
    const bool has_buttons = about.show_notices || about.show_shortcuts;
    ImGui::BeginGroup();
    // At least 16 must stay free between the sides: links of 271 and buttons of 216 need 503, so
    // 500 stacks them. Without buttons the links keep the single row at any width.
    if (!has_buttons || links + buttons + 16.0f <= available) {
        const float top = ImGui::GetCursorScreenPos().y;
        links_row(host, theme, about, texts);
        if (has_buttons) {
            // links_row has moved the cursor to the next line, so it returns to the saved top to
            // put the buttons beside the links.
            ImGui::SetCursorScreenPos(ImVec2(left, top));
            buttons_row(host, about, texts, left + available, result);
        }
    } else {
        // Stacked rows are kept apart by ItemSpacing alone, so its vertical part is set to 6 for
        // these two calls.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                            ImVec2(ImGui::GetStyle().ItemSpacing.x, buttons_gap));
        buttons_row(host, about, texts, left + available, result);
        links_row(host, theme, about, texts);
        ImGui::PopStyleVar();
    }
    ImGui::EndGroup();
}

} // namespace quira_kit
