// The voice transport's rate, count and position.
#include <synth_core/synth/modular/runtime/graph/voice_transport.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace synth_core::modular {

// Keeps a voice's musical position as a 128-bit sample count, split over two 64-bit halves, on top
// of a base in beats. The graph rate derived here from source rate and quality is the divisor that
// turns counts into beats.
double VoiceTransport::graph_rate_for(float source_rate, RenderQuality quality) noexcept {
    const double factor = static_cast<double>(factor_of(quality));
    // NaN and infinities are caught first, because clamping would let a NaN through.
    if (!std::isfinite(source_rate)) {
        return static_cast<double>(fallback_rate) * factor;
    }
    // Rounded to whole hertz before scaling: 44100.4 at a factor of 2 gives 88200.
    const float clamped = std::clamp(source_rate, lowest_rate, highest_rate);
    return static_cast<double>(std::round(clamped)) * factor;
}

void VoiceTransport::advance(bool has_clock) noexcept {
    if (!has_clock || !running) {
        return;
    }
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    if (counter_low == most && counter_high == most) {
        beats_base = beats_base + tempo * 0x1p128 / (graph_rate * 60.0);
        counter_low = 1;
        counter_high = 0;
        return;
    }
    ++counter_low;
    // The low half reads zero after an increment only when it has wrapped, so one is carried into
    // the high half.
    if (counter_low == 0) {
        ++counter_high;
    }
}

double VoiceTransport::position() const noexcept {
    const double count =
        static_cast<double>(counter_high) * 0x1p64 + static_cast<double>(counter_low);
    // At 120 beats a minute and a rate of 48000, a count of 48000 gives 48000 * 120 / (60 * 48000)
    // = 2 beats above the base.
    return beats_base + count * tempo / (60.0 * graph_rate);
}

} // namespace synth_core::modular
