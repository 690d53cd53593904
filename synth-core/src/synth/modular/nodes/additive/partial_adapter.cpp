// The partial bank, its laws and the additive node's frame.
#include <synth_core/synth/modular/nodes/additive/partial_adapter.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth_core::modular {

// Sums a set of sine partials into one additive voice sample, each with its own phase and
// envelope. The control table holds a head followed by one record per partial; the node strips the
// head and the bank works on the records alone. For each sample the node derives the frequency,
// steps the bank partial by partial and weights each sine by level, envelope gain and a fade for
// high frequencies. Phases are counted in cycles and become radians only inside the sine. An
// optional envelope cache is shared by the partials of one bank.
PartialBank PartialBank::build(std::size_t count, bool shared_cache,
                               std::span<const float> partial_controls, double rate) {
    // Comparing against the quotient avoids a product that could overflow for a huge count.
    LUTMORA_INVARIANT(count <= partial_controls.size() / controls_per_partial,
                      "compiled partial controls match storage layout");
    PartialBank bank;
    bank.partials.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const auto own = partial_controls.subspan(k * controls_per_partial + envelope_offset,
                                                  PartialEnvelope::value_count);
        bank.partials.push_back(PartialState{0.0, PartialEnvelope(own, rate)});
    }
    if (shared_cache) {
        bank.cache = std::make_unique<EnvelopeCache>();
    }
    return bank;
}

// Copies into the existing elements and cache without allocating, so both banks must have been
// built with the same partial count and the same cache choice.
void PartialBank::copy_state_from(const PartialBank& other) noexcept {
    LUTMORA_INVARIANT(other.partials.size() == partials.size() &&
                          (other.cache == nullptr) == (cache == nullptr),
                      "checkpoint construction shape");
    std::copy(other.partials.begin(), other.partials.end(), partials.begin());
    if (cache != nullptr) {
        *cache = *other.cache;
    }
}

void PartialBank::gate_on(std::span<const float> partial_controls) noexcept {
    // A short table gates only the partials whose records are complete.
    const std::size_t count =
        std::min(partials.size(), partial_controls.size() / controls_per_partial);
    for (std::size_t k = 0; k < count; ++k) {
        partials[k].envelope.gate_on(
            partial_controls.subspan(k * controls_per_partial + envelope_offset,
                                     PartialEnvelope::value_count),
            cache.get());
    }
}

// Returns the phase from before the advance, so the first sample after a restart sounds at the
// start phase itself. The increment is in cycles per sample: 480 Hz at ratio 2 and a rate of 48000
// gives 0.02.
PartialFrame PartialBank::step(std::size_t k, std::span<const float> own, double ratio, double f0,
                               double rate, bool changed, bool gate) noexcept {
    PartialState& partial = partials[k];
    const double w = f0 * ratio / rate;
    const double phi = partial.phase;
    partial.phase = PartialLaw::wrap(phi + w);
    const double level = partial.envelope.process(
        own.subspan(envelope_offset, PartialEnvelope::value_count), changed, gate, cache.get());
    return PartialFrame{phi, PartialLaw::envelope_gain(level, own[3]), PartialLaw::fade(w)};
}

void PartialBank::reset_envelopes() noexcept {
    for (PartialState& partial : partials) {
        partial.envelope.reset();
    }
}

// Gain by distance from zero frequency, in cycles per sample; the sign of w does not matter. It is
// 1 up to fade_start, 0 from fade_limit on, and a smooth cubic between them.
double PartialLaw::fade(double w) noexcept {
    const double a = std::fabs(w);
    if (a <= fade_start) {
        return 1.0;
    }
    // Written as a negation so that a NaN increment also lands here and silences the partial.
    if (!(a < fade_limit)) {
        return 0.0;
    }
    const double t = (fade_limit - a) / fade_width;
    // Smoothstep: t = 0.5 gives (3 - 1) * 0.25 = 0.5, and the slope is zero at t = 0 and t = 1.
    return (3.0 - 2.0 * t) * t * t;
}

// Handles the usual single-cycle overshoot with one addition or subtraction: 1.25 becomes 0.25 and
// -0.25 becomes 0.75. Larger jumps and non-finite values fall through to start_phase.
double PartialLaw::wrap(double phase) noexcept {
    if (phase >= 1.0 && phase < 2.0) {
        return phase - 1.0;
    }
    if (phase > -1.0 && phase < 0.0) {
        return phase + 1.0;
    }
    if (phase >= 0.0 && phase < 1.0) {
        return phase;
    }
    return start_phase(phase);
}

