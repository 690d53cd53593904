// The publicly trusted root authorities compiled into the program (the
// source is generated at build time from the system's bundle).
#pragma once

#include <cstddef>
#include <string_view>

namespace update_kit {

// The PEM text of every root certificate, concatenated.
[[nodiscard]] std::string_view compiled_in_roots() noexcept;

// How many certificates `compiled_in_roots` holds.
[[nodiscard]] std::size_t compiled_in_root_count() noexcept;

} // namespace update_kit
