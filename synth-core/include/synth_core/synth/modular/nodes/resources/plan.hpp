// What a modular instrument prepares once and its voices share while they
// render, measured before anything is built: the phase-reconstruction
// tables and the generator return plan of reconstructed and Moment20
// sources, the Moment20 prefilter kernels, the mixture geometry of each
// wavetable and the grain windows of granular nodes, beside the voice
// storage plan. `ResourcePlan::prepare` then builds them in a fixed order
// from one reservation of exactly the planned amount (or, without resource
// limits, builds the same blocks and counts nothing).
//
// What each block takes from the reservation:
//   shared header                          32 bytes, 1 allocation
//   phase-reconstruction tables        38,592 bytes, 1 allocation  } any source
//   generator return plan                 856 bytes, 1 allocation  } law not legacy
//   prefilter kernels                   1,576 bytes, 1 allocation    a Moment20 source
//   a wavetable's mixture             96 + S bytes, 1 + (S > 0) allocations
//   a grain window of n frames        96 + 8n bytes, 2 allocations
// and the voice storage plan's total, which preparation hands on whole
// (`PreparedResources::take_storage_share`).
#pragma once

#include <synth_core/synth/common/render_fault.hpp>
#include <synth_core/synth/modular/comb_memory/comb_layout.hpp>
#include <synth_core/synth/modular/compile/compiled_patch.hpp>
#include <synth_core/synth/modular/host/selection/macros.hpp>
#include <synth_core/synth/modular/nodes/resources/grain_window.hpp>
#include <synth_core/synth/modular/nodes/resources/prepared_handle.hpp>
#include <synth_core/synth/modular/patch/prepared_spectrum.hpp>
#include <synth_core/synth/modular/storage/voice_storage.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/geometry.hpp>

#include <dsp_core/memory/resources.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace synth_core::modular {

class PreparedResources;

// What the voice storage plan is built with, beside the patch and the rate.
struct StorageArguments {
    std::uint64_t voices = 1;
    GlideModeRecord topology{};
    RuntimeRecordSizes records{};
};

// A granular node's grain-window request at the internal rate, or none.
// The granular engine answers it from the node's initial controls.
using GrainWindowReader = std::optional<GrainWindowRequest> (*)(const CompiledNode& node,
                                                                double internal_rate);

// What the plan reads beside the compiled patch: the wavetable template of
// each of the patch's wavetables that needs a mixture, in the patch's order
// (none, or a shorter list, for those that need none), and the granular
// engine's reader (none: no node asks for a window).
struct ResourceInputs {
    std::vector<std::shared_ptr<const wavetable::WavetableTemplate>> wavetables{};
    GrainWindowReader grain_windows = nullptr;
};

// A wavetable's planned mixture: its geometry at the lookup rate, or the
// error that kept it from having one.
struct WavetableRequest {
    std::expected<wavetable::MixtureGeometry, WavetableMixtureError> geometry;
};

// One node's grain-window slot: empty, a new window of `frames` values, or
// the window of an earlier slot.
struct NewGrainWindow {
    std::uint64_t frames = 0;
    GrainWindowRequest request{};
    friend constexpr bool operator==(const NewGrainWindow&, const NewGrainWindow&) = default;
};
struct SharedGrainWindow {
    std::size_t slot = 0;
    friend constexpr bool operator==(const SharedGrainWindow&, const SharedGrainWindow&) = default;
};
using GrainWindowSlot = std::variant<std::monostate, NewGrainWindow, SharedGrainWindow>;

// A handle to a resource of one node (the node kinds that need one bring
// it); a slot stays empty for every other node. A spectral morph's holds
// its prepared spectrum, shared by every node that reads the same asset.
struct NodeResource {
    std::shared_ptr<const PreparedSpectrum> spectrum{};
};
using ResourceSlot = PreparedHandle<NodeResource>;

// The blocks a program's sources need: the phase-reconstruction tables and
// generator return (any source law but the legacy one) and the prefilter
// kernels (a Moment20 source).
struct SourceTables {
    bool reconstruction = false;
    bool prefilter = false;
    friend constexpr bool operator==(const SourceTables&, const SourceTables&) = default;
};

