// The smoothed controls of one node in one voice: a smoother per control,
// the values the node's adapter reads (binary32, and binary64 for a node
// that keeps binary64 controls), the set of controls that may still move and
// the node's modulation overlay.
//
// Every frame, before the node runs, `advance`:
//   with an overlay   puts the unmodulated bases back, steps the pending
//                     smoothers, applies the modulation on top and reports a
//                     change (a binary64 node copies its binary64 values
//                     into its binary32 ones, rounded);
//   without one       reports no change when nothing is pending, else steps
//                     the pending smoothers (a binary64 node as above).
// A step writes the smoother's value into the node's list and takes the
// control out of the pending set on the first frame that leaves it bit for
// bit where it was (a compensated smoother: neither of its words moved), so
// a settled node costs two mask tests. The set is walked lowest control
// first with count-trailing-zeros.
//
// Smoother steps (x current, t target, k coefficient):
//   binary32     x ← (t − x) × k + x, in binary32;
//   binary64     x ← t when k = 1, else k × (t − x) + x, or t × k + (1 − k) × x
//                when t − x overflows (the effect graph's one-pole step);
//   compensated  CompensatedSmoother::advance.
// Nothing allocates after construction.
#pragma once

#include <synth_core/synth/modular/compile/modulation_plan.hpp>
#include <synth_core/synth/modular/nodes/modulation/modulation_overlay.hpp>
#include <synth_core/synth/modular/numeric/parameter_value.hpp>
#include <synth_core/synth/modular/parameters/control_activity.hpp>
#include <synth_core/synth/modular/parameters/smoother_storage.hpp>

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace synth_core::modular {

struct NodeControls {
    SmootherStorage smoothers{};
    // The values the adapter reads, one per control; empty for a node that
    // keeps binary64 values only (an oscillator of binary64 precision).
    std::vector<float> binary32{};
    std::optional<std::vector<double>> binary64{};
    ControlActivity pending{};
    std::optional<ModulationOverlay> overlay{};

    // One frame's control update, with the voice's signal values the
    // overlay reads (binary32 or binary64 graphs); whether anything changed.
    // A node with binary64 controls lives in a binary64 graph: advancing it
    // with binary32 signal values is a program fault.
    bool advance(const ModulationPlan& plan, std::span<const float> values) noexcept;
    bool advance(const ModulationPlan& plan, std::span<const double> values) noexcept;

    // Steps the pending smoothers into the binary32 values (binary64 and
    // compensated values rounded).
    void advance_binary32() noexcept;

    // The target of control i, as binary32; i past the controls is a
    // program fault.
    [[nodiscard]] float target(std::size_t control) const noexcept;

    // A new target for control i, which joins the pending set; a target
    // that is not finite (or, for a compensated smoother, past the binary32
    // range) is refused and nothing changes. Whether it was taken.
    bool set_target(std::size_t control, ParameterValue target) noexcept;

    // Every smoother at its target (a target that is not finite, or past
    // the binary32 range for a compensated smoother, leaves it where it
    // is), every value published, every control pending, and the overlay's
    // application dropped without restoring: a note start that is not
    // legato.
    void snap_to_targets() noexcept;

    [[nodiscard]] bool any_pending() const noexcept {
        return pending.first != 0 || pending.summary != 0;
    }
    [[nodiscard]] std::size_t size() const noexcept { return smoothers.size(); }

private:
    // Steps every pending smoother, handing each value to `publish(i, v)`.
    template <typename Publish>
    void walk(Publish publish) noexcept;
    // The binary64 values rounded into the binary32 ones (the shorter
    // count).
    void narrow() noexcept;
    template <typename Value>
    bool advance_with(const ModulationPlan& plan, std::span<const Value> values) noexcept;
};

} // namespace synth_core::modular
