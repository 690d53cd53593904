// The spectral morph node's frame.
#include <synth_core/synth/modular/nodes/adapters/spectral.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace synth_core::modular {
namespace spectral_bank {

// The frame values of one partial at the bracket's fraction.
struct Blend {
    double ratio;
    double amplitude;
    double sine;
    double cosine;
    // In cycles and not wrapped. The polar form adds it to the running phase, while the cartesian
    // form carries phase in its sine and cosine pair.
    double phase;
};

[[nodiscard]] Blend blend(const PreparedPartial& a, const PreparedPartial& b, double d) noexcept {
    // The phase follows the lower frame's own step instead of mixing two phases, so it can pass a
    // cycle boundary: 0.9 with a step of 0.2 gives 1.0 at d = 0.5. Even at d = 1 it comes from the
    // lower frame.
    const double polar = a.phase_cycles + d * a.phase_step;
    // The end points return stored values without arithmetic, so they are exact and a non-finite
    // value in the other frame cannot leak in through a product with zero.
    if (d == 0.0) {
        return {a.ratio, a.amplitude, a.sine, a.cosine, polar};
    }
    if (d == 1.0) {
        return {b.ratio, b.amplitude, b.sine, b.cosine, polar};
    }
    // For ratios 1 and 3 at d = 0.25 this gives 0.75 + 0.75 = 1.5.
    const auto mix = [d](double x, double y) {
        return (1.0 - d) * x + d * y;
    };
    return {mix(a.ratio, b.ratio), mix(a.amplitude, b.amplitude), mix(a.sine, b.sine),
            mix(a.cosine, b.cosine), polar};
}

} // namespace spectral_bank

namespace sb = spectral_bank;

SpectralBankNode::SpectralBankNode(std::size_t count, bool shared_cache,
                                   std::span<const float> controls,
                                   std::shared_ptr<const PreparedSpectrum> spectrum,
                                   std::uint8_t representation, double rate)
    : bank_(PartialBank::build(count, shared_cache, controls.subspan(head_size), rate)),
      start_phase_(controls[AdditivePartialNode::start_phase_control]),
      spectrum_(std::move(spectrum)), representation_(representation) {
    // Tests the member, since the parameter has been moved from by now.
    LUTMORA_INVARIANT(spectrum_ != nullptr && !spectrum_->frames.empty(),
                      "a spectral bank has its prepared spectrum");
}

