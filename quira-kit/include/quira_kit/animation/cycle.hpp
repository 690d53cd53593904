// The start of a running cycle (a spinner, a sweep): the earliest time the
// cycle was seen running, forgotten as soon as it stops so that the next run
// begins at phase 0.
#pragma once

#include <quira_kit/host/id.hpp>
#include <quira_kit/host/memory.hpp>

namespace quira_kit {

class Host;

// The stored start when there is one at or before `now`; otherwise `now`,
// which is stored (a start in the future means time went backwards).
double cycle_start(KitMemory& memory, Id id, double now);
void clear_cycle_start(KitMemory& memory, Id id);

// The phase 0..1 of a looping animation of `period` seconds under `id` (its
// start under id + "quira-cycle"). Not running, reduced motion, or a period
// that is not a positive finite number forget the start and give 0, so the
// next run begins at phase 0; an input time that is not finite gives 0 and
// keeps the start. While it runs it asks for a frame 16 ms later, not for
// every frame.
float cycle_phase(Host& host, Id id, bool reduced, bool running, double period_s);
inline constexpr double cycle_repaint_s = 0.016;

} // namespace quira_kit
