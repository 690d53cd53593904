// The envelope node's two laws and its gate handling.
#include <synth_core/synth/modular/nodes/adapters/envelope.hpp>

#include <synth_core/synth/common/sample_rate_law.hpp>

#include <base_core/invariant.hpp>
#include <base_core/overloaded.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

namespace synth_core::modular {
namespace {

// ln(1.3 / 0.3): the attack's aim 1.3 seen from the 0.3 it overshoots 1 by.
constexpr double attack_log_ratio = 1.4663370687934272;
// ln(1000): the sustain's approach over the decay time.
constexpr double sustain_log_ratio = 6.907755278982137;
// ln(10001): the release from 1 to its aim −0.0001.
constexpr double release_log_ratio = 9.210440366976517;
// Keeps the decay exponent above zero: at sustain 1 the logarithm is ln(0.001 / 0.001) = 0, which
// would give a decay coefficient of zero.
constexpr double least_decay_exponent = 0x1p-52;
constexpr double attack_aim = 1.3;
// Decay aims this far below the sustain level so that it crosses sustain in finite time; an
// exponential aimed at sustain itself would keep closing in without a definite end.
constexpr double decay_undershoot = 0.001;
constexpr double release_aim = -0.0001;
constexpr float envelope_gate_high = 0.5f;

// Guards the frame counts: a NaN or infinite rate becomes the default rate, and a finite one is
// raised to the lowest engine rate, so zero or negative rates don't reach the coefficients.
[[nodiscard]] float envelope_rate(float rate) noexcept {
    return std::isfinite(rate) ? std::max(rate, lowest_engine_sample_rate)
                               : default_engine_sample_rate;
}

// Controls 0 to 3 are attack, decay, sustain and release in that order. The fifth control is the
// output gain, which process() reads directly.
[[nodiscard]] AdsrSettings settings_of(std::span<const float> controls) noexcept {
    LUTMORA_INVARIANT(controls.size() >= 4,
                      "an envelope node reads its attack, decay, sustain and release");
    return AdsrSettings{controls[0], controls[1], controls[2], controls[3]};
}

// Coefficients must come from the sanitized settings, because accurate_step() also reads the
// sustain level from those settings and the two have to agree. The rate is stored for later use by
// update().
[[nodiscard]] AccurateEnvelope accurate_envelope(AdsrSettings settings, float rate) noexcept {
    AccurateEnvelope envelope;
    envelope.sample_rate = envelope_rate(rate);
    envelope.settings = settings.sanitized();
    envelope.coefficients = EnvelopeLaw::coefficients(envelope.settings, envelope.sample_rate);
    return envelope;
}

// Picks the variant alternative that every later visit dispatches on; the methods below change the
// envelope inside it and don't switch from one law to the other.
[[nodiscard]] std::variant<AccurateEnvelope, AdsrEnvelope>
envelope_state_of(AdsrSettings settings, PhaseLawAccuracy law, float rate) noexcept {
    if (law == PhaseLawAccuracy::Accurate) {
        return accurate_envelope(settings, rate);
    }
    return AdsrEnvelope(settings, rate);
}

// One compensated step of the accurate law towards `aim`.
void approach(AccurateEnvelope& envelope, double aim, double coefficient) noexcept {
    // The rounding error of the previous addition is taken off this increment, so the tiny steps
    // of a long stage don't drift when added to a much larger level.
    const double e = (aim - envelope.level) * coefficient - envelope.compensation;
    const double next = envelope.level + e;
    // What the addition really added, minus what it was meant to add. It belongs to this exact
    // level, so code that overwrites the level must zero it too.
    envelope.compensation = (next - envelope.level) - e;
    envelope.level = next;
}

// Advances one frame and makes at most one stage change; the new stage's own law first runs on the
// following call.
[[nodiscard]] double accurate_step(AccurateEnvelope& envelope) noexcept {
    const EnvelopeCoefficients& c = envelope.coefficients;
    const auto sustain = static_cast<double>(envelope.settings.sustain);
    switch (envelope.stage) {
    case AdsrStage::Attack:
        approach(envelope, attack_aim, c.attack);
        // The aim is 1.3, so the level would rise past 1 if it weren't stopped here. It is pinned
        // to exactly 1 and the old rounding error is dropped with the overwritten level.
        if (envelope.level >= 1.0) {
            envelope.level = 1.0;
            envelope.compensation = 0.0;
            envelope.stage = AdsrStage::Decay;
        }
        break;
    case AdsrStage::Decay: {
        const double before = envelope.level;
        approach(envelope, sustain - decay_undershoot, c.decay);
        // Reached from above, the sustain level is set exactly. If sustain was raised during the
        // decay, say from 0.4 to 0.8 with the level at 0.6, then `before` is already below it: the
        // level is kept and the sustain stage glides up, where a snap would jump by 0.2.
        if (envelope.level <= sustain) {
            if (before >= sustain) {
                envelope.level = sustain;
                envelope.compensation = 0.0;
            }
            envelope.stage = AdsrStage::Sustain;
        }
        break;
    }
    // Sustain has no exit of its own; it ends through attack(), release() or clear(). Because it
    // keeps approaching, a changed sustain setting is followed smoothly, with 0.1% of the gap left
    // after one decay time.
    case AdsrStage::Sustain:
        approach(envelope, sustain, c.sustain);
        break;
    case AdsrStage::Release:
        approach(envelope, release_aim, c.release);
        // The aim lies just below zero, so the level crosses zero and the envelope can become idle
        // instead of fading without end.
        if (envelope.level <= 0.0) {
            envelope.level = 0.0;
            envelope.compensation = 0.0;
            envelope.stage = AdsrStage::Idle;
        }
        break;
    case AdsrStage::Idle:
        break;
    }
    return std::clamp(envelope.level, 0.0, 1.0);
}

// Bit patterns are compared instead of float values so that an unchanged NaN control counts as
// unchanged. Needs at least four controls, which settings_of() checks.
[[nodiscard]] std::array<std::uint32_t, 4> bits_of(std::span<const float> controls) noexcept {
    return {std::bit_cast<std::uint32_t>(controls[0]), std::bit_cast<std::uint32_t>(controls[1]),
            std::bit_cast<std::uint32_t>(controls[2]), std::bit_cast<std::uint32_t>(controls[3])};
}

} // namespace

EnvelopeLaw::EnvelopeLaw(AdsrSettings settings, PhaseLawAccuracy law, float sample_rate) noexcept
    : state_(envelope_state_of(settings, law, sample_rate)) {}

// Each coefficient is the fraction of the remaining distance covered per frame, 1 - exp(-L / N),
// so N frames shrink the distance by exp(-L). At 48000 Hz a 10 ms attack has N = 480 and a
// coefficient of about 0.00305: starting from 0, the distance to 1.3 falls from 1.3 to 0.3, which
// is level 1.
EnvelopeCoefficients EnvelopeLaw::coefficients(const AdsrSettings& settings,
                                               float sample_rate) noexcept {
    const double frames_per_ms = static_cast<double>(sample_rate) / 1000.0;
    const auto frames = [frames_per_ms](float ms) {
        // A stage lasts at least one frame, so a time of 0 ms doesn't divide by zero.
        return std::max(static_cast<double>(ms) * frames_per_ms, 1.0);
    };
    // The exponent depends on sustain so that a fall from 1 takes the set decay time wherever it
    // ends: sustain 0.5 gives ln(501), about 6.22, and sustain 0 gives ln(1001), about 6.91.
    const double decay_exponent =
        std::max(std::log((1.0 - static_cast<double>(settings.sustain) + decay_undershoot) /
                          decay_undershoot),
                 least_decay_exponent);
    // expm1 keeps the precision that 1 - exp(x) would lose when x is tiny, as it is for long
    // stages. Sustain shares the decay time.
    return EnvelopeCoefficients{
        .attack = -std::expm1(-attack_log_ratio / frames(settings.attack_ms)),
        .decay = -std::expm1(-decay_exponent / frames(settings.decay_ms)),
        .sustain = -std::expm1(-sustain_log_ratio / frames(settings.decay_ms)),
        .release = -std::expm1(-release_log_ratio / frames(settings.release_ms)),
    };
}

// In the accurate law the stage, level and compensation stay as they are, so a running envelope
// continues from its present level at the new speed.
void EnvelopeLaw::update(AdsrSettings settings) noexcept {
    std::visit(base_core::Overloaded{
                   [&settings](AccurateEnvelope& envelope) {
                       envelope.settings = settings.sanitized();
                       envelope.coefficients =
                           coefficients(envelope.settings, envelope.sample_rate);
                   },
                   [&settings](AdsrEnvelope& envelope) { envelope.configure(settings); },
               },
               state_);
}

double EnvelopeLaw::next() noexcept {
    return std::visit(base_core::Overloaded{
                          [](AccurateEnvelope& envelope) { return accurate_step(envelope); },
                          [](AdsrEnvelope& envelope) {
                              return static_cast<double>(std::clamp(envelope.step(), 0.0f, 1.0f));
                          },
                      },
                      state_);
}

// The accurate level isn't reset, so a retrigger rises from where it stands without a click. From
// 0.5 the attack takes about 67% of its set time, ln(0.8 / 0.3) against ln(1.3 / 0.3).
void EnvelopeLaw::attack() noexcept {
    std::visit(base_core::Overloaded{
                   [](AccurateEnvelope& envelope) { envelope.stage = AdsrStage::Attack; },
                   [](AdsrEnvelope& envelope) { envelope.start(); },
               },
               state_);
}

// An idle envelope is left idle; otherwise stage() would report a release for an envelope that has
// already ended.
void EnvelopeLaw::release() noexcept {
    std::visit(base_core::Overloaded{
                   [](AccurateEnvelope& envelope) {
                       if (envelope.stage != AdsrStage::Idle) {
                           envelope.stage = AdsrStage::Release;
                       }
                   },
                   [](AdsrEnvelope& envelope) {
                       if (envelope.stage != AdsrStage::Idle) {
                           envelope.release();
                       }
                   },
               },
               state_);
}

// Drops the accurate level to zero at once, with no release ramp, and keeps its settings and
// coefficients for the next attack.
void EnvelopeLaw::clear() noexcept {
    std::visit(base_core::Overloaded{
                   [](AccurateEnvelope& envelope) {
                       envelope.stage = AdsrStage::Idle;
                       envelope.level = 0.0;
                       envelope.compensation = 0.0;
                   },
                   [](AdsrEnvelope& envelope) { envelope.clear(); },
               },
               state_);
}

PhaseLawAccuracy EnvelopeLaw::law() const noexcept {
    return std::holds_alternative<AccurateEnvelope>(state_) ? PhaseLawAccuracy::Accurate
                                                            : PhaseLawAccuracy::LegacyF32;
}

AdsrStage EnvelopeLaw::stage() const noexcept {
    return std::visit([](const auto& envelope) { return envelope.stage; }, state_);
}

// Reads the stored level without advancing it and without the clamp that next() applies.
double EnvelopeLaw::level() const noexcept {
    return std::visit(
        base_core::Overloaded{
            [](const AccurateEnvelope& envelope) { return envelope.level; },
            [](const AdsrEnvelope& envelope) { return static_cast<double>(envelope.value); },
        },
        state_);
}

// Records the bits of the controls the law was built from, so a first set_parameters() with the
// same values does no work.
EnvelopeAdapter::EnvelopeAdapter(std::span<const float> controls, PhaseLawAccuracy law,
                                 float sample_rate) noexcept
    : law_(settings_of(controls), law, sample_rate), applied_(bits_of(controls)) {}

void EnvelopeAdapter::set_parameters(std::span<const float> controls) noexcept {
    const AdsrSettings settings = settings_of(controls);
    const std::array<std::uint32_t, 4> bits = bits_of(controls);
    // Skips a logarithm and four expm1 calls per frame in the accurate law while modulated
    // controls hold still.
    if (bits != applied_) {
        law_.update(settings);
        applied_ = bits;
    }
}

// Settings are applied first, then the gate edge, then the step, so a rising gate already moves
// the level in the same frame. With `modulated` false the first four controls are ignored, but the
// gain in controls[4] is still read on each call.
float EnvelopeAdapter::process(std::span<const float> controls, bool modulated,
                               float gate) noexcept {
    LUTMORA_INVARIANT(controls.size() >= control_count, "an envelope node has its five controls");
    if (modulated) {
        set_parameters(controls);
    }
    const bool high = gate >= envelope_gate_high;
    // Only a change of the gate acts: a held gate doesn't retrigger the attack. A NaN gate fails
    // the comparison above and counts as low.
    if (high && !gate_) {
        law_.attack();
    } else if (!high && gate_) {
        law_.release();
    }
    gate_ = high;
    return static_cast<float>(law_.next()) * controls[4];
}

// Marks the gate as already high, so a high gate in the next process() isn't taken for a second
// attack. If the gate is low there, that counts as a falling edge and starts the release.
void EnvelopeAdapter::note_start() noexcept {
    law_.attack();
    gate_ = true;
}

// With the gate remembered as low, a gate that is still high starts a fresh attack in the next
// process().
void EnvelopeAdapter::reset() noexcept {
    law_.clear();
    gate_ = false;
}

} // namespace synth_core::modular
