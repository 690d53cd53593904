// The octave synth's pitch detector.
#include <fx_core/pitch/octave/pitch_detector.hpp>

#include <fx_core/crossover/flushed_svf.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace fx_core {
namespace {

// The quality factors of the four sections of an 8th-order Butterworth
// low-pass.
constexpr std::array<double, PitchDetector::lowpass_sections> pitch_butterworth8_q{
    0.5097955791041592, 0.6013448869350453, 0.8999762231364156, 2.5629154477415055};
// 1 / sqrt(2), the quality factor at which a single second-order section is a Butterworth
// high-pass by itself.
constexpr double pitch_highpass_q = 0.7071067811865476;
// Asked for 12 Hz; the filter design raises it to its 20 Hz floor.
constexpr double pitch_highpass_hz = 12.0;

// The rate to aim for. The whole-number decimation rounds down, so an input of 3000 Hz or more
// ends at this rate or somewhat above it.
constexpr double pitch_decimated_rate = 3000.0;
// The low-pass cutoff as a share of the decimated rate. The ceiling below takes over once that
// rate passes about 3286 Hz.
constexpr double pitch_lowpass_fraction = 0.28;
constexpr double pitch_lowpass_ceiling_hz = 920.0;
constexpr double pitch_window_seconds = 0.036;
constexpr double pitch_hop_seconds = 0.0035;
constexpr double pitch_lowest_hz = 22.0;
// The newest pairs an analysis leaves out of its lag count.
constexpr double pitch_settle_seconds = 0.012;
constexpr double pitch_silent_energy = 1e-10;
constexpr double pitch_candidate_floor = 0.55;
// Two less the reach below, so that the nearest whole multiple is at least 2 and a candidate close
// to the chosen frequency itself never counts.
constexpr double pitch_octave_ratio_floor = 1.95;
constexpr double pitch_whole_ratio_reach = 0.05;
constexpr double pitch_octave_clarity_share = 0.965;

struct PitchCandidate {
    double frequency;
    double clarity;
};

} // namespace

PitchDetector::PitchDetector(float sample_rate) noexcept
    : lowpass_{{{filter_core::Svf(sample_rate), filter_core::Svf(sample_rate),
                 filter_core::Svf(sample_rate), filter_core::Svf(sample_rate)},
                {filter_core::Svf(sample_rate), filter_core::Svf(sample_rate),
                 filter_core::Svf(sample_rate), filter_core::Svf(sample_rate)}}},
      highpass_{filter_core::Svf(sample_rate), filter_core::Svf(sample_rate)} {
    LUTMORA_INVARIANT(std::isfinite(sample_rate) && sample_rate >= 1.0F,
                      "a pitch detector runs at a finite rate of at least 1 Hz");
    const double sr = sample_rate;
    // 48000 Hz gives 16 and exactly 3000 Hz; 44100 Hz gives 14.7, cut to 14, and 3150 Hz. The
    // floor of 1 keeps input rates below 3000 Hz from dividing by zero on the next line.
    decimation_ = std::max(static_cast<std::uint32_t>(std::trunc(sr / pitch_decimated_rate)), 1U);
    decimated_rate_ = sr / static_cast<double>(decimation_);
    const double c = decimated_rate_;
    const double cutoff = std::min(pitch_lowpass_fraction * c, pitch_lowpass_ceiling_hz);
    for (auto& sections : lowpass_) {
        for (std::size_t s = 0; s < lowpass_sections; ++s) {
            sections[s].set_cutoff_q(cutoff, pitch_butterworth8_q[s]);
        }
    }
    for (filter_core::Svf& filter : highpass_) {
        filter.set_cutoff_q(pitch_highpass_hz, pitch_highpass_q);
    }
    // At 3150 Hz the window is 113 pairs, the hop 11 and the largest lag ceil(143.18) + 1 = 145.
    // The extra lag gives the lowest pitch a right-hand neighbour, which the peak test in analyse
    // needs.
    window_ = static_cast<std::uint32_t>(std::round(pitch_window_seconds * c));
    hop_ = std::max(static_cast<std::uint32_t>(std::round(pitch_hop_seconds * c)), 1U);
    largest_lag_ = static_cast<std::uint32_t>(std::ceil(c / pitch_lowest_hz)) + 1;
    // Below 6 kHz nothing is decimated and c stays under 6000; above it c
    // stays under 4500: the lags and the window always fit.
    LUTMORA_INVARIANT(largest_lag_ <= max_lags && window_ + largest_lag_ < ring_length,
                      "a pitch detector's lags and window fit its ring");
    decimation_countdown_ = decimation_;
}

