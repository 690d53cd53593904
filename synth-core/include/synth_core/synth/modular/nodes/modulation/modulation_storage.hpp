// The storage of one node's modulation overlay, laid out from its
// modulation plan before any voice exists: the overlay record itself and up
// to four regions, each one allocation when not empty. With t targets and x
// expressions (x counted only when below t, otherwise the overlay keeps no
// expression table):
//   binary64 bases  8t bytes, counted only for a binary64 parameter law
//   expression table 16x bytes with native mapping (high and low), else 8x
//   binary32 bases  4t bytes, none for a binary64 parameter law
//   bounds          8t bytes (a binary32 minimum and maximum per target)
// A node whose plan has no targets has no overlay at all.
#pragma once

#include <synth_core/synth/modular/compile/modulation_plan.hpp>
#include <synth_core/synth/modular/patch/enumerations.hpp>
#include <synth_core/synth/modular/storage/storage_size.hpp>

#include <cstdint>
#include <expected>
#include <optional>

namespace synth_core::modular {

struct ModulationStorageLayout {
    bool binary64_bases = false;
    std::uint64_t targets = 0;
    std::uint64_t binary64_base_bytes = 0;
    bool native_mapping = false;
    std::uint64_t expressions = 0;
    std::uint64_t expression_bytes = 0;
    std::uint64_t binary32_bases = 0;
    std::uint64_t binary32_base_bytes = 0;
    std::uint64_t bound_bytes = 0;
    friend constexpr bool operator==(const ModulationStorageLayout&,
                                     const ModulationStorageLayout&) = default;
};

struct ModulationStorage {
    // The layout for `plan` under the node's parameter law; nothing when the
    // plan has no targets; CapacityOverflow for a byte count past the
    // largest signed 64-bit size.
    [[nodiscard]] static std::expected<std::optional<ModulationStorageLayout>, StorageLayoutError>
    layout(const ModulationPlan& plan, NumericPrecision parameter_law) noexcept;

    // The overlay record in one allocation, plus the binary32 bases, the
    // binary64 bases (binary64 law only), the bounds and the expression
    // table, each one allocation when not empty; the sum checked.
    [[nodiscard]] static std::expected<StorageSize, StorageLayoutError>
    size(const ModulationStorageLayout& layout) noexcept;
};

} // namespace synth_core::modular
