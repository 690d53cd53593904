// One frame of the expander's gain computer.
#include <fx_core/gate/expander_gain_computer.hpp>

#include <algorithm>
#include <cmath>

namespace fx_core {
namespace {

// The soft-knee excess of a level `e` dB below the reference.
double excess_db(double e, double knee_db) noexcept {
    const double half = knee_db / 2.0;
    if (e <= -half) {
        return 0.0;
    }
    if (e >= half) {
        return e;
    }
    return (e + half) * (e + half) / (2.0 * knee_db);
}

// min(range, value), the range when the value is NaN.
double capped(double value, double range) noexcept {
    return std::isnan(value) ? range : std::min(range, value);
}

} // namespace

double ExpanderGainComputer::step(const GateSettings& s, double level_db) noexcept {
    const double close_level = s.threshold_db - s.hysteresis_db;
    if (level_db >= s.threshold_db) {
        open_ = true;
    }
    bool holding = false;
    double reference = s.threshold_db;
    if (open_ && level_db >= close_level) {
        hold_ = s.hold_frames;
        reference = close_level;
    } else if (open_) {
        hold_ = std::min(hold_, s.hold_frames);
        if (hold_ > 0) {
            --hold_;
            holding = true;
        } else {
            open_ = false;
        }
    }
    if (!holding) {
        target_ = capped((s.ratio - 1.0) * excess_db(reference - level_db, s.knee_db), s.range_db);
    }
    const double applied = s.ratio == 1.0 ? 0.0 : capped(target_, s.range_db);
    const double k = applied >= smoothed_ ? s.closing : s.opening;
    smoothed_ += (applied - smoothed_) * k;
    return smoothed_;
}

} // namespace fx_core
