// The shape of a node's processor state: what decides whether two node
// states may be exchanged when one runtime hands its signal state to the
// next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace fx_core {

// A code naming the kind of state. Kinds whose states are exchanged without
// a check record the empty shape (Unchecked).
enum class StateShapeCode : std::uint32_t {
    Unchecked = 0,
    StereoWidth = 1,
    LinkedBusDynamics = 2,
    Compressor = 3,
    SoftClipper = 5,
    Chorus = 6,
    Phaser = 7,
    // 10 ..= 30: a studio node, the code being its kind's shape tag
    // (graph/studio/studio_kind.hpp).
    FirstStudio = 10,
    LastStudio = 30,
};

// The code and the layout numbers it fixes: the size and alignment of the
// state's storage and the kind's own sizing values (binary32 values by
// their bit patterns). Two shapes are equal when every field is.
struct NodeStateShape {
    StateShapeCode code = StateShapeCode::Unchecked;
    std::uint64_t size = 0;
    std::uint64_t alignment = 0;
    std::array<std::uint64_t, 6> layout{};
    // The line lengths of a state whose lines do not fit `layout` (the
    // rooms' 18 lines); zeros for every other state.
    std::array<std::uint64_t, 18> lines{};

    // The shape of a state of type `State` with `layout` as its sizing
    // values.
    template <typename State>
    [[nodiscard]] static constexpr NodeStateShape
    of(StateShapeCode code, std::array<std::uint64_t, 6> layout = {}) noexcept {
        return {code, sizeof(State), alignof(State), layout, {}};
    }

    friend bool operator==(const NodeStateShape&, const NodeStateShape&) = default;
};

} // namespace fx_core
