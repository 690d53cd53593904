// The patches of render-patch, node by node.
#include "patches.hpp"

#include <synth_core/synth/modular/compile/compile_patch.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/template.hpp>

#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace render_patch {
namespace {

namespace m = synth_core::modular;
using K = m::ModularNodeKind;
using P = m::ParameterId;

[[nodiscard]] m::PatchNode patch_node(std::uint32_t id, K kind,
                                      m::AuthoredParameters::Binary32Entries parameters = {}) {
    m::PatchNode made{.id = m::NodeId{id}, .kind = std::move(kind)};
    made.parameters = m::AuthoredParameters::binary32(std::move(parameters));
    return made;
}

[[nodiscard]] m::Cable cable(std::uint32_t from, std::uint8_t output, std::uint32_t to,
                             std::uint8_t input, float scale = 1.0f) {
    return m::Cable{.from = {m::NodeId{from}, output},
                    .to = {m::NodeId{to}, input},
                    .scale = m::MappingValue::binary32(scale)};
}

// The voice envelope both patches play with: 5 ms up, held at full level,
// 200 ms down.
[[nodiscard]] m::VoiceEnvelope held_envelope() {
    m::VoiceEnvelope envelope;
    envelope.attack_ms = 5.0f;
    envelope.sustain = 1.0f;
    envelope.release_ms = 200.0f;
    return envelope;
}

// The demonstration's node ids, in signal order.
enum Demo : std::uint32_t {
    clock = 1,
    sequencer,
    oscillator,
    contour,
    ladder,
    noise,
    comb,
    folder,
    unison,
    wavetable,
    centre_mix,
    centre_highpass,
    left_mix,
    right_mix,
    output,
};

// The sequencer's eight steps, in semitones above the key: a minor
// arpeggio that comes back down.
constexpr std::array<float, 8> demo_steps{0.0f, 7.0f, 3.0f, 10.0f, 12.0f, 7.0f, 5.0f, 3.0f};
constexpr std::array<P, 8> step_rows{P::Step01, P::Step02, P::Step03, P::Step04,
                                     P::Step05, P::Step06, P::Step07, P::Step08};
// Two cycles a quarter note: at the transport's default 120 beats a
// minute, a step of 0.25 s.
constexpr float steps_per_quarter = 2.0f;
constexpr std::uint8_t demo_key = 57; // 220 Hz
// The key is released this long before the piece ends, so that the
// 200 ms release has finished by then.
constexpr double demo_release_lead = 0.5;

// Two frames of 256 samples: a soft tone of three partials and a brighter
// one of eight, read between them.
constexpr std::size_t wavetable_frame_length = 256;
constexpr int soft_partials = 3;
constexpr int bright_partials = 8;
constexpr m::WavetableId demo_table{1};

[[nodiscard]] std::vector<float> harmonic_frame(int partials) {
    std::vector<float> frame(wavetable_frame_length);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const double x = static_cast<double>(i) / static_cast<double>(frame.size());
        double value = 0.0;
        for (int k = 1; k <= partials; ++k) {
            value += std::sin(2.0 * std::numbers::pi * k * x) / (k * k);
        }
        frame[i] = static_cast<float>(value);
    }
    return frame;
}

} // namespace

std::expected<PatchChoice, std::string> patch_named(std::string_view name) {
    if (name == "basic") {
        return PatchChoice::Basic;
    }
    if (name == "demo") {
        return PatchChoice::Demo;
    }
    return std::unexpected("unknown patch \"" + std::string(name) + "\" (basic or demo)");
}

m::ModularPatch basic_patch() {
    m::ModularPatch patch;
    patch.name = "filtered saw";
    patch.nodes = {
        patch_node(1, {K::Oscillator{m::OscillatorShape::Saw}}),
        patch_node(2, {K::Filter{m::FilterMode::Lowpass}}, {{{P::Cutoff}, 1000.0f}}),
        patch_node(3, {K::Output{}}),
    };
    patch.cables = {cable(1, 0, 2, 0), cable(2, 0, 3, 0), cable(2, 0, 3, 1)};
    patch.output = m::NodeId{3};
    patch.voice.envelope = held_envelope();
    return patch;
}

