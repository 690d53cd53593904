// The Software Update dialog: header badge, state block, automatic-check
// row and footer, drawn from one snapshot of the updater's state.
#include "ui/dialog/update_dialog.hpp"

#include <quira_kit/components/button.hpp>
#include <quira_kit/components/card/callout.hpp>
#include <quira_kit/components/card/frame.hpp>
#include <quira_kit/components/modal/modal.hpp>
#include <quira_kit/components/progress_bar.hpp>
#include <quira_kit/components/text_badge.hpp>
#include <quira_kit/components/toggle.hpp>
#include <quira_kit/i18n/active_language.hpp>
#include <quira_kit/i18n/catalog.hpp>
#include <quira_kit/theme/theme.hpp>

#include <base_core/overloaded.hpp>

#include <fmt/format.h>

#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace update_kit {
namespace {

using quira_kit::Button;
using quira_kit::ButtonSize;
using quira_kit::ButtonTone;
using quira_kit::Color;
using quira_kit::Host;
using quira_kit::IconKind;
using quira_kit::Rect;
using quira_kit::TextRole;
using quira_kit::TextRun;
using quira_kit::Theme;

// Draws the update dialog for one frame from a state the caller passes in, and reports what the
// user asked for instead of doing it. show_update_dialog opens the modal with a badge chosen by
// state; its body callback draws the state's card or callout above the automatic-check row, and
// its footer callback draws the action and Close buttons. Clicks become DialogAction values,
// gathered into the outcome together with whether the dialog was closed. The state is only read,
// so a click changes nothing on screen until the caller passes a new one. Cards, rows and footer
// share RowLayout, which needs item sizes before anything is placed.
static_assert(static_cast<int>(IconKind::ArrowRight) == 10);
// These asserts pin the numeric values of the icons used below, so a renumbered IconKind stops the
// build here.
static_assert(static_cast<int>(IconKind::Folder) == 50);
static_assert(static_cast<int>(IconKind::Download) == 61);
static_assert(static_cast<int>(IconKind::Refresh) == 93);
static_assert(static_cast<int>(IconKind::Error) == 134);
static_assert(static_cast<int>(IconKind::CheckCircle) == 139);
static_assert(static_cast<int>(IconKind::Clock) == 197);
static_assert(static_cast<int>(IconKind::CloudDownload) == 209);

// The gap between the state block, the rule and the automatic-check row; cards set a smaller gap
// of their own for their content.
constexpr float body_spacing = 14.0f;
constexpr float label_size = 13.5f;
constexpr float detail_size = 11.5f;
constexpr float automatic_label_size = 13.0f;
constexpr float automatic_row_height = 28.0f;
constexpr float status_icon_side = 17.0f;
constexpr float arrow_icon_side = 13.0f;
constexpr float automatic_icon_side = 15.0f;
constexpr float card_radius = 10.0f;
constexpr float card_margin_x = 14.0f;
constexpr float card_margin_y = 13.0f;
constexpr float footer_spacing = 8.0f;
constexpr std::string_view dismiss_label = "Dismiss";

// A row of a known height laid out from both ends, every item centred
// vertically; `finish` moves the area's cursor past it as one item.
class RowLayout {
public:
    // Takes the cursor position and available width at construction, so create the row before
    // drawing its items. The width is at least 1, which keeps the row's final Dummy from having a
    // zero or negative width in a collapsed area.
    RowLayout(float height, float spacing)
        : origin_(ImGui::GetCursorScreenPos()),
          width_(std::max(ImGui::GetContentRegionAvail().x, 1.0f)), height_(height),
          spacing_(spacing), left_(origin_.x), right_(origin_.x + width_) {}

    // The top-left corner of an item of `size` after the items placed at
    // the left so far.
    ImVec2 left(ImVec2 size) {
        // With the row starting at x = 100 and a spacing of 10, a 17-wide item goes at 100 and the
        // next one at 127.
        const ImVec2 at(left_, centred(size.y));
        left_ += size.x + spacing_;
        return at;
    }
    // The same before the items placed at the right so far.
    ImVec2 right(ImVec2 size) {
        // The width comes off before the position is taken and the spacing after it, the mirror of
        // left(). With the right edge at 400 and a spacing of 10, a 50-wide item goes at 350 and
        // the next one ends at 340.
        right_ -= size.x;
        const ImVec2 at(right_, centred(size.y));
        right_ -= spacing_;
        return at;
    }
    void finish() const {
        // Widgets placed in the row have moved the cursor, so it goes back to the origin before
        // one Dummy claims the whole row. Call this after the last item; without it the following
        // content would start from wherever the last widget left the cursor.
        ImGui::SetCursorScreenPos(origin_);
        ImGui::Dummy(ImVec2(width_, height_));
    }

private:
    [[nodiscard]] float centred(float height) const {
        // A 15-high icon in a 28-high row starts 6.5 below the top. An item taller than the row
        // would start above it, which is why most callers pass the largest item height as the row
        // height.
        return origin_.y + (height_ - height) / 2.0f;
    }

