// Step items and key chords as the command line writes them.
#include "steps.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace viewbench {
namespace {

using quira_kit::KeyChord;
using quira_kit::Modifiers;

// Turns one command-line step into a typed Step and decides, frame by frame, whether an await step
// is met. parse_step splits an item at its first colon, picks a branch by the word before it and
// hands the rest to parse_selector or parse_chord; the latter peels off modifiers and looks the
// remainder up with key_named. Errors travel back as strings in std::expected, passed on as they
// are or extended with the text being read. The parsers keep no state, and await_met remembers
// only the rectangle its caller holds between calls.
struct NamedKey {
    std::string_view name;
    SDL_Keycode key;
    SDL_Scancode scancode;
};

// Names are in lower case because parse_chord lowers its text before the lookup. The size must
// equal the number of rows: a spare element would have an empty name, and key_named would then
// accept the empty key of "ctrl+".
constexpr std::array<NamedKey, 28> named_keys{{
    {"space", SDLK_SPACE, SDL_SCANCODE_SPACE},
    {"enter", SDLK_RETURN, SDL_SCANCODE_RETURN},
    {"return", SDLK_RETURN, SDL_SCANCODE_RETURN},
    {"escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE},
    {"esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE},
    {"tab", SDLK_TAB, SDL_SCANCODE_TAB},
    {"backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE},
    {"delete", SDLK_DELETE, SDL_SCANCODE_DELETE},
    {"insert", SDLK_INSERT, SDL_SCANCODE_INSERT},
    {"home", SDLK_HOME, SDL_SCANCODE_HOME},
    {"end", SDLK_END, SDL_SCANCODE_END},
    {"pageup", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP},
    {"pagedown", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN},
    {"up", SDLK_UP, SDL_SCANCODE_UP},
    {"down", SDLK_DOWN, SDL_SCANCODE_DOWN},
    {"left", SDLK_LEFT, SDL_SCANCODE_LEFT},
    {"right", SDLK_RIGHT, SDL_SCANCODE_RIGHT},
    {"comma", SDLK_COMMA, SDL_SCANCODE_COMMA},
    {"period", SDLK_PERIOD, SDL_SCANCODE_PERIOD},
    {"slash", SDLK_SLASH, SDL_SCANCODE_SLASH},
    {"backslash", SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH},
    {"minus", SDLK_MINUS, SDL_SCANCODE_MINUS},
    {"equals", SDLK_EQUALS, SDL_SCANCODE_EQUALS},
    {"semicolon", SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON},
    {"apostrophe", SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE},
    {"grave", SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE},
    {"leftbracket", SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET},
    {"rightbracket", SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET},
}};

struct NamedModifier {
    std::string_view name;
    Modifiers modifier;
};

constexpr std::array<NamedModifier, 6> named_modifiers{{
    {"ctrl", Modifiers::ctrl()},
    {"control", Modifiers::ctrl()},
    {"cmd", Modifiers::ctrl()}, // the command modifier is Ctrl on Linux
    {"shift", Modifiers::shift()},
    {"alt", Modifiers::alt()},
    {"super", Modifiers::super()},
}};

// Changes ASCII capitals only, so the result does not depend on the locale and the bytes of
// multi-byte characters stay as they are.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Expects a lower-case name without modifiers and returns a chord with none. An empty name passes
// no test and ends in the error.
std::expected<KeyChord, std::string> key_named(std::string_view name) {
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
        const int offset = name[0] - 'a';
        // SDL orders both its letter keycodes and its letter scancodes alphabetically, so one
        // offset serves both: "z" gives 25.
        return KeyChord{SDLK_a + offset, static_cast<SDL_Scancode>(SDL_SCANCODE_A + offset), {}};
    }
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
        const int digit = name[0] - '0';
        // SDL's scancodes run 1 to 9, then 0.
        const SDL_Scancode scancode =
            digit == 0 ? SDL_SCANCODE_0 : static_cast<SDL_Scancode>(SDL_SCANCODE_1 + digit - 1);
        return KeyChord{SDLK_0 + digit, scancode, {}};
    }
    if (name.size() >= 2 && name[0] == 'f') {
        int number = 0;
        const auto [end, error] =
            std::from_chars(name.data() + 1, name.data() + name.size(), number);
        // from_chars stops at the first character that is no digit, so the end check is what
        // refuses "f1x". SDL numbers F13 and up apart from F12, so the sums hold for 1 to 12 only.
        if (error == std::errc() && end == name.data() + name.size() && number >= 1 &&
            number <= 12) {
            return KeyChord{
                SDLK_F1 + number - 1, static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + number - 1), {}};
        }
    }
    for (const NamedKey& row : named_keys) {
        if (row.name == name) {
            return KeyChord{row.key, row.scancode, {}};
        }
    }
    return std::unexpected("unknown key \"" + std::string(name) + "\"");
}

// A leading @ alone decides between label and id, and only that one is dropped: "@@x" selects the
// label "@x".
std::expected<Selector, std::string> parse_selector(std::string_view text) {
    if (text.empty() || text == "@") {
        return std::unexpected(std::string("a step needs a widget id or @label"));
    }
    if (text.front() == '@') {
        return Selector{true, std::string(text.substr(1))};
    }
    return Selector{false, std::string(text)};
}

} // namespace