// The lag sums are kept incrementally from the ring, so ring, sums and fill count have to be
// cleared together; otherwise accumulate would subtract products it never added. The coefficients
// and the derived sizes stay.
void PitchDetector::reset() noexcept {
    for (auto& sections : lowpass_) {
        for (filter_core::Svf& section : sections) {
            clear(section);
        }
    }
    for (filter_core::Svf& filter : highpass_) {
        clear(filter);
    }
    ring_.fill(Pair{});
    cross_.fill(0.0);
    newer_energy_.fill(0.0);
    lagged_energy_.fill(0.0);
    write_index_ = 0;
    filled_ = 0;
    decimation_countdown_ = decimation_;
    analysis_countdown_ = 1;
}

// Every call runs the filters, but only every decimation_-th pair is stored, and only every
// hop_-th stored pair is analysed. At 44100 Hz that is one analysis in 14 x 11 = 154 calls; the
// other calls return a default result.
PitchResult PitchDetector::push(double left, double right, double highest_hz) noexcept {
    Pair pair{};
    for (std::size_t c = 0; c < 2; ++c) {
        const double x = c == 0 ? left : right;
        double y = flushed_step(highpass_[c], x).high;
        for (filter_core::Svf& section : lowpass_[c]) {
            y = flushed_step(section, y).low;
        }
        (c == 0 ? pair.left : pair.right) = y;
    }
    // The pairs are dropped only after filtering: the low-pass has to see every input sample, or
    // content above half the decimated rate would fold into the pitch range.
    if (--decimation_countdown_ != 0) {
        return {};
    }
    decimation_countdown_ = decimation_;
    accumulate(pair);
    if (--analysis_countdown_ != 0) {
        return {};
    }
    analysis_countdown_ = hop_;
    return analyse(highest_hz);
}

// Counts back from the write position, so 1 is the pair written before it. Adding ring_length
// first keeps the unsigned subtraction from wrapping, which holds for places up to ring_length.
const PitchDetector::Pair& PitchDetector::back(std::uint32_t places) const noexcept {
    return ring_[(write_index_ + ring_length - places) % ring_length];
}

// Updates the sums of every lag by one step: the newest product goes in and the one leaving the
// window goes out, so the cost grows with the lags and not with lags times window. write_index_
// moves last, because until then back(1) has to mean the pair before the new one.
void PitchDetector::accumulate(Pair pair) noexcept {
    ring_[write_index_] = pair;
    const double l = pair.left;
    const double r = pair.right;
    const std::uint32_t lags = std::min(largest_lag_, filled_);
    for (std::uint32_t i = 1; i <= lags; ++i) {
        const Pair& h = back(i);
        cross_[i] += l * h.left + r * h.right;
        newer_energy_[i] += l * l + r * r;
        lagged_energy_[i] += h.left * h.left + h.right * h.right;
        // A product leaves only when both its pairs are stored. At the first such moment the older
        // pair is the very first one written, so each product added is taken out once.
        if (filled_ >= i + window_) {
            const Pair& o = back(window_);
            const Pair& p = back(window_ + i);
            cross_[i] -= o.left * p.left + o.right * p.right;
            newer_energy_[i] -= o.left * o.left + o.right * o.right;
            lagged_energy_[i] -= p.left * p.left + p.right * p.right;
        }
    }
    filled_ = std::min<std::uint32_t>(filled_ + 1, ring_length);
    write_index_ = (write_index_ + 1) % ring_length;
}

