// The tone of the sampler (parameter variant 6): how one shared sample is
// played, tuned and looped.
#pragma once

#include <synth_core/synth/envelope/adsr.hpp>

#include <cstdint>

namespace synth_core {

// The member initializers are the defaults a non-finite field takes.
struct SamplerParams {
    AdsrSettings envelope;
    float tune_cents = 0.0f;      // −100 to 100
    std::uint32_t loop_start = 0; // frames: the loop is [loop_start, loop_end)
    std::uint32_t loop_end = 0;
    float level = 1.0f;         // the output gain's target, 0 to 4
    std::uint8_t root_key = 60; // the key that plays the sample as recorded, at most 127
    bool looping = false;

    // Every binary32 field: non-finite → its default, then clamped (the
    // envelope by the ADSR law); the root key cut to 127; looping unchanged.
    // The loop stays when it ends within the sample's `frames` and is longer
    // than 8 frames (loop_start + 8 < loop_end, in 64 bits so that a start
    // near 2^32 cannot wrap past its end); otherwise it becomes the whole
    // sample, [0, min(frames, 2^32 − 1)).
    [[nodiscard]] SamplerParams sanitized(std::uint64_t frames) const noexcept;

    friend bool operator==(const SamplerParams&, const SamplerParams&) = default;
};

} // namespace synth_core