std::expected<KeyChord, std::string> parse_chord(std::string_view text) {
    // rest and name are views into this copy, so it has to outlive the loop. Errors quote the
    // whole chord from text, as it was typed.
    const std::string chord = lowered(text);
    Modifiers held;
    std::string_view rest = chord;
    while (true) {
        // "ctrl+shift+z" takes three passes: ctrl leaves "shift+z", shift leaves "z", and the
        // third finds no plus and ends the loop. What follows the last plus is the key, so a lone
        // "shift" is looked up as one and refused.
        const std::size_t plus = rest.find('+');
        if (plus == std::string_view::npos) {
            break;
        }
        const std::string_view name = rest.substr(0, plus);
        const auto modifier =
            std::find_if(named_modifiers.begin(), named_modifiers.end(),
                         [&](const NamedModifier& row) { return row.name == name; });
        // An empty name is in no row, so "+a" and "ctrl++" end here.
        if (modifier == named_modifiers.end()) {
            return std::unexpected("unknown modifier \"" + std::string(name) + "\" in \"" +
                                   std::string(text) + "\"");
        }
        held = held | modifier->modifier;
        rest = rest.substr(plus + 1);
    }
    auto key = key_named(rest);
    if (!key) {
        return std::unexpected(key.error() + " in \"" + std::string(text) + "\"");
    }
    key->modifiers = held;
    return key;
}

