// What dialogs keep between passes besides motion: a press that may become
// a click-away dismissal, a result that arrived in a pass the toolkit threw
// away, and a measured height that the next pass lays out with.
#pragma once

#include <quira_kit/host/id.hpp>
#include <quira_kit/host/memory.hpp>

#include <cstdint>

namespace quira_kit {

// A scrim's armed press (under scrim id + "scrim-armed"). In a pass with a
// primary press the scrim stores whether that press armed a click-away; in a
// pass with a primary release it reads the flag and stores false, so a drag
// that began inside the dialog never dismisses it.
void arm_scrim(KitMemory& memory, Id armed_id, bool armed);
[[nodiscard]] bool take_scrim_arming(KitMemory& memory, Id armed_id);

// A dialog's result code (0: none) held over a discarded pass, under dialog
// id + "decision". In a pass that will be discarded a result other than 0 is
// kept and 0 returned; in a shown pass the kept code is taken, and the
// pass's own result wins over it when it has one. A button pressed in a
// discarded pass thus takes effect once, in the next pass that is shown.
struct DecisionCode {
    std::uint8_t value = 0;
};
// `nothing` is the code that means no result.
[[nodiscard]] std::uint8_t settle_decision(KitMemory& memory, Id decision_id, bool pass_discarded,
                                           std::uint8_t code, std::uint8_t nothing = 0);

// A measured height (a dialog footer's), stored only when it differs from
// the height the pass used by more than half a pixel; true when stored, and
// the caller then asks for one more frame. A stable measurement causes no
// repaint.
inline constexpr float measured_height_tolerance = 0.5f;
bool remember_measured_height(KitMemory& memory, Id height_id, float used, float measured);
// The stored measurement, or `fallback` until one exists.
[[nodiscard]] float measured_height_or(const KitMemory& memory, Id height_id, float fallback);

} // namespace quira_kit
