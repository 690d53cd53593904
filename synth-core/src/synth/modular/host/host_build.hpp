// The parts of a modular host's assembly that its cold twin repeats.
#pragma once

#include <synth_core/synth/modular/compile/compiled_patch.hpp>
#include <synth_core/synth/modular/runtime/output/graph_return.hpp>
#include <synth_core/synth/voice/allocation/bank/voice_holder.hpp>

#include <cstdint>

namespace synth_core::modular::host_build_detail {

// The voice part of the holder: one mono voice for a mono play mode, else a
// pool of `voices`.
[[nodiscard]] CompiledVoiceConfig voice_config_of(const CompiledPatch& patch,
                                                  std::uint64_t voices) noexcept;

// The decimating return's kernel for a patch that decimates, else none.
// Allocates: control side only.
[[nodiscard]] ReturnResources return_resources_of(const CompiledPatch& patch);

} // namespace synth_core::modular::host_build_detail
