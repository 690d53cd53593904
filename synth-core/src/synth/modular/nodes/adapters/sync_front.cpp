// The synced oscillators' shared reading of edges, mode and arguments.
#include <synth_core/synth/modular/nodes/adapters/sync_front.hpp>

#include <synth_core/synth/modular/nodes/adapters/trigger_edge.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <numbers>

namespace synth_core::modular {
namespace sync_front_detail {

// Translates the ports and controls shared by synced oscillators into arguments for the sync law,
// and writes the law's phase motion back to outputs. Reading a frame updates two edge latches, a
// pending restart flag and two tuning caches, so it should run once per sample. The caller fills
// in which frequency leads and which follows, and sets the phases when the frame reports a
// restart.
constexpr float edge_threshold = 0.5f;

} // namespace sync_front_detail

using namespace sync_front_detail;

TuningCache SyncFrontEnd::empty_cache() noexcept {
    // With all bits set this is a binary32 NaN, which is unequal to every value, itself included,
    // so an equality test against it cannot succeed.
    return TuningCache{std::bit_cast<float>(~std::uint32_t{0}), 0.0f};
}

void SyncFrontEnd::publish(const sync::PhaseMotion& motion, std::span<float> outputs) noexcept {
    LUTMORA_INVARIANT(outputs.size() >= motion_outputs,
                      "a synced oscillator has its phase and sync outputs");
    outputs[0] = static_cast<float>(motion.master_phase_start);
    outputs[1] = static_cast<float>(sync::follower_start(motion));
    outputs[2] = motion.master_wrapped ? 1.0f : 0.0f;
    // Without a wrap the time is written as 0, and the flag before it tells this apart from a wrap
    // at time 0. The sync pair below works the same way.
    outputs[3] = motion.master_wrapped ? static_cast<float>(motion.master_wrap_time) : 0.0f;
    outputs[4] = motion.synced ? 1.0f : 0.0f;
    outputs[5] = motion.synced ? static_cast<float>(motion.sync_time) : 0.0f;
    outputs[6] = static_cast<float>(motion.direction_after);
}

SyncFrontEnd::Frame SyncFrontEnd::read(std::span<const float> inputs,
                                       std::span<const float> controls) noexcept {
    LUTMORA_INVARIANT(inputs.size() >= input_count && controls.size() >= control_count,
                      "a synced oscillator has its twelve inputs and fifteen controls");
    Frame frame;
    // 1. The external sync edge.
    bool sync_edge = false;
    if (sync_connected) {
        sync_edge = trigger_edge(sync_latch, inputs[8], edge_threshold, edge_threshold);
    } else {
        // Without a cable the latch is kept low and port 8 is ignored.
        sync_latch = false;
    }
    // 2. The restart edge and the mode.
    frame.restart = trigger_edge(restart_latch, inputs[11], edge_threshold, edge_threshold);
    sync::SyncArguments& arguments = frame.arguments;
    if (frame.restart) {
        // The edge also uses up a pending restart; otherwise the next frame would be forced into
        // free mode too.
        restart_pending = false;
        arguments.mode = sync::SyncMode::Free;
    } else if (restart_pending) {
        restart_pending = false;
        arguments.mode = sync::SyncMode::Free;
    } else {
        // The choice is capped before the cast, so a large control value selects the last mode.
        arguments.mode =
            static_cast<sync::SyncMode>(std::min(choice_byte(controls[11]), sync::most_sync_mode));
    }
    // 3. The law's arguments, in binary64.
    const auto wide = [](float value) {
        return static_cast<double>(value);
    };
    arguments.width = wide(inputs[3]) + wide(controls[4]);
    // Converts radians to cycles: an input of pi with control 14 at 1 gives an offset of 0.5.
    arguments.offset = wide(controls[14]) * wide(inputs[10]) / (2.0 * std::numbers::pi);
    arguments.target = wide(inputs[6]) + wide(controls[12]);
    arguments.strength = wide(inputs[7]) + wide(controls[13]);
    // 4. and 5. The two frequencies, each by the binary32 tuning law.
    frame.first = wide(TuningLaw::apply(tuning, inputs, controls));
    // The second oscillator shares input 0 with the first but has its own two inputs, three
    // controls and cache, packed here into the layout the tuning law takes.
    const std::array<float, 3> other_inputs{inputs[0], inputs[4], inputs[5]};
    const std::array<float, 3> other_controls{controls[7], controls[8], controls[9]};
    frame.second = wide(TuningLaw::apply(other_tuning, other_inputs, other_controls));
    // 6. The event.
    if (!sync_connected) {
        // Without a cable the event is internal. With a cable but no edge, the event keeps the
        // value it had in the new frame.
        arguments.event = {sync::SyncEvent::Kind::Internal, 0.0};
    } else if (sync_edge) {
        arguments.event = {sync::SyncEvent::Kind::External, wide(inputs[9])};
    }
    return frame;
}

} // namespace synth_core::modular
