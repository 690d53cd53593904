// Checks that what the product delivers as MIDI keeps what the engine plays:
// here, the order of the events the MIDI writer puts at one tick.
#pragma once

#include "service/acceptance/support/artifacts.hpp"

#include <lutmora_engine/infra/json/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace lutmora_engine::acceptance {

inline constexpr std::string_view controller_order_file = "midi-controller-order.mid";
inline constexpr std::uint64_t controller_order_tick = 10;
inline constexpr std::string_view controller_order_text =
    "Actual MIDI bytes do not preserve off/control/on at the same tick";

// A choke is a note off plus All Sound Off, and the string's next attack may
// start at that tick; All Sound Off silences whatever then sounds on its
// channel, so the writer must put it after the note off and before the note
// on. Has the product's MIDI writer write exactly that boundary (key 64 on
// channel 2, program 24, ticks 0–10 and 10–20, controller 120 at tick 10) to
// "midi-controller-order.mid" in `output_dir`, reads it back with the
// suite's own decoder and gives `file`, `origin`, `parsed`, `sameTick` and
// `sameTickStatusOrder`; or the first failure. The file stays either way.
[[nodiscard]] Outcome<json_value::Value> check_midi_controller_order(const std::string& output_dir);

} // namespace lutmora_engine::acceptance
