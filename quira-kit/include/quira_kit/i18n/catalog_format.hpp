// Filling a catalog text's placeholders: "{start}–{end} of {total}" with
// start 1, end 20 and total 57 reads "1–20 of 57".
//
// A placeholder is a name in braces: an ASCII letter or "_", then letters,
// digits or "_". "{{" and "}}" write one brace each. Anything else in braces
// ("{}", "{1}", "{two words}"), a lone "}" and an unclosed "{" are copied as
// they stand. A placeholder without a value keeps its braces. Values are
// inserted as they are and never scanned for braces themselves.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quira_kit {

struct FormatArg {
    std::string_view name;
    std::string_view value;
};

// `text` with each placeholder replaced by the value of the first argument
// of its name. Never fails.
[[nodiscard]] std::string catalog_format(std::string_view text, std::span<const FormatArg> args);
[[nodiscard]] inline std::string catalog_format(std::string_view text,
                                                std::initializer_list<FormatArg> args) {
    return catalog_format(text, std::span<const FormatArg>(args.begin(), args.size()));
}

// The names of the placeholders in `text`, in order of appearance, each as
// often as it stands there (views into `text`).
[[nodiscard]] std::vector<std::string_view> placeholder_names(std::string_view text);

} // namespace quira_kit
