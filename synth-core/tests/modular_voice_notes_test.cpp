// What a voice's note start and voice reset do to each node kind, shown on
// what the node then renders: a node that restarts at a note sounds after
// it exactly as in a new voice's first note, one that runs on does not,
// and after a voice reset every node sounds as in a new voice.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace modular_voice_notes_test {

namespace m = synth_core::modular;
namespace t = modular_test_support;
using K = m::ModularNodeKind;
using P = m::ParameterId;

constexpr std::uint32_t source_id = 1;
constexpr std::uint32_t tested_id = 10;
constexpr std::size_t running_frames = 3000;
constexpr std::size_t heard_frames = 2000;

const m::VoiceContext<float> held_note{220.0f, 57.0f, 1.0f, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f}};

// What a note start does to the node.
enum class AtNote {
    Restarts, // renders as after a new voice's first note
    RunsOn,   // keeps its state: renders otherwise
    // Left alone, and nothing to show it by: a musical clock without a
    // transport holds still.
    Untouched,
};

struct Case {
    std::string name;
    K kind;
    // The node's reset-on-note control ("Retrigger"), when the row tests one.
    std::optional<float> on_note;
    AtNote at_note;
    // The port a restarting saw feeds, for the kinds that process a signal.
    std::optional<std::uint8_t> fed_port{};
    // Further settings of the node.
    m::AuthoredParameters::Binary32Entries settings{};
};

// A control sequencer stepping at 100 Hz through four distinct values.
const m::AuthoredParameters::Binary32Entries fast_steps{{{P::Rate}, 100.0f},
                                                        {{P::StageValue1, 0}, 0.25f},
                                                        {{P::StageValue1, 1}, 0.5f},
                                                        {{P::StageValue1, 2}, 0.75f},
                                                        {{P::StageValue1, 3}, 1.0f}};

// The tested node (fed by a saw that restarts at every note, when asked)
// into the voice's output.
m::ModularPatch case_patch(const Case& c) {
    m::PatchNode source = t::node(source_id, {K::Oscillator{m::OscillatorShape::Saw}});
    source.parameters = m::AuthoredParameters::binary32({{{P::Retrigger}, 1.0f}});
    m::PatchNode tested = t::node(tested_id, c.kind);
    m::AuthoredParameters::Binary32Entries settings = c.settings;
    if (c.on_note) {
        settings.push_back({{P::Retrigger}, *c.on_note});
    }
    tested.parameters = m::AuthoredParameters::binary32(settings);
    std::vector<m::Cable> cables{t::cable(tested_id, 0, t::voice_output_id, 0)};
    if (c.fed_port) {
        cables.push_back(t::cable(source_id, 0, tested_id, *c.fed_port));
    }
    m::ModularPatch patch = t::voice_patch({source, tested}, cables);
    patch.spectra = {m::SpectrumAsset{
        m::SpectrumId{3},
        {{{1.0f, 1.0f, 0.0f}, {2.0f, 0.5f, 0.25f}}, {{1.0f, 0.5f, 0.5f}, {3.0f, 0.25f, 0.0f}}}}};
    return patch;
}

// The tested node's first output over `frames` frames.
std::vector<float> heard(m::ModularVoice& voice, std::size_t frames) {
    const std::uint32_t slot =
        voice.patch->program.nodes[t::node_index(voice, tested_id)].outputs.base;
    std::vector<float> values;
    for (std::size_t n = 0; n < frames; ++n) {
        EXPECT_TRUE(voice.evaluate_graph(held_note).has_value());
        values.push_back(voice.signal_slots[slot]);
    }
    return values;
}

void run(m::ModularVoice& voice, std::size_t frames) {
    (void)heard(voice, frames);
}

