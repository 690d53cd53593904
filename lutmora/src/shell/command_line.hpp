// The program's command line: which road a run takes, decided only by the
// number of arguments and exact, case-sensitive comparisons of whole ones.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace lutmora::shell {

inline constexpr std::string_view usage_text =
    "Lutmora\n\nUsage: lutmora [project.lutmora | --project <path> | --version | "
    "--acceptance-smoke --output-dir <existing-empty-directory>]\n";
inline constexpr std::string_view version_text = "lutmora " LUTMORA_VERSION "\n";
inline constexpr std::string_view unknown_arguments_text =
    "Unknown arguments. Run lutmora --help.\n";
inline constexpr std::string_view acceptance_failure_prefix = "Lutmora acceptance smoke: ";
inline constexpr std::string_view window_failure_prefix = "Lutmora could not start: ";

struct PrintUsage {
    friend bool operator==(const PrintUsage&, const PrintUsage&) = default;
};
struct PrintVersion {
    friend bool operator==(const PrintVersion&, const PrintVersion&) = default;
};
struct RunAcceptance {
    std::string output_dir;
    friend bool operator==(const RunAcceptance&, const RunAcceptance&) = default;
};
// Opens the main window; the project path, when present, is handed on
// unchanged (also when empty).
struct OpenWindow {
    std::optional<std::string> project;
    friend bool operator==(const OpenWindow&, const OpenWindow&) = default;
};
struct RefuseArguments {
    friend bool operator==(const RefuseArguments&, const RefuseArguments&) = default;
};

using Road = std::variant<PrintUsage, PrintVersion, RunAcceptance, OpenWindow, RefuseArguments>;

// The road for the arguments after the program's own name. An argument that
// is not well-formed UTF-8 refuses the command line, like any other form
// outside the grammar.
[[nodiscard]] Road choose_road(std::span<const std::string_view> arguments);

} // namespace lutmora::shell
