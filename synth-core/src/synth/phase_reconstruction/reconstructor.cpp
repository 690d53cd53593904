// The Reconstructed20 phase reconstructor: history step and render.
#include <synth_core/synth/phase_reconstruction/reconstructor.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace synth_core::phase_reconstruction {

namespace {

constexpr double radians_per_cycle = 6.283185307179586; // 2π
constexpr float frequency_share = 0.45f;                // of the sample rate, either sign

// An infinite rate takes the default and not the nearest limit; a finite one is pulled into the
// range. Later steps divide by the result.
float clean_sample_rate(float rate) noexcept {
    if (!std::isfinite(rate)) {
        return default_sample_rate;
    }
    return std::clamp(rate, lowest_sample_rate, highest_sample_rate);
}

double clean_modulation(double modulation) noexcept {
    return std::isfinite(modulation) ? std::clamp(modulation, -modulation_limit, modulation_limit)
                                     : 0.0;
}

// A nonfinite amplitude becomes 1 and not 0, so a bad value leaves the level unscaled instead of
// silencing it.
double clean_amplitude(double amplitude) noexcept {
    return std::isfinite(amplitude) ? std::clamp(amplitude, 0.0, amplitude_limit) : 1.0;
}

double clean_position(double position) noexcept {
    return std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.0;
}

// The remainder of x modulo 1, plus 1 when negative.
double wrap(double x) noexcept {
    const double remainder = std::fmod(x, 1.0);
    return remainder < 0.0 ? remainder + 1.0 : remainder;
}

// Steps 2 to 8 of the history step, once the frequency is clean.
double record_sample(PhaseAccumulator& phase, PhaseHistory& history, bool& primed, double frequency,
                     double modulation, double amplitude, double position,
                     float sample_rate) noexcept {
    const double increment = frequency / static_cast<double>(sample_rate);
    // The record keeps the phase from before the advance, so it belongs with the increment that
    // leads to the next record.
    const double start = phase.advance(increment).previous;
    const double m = clean_modulation(modulation);
    const double a = clean_amplitude(amplitude);
    const double p = clean_position(position);
    // Once primed, the records move down by one and the newest goes last, so index 0 is the
    // oldest. The forward move is valid on this overlap because the target begins before the
    // source.
    if (primed) {
        std::move(history.begin() + 1, history.end(), history.begin());
        history[history_length - 1] = PhaseHistoryRecord{m, a, p, frequency, start, increment};
        return increment;
    }
    // The first sample fills the history as if the same control had been running before it; n
    // counts samples back from now. With start 0 and increment 0.25, the record one sample back
    // gets wrap(-0.25) = 0.75.
    for (std::size_t n = history_length; n-- > 0;) {
        history[history_length - 1 - n] = PhaseHistoryRecord{
            m, a, p, frequency, wrap(start - static_cast<double>(n) * increment), increment};
    }
    primed = true;
    return increment;
}

} // namespace

// The decimator is built from the member tables_, since the parameter has been moved from by then.
// This needs tables_ to be declared before decimator_.
PhaseReconstructor::PhaseReconstructor(PhaseTablesHandle tables, float sample_rate,
                                       double initial_phase)
    : tables_(std::move(tables)), decimator_(tables_.clone()), phase_(initial_phase),
      sample_rate_(clean_sample_rate(sample_rate)) {}

// Changes just the state passed by reference, so it can run on copies whose result is later handed
// to store(). The returned increment is the one render_history expects for the newest record.
double PhaseReconstructor::advance_history(PhaseAccumulator& phase, PhaseHistory& history,
                                           bool& primed, const PhaseControl32& control,
                                           float sample_rate) noexcept {
    // The limits and the clamp stay in float and the result is widened afterwards; render_binary64
    // does the same in double, so the two can differ in the last bits.
    const float hi = frequency_share * sample_rate;
    const float lo = -frequency_share * sample_rate;
    const float frequency = std::isfinite(control.frequency)
                                ? std::clamp(control.frequency, lo, hi)
                                : static_cast<float>(default_frequency);
    return record_sample(phase, history, primed, static_cast<double>(frequency), control.modulation,
                         static_cast<double>(control.amplitude),
                         static_cast<double>(control.position), sample_rate);
}

