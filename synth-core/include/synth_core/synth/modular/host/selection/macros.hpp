// The macro values of a modular instrument: one row of eight lanes in the
// patch's mapping law, binary32 or binary64. The host fills it from the
// macros' initial values and moves it with macro updates; the control law
// reads it whenever it forms an effective parameter value.
#pragma once

#include <synth_core/synth/modular/numeric/parameter_value.hpp>

#include <array>
#include <cstddef>
#include <variant>

namespace synth_core::modular {

struct MacroSelection {
    // A patch has at most eight macros, one lane each.
    static constexpr std::size_t lane_count = 8;

    using Binary32Lanes = std::array<float, lane_count>;
    using Binary64Lanes = std::array<double, lane_count>;

    std::variant<Binary32Lanes, Binary64Lanes> lanes{Binary32Lanes{}};

    // A row of zeros in either law.
    [[nodiscard]] static MacroSelection binary32() noexcept { return {Binary32Lanes{}}; }
    [[nodiscard]] static MacroSelection binary64() noexcept { return {Binary64Lanes{}}; }

    [[nodiscard]] bool is_binary64() const noexcept { return lanes.index() == 1; }

    // Stores `value` into lane `lane` and returns what the lane now holds. A
    // binary64 row widens a binary32 value; a binary32 row takes only binary32
    // values, and a binary64 value there is a program fault (checked before the
    // lane). A lane of 8 or more is a program fault.
    ParameterValue store_value(std::size_t lane, ParameterValue value) noexcept;

    // The value of lane `lane` in the row's law; a lane of 8 or more is a
    // program fault.
    [[nodiscard]] ParameterValue value(std::size_t lane) const noexcept;

    friend bool operator==(const MacroSelection&, const MacroSelection&) = default;
};

} // namespace synth_core::modular