struct ResourcePlan {
    static constexpr std::size_t maximum_nodes = CompiledProgram::maximum_nodes;
    static constexpr std::size_t maximum_wavetables = CompiledPatch::maximum_wavetables;
    // The frames all grain windows of one program share.
    static constexpr std::uint64_t grain_frame_budget = 65536;
    // The lookup rate of a mixture is this many times the internal rate.
    static constexpr double lookup_factor = 32.0;

    static constexpr StorageSize shared_header{32, 1};
    static constexpr StorageSize reconstruction_tables{38592, 1};
    static constexpr StorageSize generator_return{856, 1};
    static constexpr StorageSize prefilter_kernels{1576, 1};
    // The header of a shared mixture or grain window.
    static constexpr StorageSize block_header{96, 1};

    StorageRecipe recipe{};
    MacroSelection macros{};
    double internal_rate = 0.0; // the sample rate times the quality factor
    double lookup_rate = 0.0;   // 32 × the internal rate
    SourceTables sources{};
    std::size_t node_count = 0;
    std::size_t wavetable_count = 0;
    // One per node: the node's resource plan entry (a comb's memory, or
    // none) and its resource slot (a spectral morph's spectrum, prepared
    // here from the patch's asset with at least as many partials in every
    // frame as the largest node reading it plays; an empty slot for the
    // other kinds). Spectra live with the compiled patch's assets, outside
    // the reservation.
    std::vector<std::optional<CombLayout>> entries{};
    std::vector<ResourceSlot> slots{};
    // One per wavetable of the patch: its request, or none.
    std::vector<std::optional<WavetableRequest>> wavetables{};
    std::array<GrainWindowSlot, maximum_nodes> grain_windows{};
    StorageSize tables{}; // what the prepared blocks take
    StorageSize total{};  // the tables and the voice storage plan

    // The plan, or InvalidShape (more than 128 nodes or 16 wavetables, more
    // templates than the patch has wavetables, or the storage plan's
    // refusal) or CapacityOverflow (a total past what an
    // allocation can address). A comb layout the plan cannot form is the
    // program fault "prepared comb construction and bounded internal sample
    // rate": a validated patch cannot ask for one.
    [[nodiscard]] static std::expected<ResourcePlan, StorageLayoutError>
    build(const CompiledPatch& patch, const StorageArguments& arguments, float sample_rate,
          const ResourceInputs& inputs = {});

    // The blocks of the program's source laws.
    [[nodiscard]] static SourceTables source_tables(const CompiledProgram& program) noexcept;
    // What they take, the shared header included: 32 bytes in 1 allocation,
    // 39,480 in 3 with reconstruction, 1,576 and 1 more for the prefilter.
    [[nodiscard]] static StorageSize source_table_need(const SourceTables& sources) noexcept;
    // The slots of the nodes' requests, in node order, within
    // `grain_frame_budget` frames: an equal earlier request shares its
    // window, a new one gets the frames still left (none when no frame is
    // left). More than 128 requests is a program fault.
    [[nodiscard]] static std::array<GrainWindowSlot, maximum_nodes>
    grain_window_slots(std::span<const std::optional<GrainWindowRequest>> requests) noexcept;

    // Builds every planned block, in order: the checks (a reservation's
    // remainder equal to `total`, one entry and one slot per node), the
    // phase-reconstruction tables and generator return, the prefilter
    // kernels, the wavetable mixtures (each request taken out of the plan),
    // the grain windows, the shared header, and the storage share; then the
    // reservation must be exhausted. Each broken check is a program fault.
    // The entries, slots and requests move into the prepared resources; the
    // recipe stays, for building the voices' node storage.
    [[nodiscard]] static PreparedResources
    prepare(ResourcePlan& plan, std::optional<dsp_core::Reservation> reservation);

    // `share` split off `remainder`, a handle on the same reservation; none
    // without a reservation. A remainder short of the share in either
    // dimension is the program fault "consumed resource layout split".
    [[nodiscard]] static std::optional<dsp_core::Reservation>
    split_layout(std::optional<dsp_core::Reservation>& remainder,
                 const StorageSize& share) noexcept;
};

} // namespace synth_core::modular
