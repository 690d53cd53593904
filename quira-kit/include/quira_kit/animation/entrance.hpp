// Entrance stamps: when an element that is shown in consecutive passes began
// its entrance. An element shown again after missing at least one whole pass
// begins anew. Each kind of entrance has its own stamp type, so a modal's
// and a dialog sheet's stamps under one id never collide.
#pragma once

#include <quira_kit/host/id.hpp>
#include <quira_kit/host/memory.hpp>

#include <base_core/saturating.hpp>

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

} // namespace quira_kit
