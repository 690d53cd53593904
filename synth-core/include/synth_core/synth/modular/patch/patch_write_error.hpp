// The one way writing a modular patch can fail: a bank member whose index is
// not below its bank's bound.
#pragma once

#include <cstdint>
#include <string_view>

namespace synth_core::modular {

enum class PatchWriteError : std::uint8_t {
    IndexedParameterBound,
};

// "indexed parameter exceeds its bound".
[[nodiscard]] std::string_view message(PatchWriteError error) noexcept;

} // namespace synth_core::modular
