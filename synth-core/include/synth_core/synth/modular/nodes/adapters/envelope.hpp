// The `envelope` node: an attack–decay–sustain–release envelope on its gate
// input, under one of two laws chosen per patch ("envelope_law"):
//   legacy ("legacy_f32")  the binary32 AdsrEnvelope every pooled voice runs;
//   accurate ("accurate")  the same stages in binary64, each step a
//                          compensated (Kahan) one-pole approach
//                              e = (aim − level) × c − compensation
//                              new = level + e,  compensation = (new − level) − e
//                          with coefficients −expm1(−x / max(time × rate/1000, 1)):
//     attack   x = ln(1.3 / 0.3): aims at 1.3, cut at exactly 1 after the
//              attack time;
//     decay    x = max(ln((1 − S + 0.001) / 0.001), 2^−52): aims 0.001 below
//              the sustain S and stops on it (exactly S when it came from
//              above) after the decay time;
//     sustain  x = ln(1000) over the decay time: follows a changed sustain;
//     release  x = ln(10001): aims at −0.0001 and ends at exactly 0, idle,
//              after the release time.
// Both laws keep their level within 0 … 1.
//
// Controls: 0 "Attack" (ms), 1 "Decay" (ms), 2 "Sustain", 3 "Release" (ms),
// 4 "Level"; input 0 gate (high at 0.5 or more); output 0 = level × "Level".
// A rising gate attacks from the level reached, a falling one releases from
// it (unless idle).
#pragma once

#include <synth_core/synth/envelope/adsr.hpp>
#include <synth_core/synth/modular/patch/enumerations.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

namespace synth_core::modular {

struct EnvelopeCoefficients {
    double attack = 1.0;
    double decay = 1.0;
    double sustain = 1.0;
    double release = 1.0;
    friend constexpr bool operator==(const EnvelopeCoefficients&,
                                     const EnvelopeCoefficients&) = default;
};

// The accurate law's state.
struct AccurateEnvelope {
    float sample_rate = 48000.0f;
    AdsrSettings settings{}; // sanitised
    double level = 0.0;
    double compensation = 0.0;
    EnvelopeCoefficients coefficients{};
    AdsrStage stage = AdsrStage::Idle;
    friend constexpr bool operator==(const AccurateEnvelope&, const AccurateEnvelope&) = default;
};

class EnvelopeLaw {
public:
    // Idle at level 0 with `settings` (attack, decay, sustain, release)
    // sanitised and applied. The rate: not finite gives 48000, below 8000
    // is raised to 8000.
    EnvelopeLaw(AdsrSettings settings, PhaseLawAccuracy law, float sample_rate) noexcept;

    // The accurate law's coefficients for sanitised settings at a sanitised
    // rate.
    [[nodiscard]] static EnvelopeCoefficients coefficients(const AdsrSettings& settings,
                                                           float sample_rate) noexcept;

    // New settings, sanitised; the level and the stage stay.
    void update(AdsrSettings settings) noexcept;
    // One frame of the current stage; the level, within 0 … 1.
    [[nodiscard]] double next() noexcept;

    // The attack stage, from the level reached.
    void attack() noexcept;
    // The release stage, from the level reached; an idle envelope stays idle.
    void release() noexcept;
    // Idle at level 0, compensation 0.
    void clear() noexcept;

    [[nodiscard]] PhaseLawAccuracy law() const noexcept;
    [[nodiscard]] AdsrStage stage() const noexcept;
    [[nodiscard]] double level() const noexcept;
    [[nodiscard]] const AccurateEnvelope* accurate() const noexcept {
        return std::get_if<AccurateEnvelope>(&state_);
    }

private:
    std::variant<AccurateEnvelope, AdsrEnvelope> state_;
};

class EnvelopeAdapter {
public:
    static constexpr std::size_t control_count = 5;
    static constexpr std::size_t input_count = 1;

    // Idle at 0 with controls 0 to 3 applied and remembered.
    EnvelopeAdapter(std::span<const float> controls, PhaseLawAccuracy law,
                    float sample_rate) noexcept;

    // One frame. A node with a modulation overlay compares controls 0 to 3
    // with the remembered ones bit for bit every frame and applies them when
    // they differ; without one, changes arrive through set_parameters.
    [[nodiscard]] float process(std::span<const float> controls, bool modulated,
                                float gate) noexcept;
    // Applies controls 0 to 3 when their bits differ from the remembered
    // ones, and remembers them.
    void set_parameters(std::span<const float> controls) noexcept;

    // A note start that gates the envelope: attack from the level reached,
    // the gate remembered high.
    void note_start() noexcept;
    // A voice reset: idle at 0, the gate remembered low.
    void reset() noexcept;

    [[nodiscard]] const EnvelopeLaw& law() const noexcept { return law_; }
    [[nodiscard]] bool gate() const noexcept { return gate_; }

private:
    EnvelopeLaw law_;
    std::array<std::uint32_t, 4> applied_{}; // the bits of controls 0 to 3
    bool gate_ = false;
};

} // namespace synth_core::modular
