// The parameter blocks of the synthesizer tracks in the scene document: the
// subtractive, additive, FM and sampler records, field by field in the
// document's own order (not the records' declaration order). Values are
// written as they are held; little-endian, no padding. The piano's record,
// whose order is its declared one, is the encoder's own
// (SceneEncoder::put_f32_record).
#pragma once

#include <synth_core/synth/instrument/contract/additive_params.hpp>
#include <synth_core/synth/instrument/contract/fm_params.hpp>
#include <synth_core/synth/instrument/contract/sampler_params.hpp>
#include <synth_core/synth/instrument/contract/subtractive_params.hpp>
#include <synth_core/synth/scene/scene_encoder.hpp>

namespace synth_core {

// Each block stops at the first write the encoder refuses and returns that
// refusal unchanged.
struct SceneSourceParams {
    SceneSourceParams() = delete;

    // 96 bytes: per oscillator (1, then 2) its shape byte, its octave byte
    // (two's complement), detune, level and pulse width; noise level,
    // cutoff, resonance, filter envelope amount, key tracking, velocity
    // amount; the amplitude envelope; the filter envelope; LFO rate and
    // depth; level.
    static SceneEncoder::Result encode_subtractive(const SubtractiveParams& params,
                                                   SceneEncoder& encoder);
    // 37 bytes: the partial count byte; tilt, even-partial balance,
    // inharmonicity, partial damping; the envelope; level.
    static SceneEncoder::Result encode_additive(const AdditiveParams& params,
                                                SceneEncoder& encoder);
    // 137 bytes: the algorithm byte; per operator (0 to 3) ratio, detune,
    // level and velocity sensitivity, then its envelope; feedback, level.
    static SceneEncoder::Result encode_fm(const FmParams& params, SceneEncoder& encoder);
    // 34 bytes: the root key byte; tune; the loop flag byte (1 or 0); loop
    // start and end (u32); the envelope; level.
    static SceneEncoder::Result encode_sampler(const SamplerParams& params, SceneEncoder& encoder);
};

} // namespace synth_core