float SpectralBankNode::process(std::span<const float> inputs, std::span<const float> controls,
                                bool controls_changed, float internal_rate) noexcept {
    LUTMORA_INVARIANT(inputs.size() >= SpectralBankNode::input_count,
                      "a spectral morph node has its six inputs");
    constexpr double tau = 2.0 * std::numbers::pi;
    // The morph amount is clamped after modulation, so the position stays between controls 9 and
    // 10. With control 7 at 0.5, control 8 at 0.25 and input 5 at 1, the amount is 0.75; end
    // positions 0 and 4 then give position 3.
    const double amount =
        std::clamp(static_cast<double>(controls[7]) +
                       static_cast<double>(controls[8]) * static_cast<double>(inputs[5]),
                   0.0, 1.0);
    const double position = static_cast<double>(controls[9]) * (1.0 - amount) +
                            static_cast<double>(controls[10]) * amount;
    const SpectrumBracket bracket = spectrum_->bracket(position);
    const auto& frame_a = spectrum_->frames[bracket.below];
    const auto& frame_b = spectrum_->frames[bracket.above];
    const double d = bracket.fraction;
    // Takes the smaller of the partials that have controls and those in the bank. The controls
    // must hold at least head_size values, as the subtraction is unsigned.
    const std::size_t count = std::min(
        (controls.size() - head_size) / PartialBank::controls_per_partial, bank_.partials.size());
    LUTMORA_INVARIANT(frame_a.size() >= count && frame_b.size() >= count,
                      "compiled spectral bank matches partial controls");
    const auto own_controls = [&controls](std::size_t k) {
        return controls.subspan(head_size + k * PartialBank::controls_per_partial,
                                PartialBank::controls_per_partial);
    };
    // A restart waits for this point because the start phases depend on the blended ratios, which
    // need the current morph position. The flag is cleared so that later frames run on from these
    // phases.
    if (restart_pending_ != 0) {
        restart_pending_ = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const sb::Blend values = sb::blend(frame_a[k], frame_b[k], d);
            // A ratio multiplier of 2, a blended ratio of 1.5 and a start phase of 0.25 pass 0.75
            // to the phase law.
            bank_.partials[k].phase =
                PartialLaw::start_phase(static_cast<double>(own_controls(k)[0]) * values.ratio *
                                        static_cast<double>(start_phase_));
        }
    }
    const auto f0 = static_cast<double>(TuningLaw::apply(tuning_, inputs, controls));
    const double pm = static_cast<double>(controls[4]) * static_cast<double>(inputs[3]);
    const bool gate = inputs[4] >= 0.5f;
    const auto rate = static_cast<double>(internal_rate);
    const bool is_cartesian = representation_ == cartesian;
    double sum = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        const auto own = own_controls(k);
        const sb::Blend values = sb::blend(frame_a[k], frame_b[k], d);
        const double ratio = static_cast<double>(own[0]) * values.ratio;
        // The bank is stepped before the silence tests below, so a partial with zero amplitude
        // still gets its step. Moving the tests above this call would skip it.
        const PartialFrame frame = bank_.step(k, own, ratio, f0, rate, controls_changed, gate);
        const double g = frame.gain;
        const double m = frame.fade;
        const auto multiplier = static_cast<double>(own[1]);
        const auto offset = static_cast<double>(own[2]);
        if (is_cartesian) {
            const double cosine = values.cosine * multiplier;
            const double sine = values.sine * multiplier;
            if ((cosine == 0.0 && sine == 0.0) || m == 0.0) {
                continue;
            }
            // The modulation is already in radians and grows with the ratio; the phase and offset
            // are in cycles and need the factor tau.
            const double theta = pm * ratio + (frame.phase + offset) * tau;
            sum += g * m * (cosine * std::cos(theta) + sine * std::sin(theta));
        } else {
            const double amplitude = values.amplitude * multiplier;
            if (amplitude == 0.0 || m == 0.0) {
                continue;
            }
            const double theta = pm * ratio + (frame.phase + values.phase + offset) * tau;
            sum += g * m * amplitude * std::sin(theta);
        }
    }
    return static_cast<float>(static_cast<double>(controls[AdditivePartialNode::level_control]) *
                              sum);
}

void SpectralBankNode::note_start(std::span<const float> controls, bool exempt) noexcept {
    if (controls[AdditivePartialNode::restart_control] >= 0.5f) {
        restart_phases(controls);
    }
    // An exempt note skips the gate but can still restart the phases.
    if (!exempt) {
        gate_on(controls);
    }
}

void SpectralBankNode::reset(std::span<const float> controls) noexcept {
    restart_phases(controls);
    bank_.reset_envelopes();
}

void SpectralBankNode::restart_phases(std::span<const float> controls) noexcept {
    // Only marks the restart and captures the start phase; the next process call sets the
    // partials, so a control change in between does not alter the start phase used.
    restart_pending_ = 1;
    start_phase_ = controls[AdditivePartialNode::start_phase_control];
}

void SpectralBankNode::gate_on(std::span<const float> controls) noexcept {
    bank_.gate_on(controls.subspan(head_size));
}

void SpectralBankNode::copy_from(const SpectralBankNode& other) noexcept {
    // Compares the spectrum pointers, so both nodes must share one object, not merely equal
    // contents. Neither the spectrum nor the representation is copied below.
    LUTMORA_INVARIANT(spectrum_ == other.spectrum_ && representation_ == other.representation_,
                      "checkpoint twins of a spectral morph read one spectrum");
    tuning_ = other.tuning_;
    bank_.copy_state_from(other.bank_);
    restart_pending_ = other.restart_pending_;
    start_phase_ = other.start_phase_;
}

} // namespace synth_core::modular