    // Keep this order: members initialise in declaration order, and left_ and right_ are computed
    // from origin_ and width_.
    ImVec2 origin_;
    float width_;
    float height_;
    float spacing_;
    // The x where the next left-hand item starts.
    float left_;
    // The x where the next right-hand item ends.
    float right_;
};

// One line of text measured before it is placed.
struct Label {
    // Borrowed: the string behind it must live until paint has run, so callers keep composed texts
    // such as the download size in a named local.
    std::string_view text;
    TextRun run;
    Color colour;

    [[nodiscard]] ImVec2 size() const { return run.extent; }
    // Paints the line at `at` and registers it as a label.
    void paint(Host& host, ImVec2 at) const {
        // The painter draws at an explicit position and the widget record is filled in by hand,
        // using the same extent that size() gave the row, so the recorded rectangle matches the
        // space reserved for the text.
        quira_kit::paint_text_at(quira_kit::area_painter(host, {}), ImVec2(0.0f, 0.0f), text, run,
                                 at.x, at.y, colour);
        quira_kit::WidgetInfo widget;
        widget.kind = quira_kit::WidgetKind::Label;
        widget.label = std::string(text);
        widget.rect = Rect::from_size(at, run.extent);
        host.widgets().add(std::move(widget));
    }
};

// Measures straight away, so a caller can work out the row height from size() before it places
// anything.
Label label(Host& host, std::string_view text, float size, Color colour) {
    return Label{text, quira_kit::measure_text(host, quira_kit::TextFace::Proportional, size, text),
                 colour};
}

// The kit's pill for `text` in `role`.
struct Pill {
    quira_kit::Text pill;

