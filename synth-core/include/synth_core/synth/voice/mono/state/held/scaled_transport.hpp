// The engine's clock as a modular voice counts it. A voice that runs its
// graph at f times the source rate (f = 1, 2 or 4) counts f graph samples
// per source frame, so its frame position and its rate are f times the
// clock's. A frame position whose product leaves 128 bits is folded into
// the beats instead: the old position's beats, frames × tempo /
// (60 × rate), are added and the count starts again at 0.
#pragma once

#include <synth_core/synth/common/transport_clock.hpp>
#include <synth_core/synth/modular/runtime/graph/voice_transport.hpp>

#include <cstdint>

namespace synth_core {

// The clock's position, tempo and running flag at `rate_factor` graph
// samples per source frame; beats, tempo and running are taken unchanged
// except for the fold.
[[nodiscard]] modular::VoiceTransport scaled_voice_transport(const TransportClock& clock,
                                                             std::uint32_t rate_factor) noexcept;

} // namespace synth_core
