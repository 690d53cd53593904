// The velocity byte of note starts.
#include <synth_core/synth/voice/pool/notes.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core {

std::uint8_t velocity_byte(float velocity) noexcept {
    const float clamped = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
    return static_cast<std::uint8_t>(std::clamp(std::round(clamped * 127.0f), 0.0f, 255.0f));
}

} // namespace synth_core
