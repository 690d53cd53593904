// Files the bench writes (dumps, screenshots), each published whole: a
// temporary sibling is written and flushed, then renamed over the target,
// and the directory is flushed.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace viewbench {

// The error is a sentence naming the path and the system's reason.
[[nodiscard]] std::expected<void, std::string> write_file(const std::string& path,
                                                          std::span<const std::uint8_t> bytes);

} // namespace viewbench