    [[nodiscard]] ImVec2 size(Host& host) const { return pill.size(host); }
    void show(Host& host, ImVec2 at) const {
        // The pill draws through its own ui call, which takes no position, so the cursor is moved
        // first. RowLayout::finish puts it back in order afterwards.
        ImGui::SetCursorScreenPos(at);
        pill.ui(host);
    }
};

// Paints `kind` centred in a square of `side` at `at`.
void icon_square(Host& host, IconKind kind, float side, Color colour, ImVec2 at) {
    quira_kit::Icon::paint(kind, quira_kit::area_painter(host, {}),
                           Rect::from_size(at, ImVec2(side, side)), colour);
}

// The status card: a rounded frame in the card fill with a 1-point outline
// painted around it once its content is laid out.
void status_card(Host& host, const Theme& theme, const std::function<void()>& content) {
    // Content callbacks capture their caller's locals by reference, so they have to run before
    // this function returns.
    quira_kit::FrameStyle style;
    style.fill = theme.dark ? theme.surface : theme.canvas;
    // The frame draws no stroke of its own, because the outline is added below.
    style.stroke = Color::transparent();
    style.margin = ImVec2(card_margin_x, card_margin_y);
    style.radius = card_radius;
    style.owner = dialog_widget::status_card;
    const Rect frame = quira_kit::framed(host, style, content);
    // The card's height depends on its content, so the outline can only be drawn from the
    // rectangle that framed returns.
    quira_kit::area_painter(host, dialog_widget::status_card)
        .stroke_rect(frame, quira_kit::CornerRadii::all(card_radius), 1.0f, theme.border,
                     quira_kit::StrokeAlign::Inside);
}

// A 1-point strip across the area with a line through its middle.
void draw_rule(Host& host, const Theme& theme) {
    // Read before the Dummy, which moves the cursor to the next line.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGui::Dummy(ImVec2(width, 1.0f));
    // Half a point down centres a 1-point line in the strip: with the top at 200 it covers 200 to
    // 201.
    const float y = at.y + 0.5f;
    quira_kit::area_painter(host, dialog_widget::rule)
        .line(ImVec2(at.x, y), ImVec2(at.x + width, y), 1.0f, theme.border);
}

// Runs `content` with the vertical item spacing set to `spacing`.
void with_vertical_spacing(float spacing, const std::function<void()>& content) {
    // Keeps the horizontal spacing as it is. Calls nest: a card's 10 applies inside the body's 14,
    // and the pop restores 14 for what follows. The content has to return normally for push and
    // pop to stay paired.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                        ImVec2(ImGui::GetStyle().ItemSpacing.x, spacing));
    content();
    ImGui::PopStyleVar();
}

void progress_card(Host& host, const Theme& theme, quira_kit::ProgressBar bar) {
    status_card(host, theme, [&] { bar.ui(host); });
}

// Makes a bar without a known fraction, for work whose progress is not measured. The salts in use
// are 1 for checking, 2 for downloading and 3 for installing; keep them distinct so the bars do
// not share an identity.
quira_kit::ProgressBar busy_bar(std::string_view label_text, std::uint64_t salt,
                                std::string_view widget_id) {
    quira_kit::ProgressBar bar;
    bar.label = label_text;
    bar.id_salt = salt;
    bar.height = 6.0f;
    bar.tone = TextRole::Accent;
    bar.indeterminate = true;
    bar.widget_id = widget_id;
    return bar;
}

// Callers pass tone 2 for done, 3 for incomplete and 4 for errors, the same numbers dialog_badge
// gives the Done, Incomplete and Failed states; keep the two in step.
void callout(Host& host, std::string_view widget_id, std::uint8_t tone, std::string_view title,
             std::optional<std::string_view> body) {
    quira_kit::Callout box;
    box.action = dismiss_label;
    box.title = title;
    // An empty body counts as none, so the box shows its title alone instead of a blank message.
    if (body && !body->empty()) {
        box.message = body;
    }
    box.icon = IconKind::NoIcon;
    box.tone = tone;
    box.widget_id = widget_id;
    // The dismissal has no effect of its own: the state stays as it is.
    (void)box.ui(host);
}

void up_to_date_card(Host& host, const Theme& theme, std::string_view running_version,
                     const UpdateTexts& texts) {
    status_card(host, theme, [&] {
        const Label text = label(host, texts.up_to_date_text, label_size, theme.text);
        const Pill version{{running_version, TextRole::Success, {}}};
        // The tallest item sets the row height, so whichever item that is fills the row and the
        // others are centred against it.
        const float height = std::max({status_icon_side, text.size().y, version.size(host).y});
        RowLayout row(height, 10.0f);
        icon_square(host, IconKind::CheckCircle, status_icon_side, theme.success,
                    row.left(ImVec2(status_icon_side, status_icon_side)));
        text.paint(host, row.left(text.size()));
        version.show(host, row.right(version.size(host)));
        row.finish();
    });
}

void available_card(Host& host, const Theme& theme, std::string_view running_version,
                    const Download& download, const UpdateTexts& texts) {
    status_card(host, theme, [&] {
        // Sets the gap between the two rows: the label with the download size, then the running
        // version, an arrow and the offered version.
        with_vertical_spacing(10.0f, [&] {
            const Label title = label(host, texts.new_version_label, label_size, theme.text);
            // Held in a local because the Label below only views it. A size of 52,400,000 bytes
            // reads "52.4 MB".
            const std::string size_text = megabytes(download.size) + " MB";
            const Label size = label(host, size_text, detail_size, theme.text_muted);
            RowLayout first(std::max(title.size().y, size.size().y), 8.0f);
            title.paint(host, first.left(title.size()));
            size.paint(host, first.right(size.size()));
            first.finish();

            const Pill from{{running_version, TextRole::Neutral, {}}};
            const Pill to{{download.version, TextRole::Accent, {}}};
            const float height = std::max({from.size(host).y, arrow_icon_side, to.size(host).y});
            RowLayout second(height, 8.0f);
            from.show(host, second.left(from.size(host)));
            icon_square(host, IconKind::ArrowRight, arrow_icon_side, theme.text_muted,
                        second.left(ImVec2(arrow_icon_side, arrow_icon_side)));
            to.show(host, second.left(to.size(host)));
            second.finish();
        });
    });
}

void ready_card(Host& host, const Theme& theme, const state::Ready& ready, const UpdateTexts& texts,
                std::vector<DialogAction>& actions) {
    status_card(host, theme, [&] {
        with_vertical_spacing(10.0f, [&] {
            const Label title = label(host, texts.new_version_label, label_size, theme.text);
            const Pill version{{ready.download.version, TextRole::Success, {}}};
            const std::string size_text = megabytes(ready.download.size) + " MB";
            const Label size = label(host, size_text, detail_size, theme.text_muted);
            const float height =
                std::max({status_icon_side, title.size().y, version.size(host).y, size.size().y});
            RowLayout row(height, 10.0f);
            icon_square(host, IconKind::CheckCircle, status_icon_side, theme.success,
                        row.left(ImVec2(status_icon_side, status_icon_side)));
            title.paint(host, row.left(title.size()));
            // Placed from the left, right after the label, so only the size sits at the far end.
            version.show(host, row.left(version.size(host)));
            size.paint(host, row.right(size.size()));
            row.finish();

            Button reveal;
            reveal.text = texts.show_installer_label;
            reveal.tone = ButtonTone::Ghost;
            reveal.size = ButtonSize::Small;
            reveal.leading_icon = IconKind::Folder;
            reveal.widget_id = dialog_widget::show_installer;
            if (reveal.ui(host).clicked) {
                // Only records the request, with the path taken from this state; the caller has to
                // carry it out.
                actions.emplace_back(dialog_action::ShowInstaller{ready.staged_path});
            }
        });
    });
}

void automatic_row(Host& host, const Theme& theme, bool automatic, const UpdateTexts& texts,
                   std::vector<DialogAction>& actions) {
    RowLayout row(automatic_row_height, 10.0f);
    icon_square(host, IconKind::Clock, automatic_icon_side, theme.accent_text,
                row.left(ImVec2(automatic_icon_side, automatic_icon_side)));
    const Label text = label(host, texts.automatic_label, automatic_label_size, theme.text);
    text.paint(host, row.left(text.size()));
    // A copy: the row shows a new value only once the driver stored it.
    bool value = automatic;
    const quira_kit::Toggle toggle{"", value, ButtonSize::Medium, true,
                                   dialog_widget::automatic_toggle};
    // Taken for the same Medium size the toggle is built with. If one changes without the other,
    // the toggle is no longer centred in the row.
    const float toggle_height =
        quira_kit::button_size_values(ButtonSize::Medium, theme.comfortable).height;
    ImGui::SetCursorScreenPos(
        row.right(ImVec2(quira_kit::toggle_width(false, 0.0f), toggle_height)));
    if (toggle.ui(host).changed) {
        // Sends `value` as it stands after the toggle has run, so the action carries the new
        // setting and not the one passed in.
        actions.emplace_back(dialog_action::SetAutomatic{value});
    }
    row.finish();
}

void draw_update_body(Host& host, std::string_view running_version, bool automatic,
                      const UpdateState& state, const UpdateTexts& texts,
                      std::vector<DialogAction>& actions) {
    const Theme theme = Theme::for_ui(host, ImGui::GetCurrentWindow());
    with_vertical_spacing(body_spacing, [&] {
        // With nothing to report, the rule is left out along with the state block, and the
        // automatic-check row stands alone.
        if (!std::holds_alternative<state::Idle>(state)) {
            show_update_callouts(host, running_version, state, texts, actions);
            draw_rule(host, theme);
        }
        automatic_row(host, theme, automatic, texts, actions);
    });
}

// The footer's buttons, right to left: the state's action, then Close.
// Returns whether Close was clicked.
bool draw_update_footer(Host& host, const UpdateState& state, const UpdateTexts& texts,
                        std::string_view close_label, std::vector<DialogAction>& actions) {
    // Doubles as the sign that an action button exists. Checking, Downloading, Installing and Done
    // leave it empty, so those states offer Close only.
    std::optional<DialogAction> on_click;
    Button action;
    action.tone = ButtonTone::Primary;
    action.size = ButtonSize::Large;
    action.widget_id = dialog_widget::action_button;
    // The overloads for Available and Ready win over the generic one. A state added to the variant
    // would land in the generic branch and get no button without any compile error, so decide its
    // action here.
    std::visit(base_core::Overloaded{
                   [&](const state::Available& available) {
                       action.text = texts.download_label;
                       action.leading_icon = IconKind::Download;
                       on_click = dialog_action::DownloadUpdate{available.download};
                   },
                   [&](const state::Ready& ready) {
                       action.text = texts.install_label;
                       action.leading_icon = IconKind::Download;
                       // Offered whether or not Ready carries an error, so an installation that
                       // failed can be started again from the same staged file.
                       on_click = dialog_action::InstallUpdate{ready.download, ready.staged_path};
                   },
                   [&](const auto& other) {
                       using State = std::decay_t<decltype(other)>;
                       // States in which no work is running and no update is on offer let the user
                       // check again.
                       if constexpr (std::is_same_v<State, state::Idle> ||
                                     std::is_same_v<State, state::UpToDate> ||
                                     std::is_same_v<State, state::Failed> ||
                                     std::is_same_v<State, state::Incomplete>) {
                           action.text = texts.check_label;
                           action.leading_icon = IconKind::Refresh;
                           on_click = dialog_action::CheckNow{};
                       }
                   },
               },
               state);
    Button close;
    close.text = close_label;
    close.tone = ButtonTone::Secondary;
    close.size = ButtonSize::Large;
    close.widget_id = dialog_widget::close_button;

    const ImVec2 close_size = close.size_in_area(host);
    // A missing action counts as zero, so Close alone sets the row height.
    const ImVec2 action_size = on_click ? action.size_in_area(host) : ImVec2(0.0f, 0.0f);
    RowLayout row(std::max(close_size.y, action_size.y), footer_spacing);
    if (on_click) {
        // The action is placed first and takes the right edge. In a 400-wide row with a 120-wide
        // action, it starts at 280 and Close ends at 272; without an action, Close takes the right
        // edge itself.
        ImGui::SetCursorScreenPos(row.right(action_size));
        if (action.ui(host).clicked) {
            // The last use of on_click, so its contents can be moved out.
            actions.push_back(std::move(*on_click));
        }
    }
    ImGui::SetCursorScreenPos(row.right(close_size));
    const bool closed = close.ui(host).clicked;
    row.finish();
    return closed;
}

// Takes the label from the kit's own catalogue, not from UpdateTexts, and uses the English one
// when no language is set.
std::string_view close_label_of(const Host& host) {
    return quira_kit::kit_catalog(
               quira_kit::active_language(host).value_or(quira_kit::Language::en))
        .lookup("window.close");
}

} // namespace

