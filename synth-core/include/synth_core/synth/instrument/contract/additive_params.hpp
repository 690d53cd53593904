// The tone of the additive instrument (parameter variant 2): up to 32 sine
// partials under one amplitude envelope.
#pragma once

#include <synth_core/synth/envelope/adsr.hpp>

#include <cstdint>

namespace synth_core {

// The member initializers are the defaults a non-finite field takes.
struct AdditiveParams {
    // The most partials a voice sounds.
    static constexpr std::uint8_t most_partials = 32;

    AdsrSettings envelope;
    float slope_db_per_octave = -9.0f; // partial level per octave of partial number, −24 to 0
    float odd_even_balance = 0.0f;   // above 0 favours even partials, below weakens them; −1 to 1
    float inharmonicity = 0.0006f;   // stiff-string stretch, 0 to 0.02
    float decay_tilt = 0.5f;         // faster decay of higher partials, 0 to 1
    float level = 1.0f;              // the output gain's target, 0 to 4
    std::uint8_t partial_count = 16; // 1 to 32 (0 counts as 1)

    // Every binary32 field: non-finite → its default, then clamped (the
    // envelope by the ADSR law); the partial count to 1 … 32.
    [[nodiscard]] AdditiveParams sanitized() const noexcept;

    friend bool operator==(const AdditiveParams&, const AdditiveParams&) = default;
};

} // namespace synth_core
