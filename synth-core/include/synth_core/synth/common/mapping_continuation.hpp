// Mapping continuations of a modular instrument; their refusal is in a
// header of its own.
#pragma once

#include <synth_core/synth/common/admission_error.hpp>
#include <synth_core/synth/common/mapping_continuation_error.hpp>

#include <dsp_core/memory/resources.hpp>
#include <dsp_core/memory/storage.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The modular host defines what a continuation carries; it is held here by
// shared pointer only.
namespace synth_core::modular {
struct CompiledPatch;
struct InstrumentUpdate;
struct SettingsChange;
struct VoiceMappingUpdate;
} // namespace synth_core::modular

namespace synth_core {

// A prepared mapping that a replacement carries over to a running modular
// instrument: everything the edited patch needs, built on the control
// side, so that the render thread installs it by exchanging and moving
// what is here and never allocates or frees. The instrument reads it and
// writes only `consumed`, the two patch handles, the storage records and
// the two retired claims; afterwards they hold what the edit replaced, to
// be dropped where the continuation is dropped.
struct MappingContinuation {
    // Set by a successful install; a consumed continuation is refused.
    bool consumed = false;
    // The instrument-level settings the edit was made from and those it
    // leads to; none when the edit leaves them alone.
    std::shared_ptr<const modular::SettingsChange> settings_change{};
    // One prepared voice record per voice per copy (the live voices first,
    // then the twin's); the install exchanges each with its voice's state.
    std::shared_ptr<std::vector<modular::VoiceMappingUpdate>> storage{};
    // Voices per copy.
    std::uint64_t stride = 0;
    // The compiled patch for the live instrument and for its twin; after
    // the install, the patches they replaced.
    std::array<std::shared_ptr<const modular::CompiledPatch>, 2> patches{};
    // The storage of one copy before and after the edit.
    dsp_core::StorageSize old_amount{};
    dsp_core::StorageSize new_amount{};
    // The patch the continuation was prepared against, and the one it leads
    // to.
    std::shared_ptr<const modular::CompiledPatch> source_patch{};
    std::shared_ptr<const modular::CompiledPatch> target_patch{};
    // The authored control updates the edit brings, applied in order.
    std::shared_ptr<const std::vector<modular::InstrumentUpdate>> control_updates{};
    // What every voice's install is handed: the nodes whose modulation
    // overlays its record carries, in the record's order.
    std::vector<std::size_t> voice_data{};
    // The reservation paying for the new storage and its budget; two
    // reservations of that budget holding nothing, which receive the
    // amounts of the storage being retired.
    std::optional<dsp_core::Reservation> claim{};
    std::optional<dsp_core::MemoryBudget> claim_budget{};
    std::optional<dsp_core::Reservation> retired_claim{};
    std::optional<dsp_core::Reservation> retired_staged_claim{};
    // The bits of the instrument's raw sample rate it was prepared for.
    std::uint32_t prepared_rate = 0;
    // Whether the storage and the second patch carry the twin's copy.
    bool with_twin = false;
};

} // namespace synth_core
