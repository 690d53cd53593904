// The records of live effect control: the engine's effect identity, a
// batch of control updates and the recording owner that may travel with
// it, apart from the handoff of whole new chains so that whoever only
// carries them needs nothing of the chains' runtimes.
#pragma once

#include <synth_core/synth/common/effect_control_error.hpp>
#include <synth_core/synth/engine/render/block_outcome.hpp>

#include <fx_core/graph/buses/effect_buses.hpp>
#include <fx_core/graph/effect_graph_document.hpp>

#include <dsp_core/memory/resources.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace synth_core {

class SynthEngine;

// The record a handoff or control batch is prepared for. Shared between
// the engine and its preparing side; two records are the same engine only
// when they are the same record.
struct EffectIdentity {
    std::size_t track_count = 0;
    std::optional<dsp_core::MemoryBudget> resource_budget;
    float sample_rate = 0.0F;
    // Written by the render thread at each committed handoff.
    std::atomic<std::uint64_t> generation{0};
};

// The most updates one batch carries.
inline constexpr std::size_t max_effect_control_updates = 256;

struct EffectControlUpdate {
    std::uint32_t node = 0;
    std::uint32_t parameter = 0; // an effect parameter key
    double value = 0.0;
    fx_core::EffectBusTarget target;
    friend bool operator==(const EffectControlUpdate&, const EffectControlUpdate&) = default;
};

// One runtime the batch expects, with the graph whose structure it must
// accept as a live control update.
struct EffectControlTopology {
    fx_core::EffectBusTarget target;
    fx_core::EffectGraphDocument graph;
};

// Every runtime a batch expects. Shared and never changed once built: the
// recording owner that records a batch's controls holds the record the
// batch was built on, and the two belong together only when they hold the
// same record.
using EffectControlTopologyRecord = std::vector<EffectControlTopology>;

struct EffectControlBatch {
    std::shared_ptr<const EffectIdentity> identity;
    std::uint64_t generation = 0;
    // Null counts as a record of no runtimes.
    std::shared_ptr<const EffectControlTopologyRecord> topology;
    std::vector<EffectControlUpdate> updates;
    bool committed = false;

    // The runtimes the batch expects, in order.
    [[nodiscard]] std::span<const EffectControlTopology> topology_entries() const noexcept {
        return topology ? std::span<const EffectControlTopology>(*topology)
                        : std::span<const EffectControlTopology>{};
    }

    // Assembles a batch on the preparing side, on a new topology record:
    // 1 ..= 256 updates (InvalidCount), no two for the same parameter of
    // the same node of the same target (DuplicateParameter).
    [[nodiscard]] static std::expected<EffectControlBatch, EffectControlError>
    assemble(std::shared_ptr<const EffectIdentity> identity, std::uint64_t generation,
             std::vector<EffectControlTopology> topology, std::vector<EffectControlUpdate> updates);
};

struct EffectControls {
    EffectControls() = delete;

    // Checks the whole batch against the engine, first failure wins:
    // committed (AlreadyCommitted); no handoff channel or another engine's
    // identity (WrongEngine); another generation (StaleGeneration); the
    // topology must name every runtime once and each must accept its graph
    // (InvalidTopology); each update's value finite (InvalidValue), its
    // runtime present and its node and parameter mapped (UnknownParameter).
    // Changes nothing.
    [[nodiscard]] static std::expected<void, EffectControlError>
    preflight(const SynthEngine& engine, const EffectControlBatch& batch) noexcept;

    // Preflights, then sets every update's smoothing target in order and
    // marks the batch committed. Allocates nothing.
    [[nodiscard]] static std::expected<void, EffectControlError>
    apply(SynthEngine& engine, EffectControlBatch& batch) noexcept;
};

// Why a handoff was refused by the render thread.
enum class EffectHandoffRefusal : std::uint8_t {
    WrongEngine = 0,
    GenerationExhausted = 1,
    IncompatibleRetainedState = 2,
};

// The recording owner a handoff or a replacement group may carry: which
// kind of recorder it starts, the identifiers it answers with (the
// replacement recorder's identity and the snapshot value that names it in
// the take), and whether the commit activated it.
struct EffectRecordingOwner {
    // The kind that records effect controls: it travels with a batch built
    // on the topology record it holds.
    static constexpr std::uint8_t effect_controls_kind = 1;

    std::uint8_t kind = 0;
    std::uint64_t recorder = 0;
    std::uint64_t value = 0;
    bool active = false;
    // The effect-controls kind: the topology record of the batch it records.
    std::shared_ptr<const EffectControlTopologyRecord> topology;

    [[nodiscard]] ReplacementSnapshot identifiers() const noexcept {
        return ReplacementSnapshot{recorder, value};
    }
    // Whether the group's `batch` (if any) is one this owner may travel
    // with: the effect-controls kind only with a batch built on its own
    // topology record, any other kind only without a batch.
    [[nodiscard]] bool travels_with(const EffectControlBatch* batch) const noexcept {
        if (kind != effect_controls_kind) {
            return batch == nullptr;
        }
        return batch != nullptr && topology != nullptr && batch->topology == topology;
    }
    friend bool operator==(const EffectRecordingOwner&, const EffectRecordingOwner&) = default;
};

} // namespace synth_core
