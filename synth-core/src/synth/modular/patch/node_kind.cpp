// The texts of the node kinds.
#include <synth_core/synth/modular/patch/node_kind.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <array>

namespace synth_core::modular {
namespace {

// Turns a node kind tag into one of two fixed texts, the written type or the diagnostic name. Both
// texts of a kind share one row of a compile-time table, and the tag's numeric value is the row's
// index. The free functions go through the one checked lookup, and the ModularNodeKind methods
// pass their own tag to those functions. The returned views point at string literals, so they stay
// valid for the whole run.
struct KindRow {
    NodeKindTag tag;
    std::string_view type; // the written "type"
    std::string_view diagnostic;
};

// Row position is the lookup key, so a new kind needs its row at the position of its enumerator,
// with node_kind_count raised to match.
constexpr std::array<KindRow, node_kind_count> kind_rows{{
    {NodeKindTag::Performance, "performance", "Performance"},
    {NodeKindTag::Oscillator, "oscillator", "Oscillator"},
    {NodeKindTag::SyncOscillator, "sync_oscillator", "SyncOscillator"},
    {NodeKindTag::MultiWaveOscillator, "multi_wave_oscillator", "MultiWaveOscillator"},
    {NodeKindTag::Wavefolder, "wavefolder", "Wavefolder"},
    {NodeKindTag::CombResonator, "comb_resonator", "CombResonator"},
    {NodeKindTag::Unison, "unison", "Unison"},
    {NodeKindTag::FmOperator, "fm_operator", "FmOperator"},
    {NodeKindTag::Additive, "additive", "Additive"},
    {NodeKindTag::Wavetable, "wavetable", "Wavetable"},
    {NodeKindTag::Lfo, "lfo", "Lfo"},
    {NodeKindTag::Envelope, "envelope", "Envelope"},
    {NodeKindTag::Filter, "filter", "Filter"},
    {NodeKindTag::StateVariableFilter, "state_variable_filter", "StateVariableFilter"},
    {NodeKindTag::LadderFilter, "ladder_filter", "LadderFilter"},
    {NodeKindTag::FilterBank, "filter_bank", "FilterBank"},
    {NodeKindTag::Mixer, "mixer", "Mixer"},
    {NodeKindTag::Vca, "vca", "Vca"},
    {NodeKindTag::Math, "math", "Math"},
    {NodeKindTag::Noise, "noise", "Noise"},
    {NodeKindTag::ColoredNoise, "colored_noise", "ColoredNoise"},
    {NodeKindTag::PhysicalNoise, "physical_noise", "PhysicalNoise"},
    {NodeKindTag::SampleHold, "sample_hold", "SampleHold"},
    {NodeKindTag::SampleHoldBank, "sample_hold_bank", "SampleHoldBank"},
    {NodeKindTag::TriggerDelay, "trigger_delay", "TriggerDelay"},
    {NodeKindTag::Slew, "slew", "Slew"},
    {NodeKindTag::StepSequencer, "step_sequencer", "StepSequencer"},
    {NodeKindTag::MusicalClock, "musical_clock", "MusicalClock"},
    {NodeKindTag::SequentialSwitch, "sequential_switch", "SequentialSwitch"},
    {NodeKindTag::ControlSequencer, "control_sequencer", "ControlSequencer"},
    {NodeKindTag::UnitDelay, "unit_delay", "UnitDelay"},
    {NodeKindTag::Constant, "constant", "Constant"},
    {NodeKindTag::Output, "output", "Output"},
    {NodeKindTag::ContourEnvelope, "contour_envelope", "ContourEnvelope"},
    {NodeKindTag::FunctionGenerator, "function_generator", "FunctionGenerator"},
    {NodeKindTag::SpectralMorph, "spectral_morph", "SpectralMorph"},
    {NodeKindTag::SamplePlayer, "sample_player", "SamplePlayer"},
    {NodeKindTag::Granular, "granular", "Granular"},
}};
// Ties the table to the enumerator order at compile time, because the lookup never compares the
// tag stored in the row it returns.
static_assert(base_core::rows_in_order(kind_rows, &KindRow::tag));

// Subscripts directly instead of searching: Performance is 0 and takes the first row, Granular is
// 37 and takes the last.
[[nodiscard]] const KindRow& row_of(NodeKindTag tag) noexcept {
    const auto index = static_cast<std::size_t>(tag);
    // The condition follows the table size, but the range in the text is written by hand and has
    // to change when a kind is added.
    LUTMORA_INVARIANT(index < kind_rows.size(), "a node kind tag lies within 0 ..= 37");
    return kind_rows[index];
}

} // namespace

std::string_view type_text_of(NodeKindTag tag) noexcept {
    return row_of(tag).type;
}

std::string_view diagnostic_name_of(NodeKindTag tag) noexcept {
    return row_of(tag).diagnostic;
}

std::string_view ModularNodeKind::type_text() const noexcept {
    return type_text_of(tag());
}

std::string_view ModularNodeKind::diagnostic_name() const noexcept {
    return diagnostic_name_of(tag());
}

} // namespace synth_core::modular
