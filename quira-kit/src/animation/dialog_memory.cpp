// Scrim arming, decisions over discarded passes and measured heights.
#include <quira_kit/animation/dialog_memory.hpp>

#include <cmath>

namespace quira_kit {

// Keeps small pieces of dialog state between passes in the per-id memory: a one-shot scrim flag, a
// decision code and a measured height. A decision made in a discarded pass is stored and handed
// out by the next pass that is kept.
void arm_scrim(KitMemory& memory, Id armed_id, bool armed) {
    memory.store<bool>(armed_id, armed);
}

bool take_scrim_arming(KitMemory& memory, Id armed_id) {
    // Reading and clearing in one update lets each arming count once; a missing entry reads as
    // false.
    return memory.update<bool>(armed_id, [](std::optional<bool>& armed) {
        const bool was = armed.value_or(false);
        armed = false;
        return was;
    });
}

std::uint8_t settle_decision(KitMemory& memory, Id decision_id, bool pass_discarded,
                             std::uint8_t code, std::uint8_t nothing) {
    if (pass_discarded) {
        if (code != nothing) {
            memory.store(decision_id, DecisionCode{code});
        }
        return nothing;
    }
    // Taken even when this pass has its own code, which wins, so an older decision cannot surface
    // later.
    const std::optional<DecisionCode> kept = memory.take<DecisionCode>(decision_id);
    if (code != nothing) {
        return code;
    }
    return kept ? kept->value : nothing;
}

bool remember_measured_height(KitMemory& memory, Id height_id, float used, float measured) {
    // The negated comparison also rejects a NaN difference.
    if (!std::isfinite(measured) || !(std::fabs(measured - used) > measured_height_tolerance)) {
        return false;
    }
    memory.store<float>(height_id, measured);
    return true;
}

float measured_height_or(const KitMemory& memory, Id height_id, float fallback) {
    return memory.get<float>(height_id).value_or(fallback);
}

} // namespace quira_kit