// Names each state without a generic fallback, so adding one to the variant fails to compile until
// it has a badge. Ready keeps tone 1 even when it carries an error, which the callout in the body
// reports.
DialogBadge dialog_badge(const UpdateState& state) noexcept {
    return std::visit(base_core::Overloaded{
                          [](const state::Idle&) {
                              return DialogBadge{IconKind::CloudDownload, 1};
                          },
                          [](const state::Checking&) {
                              return DialogBadge{IconKind::CloudDownload, 1};
                          },
                          [](const state::UpToDate&) {
                              return DialogBadge{IconKind::CheckCircle, 2};
                          },
                          [](const state::Available&) {
                              return DialogBadge{IconKind::Download, 1};
                          },
                          [](const state::Downloading&) {
                              return DialogBadge{IconKind::Download, 1};
                          },
                          [](const state::Ready&) {
                              return DialogBadge{IconKind::Download, 1};
                          },
                          [](const state::Installing&) {
                              return DialogBadge{IconKind::Download, 1};
                          },
                          [](const state::Done&) {
                              return DialogBadge{IconKind::CheckCircle, 2};
                          },
                          [](const state::Failed&) {
                              return DialogBadge{IconKind::Error, 4};
                          },
                          [](const state::Incomplete&) {
                              return DialogBadge{IconKind::Error, 3};
                          },
                      },
                      state);
}

