// Cycle starts in the per-id memory, and the phase of a running cycle.
#include <quira_kit/animation/cycle.hpp>

#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/host/host.hpp>

#include <cmath>

namespace quira_kit {

// Turns the time since a remembered start into a fraction of a period, keeping one start per id in
// the host's memory. The first running frame stores its own time, as does one that finds a start
// later than now.
double cycle_start(KitMemory& memory, Id id, double now) {
    return memory.update<double>(id, [&](std::optional<double>& start) {
        if (!start || !(*start <= now)) {
            start = now;
        }
        return *start;
    });
}

void clear_cycle_start(KitMemory& memory, Id id) {
    memory.remove<double>(id);
}

float cycle_phase(Host& host, Id id, bool reduced, bool running, double period_s) {
    const Id start_id = entry_id(KitEntry::Cycle, id);
    // Forgetting the start here makes the next run begin again at phase 0.
    if (!running || reduced || !std::isfinite(period_s) || !(period_s > 0.0)) {
        clear_cycle_start(host.memory(), start_id);
        return 0.0f;
    }
    const double now = host.input_time();
    if (!std::isfinite(now)) {
        return 0.0f;
    }
    const double start = cycle_start(host.memory(), start_id, now);
    host.request_repaint_after(cycle_repaint_s);
    // With start 10.0, now 12.5 and period 1.0, the remainder and the phase are 0.5.
    double elapsed = std::fmod(now - start, period_s);
    if (elapsed < 0.0) {
        elapsed += period_s;
    }
    return static_cast<float>(elapsed / period_s);
}

} // namespace quira_kit
