// How much one render callback may ask of a source program, apart from the
// program itself, so that build options can carry it.
#pragma once

#include <cstdint>

namespace synth_core {

// How much one render callback may ask of a program's cursor.
struct CallbackLimits {
    std::uint64_t events = 256;          // 1 ..= 256 on the publishing path
    std::uint32_t frames = 16384;        // 1 ..= 1048576
    std::uint32_t loop_transitions = 64; // 1 ..= 1024
    static constexpr std::uint64_t most_events = 256;
    static constexpr std::uint64_t most_cursor_events = 4096;

    // Within the publishing path's ranges.
    [[nodiscard]] bool publishable() const noexcept;
};

} // namespace synth_core
