// Reading the bench's command line.
#include "options.hpp"

#include <charconv>

namespace viewbench {
namespace {

// Reads the command line into Options in one pass, or returns the text of the first error. Each
// argument is matched to a branch; a branch that needs a value gets it through a shared helper
// that also moves the loop past it. Rules about which options go together wait until the loop has
// ended, so the order of the arguments does not matter to them. The help text is built separately,
// from fixed lines and the scene names the caller passes.
bool parse_int(std::string_view text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: "16px" reads as 16 without an error but stops before the end, and
    // empty text is an error by itself. A minus sign is accepted, so callers check the range.
    return error == std::errc() && end == text.data() + text.size();
}

// "AxB" (size) or "A,B" (probe) as two integers.
bool parse_pair(std::string_view text, char separator, int& first, int& second) {
    const std::size_t at = text.find(separator);
    // Splits at the first separator only: "640x480x2" leaves "480x2" for the second number, which
    // fails. The first number may already be stored by then, so the outputs count only when this
    // returns true.
    return at != std::string_view::npos && parse_int(text.substr(0, at), first) &&
           parse_int(text.substr(at + 1), second);
}

// Checks the form alone, with 1 to 35 characters; whether such a language exists is not asked
// here.
bool is_language_code(std::string_view code) {
    if (code.empty() || code.size() > 35) {
        return false;
    }
    for (const char c : code) {
        // Plain ASCII ranges, so the answer does not change with the locale.
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

} // namespace

std::expected<Options, std::string> parse_options(std::span<const std::string_view> arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view option = arguments[i];
        // Takes the next argument as it stands, even one starting with "--", and moves the loop's
        // own index so that the loop does not read the value again as an option.
        const auto value = [&]() -> std::expected<std::string_view, std::string> {
            if (i + 1 >= arguments.size()) {
                return std::unexpected(std::string(option) + " needs a value");
            }
            return arguments[++i];
        };
        // Fetches the value and runs the branch's function on it only if there was one. A missing
        // value and a refused value both come back as the same kind of error.
        const auto take = [&](auto&& apply) -> std::expected<void, std::string> {
            auto given = value();
            if (!given) {
                return std::unexpected(given.error());
            }
            return apply(*given);
        };
        // Starts as a success, so options without a value pass the check at the end of the loop
        // untouched.
        std::expected<void, std::string> read;
        if (option == "--help") {
            options.help = true;
        } else if (option == "--scene") {
            read = take([&](std::string_view name) -> std::expected<void, std::string> {
                options.scene = name;
                return {};
            });
        } else if (option == "--app") {
            options.app = true;
        } else if (option == "--project") {
            read = take([&](std::string_view path) -> std::expected<void, std::string> {
                options.project = std::string(path);
                return {};
            });
        } else if (option == "--size") {
            read = take([&](std::string_view size) -> std::expected<void, std::string> {
                // The numbers are compared only once both have been read, and the limits
                // themselves are allowed. "1280x720" gives width 1280 and height 720.
                if (!parse_pair(size, 'x', options.width, options.height) ||
                    options.width < min_side || options.height < min_side ||
                    options.width > max_side || options.height > max_side) {
                    return std::unexpected("--size takes WxH, each from 16 to 8192, not \"" +
                                           std::string(size) + "\"");
                }
                return {};
            });
        } else if (option == "--theme") {
            read = take([&](std::string_view theme) -> std::expected<void, std::string> {
                if (theme != "dark" && theme != "light") {
                    return std::unexpected("--theme is dark or light, not \"" + std::string(theme) +
                                           "\"");
                }
                // Only the two names get this far, so whatever is not dark is light.
                options.theme = theme == "dark" ? ThemeChoice::Dark : ThemeChoice::Light;
                return {};
            });
        } else if (option == "--lang") {
            read = take([&](std::string_view code) -> std::expected<void, std::string> {
                if (!is_language_code(code)) {
                    return std::unexpected("--lang takes a language code, not \"" +
                                           std::string(code) + "\"");
                }
                options.language = code;
                return {};
            });
        } else if (option == "--set") {
            read = take([&](std::string_view pair) -> std::expected<void, std::string> {
                const std::size_t equals = pair.find('=');
                // An empty key is refused, while an empty value is fine.
                if (equals == std::string_view::npos || equals == 0) {
                    return std::unexpected("--set takes KEY=VALUE, not \"" + std::string(pair) +
                                           "\"");
                }
                // The first equals sign splits the pair: "a=b=c" gives the key "a" and the value
                // "b=c". Repeated options are all kept, in the order given.
                options.settings.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
                return {};
            });
        } else if (option == "--window") {
            options.window = true;
        } else if (option == "--screenshot") {
            read = take([&](std::string_view path) -> std::expected<void, std::string> {
                options.screenshot = std::string(path);
                return {};
            });
        } else if (option == "--probe") {
            read = take([&](std::string_view point) -> std::expected<void, std::string> {
                Probe probe;
                // Zero is a valid coordinate; no upper limit is checked here, even when --size is
                // known.
                if (!parse_pair(point, ',', probe.x, probe.y) || probe.x < 0 || probe.y < 0) {
                    return std::unexpected("--probe takes X,Y in pixels, not \"" +
                                           std::string(point) + "\"");
                }
                options.probes.push_back(probe);
                return {};
            });
        } else if (option == "--paint") {
            options.paint = true;
        } else if (option == "--dump") {
            DumpTarget target;
            // The path is optional: without one the dump goes to standard output.
            if (i + 1 < arguments.size() && !arguments[i + 1].starts_with("--")) {
                const std::string_view path = arguments[++i];
                if (path != "-") {
                    target.path = std::string(path);
                }
            }
            options.dump = target;
        } else if (option == "--step") {
            read = take([&](std::string_view item) -> std::expected<void, std::string> {
                auto parsed = parse_step(item);
                if (!parsed) {
                    return std::unexpected(parsed.error());
                }
                // Appended in command-line order, which is the order the run follows.
                options.steps.push_back(std::move(*parsed));
                return {};
            });
        } else {
            return std::unexpected("unknown option \"" + std::string(option) + "\"");
        }
        // The one place where errors from all the branches above leave the loop.
        if (!read) {
            return std::unexpected(read.error());
        }
    }
    // Returns before the rules below, so --help works without --scene or --app. A bad argument
    // still wins, because it has already returned from the loop.
    if (options.help) {
        return options;
    }
    // Tested after the loop so that "--project FILE --app" works as well as the other way round.
    if (options.app && !options.scene.empty()) {
        return std::unexpected(std::string("--app runs the program, not a scene: drop --scene"));
    }
    if (options.project && !options.app) {
        return std::unexpected(std::string("--project opens a project in the program: add --app"));
    }
    if (options.scene.empty() && !options.app) {
        return std::unexpected(std::string("--scene or --app is required"));
    }
    // Either option alone is enough to require the window.
    if ((options.screenshot || !options.probes.empty()) && !options.window) {
        return std::unexpected(
            std::string("--screenshot and --probe read the window: add --window"));
    }
    return options;
}

std::string usage_text(std::span<const std::string_view> scene_names) {
    std::string text =
        "Usage: viewbench --scene NAME | --app [--project FILE]\n"
        "                 [--size WxH] [--theme dark|light] [--lang CODE]\n"
        "                 [--set KEY=VALUE]... [--window] [--screenshot FILE.png]\n"
        "                 [--probe X,Y]... [--paint] [--dump [FILE.json]] [--step ITEM]...\n"
        "Steps, in order: frames:N wait:SECONDS click:SEL rclick:SEL press:SEL release\n"
        "                 hover:SEL key:CHORD keys:CHORD,CHORD type:TEXT until:SEL=LABEL\n"
        "                 await:SEL gone:SEL\n"
        "SEL is a widget id or @label; CHORD is like ctrl+shift+z.\n"
        "--app runs its steps in real time; the program reads its user directories and\n"
        "locale from the environment.\n"
        "Scenes:";
    // Each name brings its own leading space, so the line reads "Scenes: a b", and with no names
    // it ends after the colon.
    for (const std::string_view name : scene_names) {
        text += ' ';
        text += name;
    }
    text += '\n';
    return text;
}

} // namespace viewbench
