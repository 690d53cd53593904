// The records of one key pair in a table sorted by two unsigned 64-bit
// keys (a macro's route entries, sorted by node and then catalog
// position): both bounds found by halving.
#pragma once

#include <synth_core/synth/modular/compile/compiled_patch.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

namespace synth_core::modular {

static_assert(sizeof(MacroRouteEntry) == 32, "a route entry is a 32-byte keyed record");

struct KeyedRange {
    // How many records have a key pair below (node, position); 0 for an
    // empty table.
    [[nodiscard]] static std::size_t lower(std::span<const MacroRouteEntry> records,
                                           std::uint64_t node, std::uint64_t position) noexcept;
    // How many records have a key pair at most (node, position).
    [[nodiscard]] static std::size_t upper(std::span<const MacroRouteEntry> records,
                                           std::uint64_t node, std::uint64_t position) noexcept;
};

} // namespace synth_core::modular
