// Scene "widgets": the kit's switches, badges, status chips, progress bars,
// cards and callouts over the theme's canvas, in the language of --lang.
//
// Live widgets: the switches `toggle-empty` (no label) and `toggle-label`
// ("Check automatically"); the bars `progress-42` (42 %, determinate, with
// its percentage) and `progress-busy` (indeterminate); the cards
// `card-plain` (inset 0, width 100) and `card-interactive`; the callouts
// `callout-400`, `callout-200` and `callout-100` (bodies of those widths,
// the error tone, the action "Retry", dismissible but for 200), with their
// buttons `callout-W-action` and `callout-W-dismiss`.
//
// Memory: `toggle-empty` and `toggle-label`, each switch's value;
// `callout-W`, the layout the callout took (`inline`, `icon_column`) and
// how often its action and dismiss buttons were clicked; `card-interactive`,
// the card's clicks.
#include "scenes.hpp"

#include <quira_kit/components/card/callout.hpp>
#include <quira_kit/components/card/card.hpp>
#include <quira_kit/components/divider.hpp>
#include <quira_kit/components/progress_bar.hpp>
#include <quira_kit/components/status_chip.hpp>
#include <quira_kit/components/text_badge.hpp>
#include <quira_kit/components/toggle.hpp>
#include <quira_kit/fonts/font_set.hpp>
#include <quira_kit/i18n/active_language.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui_internal.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace viewbench::scenes {
namespace {

using namespace quira_kit;

// Lays out a gallery of kit components in two columns and exposes what they report. The
// preparation sets the language and fonts; each frame then opens the canvas window, draws the left
// column as one group, draws the callouts as a second group beside it and closes the window.
// Components are built anew on each frame, so switch values and click totals live in the host's
// memory under ids derived from the widget names. A helper narrows the window's layout area for
// components that take their width from it.
constexpr float widget_margin = 16.0f;
// Width of the left column. The divider and the bars are confined to it, and the callouts'
// position is computed from it.
constexpr float column = 300.0f;

// The text is painted at a fixed position; the dummy item then reserves a row 18 high, so the next
// component starts below the caption.
void caption(Host& host, const Theme& theme, std::string_view text) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    host.painter().text(at, nullptr, 0.0f, theme.text_muted, text);
    ImGui::Dummy(ImVec2(1, 18));
}

// Runs `draw` with the area ending `width` to the right of the cursor.
void within(float width, const std::function<void()>& draw) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Both right edges are saved and replaced, since ImGui's layout consults one or the other.
    // With the cursor at x = 16 and a width of 300, both become 316. They must be put back
    // afterwards, or everything drawn later in this window would keep the narrow limit.
    const float right = window->ContentRegionRect.Max.x;
    const float work = window->WorkRect.Max.x;
    window->ContentRegionRect.Max.x = window->DC.CursorPos.x + width;
    window->WorkRect.Max.x = window->ContentRegionRect.Max.x;
    draw();
    window->ContentRegionRect.Max.x = right;
    window->WorkRect.Max.x = work;
}

// Returns the running total for `key`, this frame's event included: a stored 2 with an event
// stores and returns 3. Without an event nothing is written, and a key never stored reads as 0.
int count(Host& host, std::string_view key, bool event) {
    const Id id = Id::of("viewbench-widgets", key);
    int n = host.memory().get<int>(id).value_or(0);
    // Input reaches the first pass of a frame only, so a click counts once.
    if (event) {
        host.memory().store(id, ++n);
    }
    return n;
}

// The switch's value starts as off and is carried between frames by the host's memory. It is
// stored and exposed only after the widget has run, so both see the value the widget left. The id
// is passed apart from the label, which lets a switch with an empty label keep its own key.
void toggle(SceneContext& context, std::string_view id, std::string_view label) {
    Host& host = context.host();
    const Id key = Id::of("viewbench-toggle", id);
    bool value = host.memory().get<bool>(key).value_or(false);
    Toggle{label, value, ButtonSize::Medium, true, id}.ui(host);
    host.memory().store(key, value);
    context.expose(id, value);
}

