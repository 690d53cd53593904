// The modular host's observation probe and its cold twin.
#include <synth_core/synth/modular/host/modular_host.hpp>

#include <synth_core/synth/modular/compile/graph_lookup.hpp>
#include <synth_core/synth/modular/nodes/resources/prepared_resources.hpp>
#include <synth_core/synth/modular/nodes/state/node_state.hpp>
#include <synth_core/synth/modular/nodes/state/node_storage.hpp>
#include <synth_core/synth/voice/pool/voice_pool.hpp>

#include <base_core/invariant.hpp>

#include "synth/modular/host/host_build.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <utility>

namespace synth_core::modular {
namespace host_observe_detail {

// A probe point turned into the compiled node it reads and, for an output,
// the output's index or, for a parameter, the parameter's control slot.
struct ResolvedPoint {
    // Empty by default, so a default-built record is one that observe skips.
    ProbePoint::Kind kind = ProbePoint::Kind::Empty;
    // Position in program.nodes, which also serves as the row number in the voice's nodes and in
    // the host's authored and effective rows.
    std::size_t node = 0;
    std::size_t index = 0;
};

// The musical clock's sine and cosine outputs, which it leaves at 0 unless
// something reads them through a cable.
constexpr std::size_t clock_sine_output = 2;
constexpr std::size_t clock_cosine_output = 3;

// Nothing returned means the point can't be found in this program; an Empty point is a success and
// yields the default record, so unused points never make a request fail.
[[nodiscard]] std::optional<ResolvedPoint> resolve(const CompiledProgram& program,
                                                   const ProbePoint& point) noexcept {
    switch (point.kind) {
    case ProbePoint::Kind::Empty:
        return ResolvedPoint{};
    case ProbePoint::Kind::NodeOutput: {
        const std::optional<std::size_t> node = program.find_node(NodeId{point.node});
        // The missing-node test must come first, since the output count is read through the found
        // position. A node with four outputs accepts 0 to 3, and 4 is refused.
        if (!node || point.output >= program.nodes[*node].outputs.count) {
            return std::nullopt;
        }
        return ResolvedPoint{point.kind, *node, point.output};
    }
    case ProbePoint::Kind::Parameter: {
        // The range is tested on the raw number, before the cast makes a ParameterId of it.
        if (point.parameter >= NodeParameter::identity_count) {
            return std::nullopt;
        }
        const NodeParameter parameter{static_cast<ParameterId>(point.parameter), point.member};
        // The lookup gives both halves of the address: the compiled node and the control slot
        // inside its row. That slot later indexes the voice's parameter and the host's two rows
        // alike.
        const std::optional<ParameterAddress> address =
            GraphLookup::resolve_parameter(program, NodeId{point.node}, parameter);
        if (!address) {
            return std::nullopt;
        }
        return ResolvedPoint{point.kind, address->node, address->slot};
    }
    }
    // Reached only when kind holds a value outside its enumerators, which counts as an
    // unresolvable point.
    return std::nullopt;
}

// The first sounding voice in voice order, the sounding voice at a
// position, or the sounding voice holding a note identity.
[[nodiscard]] std::optional<VoiceSummary<ModularVoice>>
select_voice(const ModularVoiceHolder& voices, const ProbeVoiceSelector& selector) noexcept {
    switch (selector.kind) {
    case ProbeVoiceSelector::Kind::FirstSounding: {
        // A mono holder has one voice, so only position 0 is asked; otherwise each pool position
        // is tried in turn and the first that answers wins.
        const std::size_t count =
            voices.mode() == ModularVoiceHolder::Mode::Mono ? 1 : voices.pool().size();
        for (std::size_t i = 0; i < count; ++i) {
            if (auto found = voices.probe_voice(VoiceSelector::at(i))) {
                return found;
            }
        }
        return std::nullopt;
    }
    // A position that gives no voice is not replaced by a neighbour: the caller gets nothing, and
    // observe reports VoiceNotAudible.
    case ProbeVoiceSelector::Kind::Position:
        return voices.probe_voice(VoiceSelector::at(selector.position));
    case ProbeVoiceSelector::Kind::NoteIdentity:
        return voices.probe_voice(VoiceSelector::identified(selector.note_id));
    }
    return std::nullopt;
}

// A voice can be read when it runs the host's own compiled graph, a row per
// compiled node: a voice whose graph was swapped from under the host (a
// mapping install under way, say) would be read at the wrong places.
[[nodiscard]] bool readable(const ModularVoice& voice, const CompiledPatch& patch) noexcept {
    // Identity of the patch object is compared, not its content, so an equal patch held in another
    // object is still refused. The size test then guarantees that a node position resolved against
    // the program is valid in voice.nodes.
    return voice.patch.get() == &patch && voice.nodes.size() == patch.program.nodes.size();
}

// Keeps the precision the row holds: alternative 1 is the binary64 value and alternative 0 the
// binary32 one. Asking for the wrong alternative would throw inside a noexcept function and end
// the process, hence the test first.
[[nodiscard]] ProbeNumber number_of(const ParameterValue& value) noexcept {
    return value.is_binary64() ? ProbeNumber{std::get<1>(value.value)}
                               : ProbeNumber{std::get<0>(value.value)};
}

[[nodiscard]] ProbeObservation read_output(const ModularVoice& voice, const CompiledNode& node,
                                           const ResolvedPoint& point) noexcept {
    ProbeObservation observation;
    observation.kind = ProbeObservation::Kind::NodeOutput;
    // The two quadrature outputs are worked out here from the phase when the clock isn't producing
    // them, since their stored 0 would be misleading. Phase counts whole turns: 0.25 gives an
    // angle of pi/2, so sine reads 1 and cosine about 0.
    if (node.storage_kind == StorageKind::MusicalClock &&
        (point.index == clock_sine_output || point.index == clock_cosine_output)) {
        const auto* clock = voice.nodes[point.node].state.get_if<StorageKind::MusicalClock>();
        // With quadrature on, the clock fills these outputs itself, so control falls through to
        // the ordinary read, as it does when the node's state is not a musical clock.
        if (clock != nullptr && !clock->state().quadrature) {
            const double angle = 2.0 * std::numbers::pi * clock->state().last_phase;
            observation.current =
                point.index == clock_sine_output ? std::sin(angle) : std::cos(angle);
            return observation;
        }
    }
    const ProbedOutput probed = voice.probe_output(point.node, point.index);
    observation.current = probed.value;
    observation.wide = probed.binary64;
    return observation;
}

} // namespace host_observe_detail

using namespace host_observe_detail;

// Refusals come in a fixed order: nothing selected, an address that doesn't resolve, no matching
// voice, a voice on another graph, a voice not yet rendered. A request with a bad address
// therefore reports that even while no note sounds. Nothing is read until every test has passed,
// so a caller gets a whole result or an error, never a partial one.
std::expected<ProbeResult, ProbeError> ModularHost::observe(const ProbeRequest& request) noexcept {
    const CompiledProgram& program = patch_->program;
    const bool any =
        std::any_of(request.points.begin(), request.points.end(),
                    [](const ProbePoint& point) { return point.kind != ProbePoint::Kind::Empty; });
    if (!any) {
        return std::unexpected(ProbeError{ProbeError::Kind::EmptySelection});
    }
    std::array<ResolvedPoint, PROBE_POINTS> resolved{};
    for (std::size_t i = 0; i < PROBE_POINTS; ++i) {
        const std::optional<ResolvedPoint> point = resolve(program, request.points[i]);
        if (!point) {
            // The error carries the position of the first point that failed; later points are not
            // examined.
            return std::unexpected(
                ProbeError{ProbeError::Kind::AddressUnavailable, static_cast<std::uint8_t>(i)});
        }
        resolved[i] = *point;
    }
    const std::optional<VoiceSummary<ModularVoice>> selected = select_voice(voices_, request.voice);
    if (!selected) {
        return std::unexpected(ProbeError{ProbeError::Kind::VoiceNotAudible});
    }
    const ModularVoice& voice = *selected->voice;
    // Must precede all reads of the voice's nodes, because the resolved positions belong to patch_
    // and could be out of range in a voice built for another graph.
    if (!readable(voice, *patch_)) {
        return std::unexpected(ProbeError{ProbeError::Kind::ActivationsExhausted});
    }
    // A voice can be selected and still have this flag unset; it is refused here, before its
    // outputs are read.
    if (!voice.sounding_after_render) {
        return std::unexpected(ProbeError{ProbeError::Kind::NoteNotRendered});
    }

    // A voice without a note identity reports 0 for it, so the leading flag is what tells that
    // apart from a real identity of 0.
    ProbeResult result;
    result.voice =
        ProbedVoice{selected->note_id.has_value(), selected->note_id.value_or(0), selected->index};
    // Results keep the places of the request: observation i answers point i, and an Empty point
    // leaves a default observation there instead of closing the gap.
    for (std::size_t i = 0; i < PROBE_POINTS; ++i) {
        const ResolvedPoint& point = resolved[i];
        ProbeObservation& observation = result.observations[i];
        if (point.kind == ProbePoint::Kind::Empty) {
            continue;
        }
        // Tested for outputs too, although only parameters read the rows: both row tables are
        // expected to have a row per compiled node.
        LUTMORA_INVARIANT(point.node < authored_rows_.row_count() &&
                              point.node < effective_rows_.row_count(),
                          "a probed node lies within the host's parameter rows");
        if (point.kind == ProbePoint::Kind::NodeOutput) {
            observation = read_output(voice, program.nodes[point.node], point);
            continue;
        }
        // Three values of one slot are reported: current comes from the voice, authored is what
        // the host stored for the parameter, and effective is the host's value after the control
        // law. They can differ, so none stands in for another.
        const ProbedParameter probed = voice.probe_parameter(point.node, point.index);
        observation.kind = ProbeObservation::Kind::Parameter;
        observation.current = probed.value;
        observation.wide = probed.binary64;
        observation.authored = number_of(authored_rows_.row(point.node).value(point.index));
        observation.effective = number_of(effective_rows_.row(point.node).value(point.index));
    }
    result.naming_word = voice.note_serial;
    result.quality = static_cast<std::uint8_t>(program.quality);
    return result;
}

// Runs observe with the same refusals and passes its error on unchanged; only a successful result
// is condensed.
std::expected<CondensedProbeResult, ProbeError>
ModularHost::probe(const ProbeRequest& request) noexcept {
    const std::expected<ProbeResult, ProbeError> observed = observe(request);
    if (!observed) {
        return std::unexpected(observed.error());
    }
    return CondensedProbeResult::of(*observed);
}

// Builds a second set of voices and rows, checks that it matches the host in shape, copies the
// host's present state into it, and only then puts it in staged_. A twin that is already staged is
// kept as it is, even if twin_plan differs from the one it was built with.
void ModularHost::build_cold_twin(const StorageRecipe& twin_plan) {
    if (staged_ != nullptr) {
        return;
    }
    const CompiledPatch& patch = *patch_;
    // Shaping the rows from the patch gives them the layout the copies below rely on; the values
    // filled in here are replaced by the host's own wherever a row is present.
    ParameterRows authored = ParameterRows::shaped(patch);
    authored.fill_checkpoint(patch);
    ParameterRows effective = ParameterRows::shaped(patch);
    effective.fill_checkpoint(patch);
    // The twin gets its own PreparedResources object, copied at the owner's counts, and the check
    // below requires it to share its header with the original.
    auto handles = std::make_shared<const PreparedResources>(
        PreparedResources::copy(*resources_, resources_->counts()));

    // The assembly of the host's parts, over the twin's own storage. The
    // voices take the owner's resources themselves: a checkpoint twin is
    // one whose voices share their owner's prepared resources object.
    const VoiceBuildContext context{patch_, resources_, twin_plan, sample_rate_raw_,
                                    host_build_detail::return_resources_of(patch)};
    // Held in a local until the last statement, so an exception during the build or copy leaves
    // staged_ empty and the host without a half-made twin.
    auto storage = std::make_unique<StagedStorage>(StagedTwin{
        transport_,
        build_voice_holder(host_build_detail::voice_config_of(patch, twin_plan.voices), context),
        patch_, std::move(handles), sample_rate_raw_, needs_transport_, std::move(authored),
        std::move(effective)});
    StagedTwin& twin = storage->twin;

    constexpr const char* exact = "cold twin uses its owner's exact resources";
    // The sample rates are compared by bits, so a rate that differs in any bit counts as
    // different. The row counts tested here are what let the loop below index both sides with one
    // r.
    bool same = twin.patch.get() == patch_.get() &&
                twin.resources->shares_header_with(*resources_) &&
                std::bit_cast<std::uint32_t>(twin.sample_rate_raw) ==
                    std::bit_cast<std::uint32_t>(sample_rate_raw_) &&
                twin.authored_rows.row_count() == authored_rows_.row_count() &&
                twin.effective_rows.row_count() == effective_rows_.row_count();
    // Stops at the first mismatch. Within a pass the order matters: r is checked against the node
    // list before the ids are read, and both tables must agree on which rows are present before
    // row sizes are compared.
    for (std::size_t r = 0; same && r < authored_rows_.row_count(); ++r) {
        same = r < patch.program.nodes.size() &&
               twin.patch->program.nodes[r].id == patch.program.nodes[r].id &&
               twin.authored_rows.present(r) == authored_rows_.present(r) &&
               twin.effective_rows.present(r) == effective_rows_.present(r) &&
               (!authored_rows_.present(r) ||
                twin.authored_rows.row(r).size() == authored_rows_.row(r).size()) &&
               (!effective_rows_.present(r) ||
                twin.effective_rows.row(r).size() == effective_rows_.row(r).size());
    }
    LUTMORA_INVARIANT(same, exact);
    LUTMORA_INVARIANT(ModularVoiceHolder::checkpoint_compatible(twin.voices, voices_), exact);
    // Relies on the compatibility test just above; the copy overwrites the twin's freshly built
    // voices with the state of the host's.
    ModularVoiceHolder::checkpoint_copy(twin.voices, voices_);
    // Testing presence on the host's side is enough, since the loop above established that the
    // twin has the same rows with the same sizes.
    for (std::size_t r = 0; r < authored_rows_.row_count(); ++r) {
        if (authored_rows_.present(r)) {
            twin.authored_rows.row(r).copy_from(authored_rows_.row(r));
        }
        if (effective_rows_.present(r)) {
            twin.effective_rows.row(r).copy_from(effective_rows_.row(r));
        }
    }

    // Host-level values kept outside the voices and parameter rows; a new member of this sort
    // would need its own line here to reach the twin.
    twin.macro_row = macro_row_;
    twin.envelope_controls = envelope_controls_;
    twin.last_controls = last_controls_;
    twin.tuning_controls = tuning_controls_;
    twin.voice_settings = voice_settings_;
    staged_ = std::move(storage);
}

} // namespace synth_core::modular
