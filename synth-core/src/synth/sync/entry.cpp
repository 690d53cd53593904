// A synced oscillator's law: the phase step, the filter law per shape and
// the naive values.
#include <synth_core/synth/sync/entry.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::sync {

// The alternative held by the state is what records the chosen filter, so this picks both the
// filter and its blank history.
template <std::size_t Shapes>
typename SyncLaw<Shapes>::FilterState SyncLaw<Shapes>::empty(SyncFilter filter) noexcept {
    if (filter == SyncFilter::Cubic) {
        return CubicState{};
    }
    return TriangleHistory{};
}

template <std::size_t Shapes>
SyncLaw<Shapes>::SyncLaw(SyncFilter filter, float sample_rate, double master_phase,
                         double follower_phase) noexcept
    : accumulators_(sample_rate), state_(empty(filter)) {
    accumulators_.set_phases(master_phase, follower_phase);
}

// The history describes motion up to the old phases and would smear it into the next output, so it
// is dropped while the filter stays the same.
template <std::size_t Shapes>
void SyncLaw<Shapes>::set_phases(double master_phase, double follower_phase) noexcept {
    accumulators_.set_phases(master_phase, follower_phase);
    state_ = empty(filter());
}

// Both sides must use the same filter, because assigning the state would otherwise silently switch
// this one's.
template <std::size_t Shapes>
void SyncLaw<Shapes>::copy_from(const SyncLaw& other) noexcept {
    LUTMORA_INVARIANT(state_.index() == other.state_.index(),
                      "internal error: entered unreachable code: checkpoint construction law");
    accumulators_ = other.accumulators_;
    state_ = other.state_;
}

// Advances the phases once and evaluates every shape from that one motion, so the shapes stay in
// phase with each other.
template <std::size_t Shapes>
SyncStep<Shapes> SyncLaw<Shapes>::step(const std::array<OscillatorShape, Shapes>& shapes,
                                       const SyncArguments& arguments) noexcept {
    SyncStep<Shapes> out;
    out.motion = advance_phase_law(accumulators_, arguments.target, arguments.strength,
                                   arguments.mode, arguments.event, arguments.master_frequency,
                                   arguments.follower_frequency);
    // NaN has to be caught first, since clamp would pass it through; any non-finite width becomes
    // 0.5.
    const double width = std::isfinite(arguments.width)
                             ? std::clamp(arguments.width, narrowest_pulse, widest_pulse)
                             : 0.5;
    const double offset = wrap_unit(std::isfinite(arguments.offset) ? arguments.offset : 0.0);
    const PhaseMotion& motion = out.motion;
    if (auto* cubic = std::get_if<CubicState>(&state_)) {
        for (std::size_t i = 0; i < Shapes; ++i) {
            out.values[i] =
                cubic_value(shapes[i], cubic->taps[i], cubic->initialized, motion, width, offset);
        }
        // One flag serves all shapes, so it is set after the loop. Set inside, it would make the
        // second shape skip its starting taps.
        cubic->initialized = true;
    } else {
        auto& history = std::get<TriangleHistory>(state_);
        for (std::size_t i = 0; i < Shapes; ++i) {
            out.values[i] = wave_value(shapes[i], history, motion, width, offset);
        }
        // Also shared by all shapes and replaced only after the loop, because wave_value
        // integrates the previous sample with its own width and offset.
        history = TriangleHistory{true, motion, width, offset};
    }
    for (std::size_t i = 0; i < Shapes; ++i) {
        out.naive[i] = naive_value(shapes[i], motion, width, offset);
    }
    return out;
}

// The member definitions are in this source file, so other sizes would fail to link unless added
// here.
template class SyncLaw<1>;
template class SyncLaw<4>;

} // namespace synth_core::sync
