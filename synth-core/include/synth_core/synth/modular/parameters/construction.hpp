// The initial value of a node parameter when node storage is constructed:
// the column value admitted by its row's law, then through the control law
// (so admitted twice, before and after the macros' contributions), rounded
// to binary32.
#pragma once

#include <synth_core/synth/modular/compile/compiled_patch.hpp>
#include <synth_core/synth/modular/host/selection/macros.hpp>

#include <cstddef>

namespace synth_core::modular::construction {

// A node index past the patch's or a position past its catalog is a
// program fault.
[[nodiscard]] float initial_parameter_value(const CompiledPatch& patch,
                                            const MacroSelection& macros, float sample_rate,
                                            std::size_t node, std::size_t position) noexcept;

} // namespace synth_core::modular::construction
