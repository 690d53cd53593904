// The bench's ordered steps: what happens between frames, and how a step
// names a widget.
#pragma once

#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/host/widget_registry.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace viewbench {

// A widget id, or "@" and a label (the last widget of the last frame with
// that label).
struct Selector {
    bool by_label = false;
    std::string text;

    friend bool operator==(const Selector&, const Selector&) = default;
};

// "id" or "@label", as a step names it.
[[nodiscard]] std::string selector_text(const Selector& selector);

namespace step {
struct Frames {
    std::uint32_t count = 0; // that many frames, whether anything moves or not
    friend bool operator==(const Frames&, const Frames&) = default;
};
struct Wait {
    double seconds = 0.0; // time passes; frames run only when one is due
    friend bool operator==(const Wait&, const Wait&) = default;
};
enum class PointerAction : std::uint8_t {
    Click,      // primary press over the widget's centre, released the next frame
    RightClick, // the same with the secondary button
    Press,      // primary press, held
    Hover,      // the pointer moves there
};
struct Pointer {
    PointerAction action = PointerAction::Click;
    Selector target;
    friend bool operator==(const Pointer&, const Pointer&) = default;
};
struct Release {
    friend bool operator==(const Release&, const Release&) = default;
};
struct Keys {
    std::vector<quira_kit::KeyChord> chords; // all pressed in one frame, in order
};
struct Type {
    std::string text;
    friend bool operator==(const Type&, const Type&) = default;
};
// Frames run until the target widget of the last frame reads `label` (an
// event the run waits for, such as the status line answering a click), for
// at most `until_deadline_s` of the run's time; past that the run ends
// with `Exit::NotReached`.
struct Until {
    Selector target;
    std::string label;
    friend bool operator==(const Until&, const Until&) = default;
};
// Frames run until the widget is drawn, enabled and settled (where the
// frame before drew it: windows slide in), or for `gone` until no widget
// matches; at most `await_limit_s`.
struct Await {
    Selector target;
    bool gone = false;
    friend bool operator==(const Await&, const Await&) = default;
};
} // namespace step

using Step = std::variant<step::Frames, step::Wait, step::Pointer, step::Release, step::Keys,
                          step::Type, step::Until, step::Await>;

inline constexpr std::uint32_t max_frames_step = 100000;
inline constexpr double max_wait_s = 3600.0;
// Long enough for a sanitizer build on a loaded machine.
inline constexpr double until_deadline_s = 120.0;
// How long an await step lets frames run before the run ends as for an
// unknown widget: real time in the program (a loaded machine draws late,
// never that late), frame time in a scene.
inline constexpr double await_limit_s = 60.0;

// "frames:N", "wait:S", "click:SEL", "rclick:SEL", "press:SEL", "release",
// "hover:SEL", "key:CHORD", "keys:C1,C2", "type:TEXT", "until:SEL=LABEL",
// "await:SEL", "gone:SEL"; the error names what is wrong.
[[nodiscard]] std::expected<Step, std::string> parse_step(std::string_view item);

// "ctrl+shift+z", "escape", "cmd+comma": modifiers (ctrl, cmd = ctrl,
// shift, alt, super) and one key, any case, joined by "+".
[[nodiscard]] std::expected<quira_kit::KeyChord, std::string> parse_chord(std::string_view text);

// The widget `selector` names in the last frame of `widgets`, or none.
[[nodiscard]] const quira_kit::WidgetInfo* find_widget(const quira_kit::WidgetRegistry& widgets,
                                                       const Selector& selector);

// Whether the last frame of `widgets` ends `wait`; `before` keeps where the
// widget was drawn from one frame to the next (empty at the first).
[[nodiscard]] bool await_met(const step::Await& wait, const quira_kit::WidgetRegistry& widgets,
                             std::optional<quira_kit::Rect>& before);

// What the run says when `wait` is not met within `await_limit_s`.
[[nodiscard]] std::string await_failure(const step::Await& wait);

} // namespace viewbench
