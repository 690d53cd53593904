// Planning one node's storage row: its construction record, control and
// modulation layouts, state cost and total.
#include <synth_core/synth/modular/storage/node_storage_row.hpp>

#include <synth_core/synth/modular/catalog/node_parameter_catalog.hpp>
#include <synth_core/synth/modular/nodes/adapters/bank.hpp>
#include <synth_core/synth/modular/nodes/adapters/control_sequence.hpp>
#include <synth_core/synth/modular/nodes/adapters/multi_wave.hpp>
#include <synth_core/synth/modular/nodes/adapters/noise.hpp>
#include <synth_core/synth/modular/nodes/adapters/sample_hold.hpp>
#include <synth_core/synth/modular/nodes/adapters/spectral.hpp>
#include <synth_core/synth/modular/nodes/adapters/sync.hpp>
#include <synth_core/synth/modular/nodes/adapters/trigger_delay.hpp>
#include <synth_core/synth/modular/nodes/adapters/unison.hpp>
#include <synth_core/synth/modular/nodes/additive/partial_adapter.hpp>
#include <synth_core/synth/modular/nodes/comb/comb_node.hpp>
#include <synth_core/synth/modular/nodes/contour/contour_adapter.hpp>
#include <synth_core/synth/modular/nodes/filter/precise.hpp>
#include <synth_core/synth/modular/nodes/filter/state_variable.hpp>
#include <synth_core/synth/modular/nodes/mseg/node.hpp>
#include <synth_core/synth/modular/nodes/sources/fm64.hpp>
#include <synth_core/synth/modular/nodes/sources/moment.hpp>
#include <synth_core/synth/modular/nodes/sources/source.hpp>
#include <synth_core/synth/modular/storage/node_storage_precision.hpp>

#include <utility>

