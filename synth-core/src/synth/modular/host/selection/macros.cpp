// Storing and reading the macro row's lanes.
#include <synth_core/synth/modular/host/selection/macros.hpp>

#include <base_core/invariant.hpp>

namespace synth_core::modular {

// Returns the value as the lane now holds it, so the caller sees the stored precision. In a 64-bit
// row a 32-bit 0.1 is widened exactly, to about 0.1000000015, not to the nearest double of 0.1.
ParameterValue MacroSelection::store_value(std::size_t lane, ParameterValue value) noexcept {
    if (auto* wide = std::get_if<Binary64Lanes>(&lanes)) {
        LUTMORA_INVARIANT(lane < lane_count, "a macro lane lies below 8");
        (*wide)[lane] = value.widened();
        return ParameterValue::binary64((*wide)[lane]);
    }
    // Narrowing would silently round the value, so a 64-bit value must never reach a 32-bit row;
    // callers have to match the row's width.
    LUTMORA_INVARIANT(!value.is_binary64(),
                      "assertion failed: matches!(value, MappingValue::Binary32(_))");
    LUTMORA_INVARIANT(lane < lane_count, "a macro lane lies below 8");
    auto& narrow = std::get<Binary32Lanes>(lanes);
    narrow[lane] = std::get<float>(value.value);
    return ParameterValue::binary32(narrow[lane]);
}

ParameterValue MacroSelection::value(std::size_t lane) const noexcept {
    LUTMORA_INVARIANT(lane < lane_count, "a macro lane lies below 8");
    if (const auto* wide = std::get_if<Binary64Lanes>(&lanes)) {
        return ParameterValue::binary64((*wide)[lane]);
    }
    return ParameterValue::binary32(std::get<Binary32Lanes>(lanes)[lane]);
}

} // namespace synth_core::modular
