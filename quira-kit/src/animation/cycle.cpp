// Cycle starts in the per-id memory.
#include <quira_kit/animation/cycle.hpp>

namespace quira_kit {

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

} // namespace quira_kit
