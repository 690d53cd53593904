// The control law: a node parameter's effective value, its base plus what
// the macro routes add (depth × the macro's value), admitted into the
// parameter's domain by the node law.
//
// Ordinary path (binary32 mapping law): s = the base as binary64; for each
// route list in order and each of its entries for (node, position), in
// order, s += d × m in binary64 with d the depth and m the lane value each
// rounded to binary32. A binary64 base gives NodeLaw::resolve_value of s; a
// binary32 base gives s rounded to binary32 and resolved by the binary32 law.
//
// Precise path (binary64 mapping law): a double-double accumulator starts at
// (base, 0); each list's run of entries for (node, position), found by
// halving searches, adds the exact product of depth and lane value (both
// binary64); r = high + low (high when low is 0), rounded to binary32 for a
// binary32 base, then resolved by NodeLaw::resolve_value.
//
// A non-finite sum becomes the row's default in the law. A route list naming
// a lane above 7, a node or position past the patch's, are program faults.
#pragma once

#include <synth_core/synth/modular/catalog/node_parameter_catalog.hpp>
#include <synth_core/synth/modular/compile/compiled_patch.hpp>
#include <synth_core/synth/modular/host/selection/macros.hpp>

#include <cstddef>

namespace synth_core::modular {

struct ControlLaw {
    // The effective value of parameter `position` of node `node` for `base`,
    // in the base's domain.
    [[nodiscard]] static ParameterValue evaluate(const CompiledPatch& patch, ParameterValue base,
                                                 const MacroSelection& macros, std::size_t node,
                                                 std::size_t position, float sample_rate) noexcept;

    // The same for the node's stored (unadmitted) column value.
    [[nodiscard]] static ParameterValue effective_value(const CompiledPatch& patch,
                                                        const MacroSelection& macros,
                                                        std::size_t node, std::size_t position,
                                                        float sample_rate) noexcept;
};

// Row `position` of node `node`'s catalog; a node or position past the
// patch's is a program fault.
[[nodiscard]] NodeParameterDescriptor descriptor_of(const CompiledPatch& patch, std::size_t node,
                                                    std::size_t position) noexcept;

} // namespace synth_core::modular