m::ModularPatch demo_patch() {
    m::ModularPatch patch;
    patch.name = "node kinds";
    m::AuthoredParameters::Binary32Entries steps{{{P::Length}, 8.0f}};
    for (std::size_t k = 0; k < demo_steps.size(); ++k) {
        steps.push_back({{step_rows[k]}, demo_steps[k]});
    }
    patch.nodes = {
        patch_node(clock, {K::MusicalClock{}}, {{{P::Ratio}, steps_per_quarter}}),
        patch_node(sequencer, {K::StepSequencer{}}, std::move(steps)),
        patch_node(oscillator, {K::MultiWaveOscillator{}}),
        patch_node(contour, {K::ContourEnvelope{}},
                   {{{P::Attack}, 2.0f},
                    {{P::Decay}, 140.0f},
                    {{P::Sustain}, 0.15f},
                    {{P::Release}, 90.0f}}),
        patch_node(ladder, {K::LadderFilter{m::EdgeFilterMode::Lowpass}},
                   {{{P::Cutoff}, 350.0f}, {{P::Resonance}, 0.45f}}),
        patch_node(noise, {K::ColoredNoise{4}}, {{{P::Level}, 0.6f}}),
        patch_node(comb, {K::CombResonator{50, m::CombFeedbackLaw::Feedback}},
                   {{{P::Feedback}, 0.96f}, {{P::Damping}, 0.35f}}),
        patch_node(folder, {K::Wavefolder{}}, {{{P::OutputGain}, 0.6f}}),
        patch_node(unison, {K::Unison{m::OscillatorShape::Saw, 3}}, {{{P::Level}, 0.8f}}),
        patch_node(wavetable, {K::Wavetable{demo_table}}, {{{P::Position}, 0.4f}}),
        patch_node(
            centre_mix, {K::Mixer{}},
            {{{P::Gain1}, 0.45f}, {{P::Gain2}, 0.5f}, {{P::Gain3}, 0.2f}, {{P::Gain4}, 0.3f}}),
        patch_node(centre_highpass, {K::Filter{m::FilterMode::Highpass}},
                   {{{P::Cutoff}, 40.0f}, {{P::Resonance}, 0.0f}}),
        patch_node(left_mix, {K::Mixer{}}, {{{P::Gain1}, 1.0f}, {{P::Gain2}, 0.3f}}),
        patch_node(right_mix, {K::Mixer{}}, {{{P::Gain1}, 1.0f}, {{P::Gain2}, 0.3f}}),
        patch_node(output, {K::Output{}}),
    };
    // Each input of a pitched node that a cable names: the base frequency
    // stays the voice's, the pitch offset is the sequencer's step.
    constexpr std::uint8_t step_pitch = 0;
    constexpr std::uint8_t step_gate = 1;
    patch.cables = {
        cable(clock, 1, sequencer, 0), // the clock's gate steps the sequencer
        cable(sequencer, step_pitch, oscillator, 1),
        cable(sequencer, step_pitch, comb, 2),
        cable(sequencer, step_pitch, unison, 1),
        cable(sequencer, step_pitch, wavetable, 1),
        cable(sequencer, step_gate, contour, 0),
        // The oscillator's saw through the ladder, opened up to three
        // octaves by the contour; its sine folded.
        cable(oscillator, 1, ladder, 0),
        cable(contour, 0, ladder, 1, 36.0f),
        cable(oscillator, 0, folder, 0),
        // A burst of noise on each step rings the comb.
        cable(contour, 0, noise, 5),
        cable(noise, 0, comb, 0),
        cable(ladder, 0, centre_mix, 0),
        cable(comb, 0, centre_mix, 1),
        cable(folder, 0, centre_mix, 2),
        cable(wavetable, 0, centre_mix, 3),
        // The comb rings at 0 Hz as at each harmonic: the centre is cut
        // below 40 Hz.
        cable(centre_mix, 0, centre_highpass, 0),
        cable(centre_highpass, 0, left_mix, 0),
        cable(unison, 0, left_mix, 1),
        cable(centre_highpass, 0, right_mix, 0),
        cable(unison, 1, right_mix, 1),
        cable(left_mix, 0, output, 0),
        cable(right_mix, 0, output, 1),
    };
    patch.output = m::NodeId{output};
    patch.voice.envelope = held_envelope();
    patch.wavetables = {m::WavetableAsset{
        demo_table, {harmonic_frame(soft_partials), harmonic_frame(bright_partials)}}};
    return patch;
}

std::expected<PlayablePatch, std::string> playable(PatchChoice choice) {
    const bool demo = choice == PatchChoice::Demo;
    auto compiled = m::compile_patch(demo ? demo_patch() : basic_patch());
    if (!compiled) {
        return std::unexpected(compiled.error().message());
    }
    for (const m::WavetableAsset& asset : compiled->document.wavetables) {
        auto prepared = synth_core::wavetable::WavetableTemplate::build(asset.frames);
        if (!prepared) {
            return std::unexpected("the wavetable's template could not be built");
        }
        compiled->wavetables.push_back(m::PreparedWavetable{asset.id, std::move(*prepared)});
    }
    PlayablePatch out;
    out.patch = std::make_shared<const m::CompiledPatch>(std::move(*compiled));
    if (demo) {
        out.default_key = demo_key;
        out.release_before_end_seconds = demo_release_lead;
    }
    return out;
}

} // namespace render_patch
