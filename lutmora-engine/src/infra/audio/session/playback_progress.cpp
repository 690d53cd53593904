// Following a playback from its program's status.
#include "infra/audio/session/playback_progress.hpp"

#include <algorithm>

namespace lutmora_engine {
namespace {

// True as soon as one string has an event; a performance without events gets no tail in
// playback_progress.
bool sounds(const sequencer_core::CompiledPerformance& compiled) {
    return std::any_of(compiled.events.begin(), compiled.events.end(),
                       [](const auto& string) { return !string.empty(); });
}

std::uint64_t step_at(const PreparedPerformance& performance, std::uint64_t position) {
    if (performance.frame_timeline.looping()) {
        position %= performance.frame_timeline.duration();
    }
    const auto& starts = performance.absolute_step_starts;
    // Counts the starts at or before the position. With starts 0, 100, 200 and position 150 it is
    // 2, so the index is 1; at exactly 100 it is also 2.
    const auto started = static_cast<std::uint64_t>(
        std::upper_bound(starts.begin(), starts.end(), position) - starts.begin());
    const std::uint64_t index = started == 0 ? 0 : started - 1;
    // The starts may run over several passes: with 4 steps, index 5 is step 1. Without steps the
    // answer is 0, which also avoids a division by zero.
    return performance.step_count == 0 ? 0 : index % performance.step_count;
}

} // namespace

PlaybackProgress playback_progress(const PreparedPerformance& performance, std::uint16_t tail_ms,
                                   std::uint64_t accepted, bool current,
                                   const ProgramView& program) {
    if (!current || program.in_force != accepted || program.halted) {
        return {};
    }
    // Multiplied in 64 bits before dividing: 500 ms at 48000 Hz is 24000 frames.
    const std::uint64_t tail_frames =
        sounds(performance.compiled)
            ? static_cast<std::uint64_t>(tail_ms) * performance.sample_rate / 1000
            : 0;
    const bool heard = performance.frame_timeline.looping()
                           ? program.running && !program.stopped
                           : program.position < performance.total_frames + tail_frames;
    if (!heard) {
        return {};
    }
    if (!performance.progression) {
        return {true, std::nullopt};
    }
    return {true, step_at(performance, program.position)};
}

} // namespace lutmora_engine
