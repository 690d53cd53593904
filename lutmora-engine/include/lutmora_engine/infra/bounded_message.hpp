// The cap on every failure or warning text a service hands to the interface.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lutmora_engine {

// The longest text the interface is given, in bytes.
inline constexpr std::size_t bounded_message_limit = 4096;
// Where a longer text is cut, leaving room for the three bytes of "…".
inline constexpr std::size_t bounded_message_cut = bounded_message_limit - 3;

// Returns `text` unchanged when it holds at most 4096 bytes. A longer text is
// cut at the last character boundary at or below byte 4093 (walking back over
// UTF-8 continuation bytes; nothing is kept when no boundary lies above byte
// 0) and "…" is appended, so the result never exceeds 4096 bytes. A UTF-8
// input gives a UTF-8 result; bytes that are not UTF-8 are passed through.
[[nodiscard]] std::string bounded_message(std::string_view text);

} // namespace lutmora_engine
