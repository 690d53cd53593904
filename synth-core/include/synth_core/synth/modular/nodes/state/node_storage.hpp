// One compiled node's storage in one voice: its smoothed controls (with its
// modulation overlay) and its kind's run-time state, built from the node's
// planned storage row when the voice is made, and never reallocated while
// the voice renders.
//
// `NodeStorage::build`:
//   1. binary64 initial values give a binary32 copy, each rounded;
//   2. the row must be this node's: the same kind word ("node storage
//      kind"), source law, FM arithmetic law, signal law and parameter law
//      ("node storage source law", … "node storage parameter law");
//   3. the initial values are one per control of the row ("complete control
//      catalog": the binary64 count for a node keeping binary64 controls,
//      else the binary32 count) and of the kind's catalog ("complete
//      smoother catalog");
//   4. the state from the row's construction record (a comb resonator's
//      from the comb layout the resources prepared for it, which must be
//      the row's: "prepared comb layout"; a spectral morph's over the
//      spectrum the resources prepared for it, which it must have: "prepared
//      spectrum of a spectral morph"; a Reconstructed20 FM operator's with a
//      share of the prepared reconstruction tables: "prepared reconstructed
//      phase source plan", "prepared native FM reconstruction plan"; a
//      wavetable source's over the level banks or, for Moment20, the
//      reconstruction tables, prefilter kernel and moment bank it is handed:
//      "prepared wavetable levels", "prepared source reconstruction",
//      "prepared moment prefilter", "compiled moment bank");
//   5. a smoother per control in the row's form, from the control's
//      smoothing time, its initial value and the rate;
//   6. the binary32 values (unless the row keeps binary64 ones only) and,
//      for a binary64 parameter law, the binary64 values;
//   7. every control pending, so that each publishes before the first frame;
//   8. the modulation overlay, when the node is modulated.
// Each broken check is a program fault: the compiler and the storage plan
// guarantee them for every patch that compiles and plans. The one refusal
// is a planned block that cannot be allocated (a comb resonator's history,
// the bytes of its layout): CapacityOverflow, as for a layout no allocation
// can hold, and no voice is built.
#pragma once

#include <synth_core/synth/modular/comb_memory/comb_layout.hpp>
#include <synth_core/synth/modular/compile/compiled_node.hpp>
#include <synth_core/synth/modular/compile/parameter_column.hpp>
#include <synth_core/synth/modular/nodes/controls/node_controls.hpp>
#include <synth_core/synth/modular/nodes/sources/moment.hpp>
#include <synth_core/synth/modular/nodes/state/node_state.hpp>
#include <synth_core/synth/modular/storage/node_storage_row.hpp>
#include <synth_core/synth/phase_reconstruction/tables.hpp>

#include <synth_core/synth/modular/patch/prepared_spectrum.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

namespace synth_core::modular {

// What the prepared resources of an instrument hold for one node: a comb
// resonator's history layout, a spectral morph's spectrum (shared with the
// resources, never copied), a wavetable source's level banks, prefilter
// kernel and moment bank (or the failure that kept the bank from being
// bound). A node of another kind gets none of them. Made
// implicitly from a bare comb layout (or none), the one resource the
// storage of every other kind could be handed.
struct NodeResources {
    std::optional<CombLayout> comb{};
    std::shared_ptr<const PreparedSpectrum> spectrum{};
    WavetableSourceResources wavetable{};

    NodeResources() noexcept = default;
    NodeResources(std::nullopt_t) noexcept {}
    NodeResources(std::optional<CombLayout> layout) noexcept : comb(layout) {}
    NodeResources(const CombLayout& layout) noexcept : comb(layout) {}
    NodeResources(std::optional<CombLayout> layout,
                  std::shared_ptr<const PreparedSpectrum> prepared) noexcept
        : comb(layout), spectrum(std::move(prepared)) {}
};

struct NodeStorage {
    NodeControls controls;
    NodeState state;
    // Checked for a source whose evaluation can fail: only the staged
    // (checked) render path may run it.
    RenderMode render_mode = RenderMode::Ordinary;

    // The storage of `node` in one voice: its seed (odd, never 0), its
    // initial control values (all binary32 or all binary64, one per
    // control: the parameter values of its construction), its planned row,
    // the rate it runs at (the voice's internal rate), what the prepared
    // resources hold for it (nothing but for a comb resonator or a spectral
    // morph) and the patch's prepared phase-reconstruction tables (needed by
    // a Reconstructed20 FM operator, which takes a share of them).
    [[nodiscard]] static std::expected<NodeStorage, StorageLayoutError>
    build(const CompiledNode& node, std::uint32_t seed, const ParameterColumn& initial,
          const NodeStorageRow& row, float sample_rate, const NodeResources& resources,
          const phase_reconstruction::PhaseTablesHandle* reconstruction = nullptr);
};

} // namespace synth_core::modular
