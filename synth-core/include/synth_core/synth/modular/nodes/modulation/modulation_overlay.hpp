// The modulation overlay of one node in one voice: for the span of one
// evaluation it writes base + offset into the node's parameter block, and
// before the next it puts the bases back. Built once per voice from the
// compiled modulation plan; it never allocates afterwards.
//
// Binary32 parameters: for each target in order its base is saved and, when
// its expression value w is not 0 (nor −0), the parameter becomes the
// binary32 rounding of clamp(base + w, minimum, maximum), sum and clamp in
// binary64; a NaN w gives a NaN parameter. Binary64 parameters: the same
// with the bases saved in binary64; under native mapping the offset is the
// double-double expression value, added in double-double and rounded once;
// otherwise the compensated value, added in binary64.
//
// Bounds come from the catalog rows: the minimum as is, the maximum lowered
// for a Hertz row to 0.45 × the rate clamped to 8000 … 384000 Hz (21600 at a
// rate that is not finite; a NaN maximum becomes that cap).
//
// When the plan has fewer expressions than targets, every expression is
// evaluated once per application into a table, and dense runs go through
// the run kernel chosen at build: portable, four lanes (AVX2) or eight
// lanes (AVX-512F), each giving the portable kernel's results bit for bit.
#pragma once

#include <synth_core/synth/modular/catalog/node_parameter_catalog.hpp>
#include <synth_core/synth/modular/compile/modulation_plan.hpp>
#include <synth_core/synth/modular/nodes/modulation/modulation_storage.hpp>

#include <dsp_core/cpu/features.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace synth_core::modular {

enum class OverlayLaw : std::uint8_t {
    LegacyOffsets = 0,
    NativeMapping = 1,
};

enum class DenseKernel : std::uint8_t {
    Portable = 0,
    FourLanes = 1,  // AVX2
    EightLanes = 2, // AVX-512F
};

struct OverlayBound {
    float minimum = 0.0f;
    float maximum = 0.0f;
    friend constexpr bool operator==(const OverlayBound&, const OverlayBound&) = default;
};
static_assert(sizeof(OverlayBound) == 8);

struct DenseTargets {
    // The kernel for a longest dense run of `longest`: eight lanes when it is
    // above 7 and the processor has AVX2 and AVX-512F; portable below 4;
    // otherwise four lanes with AVX2, else portable.
    [[nodiscard]] static DenseKernel
    select_kernel(std::size_t longest, const dsp_core::cpu::Features& features) noexcept;
    // Whether the processor can run `kernel`.
    [[nodiscard]] static bool offered(DenseKernel kernel,
                                      const dsp_core::cpu::Features& features) noexcept;
};

class ModulationOverlay {
public:
    // The overlay of a node whose catalog is `catalog` (`parameters` rows),
    // laid out by `layout`, at `sample_rate`; nothing when the layout says
    // the node has no modulation storage. A layout that disagrees with the
    // plan ("modulation storage topology", "modulation target count",
    // "modulation expression count"), a target past the parameters or an
    // expression index past the expressions is a program fault.
    [[nodiscard]] static std::optional<ModulationOverlay>
    build(const ModulationPlan& plan, const NodeCatalog& catalog, std::size_t parameters,
          const std::optional<ModulationStorageLayout>& layout, float sample_rate);

    // Whether this overlay can serve `plan` (a checkpoint twin's): as many
    // saved bases (the wide ones when present) and bounds as it has targets,
    // the same law, and the expression table it asks for.
    [[nodiscard]] bool fits(const ModulationPlan& plan) const noexcept;

    // Whether a node's overlay, or its lack of one, serves `plan`: no
    // overlay serves only a plan without targets (such a node keeps no
    // modulation storage), an overlay only a plan with targets that it
    // fits.
    [[nodiscard]] static bool matches(const std::optional<ModulationOverlay>& overlay,
                                      const ModulationPlan& plan) noexcept;
    // Takes a checkpoint twin's run-time part: its saved bases, bounds,
    // flags and expression table, each of this overlay's shape; a shape or
    // offset law that differs is a program fault naming it.
    void copy_state_from(const ModulationOverlay& other) noexcept;

    // Applies the plan's offsets from binary32 or binary64 source values to
    // a binary32 parameter block, and marks the overlay active.
    void apply_binary32(std::span<float> parameters, const ModulationPlan& plan,
                        std::span<const float> sources) noexcept;
    void apply_smoothed(std::span<float> parameters, const ModulationPlan& plan,
                        std::span<const double> sources) noexcept;
    // Puts the saved bases back when active, and clears the mark.
    void restore(std::span<float> parameters, const ModulationPlan& plan) noexcept;

    // The same over a binary64 parameter block.
    void apply_binary64(std::span<double> parameters, const ModulationPlan& plan,
                        std::span<const double> sources) noexcept;
    void restore_binary64(std::span<double> parameters, const ModulationPlan& plan) noexcept;

    // Runs dense runs through `kernel` from now on; a kernel the processor
    // does not offer is a program fault.
    void use_kernel(DenseKernel kernel) noexcept;

    [[nodiscard]] OverlayLaw law() const noexcept { return law_; }
    [[nodiscard]] DenseKernel kernel() const noexcept { return kernel_; }
    [[nodiscard]] bool active() const noexcept { return active_; }
    // Entries per expression times expressions: 2 × x with native mapping.
    [[nodiscard]] std::size_t expression_table_size() const noexcept {
        return expression_table_ ? expression_table_->size() : 0;
    }
    [[nodiscard]] std::span<const OverlayBound> bounds() const noexcept { return bounds_; }
    [[nodiscard]] std::span<const float> saved_bases() const noexcept { return saved_bases_; }
    [[nodiscard]] bool has_wide_bases() const noexcept { return wide_bases_.has_value(); }
    // Clears the active mark without restoring (a snap to targets).
    void deactivate() noexcept { active_ = false; }

private:
    template <typename Source>
    void apply_narrow(std::span<float> parameters, const ModulationPlan& plan,
                      std::span<const Source> sources) noexcept;

    OverlayLaw law_ = OverlayLaw::LegacyOffsets;
    std::optional<std::vector<double>> expression_table_{};
    std::vector<float> saved_bases_{};
    std::vector<OverlayBound> bounds_{};
    std::optional<std::vector<double>> wide_bases_{};
    bool active_ = false;
    DenseKernel kernel_ = DenseKernel::Portable;
};

} // namespace synth_core::modular
