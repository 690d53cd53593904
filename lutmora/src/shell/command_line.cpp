// Argument dispatch of the program entry.
#include "shell/command_line.hpp"

#include <base_core/utf8.hpp>

#include <algorithm>

namespace lutmora::shell {

// Maps the raw arguments to one Road value without opening, printing or looking up anything. The
// UTF-8 check covers the whole list first, then the argument count picks which exact forms are
// tried, and whatever fits none of them ends as RefuseArguments.
Road choose_road(std::span<const std::string_view> arguments) {
    const bool all_text = std::all_of(arguments.begin(), arguments.end(), [](std::string_view a) {
        return base_core::is_valid_utf8(a);
    });
    if (!all_text) {
        return RefuseArguments{};
    }
    switch (arguments.size()) {
    case 0:
        return OpenWindow{};
    case 1: {
        const std::string_view a = arguments[0];
        if (a == "--help") {
            return PrintUsage{};
        }
        if (a == "--version") {
            return PrintVersion{};
        }
        // Testing empty() first matters, since front() on an empty view is undefined. A path with
        // a leading dash, such as "-a.lutmora", is refused here and needs the --project form.
        if (a.empty() || a.front() != '-') {
            return OpenWindow{std::string(a)};
        }
        return RefuseArguments{};
    }
    case 2:
        if (arguments[0] == "--project") {
            return OpenWindow{std::string(arguments[1])};
        }
        return RefuseArguments{};
    case 3:
        if (arguments[0] == "--acceptance-smoke" && arguments[1] == "--output-dir") {
            return RunAcceptance{std::string(arguments[2])};
        }
        return RefuseArguments{};
    default:
        return RefuseArguments{};
    }
}

} // namespace lutmora::shell
