// Whether a published performance is still heard, and which progression
// step sounds: read from the status of the program in force.
#pragma once

#include <lutmora_engine/infra/audio/runtime/performance/prepared_performance.hpp>

#include <cstdint>
#include <optional>

namespace lutmora_engine {

// What the source-program controller reports.
struct ProgramView {
    std::uint64_t in_force = 0; // the program id, 0 for none
    bool running = false;
    bool halted = false; // its cursor failed
    std::uint64_t position = 0;
    bool stopped = false; // the controller has stopped
};

struct PlaybackProgress {
    bool heard = false;
    std::optional<std::uint64_t> step; // for a progression while heard
    friend bool operator==(const PlaybackProgress&, const PlaybackProgress&) = default;
};

// Heard while the request is current (`current`), `accepted` is in force
// and not halted, and then: a loop while it runs and the controller has not
// stopped; a finite performance while the position is below its total
// frames plus the tail (`tail_ms` at its rate, when any string sounds). The
// step is the last step start at or before the position, within one pass;
// a loop counts within its current cycle.
[[nodiscard]] PlaybackProgress playback_progress(const PreparedPerformance& performance,
                                                 std::uint16_t tail_ms, std::uint64_t accepted,
                                                 bool current, const ProgramView& program);

} // namespace lutmora_engine
