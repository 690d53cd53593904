// The comb resonator's control sanitising, loop design and state.
#include <synth_core/synth/comb/law.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth_core {
namespace {
namespace comb_law_detail {

// ln(1000): 60 dB of amplitude in nepers.
constexpr double sixty_decibels = 6.907755278982137;

[[nodiscard]] double finite_or(double value, double fallback) noexcept {
    return std::isfinite(value) ? value : fallback;
}

// The fallback comes before the clamp because std::clamp would pass a NaN through. An infinite
// value therefore becomes the fallback, not the nearest bound.
[[nodiscard]] double sanitized(double value, double fallback, double lowest,
                               double highest) noexcept {
    return std::clamp(finite_or(value, fallback), lowest, highest);
}

// floor(D) as an unsigned count: negative (or NaN) values give 0.
[[nodiscard]] std::uint64_t whole_delay(double delay) noexcept {
    const double whole = std::floor(delay);
    // Written as a negated comparison so that NaN, which fails every ordering, also ends here.
    if (!(whole > 0.0)) {
        return 0;
    }
    // Converting a double of 2^64 or more to a 64-bit integer is undefined, so the count
    // saturates.
    if (whole >= 0x1p64) {
        return UINT64_MAX;
    }
    return static_cast<std::uint64_t>(whole);
}

} // namespace comb_law_detail
} // namespace

// std::clamp needs ordered bounds, so the lowest fundamental must not exceed an eighth of the
// sample rate; CombState::create checks this.
CombControls CombLaw::sanitize(const CombControls& c,
                               const CombConfiguration& configuration) noexcept {
    using comb_law_detail::sanitized;
    const CombControls defaults;
    return CombControls{
        .frequency = sanitized(c.frequency, defaults.frequency, configuration.lowest_fundamental,
                               configuration.sample_rate / 8.0),
        .feedback = sanitized(c.feedback, defaults.feedback, -most_feedback, most_feedback),
        .damping = sanitized(c.damping, defaults.damping, 0.0, most_damping),
        .decay = sanitized(c.decay, defaults.decay, shortest_decay_ms, longest_decay_ms),
        .excitation = sanitized(c.excitation, defaults.excitation, 0.0, most_excitation),
        .output = sanitized(c.output, defaults.output, -most_output, most_output),
        .mix = sanitized(c.mix, defaults.mix, 0.0, 1.0),
    };
}

