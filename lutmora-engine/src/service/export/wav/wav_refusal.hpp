// The WAV export's own refusals and their sentences.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace lutmora_engine::wav {

enum class WavRefusal : std::uint8_t {
    DurationOverflow,
    RiffLimit,
    NonfinitePcm,
    TailNotSilent,
};

[[nodiscard]] std::unexpected<std::string> refuse(WavRefusal refusal);

} // namespace lutmora_engine::wav
