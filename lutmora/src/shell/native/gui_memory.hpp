// Where the window's own memory lives between runs: the text the kit's host
// hands over (ImGui's settings and the kit's persisted per-id values) is
// kept in "lutmora/gui.ini" under the configuration directory, never in the
// working directory; without a configuration directory nothing is kept.
#pragma once

#include <base_core/file/user_directories.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace lutmora::shell {

// A memory text beyond this is not the program's: it is not read.
inline constexpr std::size_t gui_memory_limit = 1'048'576;

// <configuration directory>/lutmora/gui.ini; none without a configuration
// directory.
[[nodiscard]] std::optional<std::string>
gui_memory_path(const base_core::UserEnvironment& environment = base_core::process_environment());

// The last run's text: empty when the file is missing, and also when it is
// not a regular file or exceeds the limit (the window then starts with
// fresh memory; nothing is reported for a file the user never sees).
[[nodiscard]] std::string load_gui_memory(std::string_view path);

// Publishes `text` as the file's whole new content (a temporary sibling,
// flushed, renamed over it, the directory flushed), creating the
// "lutmora" directory when it is missing. Fails with the cause.
[[nodiscard]] std::expected<void, std::string> publish_gui_memory(std::string_view path,
                                                                  std::string_view text);

} // namespace lutmora::shell
