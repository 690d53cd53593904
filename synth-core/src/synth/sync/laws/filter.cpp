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

void start_cubic(CubicTaps& taps, const std::array<double, 4>& still) noexcept {
    taps = CubicTaps{{still[1], still[2], still[3]}, 0.0, 0.0};
}

double advance_cubic(CubicTaps& taps, const wave::CubicIntegrals& now) noexcept {
    // The output s0 + q0 with s0 = q1(n−1) + q2(n−2) + q3(n−3) and
    // whole = q0 + q1 + q2 + q3 is whole − Σj (qj(n) − qj(n−j)); each
    // difference is the sum of j one-sample changes, of which this sample's
    // are taken now and the older ones were kept owed.
    const double change1 = now.pieces[1] - taps.previous[0];
    const double change2 = now.pieces[2] - taps.previous[1];
    const double change3 = now.pieces[3] - taps.previous[2];
    const double later = change2 + change3;
    const double out = now.whole - ((change1 + later) + taps.owed_now);
    taps =
        CubicTaps{{now.pieces[1], now.pieces[2], now.pieces[3]}, taps.owed_next + later, change3};
    return out;
}

double cubic_value(OscillatorShape shape, CubicTaps& taps, bool initialized,
                   const PhaseMotion& motion, double width, double offset) noexcept {
    if (!initialized) {
        // The wave standing still at its start value for one whole sample:
        // the same arithmetic as a sample that really stands still, so that
        // such a sample changes nothing.
        PhaseMotion still{};
        still.segments[0] = MotionSegment{0.0, 1.0, motion.follower_phase_start, 0.0};
        still.segment_count = 1;
        start_cubic(taps, wave::integrate_cubic(shape, still, width, offset));
    }
    const wave::CubicIntegrals now = wave::integrate_cubic_whole(shape, motion, width, offset);
    return std::clamp(advance_cubic(taps, now), -1.0, 1.0);
}

} // namespace synth_core::sync