// Tunes the loop so that the delay, the fractional interpolation and the damping filter together
// turn the fundamental by one period, or by half of one when the loop inverts. A decay law then
// derives the gain from the requested decay time, while Feedback uses the control directly. The
// result keeps both the clamped gain and the unclamped one.
CombDesign CombLaw::design(const CombConfiguration& configuration, CombFeedbackLaw mode,
                           const CombControls& controls) noexcept {
    using namespace comb_law_detail;
    // 1. The sanitised controls.
    const CombControls c = sanitize(controls, configuration);
    const double r = configuration.sample_rate;
    const double f = c.frequency;
    const double omega = 2.0 * std::numbers::pi * f / r;
    // 2. The decay per sample and the loop's sign.
    const bool decay_law = mode != CombFeedbackLaw::Feedback;
    double e = 0.0;
    double sign = 1.0;
    if (decay_law) {
        // Nepers lost per sample: 60 dB spread over the decay time in samples. For 1000 ms at
        // 48000 Hz, e = 6.9078 / 48000, about 0.000144. In Feedback mode e stays 0, so w below is
        // 1.
        e = sixty_decibels / (c.decay * r * 0.001);
        sign = mode == CombFeedbackLaw::DecayNegative ? -1.0 : 1.0;
    } else if (c.feedback < 0.0) {
        sign = -1.0;
    }
    // 3. and 4. The damping filter's pole and phase at the fundamental.
    const double w = std::exp(e);
    // The filter is evaluated on the decaying sinusoid, where one sample of delay is w e^(-iω) and
    // not e^(-iω), so the pole is scaled by w.
    const double g = w * c.damping;
    const double cos_omega = std::cos(omega);
    const double sin_omega = std::sin(omega);
    // The phase lag of 1 / (1 - g e^(-iω)), which the delay must leave room for.
    const double phi = std::atan2(g * sin_omega, 1.0 - g * cos_omega);
    // 5. The delay: a whole period, or half of one for a negative loop.
    const double period = sign > 0.0 ? 2.0 * std::numbers::pi : std::numbers::pi;
    // At 48000 Hz, 480 Hz and no damping, ω is 2π / 100, so a positive loop needs about 100
    // samples and a negative one about 50, its sign change supplying the other half turn.
    const double delay = (period - phi) / omega;
    const std::uint64_t whole = whole_delay(delay);
    // The phase left for the interpolation. The clamp holds it within one sample even when the
    // whole count was cut to 0 or saturated.
    const double theta = std::clamp((delay - static_cast<double>(whole)) * omega, 0.0, omega);
    // 6. The fractional weight.
    const double sin_theta = std::sin(theta);
    // Solves for the weight a at which (1 - a) + a w e^(-iω) lags by exactly θ: 0 at θ = 0, 1 at θ
    // = ω, and one half midway when w is 1.
    double weight = sin_theta / (std::sin(omega - theta) * w + sin_theta);
    weight = std::isfinite(weight) ? std::clamp(weight, 0.0, 1.0) : 0.0;
    // 7. The loop gain.
    double gain = c.feedback;
    if (decay_law) {
        const double p =
            std::hypot((1.0 - weight) + weight * w * cos_omega, -weight * w * sin_omega);
        const double q = std::hypot(1.0 - g * cos_omega, g * sin_omega);
        // The reciprocal of the loop's magnitude on the decaying sinusoid: filter, interpolation
        // and w^whole. With no damping, weight 0, 100 samples and e = 0.000144, the gain is about
        // 0.9857; 480 passes in one second bring that to 0.001, the 60 dB asked for.
        gain = sign / (((1.0 - c.damping) / q) * p * std::exp(e * static_cast<double>(whole)));
    }
    // 8. The clamp.
    return CombDesign{
        .sample_rate = r,
        .raw_frequency = finite_or(controls.frequency, CombControls{}.frequency),
        .frequency = f,
        .delay = whole,
        .weight = weight,
        .feedback = std::clamp(gain, -most_feedback, most_feedback),
        .damping = c.damping,
        .decay = c.decay,
        .decay_factor = std::exp(-e),
        .loop_gain = gain,
        .clamped = decay_law && std::abs(gain) > most_feedback,
    };
}

CombState::CombState(const CombConfiguration& configuration, CombFeedbackLaw mode,
                     CombHistory history) noexcept
    : configuration_(configuration), history_(std::move(history)),
      controls_(CombLaw::sanitize(CombControls{}, configuration)),
      design_(CombLaw::design(configuration, mode, CombControls{})), mode_(mode) {}

std::expected<CombState, CombHistoryAllocationFailed>
CombState::create(const CombConfiguration& configuration, CombFeedbackLaw mode) noexcept {
    LUTMORA_INVARIANT(std::isfinite(configuration.sample_rate) &&
                          configuration.sample_rate / 8.0 >= configuration.lowest_fundamental &&
                          configuration.capacity >= 1,
                      "prepared comb construction and bounded internal sample rate");
    auto history = CombHistory::create(configuration.capacity);
    if (!history) {
        return std::unexpected(history.error());
    }
    return CombState(configuration, mode, std::move(*history));
}

// The design is recomputed only when a control it reads has changed; excitation, output and mix
// are stored without one.
void CombState::update(const CombControls& controls) noexcept {
    const CombControls c = CombLaw::sanitize(controls, configuration_);
    // The unclamped frequency is compared too, since the design records it: two requests above the
    // range sanitise alike but differ here. Replacing NaN first keeps the comparison from failing
    // on every call.
    const double raw = comb_law_detail::finite_or(controls.frequency, CombControls{}.frequency);
    const bool same = c.frequency == controls_.frequency && c.feedback == controls_.feedback &&
                      c.damping == controls_.damping && c.decay == controls_.decay &&
                      raw == design_.raw_frequency;
    controls_ = c;
    if (!same) {
        // Takes the raw controls, not c, because design records the unclamped frequency and
        // sanitises for itself.
        design_ = CombLaw::design(configuration_, mode_, controls);
    }
}

// The design is copied, not recomputed, which holds only because configuration and mode are equal
// on both sides.
void CombState::copy_from(const CombState& other) noexcept {
    LUTMORA_INVARIANT(other.configuration_ == configuration_ && other.mode_ == mode_,
                      "checkpoint construction shape");
    history_.copy_from(other.history_);
    controls_ = other.controls_;
    design_ = other.design_;
}

} // namespace synth_core