// Twice the cross sum over the two energies: 1 for an exact repeat at this lag, near 0 for
// unrelated signals. The negated test also returns 0 when the denominator is NaN.
double PitchDetector::normalised(std::uint32_t lag) const noexcept {
    const double denominator = newer_energy_[lag] + lagged_energy_[lag];
    if (!(denominator > pitch_silent_energy)) {
        return 0.0;
    }
    // The exact ratio cannot leave -1 .. 1; the clamp catches the rounding left behind by the
    // running additions and subtractions.
    return std::clamp(2.0 * cross_[lag] / denominator, -1.0, 1.0);
}

PitchResult PitchDetector::analyse(double highest_hz) const noexcept {
    const double c = decimated_rate_;
    const auto filled = static_cast<std::int64_t>(filled_);
    // At 3150 Hz the settle time is 38 pairs, so with 100 pairs stored the limit is min(62, 145,
    // 66) = 62. The two-thirds rule leaves every lag at least a third of the stored pairs to
    // compare.
    const std::int64_t usable =
        std::min({filled - static_cast<std::int64_t>(std::round(pitch_settle_seconds * c)),
                  static_cast<std::int64_t>(largest_lag_), (2 * filled) / 3});
    // The smallest lag tested is 2, and it needs lags 1 and 3 beside it. Leaving here also keeps a
    // negative count from being cast to unsigned.
    if (usable < 3) {
        return {PitchOutcome::NothingFound, 0.0, 0.0};
    }
    const auto g = static_cast<std::uint32_t>(usable);
    std::array<PitchCandidate, max_lags> candidates{};
    std::size_t count = 0;
    double best = 0.0;
    double before = normalised(1);
    double here = normalised(2);
    for (std::uint32_t k = 2; k + 1 <= g; ++k) {
        const double after = normalised(k + 1);
        // Both comparisons are strict, so a flat top gives no candidate and the divisor of the
        // parabola below is never zero.
        if (here >= pitch_candidate_floor && before < here && here > after) {
            // The vertex of a parabola through the three values. 0.8, 0.9, 0.7 at lag k give 0.05
            // / -0.3 = -0.167, so the peak lies at k - 0.167 with a clarity of about 0.904.
            const double offset =
                std::clamp((before - after) * 0.5 / (before - 2.0 * here + after), -0.5, 0.5);
            const double clarity = std::min(here - 0.25 * (before - after) * offset, 1.0);
            candidates[count++] = {c / (static_cast<double>(k) + offset), clarity};
            best = std::max(best, clarity);
        }
        before = here;
        here = after;
    }
    // Candidates stand in order of rising lag, so the highest frequency comes first. Taking the
    // first one close enough to the best keeps a multiple of the period, which scores nearly as
    // well, from winning.
    for (std::size_t i = 0; i < count; ++i) {
        const PitchCandidate& chosen = candidates[i];
        const double ratio = chosen.frequency / c;
        // The share needed falls from 0.993 for long lags to 0.943 once the frequency passes about
        // 0.27 of the decimated rate. At a tenth of that rate it is 0.9921.
        const double share = 0.993 - std::min(9.0 * ratio * ratio * ratio * ratio, 0.05);
        if (chosen.clarity < share * best) {
            continue;
        }
        // highest_hz does not cap the result. When the chosen pitch is within it, a candidate
        // above it that was passed over may still win, if it is a near-whole multiple and almost
        // as clear: with a limit of 300 Hz, 200 Hz yields to 402 Hz, a multiple of 2.01.
        if (chosen.frequency <= highest_hz) {
            for (std::size_t j = 0; j < i; ++j) {
                const PitchCandidate& higher = candidates[j];
                if (higher.frequency <= highest_hz) {
                    continue;
                }
                const double multiple = higher.frequency / chosen.frequency;
                if (multiple >= pitch_octave_ratio_floor &&
                    std::fabs(multiple - std::round(multiple)) <= pitch_whole_ratio_reach &&
                    higher.clarity >= pitch_octave_clarity_share * chosen.clarity) {
                    return {PitchOutcome::Found, higher.frequency, higher.clarity};
                }
            }
        }
        return {PitchOutcome::Found, chosen.frequency, chosen.clarity};
    }
    // Reached only without candidates, since the clearest one always meets its own share.
    return {PitchOutcome::NothingFound, 0.0, 0.0};
}

} // namespace fx_core
