// The audio session's own sentences: the controller's refusals, the
// worker's listing and publication failures, and the rate check of a WAV
// preview.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace lutmora_engine {

enum class SessionRefusal : std::uint8_t {
    IdentityExhausted,
    BusyAudition,
    BusyDevices,
    DiscoveryStopped,
    ProgramsUnavailable,
    ControllerStopped,
    PublicationTimedOut,
    PublicationExhausted,
    RateNotNegotiated,
};

[[nodiscard]] std::string session_refusal_text(SessionRefusal refusal);

[[nodiscard]] inline std::unexpected<std::string> refuse(SessionRefusal refusal) {
    return std::unexpected(session_refusal_text(refusal));
}

} // namespace lutmora_engine