TEST(ModularVoiceNotes, EachKindAtANoteStartAndAVoiceReset) {
    const Case cases[] = {
        {"wavefolder, reset on note", {K::Wavefolder{}}, 1.0f, AtNote::Restarts, 0},
        {"wavefolder, kept", {K::Wavefolder{}}, 0.0f, AtNote::RunsOn, 0},
        {"comb resonator, cleared on note",
         {K::CombResonator{40, m::CombFeedbackLaw::Feedback}},
         1.0f,
         AtNote::Restarts,
         0},
        {"comb resonator, kept",
         {K::CombResonator{40, m::CombFeedbackLaw::Feedback}},
         0.0f,
         AtNote::RunsOn,
         0},
        {"coloured noise, restarted on note", {K::ColoredNoise{8}}, 1.0f, AtNote::Restarts},
        {"coloured noise, kept", {K::ColoredNoise{8}}, 0.0f, AtNote::RunsOn},
        {"physical noise, restarted on note", {K::PhysicalNoise{8}}, 1.0f, AtNote::Restarts},
        {"physical noise, kept", {K::PhysicalNoise{8}}, 0.0f, AtNote::RunsOn},
        {"filter", {K::Filter{}}, std::nullopt, AtNote::RunsOn, 0},
        {"state variable filter", {K::StateVariableFilter{}}, std::nullopt, AtNote::RunsOn, 0},
        {"ladder filter", {K::LadderFilter{}}, std::nullopt, AtNote::RunsOn, 0},
        {"filter bank", {K::FilterBank{}}, std::nullopt, AtNote::RunsOn, 0},
        {"step sequencer", {K::StepSequencer{}}, std::nullopt, AtNote::Restarts},
        {"control sequencer, reset on note",
         {K::ControlSequencer{4}},
         1.0f,
         AtNote::Restarts,
         std::nullopt,
         fast_steps},
        {"control sequencer, kept",
         {K::ControlSequencer{4}},
         0.0f,
         AtNote::RunsOn,
         std::nullopt,
         fast_steps},
        {"trigger delay, reset on note", {K::TriggerDelay{2}}, 1.0f, AtNote::Restarts, 0},
        {"contour, level reset on gate", {K::ContourEnvelope{}}, 1.0f, AtNote::Restarts},
        {"contour, from its level", {K::ContourEnvelope{}}, 0.0f, AtNote::RunsOn},
        {"function generator",
         {K::FunctionGenerator{2, m::FunctionMode::OneShot}},
         std::nullopt,
         AtNote::Restarts},
        {"additive, phases restarted", {K::Additive{3}}, 1.0f, AtNote::Restarts},
        {"additive, phases kept", {K::Additive{3}}, 0.0f, AtNote::RunsOn},
        {"spectral morph, phases restarted",
         {K::SpectralMorph{2, m::SpectrumId{3}, m::SpectralInterpolation::Polar}},
         1.0f,
         AtNote::Restarts},
        {"spectral morph, phases kept",
         {K::SpectralMorph{2, m::SpectrumId{3}, m::SpectralInterpolation::Cartesian}},
         0.0f,
         AtNote::RunsOn},
        {"unison, phases restarted",
         {K::Unison{m::OscillatorShape::Saw, 3}},
         1.0f,
         AtNote::Restarts},
        {"unison, phases kept", {K::Unison{m::OscillatorShape::Saw, 3}}, 0.0f, AtNote::RunsOn},
        {"musical clock", {K::MusicalClock{}}, std::nullopt, AtNote::Untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto compiled =
            std::make_shared<const m::CompiledPatch>(t::compile_or_fail(case_patch(c)));
        // A new voice's first note.
        auto fresh = t::standalone_voice(compiled);
        ASSERT_TRUE(fresh.has_value());
        fresh->start_note(57, std::nullopt, 0.0f, 1.0f);
        const std::vector<float> first = heard(*fresh, heard_frames);

        // A second note on the sounding voice.
        auto noted = t::standalone_voice(compiled);
        ASSERT_TRUE(noted.has_value());
        noted->start_note(57, std::nullopt, 0.0f, 1.0f);
        run(*noted, running_frames);
        noted->start_note(57, std::nullopt, 0.0f, 1.0f);
        const std::vector<float> second = heard(*noted, heard_frames);
        if (c.at_note == AtNote::Restarts) {
            EXPECT_EQ(second, first) << "restarts at the note";
        } else if (c.at_note == AtNote::RunsOn) {
            EXPECT_NE(second, first) << "runs on through the note";
        }

        // A note after a voice reset, whatever its rows say.
        auto reset = t::standalone_voice(compiled);
        ASSERT_TRUE(reset.has_value());
        reset->start_note(57, std::nullopt, 0.0f, 1.0f);
        run(*reset, running_frames);
        (void)reset->reset();
        reset->start_note(57, std::nullopt, 0.0f, 1.0f);
        EXPECT_EQ(heard(*reset, heard_frames), first) << "a reset voice sounds as a new one";
    }
}

// The partial envelopes of additive and spectral morph nodes are gated on at
// a note unless a cable drives their gate (input 4).
TEST(ModularVoiceNotes, PartialEnvelopesAreGatedOnUnlessTheirGateHasACable) {
    for (const bool cabled : {false, true}) {
        for (const K& kind : {K{K::Additive{2}}, K{K::SpectralMorph{2, m::SpectrumId{3}, {}}}}) {
            SCOPED_TRACE(cabled);
            Case c{"partials", kind, std::nullopt, AtNote::Restarts};
            m::ModularPatch patch = case_patch(c);
            if (cabled) {
                patch.cables.push_back(t::cable(source_id, 0, tested_id, 4));
            }
            auto voice = t::standalone_voice(patch);
            ASSERT_TRUE(voice.has_value());
            voice->start_note(57, std::nullopt, 0.0f, 1.0f);
            const m::NodeStorage& storage = t::node_storage(*voice, tested_id);
            const m::PartialBank& bank =
                storage.state.kind() == m::StorageKind::Additive
                    ? storage.state.get_if<m::StorageKind::Additive>()->bank()
                    : (*storage.state.get_if<m::StorageKind::SpectralMorph>())->bank();
            // Gated on: the delay entered with the gate byte set.
            for (const m::PartialState& partial : bank.partials) {
                EXPECT_EQ(partial.envelope.state().gate, cabled ? 0 : 1);
                EXPECT_EQ(partial.envelope.state().stage,
                          cabled ? synth_core::DahdsrStage::Idle : synth_core::DahdsrStage::Delay);
            }
            run(*voice, 100);
            (void)voice->reset();
            for (const m::PartialState& partial : bank.partials) {
                EXPECT_EQ(partial.envelope.state().stage, synth_core::DahdsrStage::Idle);
                EXPECT_EQ(partial.envelope.state().level, 0.0);
            }
        }
    }
}

} // namespace modular_voice_notes_test
} // namespace
