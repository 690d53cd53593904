// Building one node's storage in a voice from its planned row.
#include <synth_core/synth/modular/nodes/state/node_storage.hpp>

#include <synth_core/synth/modular/catalog/node_parameter_catalog.hpp>

#include <base_core/invariant.hpp>

#include <memory>
#include <span>
#include <vector>

namespace synth_core::modular {
namespace {

// The comb resonator from its row's layout, which must be the prepared one;
// its history is the allocation that may be refused.
[[nodiscard]] std::expected<NodeState, StorageLayoutError>
build_comb(const NodeConstruction& record, std::span<const float> controls,
           const std::optional<CombLayout>& prepared) {
    // Comparing the two optionals covers both presence and content, so the dereference of
    // record.comb below is valid once this has passed.
    LUTMORA_INVARIANT(record.comb.has_value() && prepared == record.comb, "prepared comb layout");
    // The mode is a plain number in the record. Its range is checked before the cast, because the
    // cast itself would accept any value.
    LUTMORA_INVARIANT(record.first <= 2, "a comb resonator's mode is 0 to 2");
    auto comb =
        CombNode::create(*record.comb, static_cast<CombFeedbackLaw>(record.first), controls);
    // Whatever the reason create gives for failing, the caller sees CapacityOverflow.
    if (!comb) {
        return std::unexpected(StorageLayoutError::CapacityOverflow);
    }
    return NodeState{std::make_unique<CombNode>(std::move(*comb))};
}

// The spectral morph over the spectrum the resources prepared for it: its
// partial count and wide flag from the record's partial settings, its
// representation from the node's extra byte.
[[nodiscard]] NodeState build_spectral(const NodeConstruction& record,
                                       std::span<const float> controls,
                                       const std::shared_ptr<const PreparedSpectrum>& spectrum,
                                       float sample_rate) {
    // The prepared spectrum is required even though it arrives as a pointer that could be null; a
    // missing one stops here instead of inside the node.
    LUTMORA_INVARIANT(spectrum != nullptr, "prepared spectrum of a spectral morph");
    return {std::make_unique<SpectralBankNode>(record.numbers[1], record.numbers[3] != 0, controls,
                                               spectrum, record.first,
                                               static_cast<double>(sample_rate))};
}

// The synced oscillators' filter law: Cubic when the compiled node says
// so, else Triangle.
[[nodiscard]] sync::SyncFilter sync_filter_of(const CompiledNode& node) noexcept {
    return node.sync_filter == SyncWaveShape::Cubic ? sync::SyncFilter::Cubic
                                                    : sync::SyncFilter::Triangle;
}

// The state a storage kind's constructor makes from the construction
// record: `controls` are the binary32 initial values, `initial` the values
// in their own precision.
[[nodiscard]] NodeState build_state(const CompiledNode& node, const NodeConstruction& record,
                                    std::span<const float> controls, const ParameterColumn& initial,
                                    std::uint32_t seed, float sample_rate,
                                    const phase_reconstruction::PhaseTablesHandle* reconstruction,
                                    const WavetableSourceResources& wavetable) {
    // Each case reads the record's numbers in its own way: first is a shape for one kind, a law, a
    // mode or a count for another. Planner and case must therefore agree on the meaning. Large
    // states are made behind a unique_ptr and the rest held directly, which has to match how the
    // dispatchers reach them.
    switch (record.storage_kind) {
    case StorageKind::Oscillator: {
        LUTMORA_INVARIANT(record.second <= 3, "an oscillator's numerics law is 0 to 3");
        const auto numerics = static_cast<OscillatorNumerics>(record.second);
        // Under Binary64Precision the start value comes from the initial column, which may hold it
        // in binary64. The other laws take the value already rounded to binary32.
        const ParameterValue start = numerics == OscillatorNumerics::Binary64Precision
                                         ? initial.value(5)
                                         : ParameterValue::binary32(controls[5]);
        return {OscillatorNode(static_cast<OscillatorShape>(record.first), numerics, sample_rate,
                               start)};
    }
    case StorageKind::SyncOscillator:
        // Whether the sync input is connected is settled here, at construction, and passed as a
        // flag.
        return {std::make_unique<SyncOscillatorNode>(
            static_cast<OscillatorShape>(record.first), sync_filter_of(node),
            node.connected(SyncOscillatorNode::sync_input), controls, sample_rate)};
    case StorageKind::MultiWaveOscillator:
        return {std::make_unique<MultiWaveNode>(sync_filter_of(node),
                                                node.connected(MultiWaveNode::sync_input), controls,
                                                sample_rate)};
    case StorageKind::PhaseSource:
        // The range admits all three laws, but SourceNode's constructor refuses Moment20 and needs
        // a non-null reconstruction handle for Reconstructed20.
        LUTMORA_INVARIANT(record.first <= 2, "a phase source's law is 0 to 2");
        return {SourceNode(static_cast<PhaseSourceLaw>(record.first), reconstruction,
                           static_cast<double>(controls[SourceNode::phase_control]), sample_rate)};
    case StorageKind::NativeFm:
        LUTMORA_INVARIANT(record.first <= 2, "a phase source's law is 0 to 2");
        // The start phase is read from the initial column and widened, so a binary64 value is not
        // first rounded to binary32 as it is for PhaseSource above.
        return {std::make_unique<NativeFmNode>(
            static_cast<PhaseSourceLaw>(record.first), reconstruction,
            initial.value(SourceNode::phase_control).widened(), sample_rate)};
    case StorageKind::Wavefolder:
        return {WavefolderNode(controls)};
    case StorageKind::WavetableSource: {
        // Laws 0 and 2 are admitted and 1 is not, so a simple upper bound would not do here.
        LUTMORA_INVARIANT(record.first == 0 || record.first == 2,
                          "a wavetable source's law is LegacyPoint or Moment20");
        // The shared resources are const and do not carry this node's table handle, so a copy is
        // made and the handle set on it.
        WavetableSourceResources prepared = wavetable;
        prepared.tables = reconstruction;
        return {WavetableSourceNode(
            static_cast<PhaseSourceLaw>(record.first), prepared,
            static_cast<double>(controls[WavetableSourceNode::phase_control]), sample_rate)};
    }
    case StorageKind::ShapedNoise:
        // Here the flavour comes from second, and first goes to the constructor as a number of its
        // own. Swapping the two would still compile.
        LUTMORA_INVARIANT(record.second <= 1, "a shaped noise node's flavour is 0 or 1");
        return {std::make_unique<NoiseNode>(static_cast<NoiseFlavour>(record.second), seed,
                                            controls, record.first, sample_rate)};
    case StorageKind::Lfo:
        return {LfoNode(static_cast<LfoShape>(record.first),
                        static_cast<PhaseLawAccuracy>(record.second), sample_rate, controls[0])};
    case StorageKind::Envelope:
        return {
            EnvelopeAdapter(controls, static_cast<PhaseLawAccuracy>(record.first), sample_rate)};
    case StorageKind::Filter:
        LUTMORA_INVARIANT(record.first <= 2, "a filter's mode is 0 to 2");
        return {SvfNode(sample_rate, static_cast<FilterMode>(record.first))};
    case StorageKind::StateVariableFilter:
        return {std::make_unique<StateVariableFilterNode>(sample_rate)};
    case StorageKind::LadderFilter:
        LUTMORA_INVARIANT(record.first <= 1, "a ladder filter's mode is 0 or 1");
        return {LadderFilterNode(sample_rate, static_cast<EdgeFilterMode>(record.first))};
    case StorageKind::PreciseLadderFilter:
        LUTMORA_INVARIANT(record.first <= 1, "a ladder filter's mode is 0 or 1");
        return {PreciseLadderFilterNode(sample_rate, static_cast<EdgeFilterMode>(record.first))};
    case StorageKind::PreciseStateVariableFilter:
        return {std::make_unique<PreciseStateVariableFilterNode>(sample_rate)};
    case StorageKind::FilterBank:
        return {std::make_unique<BankAdapter>(sample_rate)};
    case StorageKind::WhiteNoise:
        // An odd seed can never be 0, so a zero here means the seed was not made by that rule.
        LUTMORA_INVARIANT(seed != 0, "a node's noise seed is odd");
        return {WhiteNoise::seeded(seed)};
    case StorageKind::SampleHold:
        return {SampleHold<float>{}};
    case StorageKind::SampleHoldBank:
        return {std::make_unique<SampleHoldBankNode>(record.first, node.inputs)};
    case StorageKind::Slew:
        return {SlewNode(static_cast<CurveLaw>(record.first), controls, sample_rate)};
    case StorageKind::SequentialSwitch:
        return {SwitchNode(controls, node.inputs)};
    case StorageKind::StepSequencer:
        return {StepClockNode{}};
    case StorageKind::MusicalClock:
        return {MusicalClockNode(record.first != 0)};
    case StorageKind::ControlSequencer:
        return {std::make_unique<ControlSequenceNode>(record.first, controls, node.inputs,
                                                      sample_rate)};
    case StorageKind::TriggerDelay:
        return {std::make_unique<TriggerDelayNode>(record.first, node.inputs, sample_rate)};
    case StorageKind::UnitDelay:
        return {UnitDelayValue<float>{}};
    case StorageKind::WideValue:
        // A switch takes its settings from the values in their own
        // precision.
        if (initial.is_binary64()) {
            // The span passed to the node covers this local vector, which is gone once the case
            // returns, so the constructor has to take what it needs from it straight away.
            const std::vector<double> wide = initial.binary64_values(initial.size());
            return {WideValueNode(record.kind_code, node.inputs, std::span<const double>(wide))};
        }
        return {WideValueNode(record.kind_code, node.inputs, controls)};
    case StorageKind::Utility:
        return {UtilityNode(record.kind_code, controls)};
    case StorageKind::Additive:
        return {AdditivePartialNode(record.numbers[0], record.second != 0, controls, sample_rate)};
    case StorageKind::ContourEnvelope:
        return {std::make_unique<ContourNode>(controls, sample_rate)};
    case StorageKind::FunctionGenerator:
        // FunctionGenerator and NativeFunction both hold a unique_ptr to MsegNode, so the type
        // alone cannot tell the variant which alternative is meant. The index can, and it relies
        // on the alternatives standing in the order of the StorageKind values.
        return {NodeStateVariant(
            std::in_place_index<static_cast<std::size_t>(StorageKind::FunctionGenerator)>,
            std::make_unique<MsegNode>(static_cast<std::uint8_t>(record.numbers[0]),
                                       static_cast<FunctionMode>(record.first), controls,
                                       sample_rate))};
    case StorageKind::NativeFunction: {
        // This form takes its controls as doubles from the initial column, not from the binary32
        // copy the function generator uses.
        const std::vector<double> wide = initial.binary64_values(initial.size());
        return {NodeStateVariant(
            std::in_place_index<static_cast<std::size_t>(StorageKind::NativeFunction)>,
            std::make_unique<MsegNode>(MsegNode::new_precise(
                static_cast<std::uint8_t>(record.numbers[0]),
                static_cast<FunctionMode>(record.first), wide, sample_rate)))};
    }
    case StorageKind::Unison:
        return {std::make_unique<UnisonNode>(
            record.numbers[0], static_cast<OscillatorShape>(record.first), controls, sample_rate)};
    // The comb resonator and the spectral morph are built by their own functions and never come
    // here; any other kind without a case is an error.
    default:
        break;
    }
    LUTMORA_INVARIANT(false, "the storage plan admits only the kinds whose states exist");
    // The function must return some state, and this one is cheap to build. It is not meant for
    // use, as the invariant above has already failed.
    return {UnitDelayValue<float>{}};
}

} // namespace

// The state is built before the controls for two reasons: its constructors read the binary32
// vector that is later moved into the controls, and a refused comb allocation then returns before
// any smoother or overlay has been made.
std::expected<NodeStorage, StorageLayoutError>
NodeStorage::build(const CompiledNode& node, std::uint32_t seed, const ParameterColumn& initial,
                   const NodeStorageRow& row, float sample_rate, const NodeResources& resources,
                   const phase_reconstruction::PhaseTablesHandle* reconstruction) {
    // 2. The row is this node's.
    LUTMORA_INVARIANT(NodeStorageKind::eq(row.kind, node.kind), "node storage kind");
    // The row was planned separately from the node. If their laws differed, the state and the
    // control layout would follow one law while the graph treated the node under another, so each
    // law is compared.
    LUTMORA_INVARIANT(row.phase_source == node.laws.phase_source, "node storage source law");
    LUTMORA_INVARIANT(row.fm_arithmetic == node.laws.fm_arithmetic,
                      "node storage FM arithmetic law");
    LUTMORA_INVARIANT(row.signal == node.laws.signal, "node storage signal law");
    LUTMORA_INVARIANT(row.parameter == node.laws.parameter, "node storage parameter law");

    // 3. One value per control.
    const ControlStorageLayout& layout = row.controls;
    // Parameter law 1 means the node keeps binary64 controls. The number of initial values is then
    // checked against the binary64 count, and otherwise against the binary32 count.
    const bool keeps_binary64 = layout.parameter_law == 1;
    const std::size_t count = initial.size();
    LUTMORA_INVARIANT(count == (keeps_binary64 ? layout.binary64_values : layout.binary32_values),
                      "complete control catalog");
    const NodeCatalog catalog = node_parameter_catalog(node.tag(), node.kind.a);
    // The smoothers and the overlay are built from this catalog together with the values, so both
    // must have one entry per control.
    LUTMORA_INVARIANT(count == catalog.size(), "complete smoother catalog");

    // 1. and 4. The binary32 values and the state.
    std::vector<float> binary32 = initial.binary32_values(count);
    // The comb resonator's history is the one block whose allocation the
    // construction takes as a refusal; the spectral morph's spectrum comes
    // from the resources.
    std::expected<NodeState, StorageLayoutError> state =
        row.construction.storage_kind == StorageKind::CombResonator
            ? build_comb(row.construction, binary32, resources.comb)
        : row.construction.storage_kind == StorageKind::SpectralMorph
            ? build_spectral(row.construction, binary32, resources.spectrum, sample_rate)
            : build_state(node, row.construction, binary32, initial, seed, sample_rate,
                          reconstruction, resources.wavetable);
    // Only build_comb can give an error here. The other two return a plain NodeState, which
    // becomes a success.
    if (!state) {
        return std::unexpected(state.error());
    }

    // 5. to 8. Smoothers, values, the pending set and the overlay.
    NodeControls controls;
    controls.smoothers = SmootherStorage::build(layout.smoother, catalog, initial, sample_rate);
    // The binary32 copy was needed to build the state in any case, but it is kept only if the
    // layout asks for it. A node with 8 controls, binary64 storage and a binary32 count of 0 ends
    // with an empty binary32 vector.
    if (layout.binary32_values == count) {
        controls.binary32 = std::move(binary32);
    }
    // When this is skipped the optional stays empty, and that absence is what makes
    // dispatch_binary64 use the binary32 controls or decline a precise filter.
    if (keeps_binary64) {
        controls.binary64 = initial.binary64_values(count);
    }
    // Every control starts out marked as pending, so none is taken as already handled when the
    // node first runs.
    controls.pending = ControlActivity::all_marked(count, layout.pending_words);
    // The overlay may be absent, and its presence alone is what the envelope is told at each
    // evaluation.
    controls.overlay =
        ModulationOverlay::build(node.modulation, catalog, count, row.modulation, sample_rate);
    // The render mode is stored beside the state so that evaluate_node can refuse a checked node
    // on the ordinary path.
    return NodeStorage{std::move(controls), std::move(*state), node.render_mode};
}

} // namespace synth_core::modular
