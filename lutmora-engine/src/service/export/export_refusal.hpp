// The export service's own refusals and their sentences.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace lutmora_engine::export_refusal {

enum class Refusal : std::uint8_t {
    OptionsOutOfBounds,
    NoSteps,
    TooLong,
    NotRegularDestination,
    Cancelled,
};

[[nodiscard]] std::unexpected<std::string> refuse(Refusal refusal);

} // namespace lutmora_engine::export_refusal
