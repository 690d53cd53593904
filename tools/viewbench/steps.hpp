// The bench's ordered steps: what happens between frames, and how a step
// names a widget.
#pragma once

#include <quira_kit/host/simulated_input.hpp>

#include <cstdint>
#include <expected>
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
} // namespace step

using Step = std::variant<step::Frames, step::Wait, step::Pointer, step::Release, step::Keys,
                          step::Type, step::Until>;

inline constexpr std::uint32_t max_frames_step = 100000;
inline constexpr double max_wait_s = 3600.0;
// Long enough for a sanitizer build on a loaded machine.
inline constexpr double until_deadline_s = 120.0;

// "frames:N", "wait:S", "click:SEL", "rclick:SEL", "press:SEL", "release",
// "hover:SEL", "key:CHORD", "keys:C1,C2", "type:TEXT", "until:SEL=LABEL";
// the error names what is wrong.
[[nodiscard]] std::expected<Step, std::string> parse_step(std::string_view item);

// "ctrl+shift+z", "escape", "cmd+comma": modifiers (ctrl, cmd = ctrl,
// shift, alt, super) and one key, any case, joined by "+".
[[nodiscard]] std::expected<quira_kit::KeyChord, std::string> parse_chord(std::string_view text);

} // namespace viewbench