// Reduces a number to its fraction in [0, 1), with non-finite input becoming 0. For -1.25, trunc
// leaves -0.25 and the result is 0.75.
double PartialLaw::start_phase(double x) noexcept {
    if (!std::isfinite(x)) {
        return 0.0;
    }
    double f = x - std::trunc(x);
    if (f < 0.0) {
        f += 1.0;
    }
    // A tiny negative fraction plus 1.0 can round to exactly 1.0, which is folded back to 0.
    return f >= 1.0 ? 0.0 : f;
}

// Blends between unity and the envelope: level 0.5 at amount 0.5 gives 0.25 + 0.5 = 0.75. Amount 0
// returns exactly 1 whatever the level is.
double PartialLaw::envelope_gain(double level, float amount) noexcept {
    if (amount == 0.0f) {
        return 1.0;
    }
    const auto a = static_cast<double>(amount);
    return level * a + (1.0 - a);
}

AdditivePartialNode::AdditivePartialNode(std::size_t count, bool shared_cache,
                                         std::span<const float> controls, double rate)
    : bank_(PartialBank::build(count, shared_cache, controls.subspan(head_size), rate)) {
    set_controls(bank_.partials, bank_.partials.size(), controls, controls[start_phase_control]);
}

// Sets each phase to ratio times the start phase, as if the partials had run together from zero:
// ratio 3 with start 0.5 gives 1.5, stored as 0.5. Partials without a complete record keep their
// phase.
void AdditivePartialNode::set_controls(std::span<PartialState> partials, std::size_t count,
                                       std::span<const float> controls,
                                       float start_phase) noexcept {
    const std::size_t held = controls.size() > head_size
                                 ? (controls.size() - head_size) / PartialBank::controls_per_partial
                                 : 0;
    const std::size_t n = std::min({count, partials.size(), held});
    for (std::size_t k = 0; k < n; ++k) {
        const float ratio = controls[head_size + k * PartialBank::controls_per_partial];
        partials[k].phase =
            PartialLaw::start_phase(static_cast<double>(ratio) * static_cast<double>(start_phase));
    }
}

float AdditivePartialNode::process(std::span<const float> inputs, std::span<const float> controls,
                                   bool controls_changed, float internal_rate) noexcept {
    LUTMORA_INVARIANT(inputs.size() >= 5, "an additive node has its five inputs");
    constexpr double tau = 2.0 * std::numbers::pi;
    const auto f0 = static_cast<double>(TuningLaw::apply(tuning_, inputs, controls));
    const double pm = static_cast<double>(controls[4]) * static_cast<double>(inputs[3]);
    const bool gate = inputs[4] >= 0.5f;
    const auto rate = static_cast<double>(internal_rate);
    // The controls must cover at least the head, since this subtraction is unsigned.
    const std::size_t held = (controls.size() - head_size) / PartialBank::controls_per_partial;
    const std::size_t count = std::min(bank_.partials.size(), held);
    double sum = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        const auto own = controls.subspan(head_size + k * PartialBank::controls_per_partial,
                                          PartialBank::controls_per_partial);
        const auto ratio = static_cast<double>(own[0]);
        // Stepped before the silence test, so a muted or faded partial keeps its phase and
        // envelope moving and returns in place.
        const PartialFrame frame = bank_.step(k, own, ratio, f0, rate, controls_changed, gate);
        if (own[1] == 0.0f || frame.fade == 0.0) {
            continue;
        }
        // Phase modulation is scaled by the ratio, as the frequency is, and is already in radians;
        // only the phase and its offset are multiplied by tau.
        sum += frame.gain *
               std::sin(pm * ratio + (frame.phase + static_cast<double>(own[2])) * tau) *
               static_cast<double>(own[1]) * frame.fade;
    }
    return static_cast<float>(static_cast<double>(controls[level_control]) * sum);
}

// An exempt note skips the envelope gate but may still restart phases, because the restart control
// is tested separately.
void AdditivePartialNode::note_start(std::span<const float> controls, bool exempt) noexcept {
    if (controls[restart_control] >= 0.5f) {
        restart_phases(controls);
    }
    if (!exempt) {
        gate_on(controls);
    }
}

// Restarts the phases regardless of the restart control, unlike note_start.
void AdditivePartialNode::reset(std::span<const float> controls) noexcept {
    restart_phases(controls);
    bank_.reset_envelopes();
}

void AdditivePartialNode::restart_phases(std::span<const float> controls) noexcept {
    set_controls(bank_.partials, bank_.partials.size(), controls, controls[start_phase_control]);
}

void AdditivePartialNode::gate_on(std::span<const float> controls) noexcept {
    bank_.gate_on(controls.subspan(head_size));
}

// The tuning cache travels with the bank, so the copy resumes with the same pitch state as its
// source.
void AdditivePartialNode::copy_state_from(const AdditivePartialNode& other) noexcept {
    tuning_ = other.tuning_;
    bank_.copy_state_from(other.bank_);
}

} // namespace synth_core::modular