double PhaseReconstructor::render_binary32(const PhaseControl32& control) noexcept {
    return render_history(advance_history(phase_, history_, primed_, control, sample_rate_));
}

double PhaseReconstructor::render_binary64(const PhaseControl64& control) noexcept {
    const double hi = static_cast<double>(frequency_share) * static_cast<double>(sample_rate_);
    const double frequency = std::isfinite(control.frequency)
                                 ? std::clamp(control.frequency, -hi, hi)
                                 : default_frequency;
    return render_history(record_sample(phase_, history_, primed_, frequency, control.modulation,
                                        control.amplitude, control.position, sample_rate_));
}

// Expects the newest record to be in place already. It interpolates the history to a dense row,
// evaluates the sine table, applies the amplitude and lets the decimator turn the row into one
// sample.
double PhaseReconstructor::render_history(double increment) noexcept {
    bool all_equal = true;
    // Compared exactly: one differing increment is enough to need the unwrapping below. With equal
    // increments the stored phases are passed on as they are, along with the flag.
    for (const PhaseHistoryRecord& record : history_) {
        all_equal = all_equal && record.increment == increment;
    }
    std::array<HistoryTriple, history_length> triples{};
    for (std::size_t j = 0; j < history_length; ++j) {
        triples[j] =
            HistoryTriple{history_[j].phase, history_[j].modulation, history_[j].amplitude};
    }
    if (!all_equal) {
        // Unwrapped around record 9, so the interpolated phase never jumps.
        for (std::size_t j = 9; j-- > 0;) {
            // Goes downward because each phase builds on its unwrapped neighbour above. If record
            // 9 is at 0.1 and record 8 was stored at 0.9 with increment 0.2, record 8 becomes
            // -0.1.
            triples[j].phase = triples[j + 1].phase - history_[j].increment;
        }
        for (std::size_t j = 10; j < history_length; ++j) {
            // Uses the increment of the earlier record, the one that led to this phase. From 0.9
            // with 0.2 the next phase is 1.1, not the stored 0.1.
            triples[j].phase = triples[j - 1].phase + history_[j - 1].increment;
        }
    }
    const PhaseReconstructionTables& tables = tables_.get();
    const DenseRows rows =
        interpolation::dense_phases(tables.interpolation, triples, all_equal, increment);
    DenseRow phases;
    for (std::size_t k = 0; k < dense_points; ++k) {
        // Modulation is in radians and the phase in cycles, so it is converted before the two are
        // added.
        phases[k] = rows.modulation[k] / radians_per_cycle + rows.phase[k];
    }
    DenseRow values = tables.sine.evaluate_dense(phases);
    for (std::size_t k = 0; k < dense_points; ++k) {
        values[k] = values[k] * rows.amplitude[k];
    }
    return decimator_.return_block(values);
}

// The four parts must come from the same sample: the next advance starts at phase, while the
// interpolation reads the history. Tables and sample rate stay as they are.
void PhaseReconstructor::store(const PhaseAccumulator& phase, const PhaseHistory& history,
                               bool primed, const DecimatorState& decimator) noexcept {
    phase_ = phase;
    history_ = history;
    primed_ = primed;
    decimator_.store(decimator);
}

// Clearing primed_ matters most: the next sample then refills the whole history, so the empty
// records set here are not rendered.
void PhaseReconstructor::reset(double phase) noexcept {
    phase_ = PhaseAccumulator(phase);
    history_ = PhaseHistory{};
    primed_ = false;
    decimator_.reset();
}

} // namespace synth_core::phase_reconstruction
