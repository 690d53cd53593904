// The scaled phase accumulator's advance.
#include <synth_core/synth/sync/laws/scaled_phase_accumulator.hpp>

namespace synth_core::sync {

// Advances numerator_ once and returns its wrap report with the phase on either side; the earlier
// phase has to be read before the advance changes it.
ScaledAdvance ScaledPhaseAccumulator::advance(double frequency, double dt) noexcept {
    ScaledAdvance advanced;
    advanced.phase_before = numerator_.phase();
    const PhaseWrap wrap = numerator_.advance(frequency, dt);
    advanced.wrapped = wrap.wrapped;
    advanced.wrap_time = wrap.time;
    advanced.direction = wrap.direction;
    advanced.phase_after = numerator_.phase();
    return advanced;
}

} // namespace synth_core::sync