// Counts a megabyte as 1,000,000 bytes and rounds to one decimal: 1,572,864 gives "1.6", and
// anything under about 50,000 gives "0.0". Callers add the unit.
std::string megabytes(std::uint64_t bytes) {
    return fmt::format("{:.1f}", static_cast<double>(bytes) / 1'000'000.0);
}

float download_fraction(std::uint64_t done, std::uint64_t total) noexcept {
    // An unknown or empty total shows an empty bar and avoids dividing by zero.
    if (total == 0) {
        return 0.0f;
    }
    // Capped at 1 in case more arrives than the total announced: 30 of 120 gives 0.25, and 130 of
    // 120 gives 1. The division is done in double and narrowed only at the end.
    return static_cast<float>(
        std::min(static_cast<double>(done) / static_cast<double>(total), 1.0));
}

// Draws the state block alone, without the rule or the automatic-check row. Each state has its own
// branch, so a new one fails to compile until it is handled; Ready is the one branch that can add
// to `actions`.
void show_update_callouts(Host& host, std::string_view running_version, const UpdateState& state,
                          const UpdateTexts& texts, std::vector<DialogAction>& actions) {
    const Theme theme = Theme::for_ui(host, ImGui::GetCurrentWindow());
    std::visit(
        base_core::Overloaded{
            [](const state::Idle&) {},
            [&](const state::Checking&) {
                progress_card(host, theme,
                              busy_bar(texts.checking_label, 1, dialog_widget::checking_bar));
            },
            [&](const state::UpToDate&) { up_to_date_card(host, theme, running_version, texts); },
            [&](const state::Available& available) {
                available_card(host, theme, running_version, available.download, texts);
            },
            [&](const state::Downloading& downloading) {
                quira_kit::ProgressBar bar;
                bar.label = texts.downloading_label;
                // Stays alive in this branch until the bar has been drawn. With 12,300,000 of
                // 52,400,000 bytes done it reads "12.3 / 52.4 MB".
                const std::string detail =
                    megabytes(downloading.done) + " / " + megabytes(downloading.total) + " MB";
                bar.detail = detail;
                bar.id_salt = 2;
                bar.fraction = download_fraction(downloading.done, downloading.total);
                bar.height = 7.0f;
                bar.tone = TextRole::Accent;
                bar.widget_id = dialog_widget::download_bar;
                progress_card(host, theme, bar);
            },
            [&](const state::Ready& ready) {
                // The error goes above the card instead of replacing it, because the downloaded
                // installer is still there to show or install.
                if (ready.error) {
                    callout(host, dialog_widget::ready_error, 4, texts.incomplete_text,
                            *ready.error);
                }
                ready_card(host, theme, ready, texts, actions);
            },
            [&](const state::Installing&) {
                progress_card(host, theme,
                              busy_bar(texts.preparing_label, 3, dialog_widget::installing_bar));
            },
            [&](const state::Done& done) {
                // A replacement whose folder could not be flushed says why.
                callout(host, dialog_widget::done_callout, 2, texts.ready_text, done.warning);
            },
            [&](const state::Failed& failed) {
                callout(host, dialog_widget::error_callout, 4, texts.incomplete_text,
                        failed.message);
            },
            [&](const state::Incomplete&) {
                callout(host, dialog_widget::incomplete_callout, 3, texts.incomplete_text,
                        std::nullopt);
            },
        },
        state);
}

