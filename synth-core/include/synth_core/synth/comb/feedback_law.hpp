// How a comb resonator's loop gain is set: the signed feedback control, or a
// decay target with a positive or a negative loop. A patch names it by its
// texts "feedback", "decay_positive" and "decay_negative".
#pragma once

#include <cstdint>

namespace synth_core {

enum class CombFeedbackLaw : std::uint8_t {
    Feedback = 0,
    DecayPositive = 1,
    DecayNegative = 2,
};

} // namespace synth_core
