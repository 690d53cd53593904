// The engine's clock as a modular voice counts it. A voice that runs its
// graph at f times the source rate (f = 1, 2 or 4) counts f graph samples
// per source frame, so its frame position and its rate are f times the
// clock's. A frame position whose product leaves 128 bits is folded into
// the beats instead: the old position's beats, frames × tempo /
// (60 × rate), are added and the count starts again at 0.
#pragma once

#include <synth_core/synth/common/transport_clock.hpp>

#include <cstdint>

namespace synth_core {

// A voice's transport block: the frame position on 128 bits (two words,
// low first), the beats it counts from, the tempo, the graph rate and the
// running flag.
struct ScaledTransport {
    std::uint64_t frames_low = 0;
    std::uint64_t frames_high = 0;
    double beats = 0.0;
    double tempo = 120.0;
    double rate = 48000.0;
    bool running = true;

    friend bool operator==(const ScaledTransport&, const ScaledTransport&) = default;
};

// The clock at `rate_factor` graph samples per source frame; beats, tempo
// and running are taken unchanged except for the fold.
[[nodiscard]] ScaledTransport scaled_voice_transport(const TransportClock& clock,
                                                     std::uint32_t rate_factor) noexcept;

// The engine's clock written into a voice's transport block at the voice's
// graph rate.
// `V` is any voice with a transport block and a rate factor.
template <class V>
void write_voice_transport(V& voice, const TransportClock& clock) noexcept {
    const ScaledTransport scaled =
        scaled_voice_transport(clock, static_cast<std::uint32_t>(voice.rate_factor()));
    voice.transport.counter_low = scaled.frames_low;
    voice.transport.counter_high = scaled.frames_high;
    voice.transport.beats_base = scaled.beats;
    voice.transport.tempo = scaled.tempo;
    voice.transport.graph_rate = scaled.rate;
    voice.transport.running = scaled.running;
}

} // namespace synth_core