DialogOutcome show_update_dialog(Host& host, std::string_view id, std::string_view running_version,
                                 bool automatic, const UpdateState& state,
                                 const UpdateTexts& texts) {
    // Fetched once, so the modal's own close control and the footer button carry the same label.
    const std::string_view close_label = close_label_of(host);
    const DialogBadge badge = dialog_badge(state);
    quira_kit::Modal modal;
    modal.id = id;
    modal.title = texts.title;
    modal.subtitle = running_version;
    modal.close_label = close_label;
    modal.max_width = dialog_width;
    modal.icon = badge.icon;
    modal.tone = badge.tone;
    modal.show_close_button = true;
    modal.close_on_scrim = true;
    modal.close_on_escape = true;
    modal.startup = false;

    // Body and footer collect separately, so the order in the outcome does not depend on which
    // callback the modal runs first.
    std::vector<DialogAction> body_actions;
    std::vector<DialogAction> footer_actions;
    // Stays false if the footer callback does not run, so an undrawn footer cannot report a close.
    bool footer_closed = false;
    // Both callbacks write to locals of this function by reference, so the results are read only
    // after show has returned.
    const quira_kit::ModalResult shown = modal.show(
        host,
        [&](Host& h) {
            draw_update_body(h, running_version, automatic, state, texts, body_actions);
        },
        [&](Host& h) {
            footer_closed = draw_update_footer(h, state, texts, close_label, footer_actions);
        });
    DialogOutcome outcome;
    outcome.actions = std::move(body_actions);
    // Footer actions follow body actions: a toggle change comes before an install or check request
    // from the same frame.
    std::move(footer_actions.begin(), footer_actions.end(), std::back_inserter(outcome.actions));
    // The modal reports its own ways of closing and the footer button reports separately; either
    // one closes the dialog. Actions from the same frame are still returned, so the caller should
    // handle them as well as the close.
    outcome.closed = shown.closed || footer_closed;
    return outcome;
}

} // namespace update_kit
