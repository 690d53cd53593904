// How the strings of a chord are struck in an audition or an export.
#pragma once

#include <cstdint>

namespace lutmora_engine {

// Strum: one string after another a few milliseconds apart; Arpeggio: one
// string at a time on a beat grid; Together: every string at once. A byte
// above 2 read from outside plays as Together.
enum class PlayingStyle : std::uint8_t { Strum = 0, Arpeggio = 1, Together = 2 };

} // namespace lutmora_engine