namespace synth_core::modular {
namespace {

using Tag = NodeKindTag;
using RowRefusal = std::unexpected<StorageLayoutError>;

constexpr std::uint8_t most_unison_voices = 16;
constexpr std::uint8_t most_partials = 64;
constexpr std::uint8_t most_segments = 64;
constexpr std::uint8_t most_grains = 64;
// An additive or spectral node of this many partials keeps its wide block.
constexpr std::uint8_t wide_partials = 4;

[[nodiscard]] constexpr bool count_within(std::uint8_t count, std::uint8_t most) noexcept {
    return count >= 1 && count <= most;
}

template <typename Enum>
[[nodiscard]] constexpr std::uint8_t law_byte_of(Enum value) noexcept {
    return static_cast<std::uint8_t>(std::to_underlying(value));
}

// The partial settings of additive and spectral morph: the count, the size
// of the partial records (with the partial state) and the wide flag.
void partial_settings(NodeConstruction& construction, std::size_t first_number,
                      std::uint8_t count) {
    construction.numbers[first_number] = count;
    if (first_number == 0) {
        construction.second = count >= wide_partials ? 1 : 0;
    } else {
        construction.numbers[first_number + 2] = count >= wide_partials ? 1 : 0;
    }
}

// Step 1: the construction record of the node's storage kind, or the
// refusal of a shape its state cannot be built for.
[[nodiscard]] std::expected<NodeConstruction, StorageLayoutError>
construction_of(const CompiledNode& node, float internal_rate) noexcept {
    const NodeStorageKind& word = node.kind;
    NodeConstruction construction{.storage_kind = node.storage_kind};
    const auto kind_code = static_cast<std::uint32_t>(word.word() & 0xFFFF'FFFFU);
    const bool has_resource = node.resource.has_value();
    switch (node.storage_kind) {
    case StorageKind::Utility:
    case StorageKind::WideValue:
        construction.kind_code = kind_code;
        construction.numbers[0] = word.c;
        break;
    case StorageKind::Oscillator:
        construction.first = word.a;
        construction.second = law_byte_of(node.laws.oscillator);
        break;
    case StorageKind::SyncOscillator:
    case StorageKind::Lfo:
    case StorageKind::Filter:
    case StorageKind::LadderFilter:
    case StorageKind::PreciseLadderFilter:
    case StorageKind::SampleHoldBank:
    case StorageKind::TriggerDelay:
    case StorageKind::Slew:
    case StorageKind::ControlSequencer:
        if ((node.storage_kind == StorageKind::TriggerDelay && word.a > most_trigger_channels) ||
            (node.storage_kind == StorageKind::ControlSequencer && word.a > most_sequence_steps)) {
            return RowRefusal(StorageLayoutError::InvalidShape);
        }
        construction.first = word.a;
        if (node.storage_kind == StorageKind::Lfo) {
            construction.second = law_byte_of(node.laws.lfo_phase);
        }
        break;
    case StorageKind::CombResonator: {
        construction.first = word.a;
        const auto comb = CombLayout::create(word.b16(), static_cast<double>(internal_rate));
        if (!comb) {
            return RowRefusal(StorageLayoutError::InvalidShape);
        }
        construction.comb = *comb;
        break;
    }
    case StorageKind::Unison:
        if (!count_within(word.a, most_unison_voices)) {
            return RowRefusal(StorageLayoutError::InvalidShape);
        }
        construction.first = word.b;
        construction.numbers[0] = word.a;
        break;
    case StorageKind::PhaseSource:
    case StorageKind::NativeFm:
        construction.first = law_byte_of(node.laws.phase_source);
        break;
    case StorageKind::Additive:
        if (!count_within(word.a, most_partials)) {
            return RowRefusal(StorageLayoutError::InvalidShape);
        }
        partial_settings(construction, 0, word.a);
        break;
    case StorageKind::WavetableSource:
        if (!has_resource) {
            return RowRefusal(StorageLayoutError::InvalidShape);
        }
        construction.first = law_byte_of(node.laws.phase_source);
        construction.numbers[0] = *node.resource;
        break;
    case StorageKind::Envelope:
        construction.first = law_byte_of(node.laws.envelope);
        break;
    case StorageKind::ShapedNoise:
        construction.first = word.a;
        construction.second = node.tag() == Tag::PhysicalNoise ? 1 : 0;
        break;
    case StorageKind::FunctionGenerator:
    case StorageKind::NativeFunction:
        if (!count_within(word.a, most_segments)) {
            return RowRefusal(StorageLayoutError::InvalidShape);
        }
        construction.first = word.b;
        construction.numbers[0] = word.a;
        break;
    case StorageKind::SpectralMorph:
        if (!count_within(word.a, most_partials) || !has_resource) {
            return RowRefusal(StorageLayoutError::InvalidShape);
        }
        construction.first = word.b;
        construction.numbers[0] = *node.resource;
        partial_settings(construction, 1, word.a);
        break;
    case StorageKind::SamplePlayer:
        if (!has_resource) {
            return RowRefusal(StorageLayoutError::InvalidShape);
        }
        construction.numbers[0] = *node.resource;
        break;
    case StorageKind::Granular:
        if (!has_resource || !count_within(word.a, most_grains)) {
            return RowRefusal(StorageLayoutError::InvalidShape);
        }
        construction.numbers[0] = *node.resource;
        construction.numbers[1] = word.a;
        break;
    case StorageKind::Wavefolder:
    case StorageKind::StateVariableFilter:
    case StorageKind::PreciseStateVariableFilter:
    case StorageKind::FilterBank:
    case StorageKind::WhiteNoise:
    case StorageKind::MusicalClock:
        construction.first = node.quadrature ? 1 : 0;
        break;
    case StorageKind::MultiWaveOscillator:
    case StorageKind::SampleHold:
    case StorageKind::StepSequencer:
    case StorageKind::SequentialSwitch:
    case StorageKind::UnitDelay:
    case StorageKind::ContourEnvelope:
        break;
    }
    return construction;
}

// The buffer a reconstructor allocates beside its record: its decimator's
// state.
constexpr std::size_t reconstruction_buffer = sizeof(phase_reconstruction::DecimatorState);

// A comb resonator's history beyond its record: 8 bytes a value in an
// allocation of its own; a capacity of 2^60 or more is CapacityOverflow.
[[nodiscard]] std::expected<StorageSize, StorageLayoutError>
comb_history_cost(const CombLayout& layout) noexcept {
    constexpr std::uint64_t most_history_values = std::uint64_t{1} << 60;
    if (layout.capacity >= most_history_values) {
        return RowRefusal(StorageLayoutError::CapacityOverflow);
    }
    return StorageSize{8 * layout.capacity, 1};
}

} // namespace

std::optional<StorageSize> state_cost(StorageKind kind, PhaseSourceLaw law, NodeKindTag tag,
                                      std::uint64_t items) noexcept {
    // A boxed state: its record in one allocation of its own.
    const auto boxed = [](std::size_t bytes) {
        return StorageSize{bytes, 1};
    };
    // A list of `items` records of `bytes` each in one allocation; items
    // within the kinds' counts (at most 64) cannot overflow.
    const auto records = [items](std::size_t bytes) {
        return StorageSize{static_cast<std::size_t>(items) * bytes, 1};
    };
    switch (kind) {
    // The inline states: nothing beyond the node storage.
    case StorageKind::Oscillator:
    case StorageKind::Lfo:
    case StorageKind::Envelope:
    case StorageKind::WhiteNoise:
    case StorageKind::SampleHold:
    case StorageKind::Slew:
    case StorageKind::SequentialSwitch:
    case StorageKind::StepSequencer:
    case StorageKind::MusicalClock:
    case StorageKind::UnitDelay:
    case StorageKind::Utility:
    case StorageKind::Filter:
    case StorageKind::LadderFilter:
    case StorageKind::PreciseLadderFilter:
    case StorageKind::Wavefolder:
        return StorageSize{};
    // The comb's record; its history, sized by its layout, the plan adds.
    case StorageKind::CombResonator:
        return boxed(sizeof(CombNode));
    case StorageKind::ShapedNoise:
        return boxed(sizeof(NoiseNode));
    case StorageKind::SampleHoldBank:
        return boxed(sizeof(SampleHoldBank<float>));
    case StorageKind::StateVariableFilter:
        return boxed(sizeof(StateVariableFilterNode));
    case StorageKind::PreciseStateVariableFilter:
        return boxed(sizeof(PreciseStateVariableFilterNode));
    case StorageKind::FilterBank:
        return boxed(sizeof(BankAdapter));
    case StorageKind::SyncOscillator:
        return boxed(sizeof(SyncOscillatorNode));
    case StorageKind::MultiWaveOscillator:
        return boxed(sizeof(MultiWaveNode));
    // The wide hold, switch and unit delay are inline, the wide bank boxed.
    // The partials in one list; from four partials on the shared envelope
    // cache too.
    case StorageKind::Additive:
        return items >= wide_partials
                   ? add_storage(records(sizeof(PartialState)), boxed(sizeof(EnvelopeCache)))
                         .value_or(StorageSize{})
                   : records(sizeof(PartialState));
    // The node, its partials in one list and, from four partials on, the
    // shared envelope cache; the spectrum belongs to the prepared resources.
    case StorageKind::SpectralMorph: {
        const StorageSize node = boxed(sizeof(SpectralBankNode));
        const auto partials = add_storage(node, records(sizeof(PartialState)));
        return (items >= wide_partials && partials
                    ? add_storage(*partials, boxed(sizeof(EnvelopeCache)))
                    : partials)
            .value_or(StorageSize{});
    }
    case StorageKind::ContourEnvelope:
        return boxed(sizeof(ContourNode));
    // The node and its engine's segment list.
    case StorageKind::FunctionGenerator:
        return add_storage(boxed(sizeof(MsegNode)), records(sizeof(MsegSegment)))
            .value_or(StorageSize{});
    case StorageKind::NativeFunction:
        return add_storage(boxed(sizeof(MsegNode)), records(sizeof(WideMsegSegment)))
            .value_or(StorageSize{});
    // The node and its oscillators.
    case StorageKind::Unison:
        return add_storage(boxed(sizeof(UnisonNode)), records(sizeof(UnisonVoice)))
            .value_or(StorageSize{});
    case StorageKind::ControlSequencer:
        return boxed(sizeof(ControlSequenceNode));
    case StorageKind::TriggerDelay:
        return boxed(sizeof(TriggerDelayNode));
    case StorageKind::WideValue:
        if (tag == Tag::SampleHold || tag == Tag::SequentialSwitch || tag == Tag::UnitDelay) {
            return StorageSize{};
        }
        if (tag == Tag::SampleHoldBank) {
            return boxed(sizeof(SampleHoldBank<double>));
        }
        return std::nullopt;
    // The FM operators: a point-sampled binary32 one inline, the binary64
    // one boxed; Reconstructed20 adds its record (the reconstructor) and
    // the reconstructor's decimator state, each in an allocation of its
    // own. An FM operator of the Moment20 law is refused for good.
    case StorageKind::PhaseSource:
        if (law == PhaseSourceLaw::LegacyPoint) {
            return StorageSize{};
        }
        if (law == PhaseSourceLaw::Reconstructed20) {
            return StorageSize{sizeof(SourceNode::Reconstruction) + reconstruction_buffer, 2};
        }
        return std::nullopt;
    case StorageKind::NativeFm:
        if (law == PhaseSourceLaw::LegacyPoint) {
            return boxed(sizeof(NativeFmNode));
        }
        if (law == PhaseSourceLaw::Reconstructed20) {
            return StorageSize{sizeof(NativeFmNode) +
                                   sizeof(phase_reconstruction::PhaseReconstructor) +
                                   reconstruction_buffer,
                               3};
        }
        return std::nullopt;
    // The wavetable source: a point-sampled one inline; a Moment20 one its
    // boxed record, the reconstructor's decimator state, the bound target,
    // the alignment history and the work area, each in an allocation of its
    // own. A reconstructed wavetable source is refused for good.
    case StorageKind::WavetableSource:
        if (law == PhaseSourceLaw::LegacyPoint) {
            return StorageSize{};
        }
        if (law == PhaseSourceLaw::Moment20) {
            return StorageSize{sizeof(WavetableSourceNode::Moment) + reconstruction_buffer +
                                   sizeof(phase_reconstruction::BoundTargetState) +
                                   sizeof(phase_reconstruction::DenseAlignmentHistory) +
                                   WavetableSourceNode::work_area_bytes,
                               5};
        }
        return std::nullopt;
    // States still to come.
    case StorageKind::SamplePlayer:
    case StorageKind::Granular:
        return std::nullopt;
    }
    return std::nullopt;
}

std::expected<NodeStorageRow, StorageLayoutError>
NodeStorageRow::plan(const CompiledNode& node, bool binary64_smoothers,
                     float internal_rate) noexcept {
    // 1. The storage kind and its construction record.
    auto construction = construction_of(node, internal_rate);
    if (!construction) {
        return RowRefusal(construction.error());
    }
    // 2. The control count.
    const std::uint64_t controls = node_parameter_catalog(node.tag(), node.kind.a).size();
    // 3. Binary32 values beside binary64 ones, except for an oscillator of
    //    binary64 precision.
    const bool binary64_law = node.laws.parameter == NumericPrecision::Binary64;
    const bool keep_binary32 =
        binary64_law && NodeStoragePrecision::of(node).oscillator != OscillatorOutput::Binary64;
    // 4. The control layout.
    const auto control_layout = NodeControlStorage::layout(
        controls, binary64_smoothers, binary64_law ? 1 : 0, keep_binary32, node.binary64_targets);
    if (!control_layout) {
        return RowRefusal(control_layout.error());
    }
    // 5. The modulation layout.
    const auto modulation_layout = ModulationStorage::layout(node.modulation, node.laws.parameter);
    if (!modulation_layout) {
        return RowRefusal(modulation_layout.error());
    }
    // 6. The state's cost; a kind whose state does not exist yet is refused.
    std::optional<StorageSize> state =
        state_cost(node.storage_kind, node.laws.phase_source, node.tag(), node.kind.a);
    if (!state) {
        return RowRefusal(StorageLayoutError::InvalidShape);
    }
    if (construction->comb) {
        const auto history = comb_history_cost(*construction->comb);
        const auto with_history = history ? add_storage(*state, *history) : history;
        if (!with_history) {
            return RowRefusal(with_history.error());
        }
        state = *with_history;
    }
    // 7. and 8. The control and modulation costs.
    const auto control_cost = NodeControlStorage::size(*control_layout);
    if (!control_cost) {
        return RowRefusal(control_cost.error());
    }
    StorageSize modulation_cost{};
    if (*modulation_layout) {
        const auto cost = ModulationStorage::size(**modulation_layout);
        if (!cost) {
            return RowRefusal(cost.error());
        }
        modulation_cost = *cost;
    }
    // 9. The total.
    const auto total = add_storage(*control_cost, *state);
    const auto whole = total ? add_storage(*total, modulation_cost) : total;
    if (!whole) {
        return RowRefusal(whole.error());
    }
    // 10. The row.
    return NodeStorageRow{
        .controls = *control_layout,
        .modulation = *modulation_layout,
        .construction = *construction,
        .kind = node.kind,
        .total = *whole,
        .fm_arithmetic = node.laws.fm_arithmetic,
        .signal = node.laws.signal,
        .parameter = node.laws.parameter,
        .phase_source = node.laws.phase_source,
    };
}

} // namespace synth_core::modular