void left_column(SceneContext& context, const Theme& theme) {
    Host& host = context.host();
    caption(host, theme, "Switches");
    toggle(context, "toggle-empty", "");
    ImGui::SameLine(0, 16);
    toggle(context, "toggle-label", "Check automatically");
    ImGui::Dummy(ImVec2(1, 8));

    caption(host, theme, "Badges and status chips");
    constexpr std::array<std::string_view, 5> roles{"Neutral", "Accent", "Success", "Warning",
                                                    "Danger"};
    // The index is cast to the text role, so the order of the names must follow the order of the
    // enumeration: the badge reading "Success" gets role value 2. Reordering the list would put
    // names on the wrong styles.
    for (std::size_t i = 0; i < roles.size(); ++i) {
        if (i > 0) {
            ImGui::SameLine(0, 6);
        }
        Text{roles[i], static_cast<TextRole>(i), {}}.ui(host);
    }
    ImGui::Dummy(ImVec2(1, 6));
    status_chip(host, theme, IconKind::NoIcon, "LIVE", TextRole::Success, 0.25, true);
    ImGui::SameLine(0, 8);
    status_chip(host, theme, IconKind::Check, "v2.4.1", TextRole::Accent, 0.0, false);
    ImGui::SameLine(0, 8);
    status_chip(host, theme, IconKind::Warning, "OFFLINE", TextRole::Warning, 0.0, false);
    ImGui::Dummy(ImVec2(1, 8));
    within(column, [&] { divider(host, theme, 1); });
    ImGui::Dummy(ImVec2(1, 8));

    caption(host, theme, "Progress");
    // Both bars share the narrowed area and differ in salt and widget id. The first shows a fixed
    // fraction of 0.42; the second sets no fraction, being indeterminate.
    within(column, [&] {
        ProgressBar bar;
        bar.label = "Downloading update";
        bar.fraction = 0.42f;
        bar.show_percent = true;
        bar.id_salt = 42;
        bar.widget_id = "progress-42";
        bar.ui(host);
        ImGui::Dummy(ImVec2(1, 6));
        ProgressBar busy;
        busy.label = "Verifying the download";
        busy.indeterminate = true;
        busy.id_salt = 43;
        busy.widget_id = "progress-busy";
        busy.ui(host);
    });
    ImGui::Dummy(ImVec2(1, 8));

    caption(host, theme, "Cards");
    Card plain;
    plain.width = 100.0f;
    plain.inset = 0;
    plain.bordered = true;
    plain.title = "Plain";
    plain.widget_id = "card-plain";
    plain.show(host, 0, 1, [&](Host& h) {
        // Measured inside the content callback, where the available width is what the card leaves
        // to its content.
        context.expose("card-plain-content", ImGui::GetContentRegionAvail().x);
        Text{"inset 0", TextRole::Neutral, {}}.ui(h);
    });
    ImGui::SameLine(0, 12);
    Card interactive;
    // Fills the rest of the row: 100 for the plain card, a gap of 12 and 188 here make 300, the
    // column's width.
    interactive.width = 188.0f;
    interactive.interactive = true;
    interactive.title = "Output device";
    interactive.subtitle = "System default";
    interactive.icon = static_cast<IconKind>(100);
    interactive.inset = 1;
    interactive.widget_id = "card-interactive";
    const ButtonResponse card = interactive.show(host, 0, 1, [&](Host& h) {
        Text{"48 kHz", TextRole::Success, {}}.ui(h);
    });
    // Called on every frame, clicked or not, so the total is exposed even while it is 0.
    context.expose("card-interactive", count(host, "card-interactive", card.clicked));
}

void callouts(SceneContext& context) {
    Host& host = context.host();
    struct Row {
        std::string_view id;
        float body;
        bool dismissible;
    };
    // The widths are chosen to bring out different layouts of one message; the layout taken is
    // read from the response and not worked out here.
    for (const Row& row : {Row{"callout-400", 400, true}, Row{"callout-200", 200, false},
                           Row{"callout-100", 100, true}}) {
        Callout callout;
        callout.title = "Update check failed";
        callout.message = "The server did not answer. Check the connection and try again.";
        callout.action = "Retry";
        callout.tone = 4;
        callout.dismissible = row.dismissible;
        callout.widget_id = row.id;
        // The body width doubles as the salt, so rows need different widths to keep their salts
        // apart.
        callout.id_salt = static_cast<std::uint64_t>(row.body);
        Callout::Response response;
        // The area is 28 wider than the body: 428, 228 and 128 for the three rows. The response is
        // declared outside the lambda because `within` returns nothing.
        within(row.body + 28.0f, [&] { response = callout.ui(host); });
        // Action and dismissal have separate keys, such as `callout-400-action`, so their totals
        // never mix. Both are exposed for each row, the one that is not dismissible included.
        context.expose(
            row.id,
            Json{{"inline", response.metrics.action_inline},
                 {"icon_column", response.metrics.icon_column},
                 {"action", count(host, std::string(row.id) + "-action", response.action)},
                 {"dismissed", count(host, std::string(row.id) + "-dismiss", response.dismissed)}});
        ImGui::Dummy(ImVec2(1, 10));
    }
}

} // namespace

// The language is checked before anything on the host changes; a returned string is the failure,
// an empty optional means success.
std::optional<std::string> prepare_widgets(Host& host, const Options& options) {
    const std::optional<Language> language = Language::from_code(options.language);
    if (!language) {
        return "the widgets scene speaks no language \"" + options.language + "\"";
    }
    set_language(host, *language);
    install_fonts(host);
    return std::nullopt;
}

void widgets(SceneContext& context) {
    Host& host = context.host();
    const Theme theme = begin_canvas_area(context, "widgets");
    // Placing the cursor before opening the group matters: the group takes its left edge from it,
    // and each new line inside starts there.
    ImGui::SetCursorScreenPos(ImVec2(widget_margin, widget_margin));
    ImGui::BeginGroup();
    left_column(context, theme);
    ImGui::EndGroup();
    // The second column starts at x = 16 + 300 + 40 = 356, at the same height as the first,
    // however tall that one grew.
    ImGui::SetCursorScreenPos(ImVec2(widget_margin + column + 40.0f, widget_margin));
    ImGui::BeginGroup();
    caption(host, theme, "Callouts: bodies 400, 200 and 100 wide");
    callouts(context);
    ImGui::EndGroup();
    // Closes the window that `begin_canvas_area` left open, so both columns have to be drawn
    // before it.
    ImGui::End();
}

} // namespace viewbench::scenes
