// The synthesizer tracks' parameter blocks in the scene document.
#include <synth_core/synth/scene/scene_source_params.hpp>

#include <array>
#include <cstddef>
#include <cstdint>

namespace synth_core {
namespace {

using Result = SceneEncoder::Result;

// Whether a write went through; its refusal into `refusal` when not.
bool wrote(const Result& result, EncodeRefusal& refusal) noexcept {
    if (result) {
        return true;
    }
    refusal = result.error();
    return false;
}

// Runs the writes in order until one is refused; that refusal, or success.
template <class... Writes>
Result in_order(Writes&&... writes) {
    // The starting value is not returned: success leaves through the empty result, and a failed
    // write has already replaced it through wrote.
    EncodeRefusal refusal = EncodeRefusal::Limit;
    // The fold over && calls the writes from left to right and stops at the first false, so
    // nothing after a refused write reaches the encoder. With no writes at all the fold is true
    // and the result is success.
    if ((wrote(writes(), refusal) && ...)) {
        return {};
    }
    return std::unexpected(refusal);
}

// Fixes the order attack, decay, sustain, release for the envelopes of all four encoders below;
// swapping two entries would change the layout of each block at once.
std::array<float, 4> quad(const AdsrSettings& envelope) noexcept {
    return {envelope.attack_ms, envelope.decay_ms, envelope.sustain, envelope.release_ms};
}

// The enumerator's numeric value goes into the document, so renumbering the shapes would change
// what the written bytes mean.
std::uint8_t byte(OscillatorShape shape) noexcept {
    return static_cast<std::uint8_t>(shape);
}

// The conversion is modulo 256, so the sign survives as two's complement: octave -1 is written as
// 255 and -2 as 254. A reader has to convert the byte back to a signed one.
std::uint8_t byte(std::int8_t octave) noexcept {
    return static_cast<std::uint8_t>(octave);
}

} // namespace

// No field name or tag is written here, so the order of the lambdas is the layout itself.
// Inserting, removing or moving one shifts everything behind it, and whatever reads the block must
// change with it.
Result SceneSourceParams::encode_subtractive(const SubtractiveParams& p, SceneEncoder& encoder) {
    return in_order([&] { return encoder.put_u8(byte(p.osc1_shape)); },
                    [&] { return encoder.put_u8(byte(p.osc1_octave)); },
                    [&] { return encoder.put_f32(p.osc1_detune_cents); },
                    [&] { return encoder.put_f32(p.osc1_level); },
                    [&] { return encoder.put_f32(p.osc1_pulse_width); },
                    [&] { return encoder.put_u8(byte(p.osc2_shape)); },
                    [&] { return encoder.put_u8(byte(p.osc2_octave)); },
                    [&] { return encoder.put_f32(p.osc2_detune_cents); },
                    [&] { return encoder.put_f32(p.osc2_level); },
                    [&] { return encoder.put_f32(p.osc2_pulse_width); },
                    [&] { return encoder.put_f32(p.noise_level); },
                    [&] { return encoder.put_f32(p.cutoff_hz); },
                    [&] { return encoder.put_f32(p.resonance); },
                    [&] { return encoder.put_f32(p.filter_envelope_octaves); },
                    [&] { return encoder.put_f32(p.key_tracking); },
                    [&] { return encoder.put_f32(p.velocity_to_cutoff); },
                    [&] { return encoder.put_quad_f32(quad(p.amp_envelope)); },
                    [&] { return encoder.put_quad_f32(quad(p.filter_envelope)); },
                    [&] { return encoder.put_f32(p.lfo_rate_hz); },
                    [&] { return encoder.put_f32(p.lfo_depth_cents); },
                    [&] { return encoder.put_f32(p.level); });
}

Result SceneSourceParams::encode_additive(const AdditiveParams& p, SceneEncoder& encoder) {
    return in_order([&] { return encoder.put_u8(p.partial_count); },
                    [&] {
                        // Four separate settings share one quad write; their order inside the
                        // braces is as much a part of the layout as the order of the writes.
                        return encoder.put_quad_f32({p.slope_db_per_octave, p.odd_even_balance,
                                                     p.inharmonicity, p.decay_tilt});
                    },
                    [&] { return encoder.put_quad_f32(quad(p.envelope)); },
                    [&] { return encoder.put_f32(p.level); });
}

Result SceneSourceParams::encode_fm(const FmParams& p, SceneEncoder& encoder) {
    // An operator is two quads, its scalars and then its envelope. The nested in_order hands its
    // refusal to the outer one, so a refused operator also stops the operators after it.
    const auto op = [&](std::size_t k) {
        const FmOperatorParams& o = p.operators[k];
        return in_order(
            [&] {
                return encoder.put_quad_f32(
                    {o.ratio, o.detune_cents, o.level, o.velocity_sensitivity});
            },
            [&] { return encoder.put_quad_f32(quad(o.envelope)); });
    };
    // Operators 0 to 3 are written whatever the algorithm is, which keeps the position of feedback
    // and level the same for every patch.
    return in_order([&] { return encoder.put_u8(static_cast<std::uint8_t>(p.algorithm)); },
                    [&] { return op(0); }, [&] { return op(1); }, [&] { return op(2); },
                    [&] { return op(3); }, [&] { return encoder.put_f32(p.feedback); },
                    [&] { return encoder.put_f32(p.level); });
}

Result SceneSourceParams::encode_sampler(const SamplerParams& p, SceneEncoder& encoder) {
    // The loop flag becomes exactly 1 or 0, and both loop points are written even when looping is
    // off, so the block has the same fields in either case.
    return in_order(
        [&] { return encoder.put_u8(p.root_key); }, [&] { return encoder.put_f32(p.tune_cents); },
        [&] { return encoder.put_u8(p.looping ? 1 : 0); },
        [&] { return encoder.put_u32(p.loop_start); }, [&] { return encoder.put_u32(p.loop_end); },
        [&] { return encoder.put_quad_f32(quad(p.envelope)); },
        [&] { return encoder.put_f32(p.level); });
}

} // namespace synth_core
