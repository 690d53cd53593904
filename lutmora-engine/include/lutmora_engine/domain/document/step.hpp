// One chord of the progression, and how each of its strings joins the
// previous step.
#pragma once

#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>

#include <array>
#include <cstdint>

namespace lutmora_engine {

// `Repluck` plays the string anew, `Tie` continues the previous step's note
// without a new attack, `Choke` damps the string at the step's start.
enum class StringConnection : std::uint8_t { Repluck = 0, Tie = 1, Choke = 2 };

// Six connections, lowest-pitched string first; all `Repluck` by default.
using Performance = std::array<StringConnection, string_count>;

// A step's length in beats, and the length of every step the system creates.
inline constexpr std::uint8_t min_step_beats = 1;
inline constexpr std::uint8_t max_step_beats = 16;
inline constexpr std::uint8_t new_step_beats = 4;

struct Step {
    Shape shape;
    std::uint8_t beats = new_step_beats;
    VoicingIntent intent;
    Performance performance{};

    friend bool operator==(const Step&, const Step&) = default;
};

} // namespace lutmora_engine
