// The compressor core's detector, configuration and frame.
#include <fx_core/dynamics/band_compressor.hpp>

#include "dynamics/clean_setting.hpp"

#include <algorithm>
#include <cmath>

namespace fx_core {
namespace {

// Turns a stereo sample pair into a left and a right gain, and leaves applying them to the caller.
// The detector filters the pair and gives each channel a level between peak and RMS. Computer 0
// follows the louder level, while computers 1 and 2 follow left and right and run only when the
// link is below 1. The gliding link then blends their reductions in dB. The first set_detector
// call takes effect at once and later ones glide.
constexpr float band_default_rate = 48000.0F;
constexpr float band_lowest_rate = 8000.0F;
constexpr float band_highest_rate = 384000.0F;
constexpr double band_default_rms_ms = 12.0;
// The glide of the detector's RMS coefficient and blend.
constexpr double band_detector_smoothing_ms = 12.0;
constexpr double band_link_smoothing_ms = 16.0;
constexpr double band_listen_smoothing_ms = 8.0;

double band_rms_coefficient_for(double rms_ms, double sample_rate) noexcept {
    const double t = clean_setting(rms_ms, band_default_rms_ms, CompressorDetector::shortest_rms_ms,
                                   CompressorDetector::longest_rms_ms);
    // One-pole step for a time in milliseconds: 12 ms at 48000 Hz gives 1 - exp(-1000 / 576000),
    // about 0.00173 per sample.
    return 1.0 - std::exp(-1000.0 / (t * sample_rate));
}

// A NaN let through would stay in the mean square for good: each update adds to the old value, and
// the floor test is false for NaN.
double band_finite_or_zero(double x) noexcept {
    return std::isfinite(x) ? x : 0.0;
}

// A reduction is zero or negative dB here, so -6 dB with a makeup of 2 gives about 0.501 x 2 =
// 1.002.
float band_gain_of(float reduction_db, float makeup) noexcept {
    return std::pow(10.0F, reduction_db / 20.0F) * makeup;
}

} // namespace

CompressorDetector::CompressorDetector(float sample_rate) noexcept
    : filters_(sample_rate), sample_rate_(sample_rate),
      rms_coefficient_(band_rms_coefficient_for(band_default_rms_ms, sample_rate),
                       band_detector_smoothing_ms, sample_rate),
      rms_blend_(0.0, band_detector_smoothing_ms, sample_rate) {}

void CompressorDetector::set(float low_cut_hz, float high_cut_hz, float rms_ms, float rms_blend,
                             bool snap) noexcept {
    filters_.set_cutoffs(!snap, low_cut_hz, high_cut_hz);
    (void)rms_coefficient_.set_target(band_rms_coefficient_for(rms_ms, sample_rate_));
    (void)rms_blend_.set_target(clean_setting(rms_blend, 0.0F, 0.0F, 1.0F));
    // Settling has to follow the new targets, since it ends each glide at the target it finds.
    if (snap) {
        rms_coefficient_.settle();
        rms_blend_.settle();
    }
}

CompressorDetector::Frame CompressorDetector::process(double left, double right) noexcept {
    std::array<double, 2> s{band_finite_or_zero(left), band_finite_or_zero(right)};
    filters_.process_stage(ToneStage::LowCut, s, true);
    filters_.process_stage(ToneStage::HighCut, s, false);
    const double coefficient = rms_coefficient_.advance_one();
    const double blend = rms_blend_.advance_one();
    Frame frame{s, {}};
    for (std::size_t c = 0; c < 2; ++c) {
        double& ms = mean_square_[c];
        // Runs even at a blend of 0, so that a later fade towards RMS starts from a current mean
        // square.
        ms += (s[c] * s[c] - ms) * coefficient;
        if (ms < mean_square_floor) {
            ms = 0.0;
        }
        const double peak = std::fabs(s[c]);
        // A peak of 0.8, an RMS of 0.5 and a blend of 0.5 give 0.65. At a blend of exactly 0 the
        // square root is skipped.
        frame.level[c] = blend == 0.0 ? peak : peak + (std::sqrt(ms) - peak) * blend;
    }
    return frame;
}

// Clears the signal history but keeps the settings: the smoothers jump to their present targets,
// not to their starting values.
void CompressorDetector::reset() noexcept {
    filters_.settle();
    mean_square_ = {};
    rms_coefficient_.settle();
    rms_blend_.settle();
}

BandCompressor::BandCompressor(const GainSettings& settings, float sample_rate) noexcept
    : sample_rate_(
          clean_setting(sample_rate, band_default_rate, band_lowest_rate, band_highest_rate)),
      detector_(sample_rate_), computers_{GainComputer(settings, sample_rate_),
                                          GainComputer(settings, sample_rate_),
                                          GainComputer(settings, sample_rate_)},
      link_(1.0, band_link_smoothing_ms, sample_rate_),
      listen_(0.0, band_listen_smoothing_ms, sample_rate_), handed_gain_(settings) {}

void BandCompressor::set_gain(const GainSettings& settings) noexcept {
    // Compares against the settings as they were handed over, so repeating them does not configure
    // the computers again.
    if (settings == handed_gain_) {
        return;
    }
    handed_gain_ = settings;
    for (GainComputer& computer : computers_) {
        computer.configure(settings);
    }
}

void BandCompressor::set_detector(const DetectorSettings& settings) noexcept {
    // The flag forces the first call through even when its settings equal the initial cached ones.
    if (configured_ && settings == cached_) {
        return;
    }
    cached_ = settings;
    const bool snap = !configured_;
    detector_.set(settings.low_cut_hz, settings.high_cut_hz, settings.rms_ms, settings.rms_blend,
                  snap);
    (void)link_.set_target(clean_setting(settings.link, 1.0F, 0.0F, 1.0F));
    (void)listen_.set_target(settings.listen ? 1.0 : 0.0);
    if (snap) {
        link_.settle();
        listen_.settle();
    }
    const GainHoldSettings hold = GainHoldSettings::configure(settings.limit_db, settings.hold_ms,
                                                              settings.program, sample_rate_);
    // All three computers get the same cap and hold, so moving the link does not change the limit
    // in force.
    for (GainComputer& computer : computers_) {
        computer.set_cap_hold(hold.cap_db, hold.hold_frames, hold.program);
    }
    configured_ = true;
}

BandCompressorFrame BandCompressor::process(float left, float right) noexcept {
    const CompressorDetector::Frame detected = detector_.process(left, right);
    // Read before the advance, because the step away from full link shows only by comparing both
    // values.
    const double was = link_.current();
    const double link = link_.advance_one();
    GainComputer& linked = computers_[0];
    // Computers 1 and 2 stand still at full link and hold old state. Taking over the linked state
    // lets the channels part from the reduction in force instead of jumping.
    if (was >= 1.0 && link < loosened_link) {
        computers_[1].take_running_state(linked);
        computers_[2].take_running_state(linked);
    }
    const auto level_left = static_cast<float>(detected.level[0]);
    const auto level_right = static_cast<float>(detected.level[1]);
    linked.step(std::max(level_left, level_right));
    // Both channels share the linked computer's makeup, so unlinking separates only their
    // reductions.
    const float makeup = linked.makeup_gain();
    BandCompressorFrame frame{1.0F, 1.0F, detected.sidechain, 0.0};
    if (link == 1.0) {
        last_linked_reduction_ = linked.reduction_db();
        frame.left_gain = band_gain_of(last_linked_reduction_, makeup);
        frame.right_gain = frame.left_gain;
    } else {
        computers_[1].step(level_left);
        computers_[2].step(level_right);
        const auto g = static_cast<float>(link);
        const float rk = linked.reduction_db();
        const float rl = computers_[1].reduction_db();
        const float rr = computers_[2].reduction_db();
        // With -2 dB for the channel, -6 dB linked and a link of 0.5, the result is -4 dB.
        const float left_reduction = rl + (rk - rl) * g;
        const float right_reduction = rr + (rk - rr) * g;
        // The smaller number is the deeper reduction, so this keeps the channel that is turned
        // down more.
        last_linked_reduction_ = std::min(left_reduction, right_reduction);
        frame.left_gain = band_gain_of(left_reduction, makeup);
        frame.right_gain = band_gain_of(right_reduction, makeup);
    }
    frame.listen = listen_.advance_one();
    // Ends the fade-out at exactly 0 once it falls below the floor. The target test keeps a
    // fade-in, which also starts low, from being cut off.
    if (listen_.target() == 0.0 && frame.listen < listen_floor) {
        listen_.settle();
        frame.listen = 0.0;
    }
    return frame;
}

void BandCompressor::reset() noexcept {
    for (GainComputer& computer : computers_) {
        computer.reset();
    }
    detector_.reset();
    link_.settle();
    listen_.settle();
    last_linked_reduction_ = 0.0F;
}

} // namespace fx_core
