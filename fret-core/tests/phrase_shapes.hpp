// Candidate shapes for planner tests: six states in standard tuning turned
// into sounding shapes, and readable output for planner values.
#pragma once

#include "shape_notation.hpp"

#include <fret_core/phrase/plan/error.hpp>
#include <fret_core/pitch/class/fretting.hpp>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace fret_core {

inline constexpr OpenPitches standard_open = {40, 45, 50, 55, 59, 64};

// The sounding shape of `states` in standard tuning; the states must be
// valid there.
inline SoundingShape sounding(const StringStates& states) {
    const auto shape = fretting::sounding_pitches(standard_open, states);
    EXPECT_TRUE(shape.has_value());
    return shape.value_or(SoundingShape{});
}

namespace phrase {

inline void PrintTo(const ArrangementError& error, std::ostream* out) {
    *out << error.message();
}

} // namespace phrase
} // namespace fret_core
