// The harmonic drive's bands, parameters and frame.
#include <fx_core/drive/harmonic_drive.hpp>

#include <fx_core/drive/curves.hpp>
#include <fx_core/history/subnormal.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace fx_core {
namespace {

// The values, in descriptor order; band b's five start at 6 + 5 b.
namespace drive_slot {
// Splits a stereo signal into three bands, distorts each with its own DriveBand and sums them
// again under a monitor choice. process_frame splits both sides, steps the monitor weights and
// calls DriveBand::process for each band, which hands back the delayed dry signal and what the
// drive added to it. set_parameters compares against the last applied values, so unchanged filters
// and bands are left alone. index_ is shared by the bands and moves once per frame, which keeps
// their delay rings in step.
enum Slot : std::size_t {
    LowCrossoverHz = 0,
    HighCrossoverHz = 1,
    ParallelMix = 2,
    GainDb = 3,
    Compensation = 4,
    Monitor = 5,
    FirstBand = 6,
};
} // namespace drive_slot

namespace band_slot {
// Offsets inside one band's five values, so the protection of band 2 is slot 6 + 10 + 4 = 20 of
// the whole set.
enum Slot : std::size_t { DriveDb = 0, Curve = 1, BandMix = 2, LevelDb = 3, Protection = 4 };
} // namespace band_slot

constexpr float fast_envelope_ms = 0.6F;
constexpr float slow_envelope_ms = 24.0F;
constexpr float dc_blocker_hz = 5.0F;
// Keeps the transient ratio from dividing by zero and holds it low for very quiet input.
constexpr float transient_floor = 0.01F;

// A choice value as the integer it names (the descriptors keep it in range;
// anything else saturates).
std::uint8_t choice_of(double value) noexcept {
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

template <std::size_t N>
void aim_one_hot(smoothing::Smoothers<N>& smoothers, std::size_t choice) noexcept {
    // The weights glide from their present values, so a new choice fades in. A choice of N or more
    // would aim them all at 0.
    for (std::size_t i = 0; i < N; ++i) {
        (void)smoothers[i].set_target(i == choice ? 1.0 : 0.0);
    }
}

template <std::size_t N>
smoothing::Smoothers<N> one_hot(std::size_t choice, double time_ms, double rate) noexcept {
    // The smoothers start on the one-hot weights themselves, so the first choice needs no fade.
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return smoothing::Smoothers<N>{
            smoothing::ParameterSmoother(I == choice ? 1.0 : 0.0, time_ms, rate)...};
    }
    (std::make_index_sequence<N>{});
}

float envelope_coefficient(float ms, float rate) noexcept {
    // At 48000 Hz, 0.6 ms is 28.8 frames and gives about 0.034, while 24 ms gives about 0.00087.
    return 1.0F - std::exp(-1000.0F / (ms * rate));
}

} // namespace

DriveBand::DriveBand(Values values, double compensation, float sample_rate) noexcept
    : weights_(one_hot<3>(choice_of(values[band_slot::Curve]), weight_smoothing_ms, sample_rate)),
      curve_(static_cast<DriveCurve>(choice_of(values[band_slot::Curve]))),
      drive_db_(values[band_slot::DriveDb]),
      drive_gain_(drive::gain_of_db(values[band_slot::DriveDb])),
      fast_coefficient_(envelope_coefficient(fast_envelope_ms, sample_rate)),
      slow_coefficient_(envelope_coefficient(slow_envelope_ms, sample_rate)),
      dc_coefficient_(1.0F -
                      std::exp(-2.0F * std::numbers::pi_v<float> * dc_blocker_hz / sample_rate)) {
    set(values, compensation);
}

// The constructor has already stored the curve and the drive gain, so its call fills in only the
// rest. A new curve just re-aims the weights, which process steps on each frame.
void DriveBand::set(Values values, double compensation) noexcept {
    const auto curve = static_cast<DriveCurve>(choice_of(values[band_slot::Curve]));
    if (curve != curve_) {
        aim_one_hot(weights_, static_cast<std::size_t>(curve));
        curve_ = curve;
    }
    if (values[band_slot::DriveDb] != drive_db_) {
        drive_gain_ = drive::gain_of_db(values[band_slot::DriveDb]);
        drive_db_ = values[band_slot::DriveDb];
    }
    // Takes back a share of the drive: 12 dB of drive at compensation 0.5 gives -6 dB.
    compensation_gain_ = drive::gain_of_db(-values[band_slot::DriveDb] * compensation);
    mix_ = static_cast<float>(values[band_slot::BandMix]);
    level_gain_ = drive::gain_of_db(values[band_slot::LevelDb]);
    protection_ = static_cast<float>(values[band_slot::Protection]);
}

