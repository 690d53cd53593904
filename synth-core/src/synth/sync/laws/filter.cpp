// The Triangle and Cubic filter laws and the naive value.
#include <synth_core/synth/sync/laws/filter.hpp>

#include <synth_core/synth/sync/laws/wave.hpp>

#include <algorithm>
#include <array>

namespace synth_core::sync {

std::string_view serialize(SyncFilter filter) noexcept {
    return filter == SyncFilter::Cubic ? "cubic" : "triangle";
}

double follower_start(const PhaseMotion& motion) noexcept {
    return motion.synced && motion.sync_time == 0.0 ? motion.phase_after_sync
                                                    : motion.follower_phase_start;
}

double naive_value(OscillatorShape shape, const PhaseMotion& motion, double width,
                   double offset) noexcept {
    return wave::shape_value(shape, wrap_unit(follower_start(motion) + offset), width);
}

double wave_value(OscillatorShape shape, const TriangleHistory& history, const PhaseMotion& motion,
                  double width, double offset) noexcept {
    const double earlier =
        history.has_previous
            ? wave::integrate_linear(shape, history.previous, history.width, history.offset, 0.0,
                                     1.0)
            : 0.5 *
                  wave::shape_value(shape, wrap_unit(motion.follower_phase_start + offset), width);
    const double current = wave::integrate_linear(shape, motion, width, offset, 1.0, -1.0);
    return std::clamp(earlier + current, -1.0, 1.0);
}

double cubic_value(OscillatorShape shape, CubicTaps& taps, bool initialized,
                   const PhaseMotion& motion, double width, double offset) noexcept {
    if (!initialized) {
        const double u =
            wave::shape_value(shape, wrap_unit(motion.follower_phase_start + offset), width);
        taps = CubicTaps{u * 23.0, u * 12.0, u};
    }
    const std::array<double, 4> q = wave::integrate_cubic_scaled(shape, motion, width, offset);
    const double out = std::clamp((taps.s0 + q[0]) / 24.0, -1.0, 1.0);
    taps = CubicTaps{taps.s1 + q[1], taps.s2 + q[2], q[3]};
    return out;
}

} // namespace synth_core::sync
