// The performance lanes' smoothers and their note-start bookkeeping.
#include <synth_core/synth/modular/nodes/controls/performance_signals.hpp>

#include <synth_core/synth/common/exact_pair.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::modular {
namespace {

using Smoothers = std::array<Binary64Smoother, PerformanceSignals::lane_count>;

// All four lanes start as copies of one smoother resting at 0, with the same smoothing time and
// rate.
[[nodiscard]] Smoothers at_rest(float sample_rate) noexcept {
    const Binary64Smoother zero = SmootherStorage::binary64(
        ParameterValue::binary64(0.0), PerformanceSignals::smoothing_ms, sample_rate);
    return {zero, zero, zero, zero};
}

// Current and target at `value` (finite).
void place(Binary64Smoother& smoother, double value) noexcept {
    // The target has to be set first, because settle brings the current value onto whatever target
    // is stored.
    smoother.set_target(value);
    smoother.settle();
}

void place(Binary32Smoother& smoother, float value) noexcept {
    smoother.current = value;
    smoother.target = value;
}

// Lanes 1 to 3 are normalized: max with 0 first, then min with 1, so that
// a NaN stays NaN.
template <typename T>
[[nodiscard]] T clamped_lane(std::size_t lane, T value) noexcept {
    // Lane 0 may be negative or above 1, so it passes through unbounded.
    if (lane == 0) {
        return value;
    }
    return std::min(std::max(value, T{0}), T{1});
}

void check_lane(std::size_t lane) noexcept {
    LUTMORA_INVARIANT(lane < PerformanceSignals::lane_count,
                      "a performance lane index is below four");
}

} // namespace

// Each lane is built from three binary64 smoothers, base, note and other, whose values the advance
// methods add up. The binary32 smoothers in lanes32 are a separate set that start_note can hand
// over to the bases.
PerformanceSignals::PerformanceSignals(float sample_rate) noexcept
    : bases(at_rest(sample_rate)), notes(at_rest(sample_rate)), others(at_rest(sample_rate)) {
    lanes32.fill(
        SmootherStorage::binary32(ParameterValue::binary32(0.0f), smoothing_ms, sample_rate));
}

// Note and other parts go to 0 at once in either case. With keep the bases and lanes32 carry on
// from where they are; otherwise they jump to the stored values, except in lanes whose stored
// value is not finite.
void PerformanceSignals::reset(bool keep) noexcept {
    lanes_fresh = false;
    note_started = false;
    for (std::size_t lane = 0; lane < lane_count; ++lane) {
        place(notes[lane], 0.0);
        place(others[lane], 0.0);
        if (!keep && std::isfinite(stored[lane])) {
            place(lanes32[lane], stored[lane]);
            place(bases[lane], static_cast<double>(stored[lane]));
        }
    }
}

void PerformanceSignals::start_note(bool legato, const std::optional<Lanes>& lanes) noexcept {
    lanes_fresh = false;
    for (Binary64Smoother& other : others) {
        place(other, 0.0);
    }
    if (!lanes) {
        // A note without lanes of its own ends here, with note_started false after the reset.
        reset(legato);
        return;
    }
    for (std::size_t lane = 0; lane < lane_count; ++lane) {
        if (legato) {
            // The bases already run in this case, so a legato note leaves them gliding.
            // note_started is set only after this loop, so the test still sees the state the
            // previous note left.
            if (note_started || runtime_latch) {
                continue;
            }
            if (std::isfinite(lanes32[lane].current)) {
                // The base takes over at the binary32 smoother's present value and glides from
                // there: with current 0.2 and stored 0.5 it starts at 0.2 and heads for 0.5,
                // without a jump.
                place(bases[lane], static_cast<double>(lanes32[lane].current));
            }
            if (std::isfinite(stored[lane])) {
                bases[lane].set_target(static_cast<double>(stored[lane]));
            }
        } else if (std::isfinite(stored[lane])) {
            place(lanes32[lane], stored[lane]);
            place(bases[lane], static_cast<double>(stored[lane]));
        }
    }
    note_started = true;
    for (std::size_t lane = 0; lane < lane_count; ++lane) {
        // A lane that is not finite leaves the note part at its former value.
        if (std::isfinite((*lanes)[lane])) {
            place(notes[lane], static_cast<double>((*lanes)[lane]));
        }
    }
}

} // namespace synth_core::modular

namespace synth_core::modular {

// Call once per lane and frame, as every call steps the smoothers. The parts are added in binary64
// and narrowed once, and the clamp acts on the sum, not on the parts.
float PerformanceSignals::advance_binary32(std::size_t lane) noexcept {
    check_lane(lane);
    const double a = bases[lane].advance_one();
    const double b = notes[lane].advance_one();
    double sum = a + b;
    if (lanes_fresh) {
        sum = sum + others[lane].advance_one();
    }
    return clamped_lane(lane, static_cast<float>(sum));
}

double PerformanceSignals::advance_binary64(std::size_t lane) noexcept {
    check_lane(lane);
    const double a = bases[lane].advance_one();
    // Until a note with lanes has started the base alone is the lane, and the note and other
    // smoothers are not stepped.
    if (!note_started) {
        return clamped_lane(lane, a);
    }
    const double b = notes[lane].advance_one();
    const double c = lanes_fresh ? others[lane].advance_one() : 0.0;
    // Parts that are all zero are added plainly, which yields -0.0 only if all three are -0.0;
    // other sums go through the compensated form.
    const double sum =
        (a == 0.0 && b == 0.0 && c == 0.0) ? (a + b) + c : exact::compensated_sum(a, b, c);
    return clamped_lane(lane, sum);
}

} // namespace synth_core::modular