// rise_pair turns the two samples into eight at 4x, the curves shape them there and fall_pair
// brings them back to one pair. Shaping at the higher rate leaves room for the harmonics it
// creates.
std::array<float, 2> DriveBand::shape(float left, float right,
                                      const std::array<float, 3>& weights) noexcept {
    auto fast = left_.chain.rise_pair(right_.chain, left, right);
    drive::weight_lanes(fast, drive_gain_, weights);
    const std::array<float, 2> y = left_.chain.fall_pair(right_.chain, fast);
    const auto finish = [this](Channel& channel, float shaped) {
        // Follows a slow average of the shaped signal and subtracts it, which removes the constant
        // offset an asymmetric curve leaves.
        channel.dc_state =
            flush_subnormal(channel.dc_state + dc_coefficient_ * (shaped - channel.dc_state));
        return (shaped - channel.dc_state) * compensation_gain_;
    };
    return {finish(left_, y[0]), finish(right_, y[1])};
}

DriveBand::Output DriveBand::process(DrivePair band, std::size_t index) noexcept {
    const float a = std::fabs(band.left);
    const float b = std::fabs(band.right);
    // A NaN on the left gives way to the right.
    const float peak = a > b ? a : b;
    // Both envelopes follow the same peak; the fast one runs ahead at an onset, and that lead is
    // the transient measure.
    fast_ = flush_subnormal(fast_ + (peak - fast_) * fast_coefficient_);
    slow_ = flush_subnormal(slow_ + (peak - slow_) * slow_coefficient_);
    // The slot is read before it is overwritten, so the transient is delay_frames frames old, like
    // the dry frame taken out below.
    const float transient = transient_[index];
    // Runs from 0 to just under 1: fast 0.5 and slow 0.1 give 0.4 / 0.51, about 0.78, and full
    // protection then leaves about 0.22 of the mix.
    transient_[index] = std::max(fast_ - slow_, 0.0F) / (fast_ + transient_floor);
    const float m = (1.0F - transient * protection_) * mix_;
    const DrivePair dry = dry_[index];
    dry_[index] = band;
    const std::array<float, 3> weights = smoothing::SmootherBank::step3(weights_);
    const std::array<float, 2> wet = shape(band.left, band.right, weights);
    const auto added = [&](float shaped, float delayed) {
        // Gives the change against the dry signal, so the caller can scale it or play it alone.
        // Shaped 0.8, dry 0.5, m 0.5 and level 1 give 0.65 - 0.5 = 0.15.
        return level_gain_ * (delayed + m * (shaped - delayed)) - delayed;
    };
    const float left = added(wet[0], dry.left);
    const float right = added(wet[1], dry.right);
    return {{left, right}, dry};
}

void DriveBand::reset() noexcept {
    for (Channel* channel : {&left_, &right_}) {
        channel->chain.reset();
        channel->dc_state = 0.0F;
    }
    dry_.fill({});
    transient_.fill(0.0F);
    fast_ = 0.0F;
    slow_ = 0.0F;
    for (auto& weight : weights_) {
        weight.settle();
    }
}

// The envelopes and transients are not checked: they only scale the wet path and make no sound by
// themselves.
bool DriveBand::is_silent() const noexcept {
    return left_.chain.is_silent() && right_.chain.is_silent() && left_.dc_state == 0.0F &&
           right_.dc_state == 0.0F && std::ranges::all_of(dry_, [](const DrivePair& pair) {
               return pair.left == 0.0F && pair.right == 0.0F;
           });
}

namespace {

DriveBand::Values band_values(HarmonicDrive::Values values, std::size_t band) noexcept {
    // Band 1, for example, gets slots 11 to 15.
    return DriveBand::Values(values.subspan(drive_slot::FirstBand + DriveBand::value_count * band,
                                            DriveBand::value_count));
}

SplitFrequencies split_of(float rate, HarmonicDrive::Values values) noexcept {
    return BandSplitCrossover::frequencies(rate, values[drive_slot::LowCrossoverHz],
                                           values[drive_slot::HighCrossoverHz]);
}

} // namespace

