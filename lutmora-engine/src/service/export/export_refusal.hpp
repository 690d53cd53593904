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
    PreviewRate, // holds the refused rate
};

[[nodiscard]] std::unexpected<std::string> refuse(Refusal refusal);

// The sentence of `refusal` with `value` in its place.
[[nodiscard]] std::unexpected<std::string> refuse(Refusal refusal, std::uint64_t value);

} // namespace lutmora_engine::export_refusal
