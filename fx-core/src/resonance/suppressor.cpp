// The resonance suppressor's settings, tracking, notches and mix.
#include <fx_core/resonance/suppressor.hpp>

#include <base_core/same_bits.hpp>

#include <fx_core/crossover/flushed_svf.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <limits>

namespace fx_core {
namespace {

using base_core::same_bits;

namespace suppressor_slot {
// The positions of the settings in Values. Callers fill the array by these positions, so
// renumbering one changes what every caller passes.
enum Slot : std::size_t {
    LowHz = 0,
    HighHz = 1,
    MaximumCutDb = 2,
    ProminenceDb = 3,
    FloorDb = 4,
    NotchQ = 5,
    PersistenceMs = 6,
    AttackMs = 7,
    ReleaseMs = 8,
    Mix = 9,
    Listen = 10,
};
} // namespace suppressor_slot

constexpr double detection_share = 0.42;
constexpr double highest_detection_hz = 12500.0;
constexpr double suppressor_lowest_high_hz = 300.0;
constexpr double suppressor_lowest_low_hz = 90.0;
constexpr double suppressor_highest_low_hz = 10000.0;
// 2 to the power 1/12. The low limit is kept at least this ratio below the high one.
constexpr double semitone = 1.059463094359;
// A tracked peak may move this many bins between analyses.
constexpr double tolerance_bins = 1.4;
constexpr double longest_persistence_ms = 500.0;
// An unmatched notch shallower than this, a cut of under 0.002 dB, may be given to a new peak. The
// threshold is higher than active_depth, so a fading notch can be taken before it has quite run
// out.
constexpr double free_depth = 0.0002;
constexpr double active_depth = 1e-7;
constexpr double fast_release_ms = 2.5;
constexpr double glide_ms = 7.0;
// Notch coefficients are set again every this many frames.
constexpr std::uint32_t retune_period = 8;

// 1 - exp(-1000 / (ms x rate)): the one-pole of a time in ms.
double coefficient(double ms, double rate) noexcept {
    // At 7 ms and 48000 Hz this is about 0.00297 a frame. A time of 0 gives exactly 1, so the
    // value jumps to its target.
    return 1.0 - std::exp(-1000.0 / (ms * rate));
}

// The notch depth that cuts `cut_db` at the centre.
double depth_of(double cut_db) noexcept {
    // 6 dB gives 0.499, which leaves 0.501 of the signal at the centre; 0 dB gives 0.
    return 1.0 - std::pow(10.0, -cut_db / 20.0);
}

// The candidates, deepest first (insertion sort: four values, stable, no
// allocation; the total order of the cuts).
void sort_by_cut(ResonancePeaks& peaks) noexcept {
    auto& slots = peaks.slots;
    for (std::size_t i = 1; i < slots.size(); ++i) {
        for (std::size_t j = i; j > 0 && std::strong_order(slots[j].cut_db, slots[j - 1].cut_db) ==
                                             std::strong_ordering::greater;
             --j) {
            std::swap(slots[j], slots[j - 1]);
        }
    }
}

} // namespace

dsp_core::StorageSize ResonanceSuppressor::storage(const ResonancePlan& plan) noexcept {
    const dsp_core::StorageSize analyzer = plan.storage();
    return {analyzer.bytes + sizeof(ResonanceSuppressor), analyzer.allocations + 1};
}

// analyzer_ has to be declared ahead of tolerance_hz_ and step_ms_, which read its bin width.
// step_ms_ is the time between analyses: a hop is a quarter transform, so it is 250 / bin_hz ms,
// or 10.67 ms for bins of 23.4 Hz.
ResonanceSuppressor::ResonanceSuppressor(const ResonancePlan& plan, float sample_rate,
                                         Values values)
    : analyzer_(plan, sample_rate), notches_{ResonanceNotch::fresh(sample_rate),
                                             ResonanceNotch::fresh(sample_rate),
                                             ResonanceNotch::fresh(sample_rate),
                                             ResonanceNotch::fresh(sample_rate)},
      fast_release_(coefficient(fast_release_ms, sample_rate)),
      glide_(coefficient(glide_ms, sample_rate)),
      listen_(values[suppressor_slot::Listen], listen_smoothing_ms, sample_rate),
      tolerance_hz_(tolerance_bins * analyzer_.bin_hz()), step_ms_(250.0 / analyzer_.bin_hz()),
      sample_rate_(sample_rate) {
    LUTMORA_INVARIANT(sample_rate >= 8000.0F, "a resonance suppressor runs at 8000 Hz or more");
    // NaN differs in bits from any number, so the first set_parameters does not return early and
    // computes the attack and release coefficients.
    values_.fill(std::numeric_limits<double>::quiet_NaN());
    set_parameters(values);
}

// Compares bits and not values, so a NaN setting equals itself and an unchanged set returns at
// once. That makes repeated calls cheap.
void ResonanceSuppressor::set_parameters(Values values) noexcept {
    if (std::ranges::equal(values, values_, [](double a, double b) { return !!same_bits(a, b); })) {
        return;
    }
    const double rate = sample_rate_;
    // At 8000 Hz the upper limit is 3360 Hz; from about 29.8 kHz on it is 12500 Hz. Both clamps
    // below keep ordered bounds, as the upper limit never falls below 300 Hz and a semitone under
    // 300 Hz is still above 90 Hz.
    const double upper = std::min(detection_share * rate, highest_detection_hz);
    const double high =
        std::clamp(values[suppressor_slot::HighHz], suppressor_lowest_high_hz, upper);
    const double low = std::clamp(values[suppressor_slot::LowHz], suppressor_lowest_low_hz,
                                  std::min(high / semitone, suppressor_highest_low_hz));
    settings_ = {low,
                 high,
                 values[suppressor_slot::ProminenceDb],
                 values[suppressor_slot::FloorDb],
                 values[suppressor_slot::MaximumCutDb],
                 values[suppressor_slot::NotchQ]};
    mix_ = values[suppressor_slot::Mix];
    persistence_required_ms_ = values[suppressor_slot::PersistenceMs];
    if (std::isfinite(values[suppressor_slot::Listen])) {
        (void)listen_.set_target(values[suppressor_slot::Listen]);
    }
    // Checked against the previous settings, so values_ may only be overwritten at the end.
    if (!same_bits(values[suppressor_slot::AttackMs], values_[suppressor_slot::AttackMs])) {
        attack_ = coefficient(values[suppressor_slot::AttackMs], rate);
    }
    if (!same_bits(values[suppressor_slot::ReleaseMs], values_[suppressor_slot::ReleaseMs])) {
        release_ = coefficient(values[suppressor_slot::ReleaseMs], rate);
    }
    std::ranges::copy(values, values_.begin());
}

// Works in two passes: each notch in use first claims the nearest candidate, then the candidates
// left over, deepest first, look for a notch. The candidates come by value because claimed ones
// are emptied on the way.
void ResonanceSuppressor::follow(ResonancePeaks candidates) noexcept {
    std::array<bool, notch_count> updated{};
    for (std::size_t k = 0; k < notch_count; ++k) {
        ResonanceNotch& notch = notches_[k];
        const double f = notch.target_frequency;
        // A target frequency of 0 marks a notch that is not in use.
        if (f == 0.0) {
            continue;
        }
        // Half the notch's bandwidth, but at least 1.4 bins. At 1000 Hz with a Q of 8 that is 62.5
        // Hz against 32.8 Hz for bins of 23.4 Hz.
        const double reach = std::max(f / (2.0 * settings_.q), tolerance_hz_);
        ResonancePeak* nearest = nullptr;
        double distance = reach;
        for (ResonancePeak& candidate : candidates.slots) {
            const double d = std::fabs(candidate.frequency_hz - f);
            if (!candidate.is_empty() && d < distance) {
                nearest = &candidate;
                distance = d;
            }
        }
        // A lost notch keeps its frequency while it fades, so a peak that returns nearby is
        // matched to it again. It goes out of use only once process_frame has set its depth to
        // exactly 0.
        if (nearest == nullptr) {
            notch.target_depth = 0.0;
            notch.persistence_ms = 0.0;
            notch.tracked = false;
            if (notch.depth == 0.0) {
                notch.target_frequency = 0.0;
            }
            continue;
        }
        // The count restarts at 0 when a lost notch is matched again. With steps of 10.67 ms and
        // 30 ms required, a new notch opens at its third match, at 32 ms. Because of the cap, a
        // required time above 500 ms would never be reached.
        notch.persistence_ms =
            notch.tracked ? std::min(notch.persistence_ms + step_ms_, longest_persistence_ms) : 0.0;
        notch.tracked = true;
        notch.released = false;
        notch.target_frequency = nearest->frequency_hz;
        notch.target_depth =
            notch.persistence_ms >= persistence_required_ms_ ? depth_of(nearest->cut_db) : 0.0;
        *nearest = {};
        updated[k] = true;
    }
    sort_by_cut(candidates);
    for (const ResonancePeak& candidate : candidates.slots) {
        if (candidate.is_empty()) {
            continue;
        }
        ResonanceNotch* free = nullptr;
        for (std::size_t k = 0; k < notch_count && free == nullptr; ++k) {
            // The updated flag protects notches matched in this round, which may still be at depth
            // 0 while they wait out the persistence time. Setting it here keeps the next candidate
            // from taking the same notch.
            if (!updated[k] && notches_[k].depth < free_depth) {
                free = &notches_[k];
                updated[k] = true;
            }
        }
        if (free != nullptr) {
            free->frequency = candidate.frequency_hz;
            free->target_frequency = candidate.frequency_hz;
            free->depth = 0.0;
            free->persistence_ms = 0.0;
            // A new notch starts right on its peak instead of gliding there. Its coefficients are
            // set now, as the next retune may be several frames off, and the state is cleared so
            // that nothing rings on from the old frequency.
            for (filter_core::Svf* filter : {&free->left, &free->right}) {
                filter->set_cutoff_q(candidate.frequency_hz, settings_.q);
                clear(*filter);
            }
            free->tracked = true;
            free->released = false;
            free->target_depth = persistence_required_ms_ == 0.0 ? depth_of(candidate.cut_db) : 0.0;
            continue;
        }
        // With no free notch the candidate is passed over this time, and the shallowest unmatched
        // notch is told to release faster. If the peak is still there at a later analysis, that
        // notch may have become free.
        ResonanceNotch* weakest = nullptr;
        for (ResonanceNotch& notch : notches_) {
            if (!notch.tracked && !notch.released &&
                (weakest == nullptr || notch.depth < weakest->depth)) {
                weakest = &notch;
            }
        }
        if (weakest != nullptr) {
            weakest->released = true;
        }
    }
}

// The analyser hears the unprocessed input, so the cuts do not hide the peaks they follow. A
// finished analysis updates the targets first, and the same frame then runs through the notches in
// series.
std::array<float, 2> ResonanceSuppressor::process_frame(float left, float right) noexcept {
    ResonancePeaks found;
    if (analyzer_.push(left, right, settings_, found)) {
        candidates_ = found;
        follow(found);
    }
    // Frequencies glide on every frame, but the coefficients follow only on every eighth, at the
    // same frame for all notches.
    const bool retune = frame_counter_ == 0;
    frame_counter_ = (frame_counter_ + 1) % retune_period;
    std::array<double, 2> notched{left, right};
    for (ResonanceNotch& notch : notches_) {
        // The larger coefficient is the faster one, so a released notch is never slower than the
        // user's release.
        const double release = notch.released ? std::max(release_, fast_release_) : release_;
        if (notch.depth != 0.0 || notch.target_depth != 0.0) {
            notch.depth += (notch.target_depth - notch.depth) *
                           (notch.depth < notch.target_depth ? attack_ : release);
        }
        // The one-pole only creeps towards 0, so a closing notch is set to exactly 0 below
        // active_depth. follow waits for that zero before it gives up the frequency.
        if (notch.depth >= active_depth || notch.target_depth != 0.0) {
            notch.frequency += (notch.target_frequency - notch.frequency) * glide_;
            filter_core::Svf* filters[] = {&notch.left, &notch.right};
            for (std::size_t c = 0; c < 2; ++c) {
                filter_core::Svf& filter = *filters[c];
                if (retune) {
                    filter.set_cutoff_q(notch.frequency, settings_.q);
                }
                const filter_core::SvfOutputs out = flushed_step(filter, notched[c]);
                // Subtracts the scaled band output, which has unity gain at the centre, so a depth
                // of 0.499 leaves half the signal there. The next notch works on the result.
                notched[c] -= filter.k * out.band * notch.depth;
            }
        } else {
            notch.depth = 0.0;
            clear(notch.left);
            clear(notch.right);
        }
    }
    const double listen = listen_.advance_one();
    const std::array<double, 2> input{left, right};
    std::array<float, 2> out{};
    for (std::size_t c = 0; c < 2; ++c) {
        // removed and kept always add up to the input, and listen fades from kept to removed.
        // Input 1.0, notched 0.6 and a mix of 0.5 give removed 0.2 and kept 0.8; a listen of 0.25
        // puts out 0.65.
        const double removed = (input[c] - notched[c]) * mix_;
        const double kept = input[c] - removed;
        out[c] = static_cast<float>(kept + (removed - kept) * listen);
    }
    return out;
}

// The settings and their coefficients stay, so set_parameters need not be called again afterwards.
void ResonanceSuppressor::reset() noexcept {
    analyzer_.reset();
    for (ResonanceNotch& notch : notches_) {
        notch = ResonanceNotch::fresh(sample_rate_);
    }
    candidates_ = {};
    listen_.settle();
    frame_counter_ = 0;
}

// Looks at the notch filters only; frames still held in the analyser's ring do not count.
bool ResonanceSuppressor::is_silent() const noexcept {
    return std::ranges::all_of(notches_, [](const ResonanceNotch& notch) {
        return is_clear(notch.left) && is_clear(notch.right);
    });
}

} // namespace fx_core
