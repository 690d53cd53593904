// Entrance stamps: when an element that is shown in consecutive passes began
// its entrance. An element shown again after missing at least one whole pass
// begins anew. Each kind of entrance has its own stamp type, so a modal's
// and a dialog sheet's stamps under one id never collide.
#pragma once

#include <quira_kit/host/id.hpp>
#include <quira_kit/host/memory.hpp>

#include <base_core/saturating.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quira_kit {

template <typename Kind>
struct EntranceStamp {
    double start = 0.0;          // input time at which the entrance began
    std::uint64_t last_pass = 0; // the pass that last showed the element
};

struct ModalEntrance;
struct SheetEntrance;
using ModalEntranceStamp = EntranceStamp<ModalEntrance>;
using SheetEntranceStamp = EntranceStamp<SheetEntrance>;

// Called in every pass that shows the element: keeps the stored start while
// `pass` ≤ the last pass + 1 (saturating), else starts at `now`; records the
// pass and returns the start.
template <typename Stamp>
double entrance_start(KitMemory& memory, Id id, std::uint64_t pass, double now) {
    return memory.update<Stamp>(id, [&](std::optional<Stamp>& stamp) {
        const bool continues =
            stamp && pass <= base_core::saturating_add<std::uint64_t>(stamp->last_pass, 1);
        const double start = continues ? stamp->start : now;
        stamp = Stamp{start, pass};
        return start;
    });
}

// The time motion reads: the input time, 0 when it is not finite or is
// negative.
[[nodiscard]] inline double motion_time(double input_time) noexcept {
    return std::isfinite(input_time) && input_time > 0.0 ? input_time : 0.0;
}

// Seconds since the element's entrance began (at least 0), stamping this
// pass as `entrance_start` does.
template <typename Stamp>
double entrance_elapsed(KitMemory& memory, Id id, std::uint64_t pass, double input_time) {
    const double now = motion_time(input_time);
    return std::max(now - entrance_start<Stamp>(memory, id, pass, now), 0.0);
}

} // namespace quira_kit
