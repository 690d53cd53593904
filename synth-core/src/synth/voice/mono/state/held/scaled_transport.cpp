// The engine's clock at a voice's graph rate.
#include <synth_core/synth/voice/mono/state/held/scaled_transport.hpp>

namespace synth_core {

// Restates the engine clock for a graph running rate_factor times faster. Rate and elapsed frames
// grow by the same factor, so the elapsed time is unchanged, and the wide frame count leaves as
// two 64-bit halves.
ScaledTransport scaled_voice_transport(const TransportClock& clock,
                                       std::uint32_t rate_factor) noexcept {
    ScaledTransport transport;
    transport.beats = clock.anchor_beats;
    transport.tempo = clock.tempo_bpm;
    transport.rate = clock.sample_rate * static_cast<double>(rate_factor);
    transport.running = clock.running;
    WideFrameCount frames = 0;
    if (__builtin_mul_overflow(clock.frames_since_anchor, static_cast<WideFrameCount>(rate_factor),
                               &frames)) {
        // On overflow the elapsed time moves into beats, so frames restart at 0: 48000 frames at
        // 48000 Hz and 120 BPM add 2.
        transport.beats += static_cast<double>(clock.frames_since_anchor) * clock.tempo_bpm /
                           (60.0 * clock.sample_rate);
        frames = 0;
    }
    transport.frames_low = static_cast<std::uint64_t>(frames);
    transport.frames_high = static_cast<std::uint64_t>(frames >> 64);
    return transport;
}

} // namespace synth_core