HarmonicDrive::HarmonicDrive(float sample_rate, Values values) noexcept
    : bands_{DriveBand(band_values(values, 0), values[drive_slot::Compensation], sample_rate),
             DriveBand(band_values(values, 1), values[drive_slot::Compensation], sample_rate),
             DriveBand(band_values(values, 2), values[drive_slot::Compensation], sample_rate)},
      split_(split_of(sample_rate, values)), left_split_(sample_rate, split_),
      right_split_(sample_rate, split_), monitor_(one_hot<5>(choice_of(values[drive_slot::Monitor]),
                                                             monitor_smoothing_ms, sample_rate)),
      sample_rate_(sample_rate), parallel_mix_(static_cast<float>(values[drive_slot::ParallelMix])),
      output_gain_(drive::gain_of_db(values[drive_slot::GainDb])) {
    // With this copy, a first set_parameters call with the same values returns at once.
    std::ranges::copy(values, applied_.begin());
}

void HarmonicDrive::set_parameters(Values values) noexcept {
    if (std::ranges::equal(values, applied_)) {
        return;
    }
    const auto changed = [&](std::size_t slot) {
        return values[slot] != applied_[slot];
    };
    if (changed(drive_slot::LowCrossoverHz) || changed(drive_slot::HighCrossoverHz)) {
        const SplitFrequencies split = split_of(sample_rate_, values);
        // The filters are touched only if the resulting frequencies moved, and both sides get the
        // same split.
        if (split != split_) {
            left_split_.set(split);
            right_split_.set(split);
            split_ = split;
        }
    }
    parallel_mix_ = static_cast<float>(values[drive_slot::ParallelMix]);
    if (changed(drive_slot::GainDb)) {
        output_gain_ = drive::gain_of_db(values[drive_slot::GainDb]);
    }
    if (changed(drive_slot::Monitor)) {
        aim_one_hot(monitor_, choice_of(values[drive_slot::Monitor]));
    }
    for (std::size_t b = 0; b < band_count; ++b) {
        const std::size_t first = drive_slot::FirstBand + DriveBand::value_count * b;
        // Compensation feeds the gain of each band, so a change there updates all three.
        bool band_changed = changed(drive_slot::Compensation);
        for (std::size_t slot = first; slot < first + DriveBand::value_count; ++slot) {
            band_changed = band_changed || changed(slot);
        }
        if (band_changed) {
            bands_[b].set(band_values(values, b), values[drive_slot::Compensation]);
        }
    }
    // Done last, since changed compares against the old values.
    std::ranges::copy(values, applied_.begin());
}

std::array<float, 2> HarmonicDrive::process_frame(float left, float right) noexcept {
    const ThreeBands l = left_split_.split(left);
    const ThreeBands r = right_split_.split(right);
    const std::array<float, 5> w = smoothing::SmootherBank::step5(monitor_);
    const std::array<DrivePair, band_count> split{{
        {static_cast<float>(l.low), static_cast<float>(r.low)},
        {static_cast<float>(l.mid), static_cast<float>(r.mid)},
        {static_cast<float>(l.high), static_cast<float>(r.high)},
    }};
    const float normal = w[static_cast<std::size_t>(DriveMonitor::Normal)];
    const float difference = w[static_cast<std::size_t>(DriveMonitor::Difference)];
    const float p = parallel_mix_;
    float out_left = 0.0F;
    float out_right = 0.0F;
    for (std::size_t b = 0; b < band_count; ++b) {
        const DriveBand::Output band = bands_[b].process(split[b], index_);
        // Relies on the mid and high solo values following LowSolo in band order.
        const float solo = w[static_cast<std::size_t>(DriveMonitor::LowSolo) + b];
        // Normal at 1 gives dry plus p times added for every band, a solo keeps just its own band,
        // and Difference leaves out the dry signal. While the monitor fades, the weights blend
        // these.
        out_left += (p * band.added.left + band.dry.left) * (solo + normal) +
                    difference * p * band.added.left;
        out_right += (p * band.added.right + band.dry.right) * (solo + normal) +
                     difference * p * band.added.right;
    }
    // Moves on only after the loop, because each band must use the same ring position within a
    // frame.
    index_ = index_ + 1 == DriveBand::delay_frames ? 0 : index_ + 1;
    return {out_left * output_gain_, out_right * output_gain_};
}

void HarmonicDrive::reset() noexcept {
    left_split_.reset();
    right_split_.reset();
    for (DriveBand& band : bands_) {
        band.reset();
    }
    for (auto& weight : monitor_) {
        weight.settle();
    }
    index_ = 0;
}

bool HarmonicDrive::is_silent() const noexcept {
    return left_split_.is_silent() && right_split_.is_silent() &&
           std::ranges::all_of(bands_, [](const DriveBand& band) { return band.is_silent(); });
}

} // namespace fx_core
