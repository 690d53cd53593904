// A voice's transport: the graph samples counted since the transport last
// started, on a 128-bit counter (two words, low first), with the beats it
// started from, the tempo and the graph rate. The musical position is
//     beats base + counter × tempo / (60 × graph rate).
// Only a voice whose patch holds a musical clock counts; the counter never
// wraps silently: past its largest value the beats it stood for move into
// the base and the count starts again at 1.
#pragma once

#include <synth_core/synth/modular/patch/enumerations.hpp>

#include <cstdint>

namespace synth_core::modular {

struct VoiceTransport {
    static constexpr double default_tempo = 120.0; // BPM
    static constexpr float lowest_rate = 8000.0f;
    static constexpr float highest_rate = 384000.0f;
    // The rate a source rate that is not finite counts as.
    static constexpr float fallback_rate = 48000.0f;

    std::uint64_t counter_low = 0;
    std::uint64_t counter_high = 0;
    double beats_base = 0.0;
    double tempo = default_tempo;
    double graph_rate = fallback_rate;
    bool running = true;

    // round(clamp(source rate, 8000, 384000)) × the quality's factor, or
    // 48000 × the factor for a source rate that is not finite.
    [[nodiscard]] static double graph_rate_for(float source_rate, RenderQuality quality) noexcept;

    // One graph sample: counts while `has_clock` and running, else nothing.
    void advance(bool has_clock) noexcept;
    // The musical position in beats.
    [[nodiscard]] double position() const noexcept;

    friend constexpr bool operator==(const VoiceTransport&, const VoiceTransport&) = default;
};

} // namespace synth_core::modular
