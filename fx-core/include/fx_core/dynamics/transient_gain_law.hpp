// The transient shaper's gain law, per channel.
//
// A fast and a slow envelope follow the channel's detector signal; where the
// fast one runs ahead (an attack) their normalised difference
// d = 2 (f - s) / (f + s + 1e-4) is positive, where it lags (the sustain
// after it) negative. The attack amount clamp(d, 0, 1) and the sustain
// amount clamp(-d, 0, 1) weigh their gains in dB, so an attack is lifted or
// softened and a tail pulled in or out, and silence (both envelopes 0) is
// left alone. Before that each envelope is pulled towards the linked
// (louder channel's) one by the stereo link, so a linked pair moves
// together. Binary32.
#pragma once

namespace fx_core {

struct TransientEnvelopes {
    float fast = 0.0F;
    float slow = 0.0F;
};

struct TransientGainLaw {
    // The shaped sample: 10^((sustain x sustain dB + attack x attack dB) / 20)
    // x `output_gain` x `input`, from the channel's `own` and the `linked`
    // envelopes and the `link` amount (0 ..= 1).
    [[nodiscard]] static float channel_gain(TransientEnvelopes own, TransientEnvelopes linked,
                                            float link, float attack_db, float sustain_db,
                                            float output_gain, float input) noexcept;
};

} // namespace fx_core
