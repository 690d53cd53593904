// The one gate every path passes on its way to a system call.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace base_core::system_path {

inline constexpr std::string_view embedded_nul =
    "The path contains a NUL byte, which no file name can hold; nothing was read or written";

// `path` as the system calls take it (a NUL-terminated copy), or
// `embedded_nul` for a path holding a NUL byte: the system would read such a
// path only up to that byte and so reach another file than the one named.
[[nodiscard]] std::expected<std::string, std::string> checked(std::string_view path);

} // namespace base_core::system_path
