// The port table of the node kinds, one row per kind in tag order.
#include <synth_core/synth/modular/compile/node_ports.hpp>

#include <base_core/message_table.hpp>

#include <algorithm>
#include <array>

namespace synth_core::modular {
namespace {

using Tag = NodeKindTag;
using Source = DefaultSource;

struct DefaultInput {
    std::uint8_t port;
    DefaultSource source;
};

// Inputs = fixed_inputs + member_inputs × members, outputs likewise; the
// inputs with a default other than 0; the inputs whose cable takes the
// note-start gating.
struct PortRow {
    Tag kind;
    std::uint8_t fixed_inputs;
    std::uint8_t member_inputs;
    std::uint8_t fixed_outputs;
    std::uint8_t member_outputs;
    std::array<DefaultInput, 3> defaults; // unused entries hold port 255, source Zero
    std::uint8_t gate_count;
    std::array<std::uint8_t, 2> gates;
};

constexpr DefaultInput none{255, Source::Zero};
constexpr std::array<DefaultInput, 3> no_defaults{none, none, none};
constexpr std::array<DefaultInput, 3> frequency_at_0{{{0, Source::VoiceFrequency}, none, none}};

constexpr std::array<PortRow, node_kind_count> port_rows{{
    {Tag::Performance, 0, 0, 8, 0, no_defaults, 0, {0, 0}},
    // 0 base frequency, 1 pitch, 2 linear frequency, 3 pulse width.
    {Tag::Oscillator, 4, 0, 1, 0, frequency_at_0, 0, {0, 0}},
    // 12 inputs from the base frequency on; 9 outputs.
    {Tag::SyncOscillator, 12, 0, 9, 0, frequency_at_0, 0, {0, 0}},
    {Tag::MultiWaveOscillator, 12, 0, 11, 0, frequency_at_0, 0, {0, 0}},
    // 0 audio, 1 to 4 offsets, 5 history reset.
    {Tag::Wavefolder, 6, 0, 4, 0, no_defaults, 0, {0, 0}},
    // 0 excitation, 1 frequency, then offsets and the clear trigger.
    {Tag::CombResonator, 9, 0, 10, 0, {{{1, Source::VoiceFrequency}, none, none}}, 0, {0, 0}},
    // 0 frequency … 5 spread; outputs left, right and one per oscillator.
    {Tag::Unison, 6, 0, 2, 1, frequency_at_0, 0, {0, 0}},
    // 0 base frequency, 1 pitch, 2 linear frequency, 3 phase modulation.
    {Tag::FmOperator, 4, 0, 1, 0, frequency_at_0, 0, {0, 0}},
    // … 3 phase modulation, 4 gate of the partial envelopes.
    {Tag::Additive,
     5,
     0,
     1,
     0,
     {{{0, Source::VoiceFrequency}, {4, Source::Gate}, none}},
     1,
     {4, 0}},
    // … 3 phase modulation, 4 frame position.
    {Tag::Wavetable, 5, 0, 1, 0, frequency_at_0, 0, {0, 0}},
    {Tag::Lfo, 0, 0, 1, 0, no_defaults, 0, {0, 0}},
    {Tag::Envelope, 1, 0, 1, 0, {{{0, Source::Gate}, none, none}}, 1, {0, 0}},
    {Tag::Filter, 3, 0, 1, 0, no_defaults, 0, {0, 0}},
    {Tag::StateVariableFilter, 4, 0, 7, 0, no_defaults, 0, {0, 0}},
    {Tag::LadderFilter, 4, 0, 8, 0, no_defaults, 0, {0, 0}},
    {Tag::FilterBank, 18, 0, 15, 0, no_defaults, 0, {0, 0}},
    {Tag::Mixer, 4, 0, 1, 0, no_defaults, 0, {0, 0}},
    {Tag::Vca, 2, 0, 1, 0, no_defaults, 0, {0, 0}},
    {Tag::Math, 2, 0, 1, 0, no_defaults, 0, {0, 0}},
    {Tag::Noise, 0, 0, 1, 0, no_defaults, 0, {0, 0}},
    // 0 restart, 1 slope, 2 to 4 corner offsets, 5 amplitude.
    {Tag::ColoredNoise, 6, 0, 3, 0, {{{5, Source::One}, none, none}}, 0, {0, 0}},
    {Tag::PhysicalNoise, 6, 0, 3, 0, {{{5, Source::One}, none, none}}, 0, {0, 0}},
    // 0 signal, 1 trigger.
    {Tag::SampleHold, 2, 0, 1, 0, no_defaults, 0, {0, 0}},
    // 0 clock, 1 reset, 2 enable, then signal, clock and reset per channel.
    {Tag::SampleHoldBank, 3, 3, 2, 4, {{{2, Source::One}, none, none}}, 0, {0, 0}},
    // 0 reset, 1 enable, then trigger, delay and width per lane.
    {Tag::TriggerDelay, 2, 3, 2, 3, {{{1, Source::One}, none, none}}, 0, {0, 0}},
    // 0 target, 1 reset, 2 snap, 3 hold, 4 rise, 5 fall.
    {Tag::Slew, 6, 0, 5, 0, no_defaults, 0, {0, 0}},
    // 0 clock, 1 run.
    {Tag::StepSequencer, 2, 0, 2, 0, {{{1, Source::One}, none, none}}, 0, {0, 0}},
    {Tag::MusicalClock, 0, 0, 6, 0, no_defaults, 0, {0, 0}},
    // 0 clock, 1 reset, 2 gate, 3 position, then one signal per channel.
    {Tag::SequentialSwitch, 4, 1, 4, 1, {{{2, Source::Gate}, none, none}}, 0, {0, 0}},
    // 0 clock … 6 stop, then 32 step selects; ten outputs and one per step.
    {Tag::ControlSequencer, 39, 0, 10, 1, {{{2, Source::Gate}, none, none}}, 0, {0, 0}},
    {Tag::UnitDelay, 1, 0, 1, 0, no_defaults, 0, {0, 0}},
    {Tag::Constant, 0, 0, 1, 0, no_defaults, 0, {0, 0}},
    // 0 left, 1 right.
    {Tag::Output, 2, 0, 2, 0, no_defaults, 0, {0, 0}},
    {Tag::ContourEnvelope, 1, 0, 1, 0, {{{0, Source::Gate}, none, none}}, 1, {0, 0}},
    // 0 gate, 1 second gate, 2 reset, 3 freeze, 4 time multiplier.
    {Tag::FunctionGenerator, 5, 0, 9, 0, {{{0, Source::Gate}, none, none}}, 2, {0, 1}},
    // … 4 gate of the partial envelopes, 5 morph.
    {Tag::SpectralMorph,
     6,
     0,
     1,
     0,
     {{{0, Source::VoiceFrequency}, {4, Source::Gate}, none}},
     1,
     {4, 0}},
    // 0 to 2 pitch, 3 speed, 4 position, 5 gate, 6 trigger, 7 crossfade,
    // 8 amplitude, 9 freeze.
    {Tag::SamplePlayer,
     10,
     0,
     4,
     0,
     {{{0, Source::VoiceFrequency}, {5, Source::Gate}, {8, Source::One}}},
     1,
     {5, 0}},
    // 0 to 2 pitch … 7 gate, 8 trigger, 9 pan, 10 freeze, 11 amplitude.
    {Tag::Granular,
     12,
     0,
     5,
     0,
     {{{0, Source::VoiceFrequency}, {7, Source::Gate}, {11, Source::One}}},
     1,
     {7, 0}},
}};
static_assert(base_core::rows_in_order(port_rows, &PortRow::kind));

[[nodiscard]] const PortRow& row_of(NodeKindTag kind) noexcept {
    return port_rows[static_cast<std::size_t>(kind)];
}

} // namespace

NodePorts ports_of(const NodeStorageKind& kind) noexcept {
    const PortRow& row = row_of(kind.tag());
    const std::size_t members = std::max<std::size_t>(kind.a, 1);
    return NodePorts{row.fixed_inputs + row.member_inputs * members,
                     row.fixed_outputs + row.member_outputs * members};
}

DefaultSource default_source(NodeKindTag kind, std::size_t port) noexcept {
    for (const DefaultInput& entry : row_of(kind).defaults) {
        if (entry.port == port) {
            return entry.source;
        }
    }
    return DefaultSource::Zero;
}

bool gates_note_start(NodeKindTag kind, std::size_t port) noexcept {
    const PortRow& row = row_of(kind);
    const auto* end = row.gates.begin() + row.gate_count;
    return std::find(row.gates.begin(), end, port) != end;
}

} // namespace synth_core::modular
