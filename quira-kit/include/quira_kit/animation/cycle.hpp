// The start of a running cycle (a spinner, a sweep): the earliest time the
// cycle was seen running, forgotten as soon as it stops so that the next run
// begins at phase 0.
#pragma once

#include <quira_kit/host/id.hpp>
#include <quira_kit/host/memory.hpp>

namespace quira_kit {

// The stored start when there is one at or before `now`; otherwise `now`,
// which is stored (a start in the future means time went backwards).
double cycle_start(KitMemory& memory, Id id, double now);
void clear_cycle_start(KitMemory& memory, Id id);

} // namespace quira_kit
