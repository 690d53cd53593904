// A modular voice's key events, its per-note expression, its part in a
// mapping install, and what a voice pool asks of it.
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>

#include <synth_core/synth/modular/nodes/state/node_storage.hpp>
#include <synth_core/synth/modular/patch/enumerations.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

namespace synth_core::modular {
namespace modular_voice_keys_detail {

[[nodiscard]] bool flag_set(std::uint32_t flags, std::uint32_t flag) noexcept {
    return (flags & flag) != 0;
}

[[nodiscard]] bool same_bits(float a, float b) noexcept {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

} // namespace modular_voice_keys_detail

using namespace modular_voice_keys_detail;

void ModularVoice::note_on(std::uint8_t key, float cents, float note_velocity) noexcept {
    start_note(key, std::nullopt, cents, note_velocity);
    deliver_wide_pitch(key, false);
}

void ModularVoice::identified_event(const IdentifiedEvent& event) noexcept {
    start_note(event.key, NoteExpression{event.expression}, event.cents, event.velocity);
    deliver_wide_pitch(event.key, false);
}

void ModularVoice::apply_key_event(const KeyEvent& event, std::uint32_t flags) noexcept {
    if (flag_set(flags, key_event_flags::legato_retarget)) {
        // The note sounds on: its envelope, return and node states are left
        // running.
        sounding_after_render = false;
        advance_note_serial();
        lanes.start_note(true, event.expression);
        set_pitch(event.key, event.cents);
        if (!flag_set(flags, key_event_flags::keep_velocity)) {
            velocity = bounded_velocity(event.velocity);
        }
    } else {
        start_note(event.key, event.expression, event.cents, event.velocity);
    }
    const bool overlapping = flag_set(flags, key_event_flags::overlapping);
    if (glide) {
        // A pitch the glide refuses (never one of a mapped key) leaves it
        // where it is.
        (void)glide->set_target(key_frequency, pitch_offset, overlapping);
    }
    deliver_wide_pitch(event.key, overlapping);
}

void ModularVoice::deliver_wide_pitch(std::uint8_t key, bool overlapping) noexcept {
    if (wide_carrier) {
        (void)wide_carrier->pitch().note_pitch(std::min(key, highest_key), overlapping,
                                               key_frequency, pitch_offset);
    }
}

void ModularVoice::set_expression(const PerformanceSignals::Lanes& values) noexcept {
    for (std::size_t lane = 0; lane < PerformanceSignals::lane_count; ++lane) {
        // The smoother refuses a target that is not finite.
        (void)lanes.notes[lane].set_target(static_cast<double>(values[lane]));
    }
}

void ModularVoice::set_expression_targets(const PerformanceSignals::Lanes& values,
                                          bool immediate) noexcept {
    if (!immediate) {
        lanes.lanes_fresh = true;
        for (std::size_t lane = 0; lane < PerformanceSignals::lane_count; ++lane) {
            (void)lanes.others[lane].set_target(static_cast<double>(values[lane]));
        }
        return;
    }
    // A NaN is not 0: it makes the targets present while its lane keeps
    // what it had.
    lanes.lanes_fresh = std::ranges::any_of(values, [](float value) { return value != 0.0f; });
    for (std::size_t lane = 0; lane < PerformanceSignals::lane_count; ++lane) {
        if (lanes.others[lane].set_target(static_cast<double>(values[lane]))) {
            lanes.others[lane].settle();
        }
    }
}

bool ModularVoice::accepts_mapping_update(
    const CompiledPatch& current, const CompiledPatch& next, const VoiceMappingUpdate& update,
    std::span<const std::size_t> mapped, float sample_rate,
    const std::shared_ptr<const PreparedResources>& host_owner) const noexcept {
    // 1. The patches, by identity.
    if (patch.get() != &current || update.patch.get() != &next) {
        return false;
    }
    // 2. The runtime that built the voice.
    if (owner != host_owner) {
        return false;
    }
    // 3. The rates the voice was built at, bit for bit.
    const float current_graph_rate =
        sample_rate * static_cast<float>(factor_of(current.program.quality));
    if (!same_bits(source_rate, sample_rate) || !same_bits(graph_rate, current_graph_rate)) {
        return false;
    }
    // 4. The shapes.
    const std::vector<CompiledNode>& current_nodes = current.program.nodes;
    if (nodes.size() != current_nodes.size() || update.modulation.size() != mapped.size()) {
        return false;
    }
    // 5. Node by node, in list order.
    const std::vector<CompiledNode>& next_nodes = next.program.nodes;
    for (std::size_t i = 0; i < mapped.size(); ++i) {
        const std::size_t v = mapped[i];
        if (v >= nodes.size()) {
            return false;
        }
        LUTMORA_INVARIANT(v < current_nodes.size(), "a mapped node lies within the current patch");
        if (!ModulationOverlay::matches(nodes[v].controls.overlay, current_nodes[v].modulation)) {
            return false;
        }
        // The host keeps the node count across a mapping; a new patch
        // without the node simply cannot be installed.
        if (v >= next_nodes.size() ||
            !ModulationOverlay::matches(update.modulation[i], next_nodes[v].modulation)) {
            return false;
        }
    }
    return true;
}

void ModularVoice::install_mapping_update(VoiceMappingUpdate& update,
                                          std::span<const std::size_t> mapped) noexcept {
    LUTMORA_INVARIANT(update.patch != nullptr, "a preflighted mapping update carries its patch");
    const std::vector<CompiledNode>& current_nodes = patch->program.nodes;
    const std::size_t count = std::min(update.modulation.size(), mapped.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t v = mapped[i];
        LUTMORA_INVARIANT(v < nodes.size() && v < current_nodes.size(),
                          "a mapped node lies within the voice and its patch");
        // The old overlay's offsets come off before the new one applies its
        // own at the next graph sample.
        restore_modulation_bases(nodes[v], current_nodes[v]);
        std::swap(nodes[v].controls.overlay, update.modulation[i]);
    }
    std::swap(patch, update.patch);
    sounding_after_render = false;
}

void ModularVoice::release() noexcept {
    gate = false;
    envelope.release();
}

void ModularVoice::fast_stop() noexcept {
    // A fade already under way goes on from where it is.
    gate = false;
    fading = true;
}

void ModularVoice::start_identified(const TrackNoteEvent& event) noexcept {
    identified_event(identified_event_of(event));
}

void ModularVoice::set_initial_expression(const TrackNoteEvent& event) noexcept {
    set_expression_targets(lanes_of(event.record), true);
}

void ModularVoice::set_expression(const TrackNoteEvent& event) noexcept {
    set_expression(lanes_of(event.expression));
}

void ModularVoice::approach_expression(const TrackNoteEvent& event) noexcept {
    set_expression_targets(lanes_of(event.record), false);
}

bool ModularVoice::set_glide(const GlideLaw& law) noexcept {
    // The mono glide first, then the wide pitch's glide, each when the
    // voice has one; both refuse an invalid law alike.
    const bool mono_glide = glide && glide->set_law(law);
    const bool wide_glide = wide_carrier && wide_carrier->pitch().set_glide_law(law);
    return mono_glide || wide_glide;
}

std::uint32_t ModularVoice::rate_factor() const noexcept {
    return factor_of(patch->program.quality);
}

} // namespace synth_core::modular
