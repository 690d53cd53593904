// The prepared resources of one modular instrument: immutable once built,
// shared by its voices and its checkpoint twins, each block keeping the
// share of the memory reservation that paid for it so that the last handle
// to drop returns the block's bytes to the budget.
#pragma once

#include <synth_core/synth/generator_return/plan.hpp>
#include <synth_core/synth/modular/nodes/resources/grain_window.hpp>
#include <synth_core/synth/modular/nodes/resources/plan.hpp>
#include <synth_core/synth/modular/nodes/resources/prepared_handle.hpp>
#include <synth_core/synth/phase_reconstruction/prefilter.hpp>
#include <synth_core/synth/phase_reconstruction/tables.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/plan.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

namespace synth_core::wavetable {
struct LevelBank;
} // namespace synth_core::wavetable

namespace synth_core::modular {

struct NodeStorage;
struct WavetableSourceResources;
// The level banks of one wavetable, as a point-sampled source reads them.
using WavetableLevels = std::vector<wavetable::LevelBank>;

// A wavetable's prepared mixture: absent (the wavetable needs none), a
// refusal with the geometry's or the binding's error byte, or the bound
// mixture plan on shared storage.
using PreparedWavetableEntry = PreparedHandle<wavetable::BoundMixturePlan>;

// The list lengths of a set of prepared resources.
struct ResourceCounts {
    std::size_t grain_windows = 0;
    std::size_t slots = 0;
    std::size_t wavetables = 0;
    friend constexpr bool operator==(const ResourceCounts&, const ResourceCounts&) = default;
};

// The seed of node storage: ((voice + 1) × 0x9E3779B9) XOR (node seed ×
// 0x85EBCA6B), OR 1, in unsigned 32-bit arithmetic: odd, and different for
// each voice of a node.
[[nodiscard]] constexpr std::uint32_t voice_node_seed(std::uint32_t voice,
                                                      std::uint32_t node_seed) noexcept {
    const std::uint32_t voice_part = (voice + 1U) * 0x9E3779B9U;
    const std::uint32_t node_part = node_seed * 0x85EBCA6BU;
    return (voice_part ^ node_part) | 1U;
}

// The header every copy of one instrument's resources shares: its strong
// count is the use counter of the copies.
struct ResourceHeader {};

class PreparedResources {
public:
    // The record sizes the storage plan counts for a prepared wavetable
    // entry and a node's resource slot.
    static constexpr std::uint64_t wavetable_entry_size = sizeof(PreparedWavetableEntry);
    static constexpr std::uint64_t resource_slot_size = sizeof(ResourceSlot);

    PreparedResources(PreparedResources&&) noexcept = default;
    PreparedResources& operator=(PreparedResources&&) noexcept = default;
    PreparedResources(const PreparedResources&) = delete;
    PreparedResources& operator=(const PreparedResources&) = delete;
    ~PreparedResources() = default;

    // A second set of handles to the same resources, for a twin whose
    // planned list lengths are `counts`: counts that differ from these
    // resources' are a program fault; the use counter grows by one (passing
    // the largest signed 64-bit value is the program fault "shared
    // strong-reference count overflow"); every handle is copied by its
    // state, the resource plan entries as values. The storage share stays.
    [[nodiscard]] static PreparedResources copy(const PreparedResources& resources,
                                                const ResourceCounts& counts) noexcept;
    // A checkpoint twin's resources: `copy`.
    [[nodiscard]] static PreparedResources build(const PreparedResources& resources,
                                                 const ResourceCounts& counts) noexcept;

    // The storage of every node of voice `voice`, in node order, each
    // built with its seed, its parameter column, its planned row, the rate
    // and what the resources prepared for it (its comb layout, the spectrum
    // in its slot); the first node storage's refusal (a
    // history that could not be allocated) builds no voice. A node without
    // an entry in every list is a program fault.
    [[nodiscard]] static std::expected<std::vector<NodeStorage>, StorageLayoutError>
    collect_for_voice(const CompiledPatch& patch, std::uint32_t voice,
                      const PreparedResources& resources, const StorageRecipe& recipe,
                      float sample_rate);

    [[nodiscard]] ResourceCounts counts() const noexcept {
        return {grain_windows_.size(), slots_.size(), wavetables_.size()};
    }
    // How many sets of handles share these resources.
    [[nodiscard]] std::uint64_t use_count() const noexcept { return header_.strong_count(); }
    [[nodiscard]] bool shares_header_with(const PreparedResources& other) const noexcept {
        return header_.shares_block_with(other.header_);
    }

    [[nodiscard]] const std::vector<PreparedHandle<GrainWindowTable>>&
    grain_windows() const noexcept {
        return grain_windows_;
    }
    [[nodiscard]] const std::vector<ResourceSlot>& slots() const noexcept { return slots_; }
    [[nodiscard]] const std::vector<PreparedWavetableEntry>& wavetables() const noexcept {
        return wavetables_;
    }
    [[nodiscard]] const std::vector<std::optional<CombLayout>>& entries() const noexcept {
        return entries_;
    }
    [[nodiscard]] const PreparedHandle<phase_reconstruction::PhaseReconstructionTables>&
    reconstruction_tables() const noexcept {
        return reconstruction_;
    }
    [[nodiscard]] const PreparedHandle<generator_return::GeneratorReturnPlan>&
    generator_return() const noexcept {
        return generator_return_;
    }
    [[nodiscard]] const PreparedHandle<phase_reconstruction::MomentPrefilterKernel>&
    prefilter() const noexcept {
        return prefilter_;
    }
    // The wavetable entry `node` reads: none unless it reads a wavetable,
    // the index lies within the list and the entry is not absent.
    [[nodiscard]] const PreparedWavetableEntry*
    wavetable_of(const CompiledNode& node) const noexcept;

    // The share of the reservation that pays for the voices and the host's
    // records (the voice storage plan's total), for the one who builds them;
    // none without resource limits or once taken.
    [[nodiscard]] std::optional<dsp_core::Reservation> take_storage_share() noexcept {
        return std::exchange(storage_share_, std::nullopt);
    }

private:
    friend struct ResourcePlan;
    // A wavetable source's resources: Moment20's prefilter kernel and its
    // moment bank (or the bank's refusal); a point-sampled source's level
    // banks, built once per voice in `levels` from the bound plan's
    // template or the patch's prepared one.
    [[nodiscard]] static WavetableSourceResources
    wavetable_resources(const CompiledPatch& patch, const CompiledNode& node,
                        const PreparedResources& resources,
                        std::vector<std::shared_ptr<const WavetableLevels>>& levels);

    explicit PreparedResources(dsp_core::Shared<Paid<ResourceHeader>> header) noexcept
        : header_(std::move(header)) {}

    dsp_core::Shared<Paid<ResourceHeader>> header_;
    PreparedHandle<phase_reconstruction::PhaseReconstructionTables> reconstruction_{};
    PreparedHandle<generator_return::GeneratorReturnPlan> generator_return_{};
    PreparedHandle<phase_reconstruction::MomentPrefilterKernel> prefilter_{};
    std::vector<PreparedHandle<GrainWindowTable>> grain_windows_{};
    std::vector<ResourceSlot> slots_{};
    std::vector<PreparedWavetableEntry> wavetables_{};
    std::vector<std::optional<CombLayout>> entries_{};
    std::optional<dsp_core::Reservation> storage_share_{};
};

} // namespace synth_core::modular