std::expected<Step, std::string> parse_step(std::string_view item) {
    // Compared whole before the split, which leaves "release:x" to end as an unknown step.
    if (item == "release") {
        return step::Release{};
    }
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) {
        return std::unexpected("unknown step \"" + std::string(item) + "\"");
    }
    const std::string_view kind = item.substr(0, colon);
    const std::string_view value = item.substr(colon + 1);
    if (kind == "frames") {
        std::uint32_t count = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
        // The error code covers empty text, a minus sign and overflow; the end check covers "2x".
        // The message spells out the range, so it must change together with max_frames_step.
        if (error != std::errc() || end != value.data() + value.size() || count == 0 ||
            count > max_frames_step) {
            return std::unexpected("frames:N takes a count from 1 to 100000, not \"" +
                                   std::string(value) + "\"");
        }
        return step::Frames{count};
    }
    if (kind == "wait") {
        double seconds = 0.0;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), seconds);
        // from_chars reads "nan" and "inf", and nan compares false with both bounds, so without
        // isfinite "wait:nan" would pass.
        if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(seconds) ||
            seconds < 0.0 || seconds > max_wait_s) {
            return std::unexpected("wait:S takes seconds from 0 to 3600, not \"" +
                                   std::string(value) + "\"");
        }
        return step::Wait{seconds};
    }
    struct PointerKind {
        std::string_view name;
        step::PointerAction action;
    };
    for (const PointerKind& pointer : {PointerKind{"click", step::PointerAction::Click},
                                       PointerKind{"rclick", step::PointerAction::RightClick},
                                       PointerKind{"press", step::PointerAction::Press},
                                       PointerKind{"hover", step::PointerAction::Hover}}) {
        if (kind == pointer.name) {
            auto selector = parse_selector(value);
            if (!selector) {
                return std::unexpected(selector.error());
            }
            return step::Pointer{pointer.action, std::move(*selector)};
        }
    }
    if (kind == "key" || kind == "keys") {
        step::Keys keys;
        std::string_view rest = value;
        while (true) {
            // A key step has no separator: npos makes substr take the whole value, so "key:a,b" is
            // one unknown key. In a keys step an empty piece is an error, as in "keys:a,".
            const std::size_t comma = kind == "keys" ? rest.find(',') : std::string_view::npos;
            auto chord = parse_chord(rest.substr(0, comma));
            if (!chord) {
                return std::unexpected(chord.error());
            }
            keys.chords.push_back(*chord);
            if (comma == std::string_view::npos) {
                break;
            }
            rest = rest.substr(comma + 1);
        }
        return keys;
    }
    if (kind == "type") {
        return step::Type{std::string(value)};
    }
    if (kind == "until") {
        // The first equals sign splits, so a label may contain more of them or be empty, while a
        // selector cannot hold one.
        const std::size_t equals = value.find('=');
        if (equals == std::string_view::npos) {
            return std::unexpected("until:SEL=LABEL names a widget and the label it waits for, "
                                   "not \"" +
                                   std::string(value) + "\"");
        }
        auto selector = parse_selector(value.substr(0, equals));
        if (!selector) {
            return std::unexpected(selector.error());
        }
        return step::Until{std::move(*selector), std::string(value.substr(equals + 1))};
    }
    if (kind == "await" || kind == "gone") {
        auto selector = parse_selector(value);
        if (!selector) {
            return std::unexpected(selector.error());
        }
        return step::Await{std::move(*selector), kind == "gone"};
    }
    return std::unexpected("unknown step \"" + std::string(item) + "\"");
}

std::string selector_text(const Selector& selector) {
    return (selector.by_label ? "@" : "") + selector.text;
}

const quira_kit::WidgetInfo* find_widget(const quira_kit::WidgetRegistry& widgets,
                                         const Selector& selector) {
    return selector.by_label ? widgets.find_by_label(selector.text)
                             : widgets.find_by_id(selector.text);
}

bool await_met(const step::Await& wait, const quira_kit::WidgetRegistry& widgets,
               std::optional<quira_kit::Rect>& before) {
    const quira_kit::WidgetInfo* widget = find_widget(widgets, wait.target);
    // A disabled widget still counts as drawn here, and no settling is needed.
    if (wait.gone) {
        return widget == nullptr;
    }
    if (widget == nullptr || !widget->enabled) {
        // Forgetting the rectangle makes a widget that returns prove itself over two frames again;
        // otherwise it could settle at once on a place from before the gap.
        before.reset();
        return false;
    }
    // Compare first, store second: the other order would compare the rectangle with itself. With x
    // at 10, 12 and 12 over three frames, the third settles.
    const bool settled = before && *before == widget->rect;
    before = widget->rect;
    return settled;
}

std::string await_failure(const step::Await& wait) {
    // The cast gives "60"; std::to_string of the double would give "60.000000".
    const std::string limit = std::to_string(static_cast<int>(await_limit_s));
    return wait.gone
               ? selector_text(wait.target) + " is still drawn after " + limit + " s"
               : "no widget matches " + selector_text(wait.target) + " within " + limit + " s";
}

} // namespace viewbench
