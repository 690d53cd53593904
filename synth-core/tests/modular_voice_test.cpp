// The modular voice: construction, its setters and probes, the note start
// and the voice reset.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/nodes/resources/plan.hpp>
#include <synth_core/synth/modular/nodes/resources/prepared_resources.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {
namespace modular_voice_test {

namespace m = synth_core::modular;
using modular_test_support::cable;
using modular_test_support::compile_or_fail;
using modular_test_support::node;
using modular_test_support::node_index;
using modular_test_support::node_storage;
using modular_test_support::oscillator_patch;
using modular_test_support::standalone_voice;
using modular_test_support::voice_output_id;
using modular_test_support::voice_patch;
using K = m::ModularNodeKind;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// The same context goes into every frame, so whatever changes from one frame to the next comes
// from the voice's own state.
const m::VoiceContext<float> held_note{440.0f, 69.0f, 1.0f, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f}};

// The result refers into the node's storage and shows later changes. std::get throws when the
// smoothers hold another alternative, so this is only for nodes with binary32 smoothers.
[[nodiscard]] const std::vector<m::Binary32Smoother>& records_of(const m::NodeStorage& storage) {
    return std::get<std::vector<m::Binary32Smoother>>(storage.controls.smoothers.records);
}

// ASSERT_TRUE needs a function returning void and leaves only this helper: after a failed frame
// the calling test is marked as failed but still carries on.
void run(m::ModularVoice& voice, int samples) {
    for (int n = 0; n < samples; ++n) {
        ASSERT_TRUE(voice.evaluate_graph(held_note).has_value());
    }
}

// An oscillator (1), an envelope without a gate cable (2), an envelope
// gated by a constant (3), a unit delay (4), noise (5), a sample and hold
// (6) and a 12-channel sample-and-hold bank (7).
[[nodiscard]] m::ModularPatch note_patch() {
    // The accurate law is chosen so that law().accurate() is not null for node 2, which the
    // envelope time test reads through.
    m::PatchNode accurate_envelope = node(2, {K::Envelope{}});
    accurate_envelope.envelope_law = m::PhaseLawAccuracy::Accurate;
    // The constant is node 8 and stands before node 7, so an id is no guide to a node's position;
    // the tests look positions up with node_index. Its cable into input 0 is what gates envelope
    // 3. The bank has no cables and serves the tests that need a node with more than 64 controls.
    return voice_patch({node(1, {K::Oscillator{m::OscillatorShape::Saw}}), accurate_envelope,
                        node(3, {K::Envelope{}}), node(4, {K::UnitDelay{}}), node(5, {K::Noise{}}),
                        node(6, {K::SampleHold{}}), node(8, {K::Constant{}}),
                        node(7, {K::SampleHoldBank{12}})},
                       {cable(8, 0, 3, 0), cable(1, 0, 4, 0), cable(5, 0, 6, 0), cable(1, 0, 6, 1),
                        cable(4, 0, voice_output_id, 0), cable(2, 0, voice_output_id, 1)});
}

TEST(ModularVoice, ConstructionSetsTheTransportRateFadeAndSmoothers) {
    struct Case {
        float rate;
        m::RenderQuality quality;
        // The host rate times the quality factor, where a NaN rate counts as 48000: X4 then gives
        // 192000, and 44100 at X2 gives 88200.
        double graph_rate;
    };
    for (const Case& c :
         {Case{nan_f, m::RenderQuality::X1, 48000.0}, Case{nan_f, m::RenderQuality::X4, 192000.0},
          Case{44100.0f, m::RenderQuality::X2, 88200.0}}) {
        m::ModularPatch patch = oscillator_patch();
        patch.quality = c.quality;
        auto voice = standalone_voice(patch, c.rate);
        ASSERT_TRUE(voice.has_value());
        EXPECT_EQ(voice->transport.graph_rate, c.graph_rate) << c.rate;
        EXPECT_EQ(voice->transport.tempo, 120.0);
        EXPECT_TRUE(voice->transport.running);
    }

    auto voice = standalone_voice(oscillator_patch(), 48000.0f);
    ASSERT_TRUE(voice.has_value());
    // The fade spans 3 ms, which is 144 samples at 48 kHz. Multiplying by this factor 144 times
    // gives exp(−6.9077554), about 0.001, so a fade ends near a thousandth of its starting gain.
    EXPECT_EQ(voice->fade_factor, std::exp(-6.9077554f / (0.003f * 48000.0f)));
    EXPECT_EQ(voice->fade_gain, 1.0f);
    // A time constant of 10 ms is 480 samples here, which makes the coefficient about 0.0021.
    // Current and target both start at the patch's gain, so a new voice does not ramp up to it.
    EXPECT_EQ(voice->gain_smoother.coefficient, 1.0f - std::exp(-1.0f / (0.01f * 48000.0f)));
    EXPECT_EQ(voice->gain_smoother.current, voice->patch->voice.gain);
    EXPECT_EQ(voice->gain_smoother.target, voice->patch->voice.gain);
    EXPECT_EQ(voice->velocity_amount_smoother.target, voice->patch->voice.velocity_amount);
    // Before its first note the voice already holds key 69 at 440 Hz, but with zero velocity and a
    // closed gate.
    EXPECT_EQ(voice->note, 69.0f);
    EXPECT_EQ(voice->key_frequency, 440.0);
    EXPECT_EQ(voice->velocity, 0.0f);
    EXPECT_TRUE(voice->note_serial_valid);
    EXPECT_FALSE(voice->gate);
    // With all bits set, both the float and the double are NaN. A NaN is unequal even to itself,
    // so the test has to compare bits; and since no finite input equals it, the first real pitch
    // cannot be mistaken for one already seen.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(voice->note_pitch.last_input), ~std::uint32_t{0});
    EXPECT_EQ(std::bit_cast<std::uint64_t>(voice->frequency.last_base), ~std::uint64_t{0});
    EXPECT_EQ(voice->signal_slots.size(), voice->patch->program.slots.signal_slots);
    EXPECT_EQ(voice->nodes.size(), voice->patch->program.nodes.size());
    EXPECT_FALSE(voice->sounding());
}

// The two optional objects follow different rules. The glide needs a mono voice and binary32
// signals together, so a mono binary64 voice has none; the wide carrier depends on the signal
// width alone. A null pointer stands for absence, so code using either one must check first.
TEST(ModularVoice, AGlideOnlyForABinary32MonoVoiceAndACarrierOnlyForBinary64Signals) {
    struct Case {
        bool mono;
        bool binary64;
        bool glide;
    };
    for (const Case& c : {Case{false, false, false}, Case{true, false, true},
                          Case{true, true, false}, Case{false, true, false}}) {
        m::ModularPatch patch =
            c.binary64 ? modular_test_support::binary64_patch() : oscillator_patch();
        if (c.mono) {
            patch.play_mode = synth_core::GlideModeRecord::mono_default().voice_config();
        }
        auto voice = standalone_voice(patch);
        ASSERT_TRUE(voice.has_value());
        EXPECT_EQ(voice->glide != nullptr, c.glide) << c.mono << c.binary64;
        EXPECT_EQ(voice->wide_carrier != nullptr, c.binary64) << c.mono << c.binary64;
        EXPECT_EQ(voice->probe_output(0, 0).binary64, c.binary64);
    }
}

// The setting is a sum in semitones. The first row gives 12 for the octave from 440 to 880 Hz, 2
// for the transpose and 0.5 for 50 cents, so 14.5. The smoother counts as inactive only when that
// sum is 0 and the patch has key pitch; the third row has a sum of 0 and is still active because
// key pitch is off.
TEST(ModularVoice, ThePitchOffsetSettingAndWhenItsSmootherIsActive) {
    struct Case {
        // Without a value the patch keeps the compiled reference, which adds nothing to the sum.
        std::optional<double> reference;
        float transpose;
        float fine;
        bool key_pitch;
        double setting;
        bool active;
    };
    for (const Case& c : {Case{880.0, 2.0f, 50.0f, true, 14.5, true},
                          Case{std::nullopt, 0.0f, 0.0f, true, 0.0, false},
                          Case{std::nullopt, 0.0f, 0.0f, false, 0.0, true},
                          Case{std::nullopt, -3.0f, 0.0f, true, -3.0, true}}) {
        m::ModularPatch patch = oscillator_patch();
        patch.tuning_controls.reference_hz = c.reference;
        patch.tuning_controls.transpose_semitones = c.transpose;
        patch.tuning_controls.fine_cents = c.fine;
        m::CompiledPatch compiled = compile_or_fail(patch);
        // The first row's octave is measured against this reference, so its expected 14.5 holds
        // only while the compiled value is 440.
        ASSERT_EQ(compiled.reference_hz, 440.0);
        // Written over the compiled result, so that the flag can be tested both ways with the same
        // oscillator patch.
        compiled.key_pitch = c.key_pitch;
        auto voice = standalone_voice(std::make_shared<const m::CompiledPatch>(compiled));
        ASSERT_TRUE(voice.has_value());
        EXPECT_DOUBLE_EQ(voice->pitch_offset_setting, c.setting);
        // Current and target start equal: a transposed voice begins at its offset and does not
        // slide there from 0.
        EXPECT_EQ(voice->pitch_offset_smoother.current(), voice->pitch_offset_setting);
        EXPECT_EQ(voice->pitch_offset_smoother.target(), voice->pitch_offset_setting);
        EXPECT_EQ(voice->pitch_offset_active, c.active) << c.setting;
    }
}

TEST(ModularVoice, VoiceControlsIgnoreANonFiniteGainButUpdateTheRest) {
    auto voice = standalone_voice(oscillator_patch());
    ASSERT_TRUE(voice.has_value());
    const float gain = voice->gain_smoother.target;
    // The values run attack, decay, sustain, release, velocity amount, gain. Only the last one is
    // NaN, so the other five must still take effect.
    const m::VoiceControls controls{1000.0f, 200.0f, 0.5f, 300.0f, 0.25f, nan_f};
    voice->set_voice_controls(controls);
    EXPECT_EQ(voice->gain_smoother.target, gain);
    EXPECT_EQ(voice->velocity_amount_smoother.target, 0.25f);
    EXPECT_EQ(voice->settings.attack_ms, 1000.0f);
    // The settings keep the record as given, NaN included; only the smoother's target is
    // protected. Code that reads the gain from the settings must expect a value that is not
    // finite.
    EXPECT_TRUE(std::isnan(voice->settings.voice_gain));
    // The envelope moves as a new one of the new settings does.
    m::EnvelopeLaw expected(controls.envelope(), voice->patch->voice_envelope_law, 48000.0f);
    // Both envelopes start their attack with the same settings and must then agree exactly for 100
    // samples, which shows that the new times reached the voice's envelope and not only its stored
    // settings.
    voice->envelope.attack();
    expected.attack();
    for (int n = 0; n < 100; ++n) {
        ASSERT_EQ(voice->envelope.next(), expected.next()) << n;
    }

    // Now the velocity amount is the bad value and the gain the good one. The amount stays at the
    // 0.25 set by the first call, so each of the two is checked on its own.
    voice->set_voice_controls(m::VoiceControls{5.0f, 150.0f, 0.7f, 250.0f, inf_f, 0.75f});
    EXPECT_EQ(voice->gain_smoother.target, 0.75f);
    EXPECT_EQ(voice->velocity_amount_smoother.target, 0.25f);
}

TEST(ModularVoice, LaneControlsBecomeTargetsWhenFinite) {
    auto voice = standalone_voice(oscillator_patch());
    ASSERT_TRUE(voice.has_value());
    // Each lane has a binary32 and a binary64 smoother, and the new value must reach both. The NaN
    // in lane 1 leaves both targets at 0, though the stored copy keeps it. The other values are
    // exact in either width, so plain equality will do.
    voice->set_controls({2.0f, nan_f, 0.5f, 0.25f});
    EXPECT_EQ(voice->lanes.lanes32[0].target, 2.0f);
    EXPECT_EQ(voice->lanes.lanes32[1].target, 0.0f);
    EXPECT_EQ(voice->lanes.bases[2].target(), 0.5);
    EXPECT_EQ(voice->lanes.bases[3].target(), 0.25);
    EXPECT_EQ(voice->lanes.bases[1].target(), 0.0);
    EXPECT_TRUE(std::isnan(voice->lanes.stored[1]));
}

TEST(ModularVoice, ApplyParameterMarksTheControlInItsWord) {
    auto voice = standalone_voice(note_patch());
    ASSERT_TRUE(voice.has_value());
    // One frame takes up the marks left by construction; without it the exact pending words below
    // would not match.
    run(*voice, 1);
    m::NodeStorage& bank = node_storage(*voice, 7);
    ASSERT_FALSE(bank.controls.any_pending());
    voice->apply_parameter(node_index(*voice, 7), 70, m::ParameterValue::binary32(0.5f));
    // The first word covers controls 0 to 63 and the next one 64 to 127, so control 70 is bit 70 −
    // 64 = 6 of further[0]. The summary's bit 0 says that further[0] has something pending, and
    // the first word stays empty.
    EXPECT_EQ(bank.controls.pending.first, 0U);
    EXPECT_EQ(bank.controls.pending.further[0], std::uint64_t{1} << 6);
    EXPECT_EQ(bank.controls.pending.summary, 1U);
    EXPECT_EQ(records_of(bank)[70].target, 0.5f);

    // An infinite value changes nothing but still marks the control.
    run(*voice, 1);
    const float before = records_of(bank)[70].target;
    voice->apply_parameter(node_index(*voice, 7), 3, m::ParameterValue::binary32(inf_f));
    // The frame before has cleared the earlier mark, so bit 3 stands alone in the first word. A
    // set bit therefore means that a control was written, not that its target changed.
    EXPECT_EQ(bank.controls.pending.first, std::uint64_t{1} << 3);
    EXPECT_EQ(records_of(bank)[70].target, before);
    EXPECT_EQ(records_of(bank)[3].target, records_of(bank)[3].current);
}

TEST(ModularVoice, ANewEnvelopeTimeReachesTheRunningEnvelopeAtOnce) {
    auto voice = standalone_voice(note_patch());
    ASSERT_TRUE(voice.has_value());
    voice->start_note(60, std::nullopt, 0.0f, 1.0f);
    run(*voice, 10);
    const m::EnvelopeAdapter& envelope =
        node_storage(*voice, 2).state.as<m::StorageKind::Envelope>();
    ASSERT_NE(envelope.law().accurate(), nullptr);
    EXPECT_EQ(envelope.law().accurate()->settings.attack_ms, 5.0f);
    // Control 0 is the attack time. No frame runs between this call and the checks, so the call
    // itself must hand the new time to the envelope. The stage is still Attack afterwards: the
    // change neither restarts nor ends it.
    voice->apply_parameter(node_index(*voice, 2), 0, m::ParameterValue::binary32(1000.0f));
    EXPECT_EQ(envelope.law().accurate()->settings.attack_ms, 1000.0f);
    EXPECT_EQ(envelope.law().stage(), synth_core::AdsrStage::Attack);
}

TEST(ModularVoice, ProbesReadSlotsAndParameters) {
    auto voice = standalone_voice(oscillator_patch());
    ASSERT_TRUE(voice.has_value());
    run(*voice, 3);
    const m::ProbedOutput output = voice->probe_output(0, 0);
    EXPECT_FALSE(output.binary64);
    // The probe widens the binary32 slot to a double, which loses nothing, so the comparison can
    // be exact.
    EXPECT_EQ(output.value, static_cast<double>(voice->signal_slots[0]));
    const m::ProbedParameter level = voice->probe_parameter(0, 3);
    EXPECT_EQ(level, (m::ProbedParameter{1.0, std::nullopt, false}));

    auto wide = standalone_voice(modular_test_support::binary64_patch());
    ASSERT_TRUE(wide.has_value());
    const m::ProbedParameter wide_level = wide->probe_parameter(0, 3);
    EXPECT_TRUE(wide_level.binary64);
    EXPECT_EQ(wide_level.value, 1.0);
}

using ModularVoiceDeathTest = ::testing::Test;

// EXPECT_DEATH runs its statement in a child process, so the voice here is untouched by the first
// check and can serve the second. GoogleTest runs suites whose names end in DeathTest before the
// others.
TEST(ModularVoiceDeathTest, ABinary64ValueForABinary32SmootherIsAProgramFault) {
    auto voice = standalone_voice(note_patch());
    ASSERT_TRUE(voice.has_value());
    EXPECT_DEATH(voice->apply_parameter(node_index(*voice, 1), 3, m::ParameterValue::binary64(0.5)),
                 "a binary32 smoother takes binary32 values");
    // An index equal to the node count is the first one out of range.
    EXPECT_DEATH(voice->apply_parameter(voice->nodes.size(), 0, m::ParameterValue::binary32(0.5f)),
                 "a parameter's node lies within the voice");
}

TEST(ModularVoiceDeathTest, AnUnmappedKeyIsAProgramFault) {
    m::CompiledPatch compiled = compile_or_fail(oscillator_patch());
    // A frequency of 0 in the compiled table marks a key without a mapping.
    compiled.key_frequencies[61] = 0.0;
    auto voice = standalone_voice(std::make_shared<const m::CompiledPatch>(compiled));
    ASSERT_TRUE(voice.has_value());
    // A mapped key starts normally, so the deaths below come from key 61 alone. It also leaves the
    // voice sounding for the legato event.
    voice->start_note(60, std::nullopt, 0.0f, 1.0f);
    EXPECT_DEATH(voice->start_note(61, std::nullopt, 0.0f, 1.0f), "host accepts only mapped keys");
    // A legato retarget reads the same table.
    EXPECT_DEATH(voice->apply_key_event(m::KeyEvent{std::nullopt, 0.0f, 1.0f, 61},
                                        m::key_event_flags::legato_retarget),
                 "host accepts only mapped keys");
}

// Keys above 127 are held at 127, the offset is cents / 100 limited at −96 semitones, and velocity
// is clamped to 0..1. For −12000 cents the offset would be −120, so it stops at −96 and the note
// becomes 60 − 96 = −36. NaN cents count as no offset and a NaN velocity as 0.
TEST(ModularVoice, NoteStartSetsPitchAndVelocityWithinTheirBounds) {
    struct Case {
        std::uint8_t key;
        float cents;
        float velocity;
        float note;
        double offset;
        float stored_velocity;
    };
    for (const Case& c :
         {Case{60, -12000.0f, 0.5f, -36.0f, -96.0, 0.5f}, Case{200, 0.0f, 1.5f, 127.0f, 0.0, 1.0f},
          Case{60, nan_f, nan_f, 60.0f, 0.0, 0.0f}, Case{60, 50.0f, -1.0f, 60.5f, 0.5, 0.0f}}) {
        auto voice = standalone_voice(oscillator_patch());
        ASSERT_TRUE(voice.has_value());
        voice->start_note(c.key, std::nullopt, c.cents, c.velocity);
        EXPECT_EQ(voice->note, c.note) << int{c.key} << " " << c.cents;
        EXPECT_EQ(voice->pitch_offset, c.offset);
        EXPECT_EQ(voice->velocity, c.stored_velocity);
        // The key frequency is the table's entry for the limited key, without the cents; those are
        // kept apart in pitch_offset.
        EXPECT_EQ(voice->key_frequency, voice->patch->key_frequencies[std::min<int>(c.key, 127)]);
        EXPECT_TRUE(voice->gate);
        EXPECT_TRUE(voice->sounding());
        EXPECT_EQ(voice->note_serial, 1U);
    }
}

TEST(ModularVoice, TheNoteSerialStaysValidUntilItWraps) {
    auto voice = standalone_voice(oscillator_patch());
    ASSERT_TRUE(voice.has_value());
    // Two steps before the wrap: the next note reaches the largest value and is still valid, and
    // the one after it wraps to 0.
    voice->note_serial = std::numeric_limits<std::uint64_t>::max() - 1;
    voice->start_note(60, std::nullopt, 0.0f, 1.0f);
    EXPECT_TRUE(voice->note_serial_valid);
    voice->start_note(61, std::nullopt, 0.0f, 1.0f);
    EXPECT_FALSE(voice->note_serial_valid);
    EXPECT_EQ(voice->note_serial, 0U);
    voice->start_note(62, std::nullopt, 0.0f, 1.0f);
    // The flag does not recover once the serial has wrapped. The numbers from here on repeat those
    // of earlier notes and so no longer identify a note.
    EXPECT_FALSE(voice->note_serial_valid);
    EXPECT_EQ(voice->note_serial, 1U);
}

TEST(ModularVoice, OnlyAnEnvelopeWithoutAGateCableStartsAtTheNote) {
    auto voice = standalone_voice(note_patch());
    ASSERT_TRUE(voice.has_value());
    const auto stage = [&](std::uint32_t id) {
        return node_storage(*voice, id).state.as<m::StorageKind::Envelope>().law().stage();
    };
    voice->start_note(60, std::nullopt, 0.0f, 1.0f);
    EXPECT_EQ(stage(2), synth_core::AdsrStage::Attack);
    EXPECT_TRUE(node_storage(*voice, 2).state.as<m::StorageKind::Envelope>().gate());
    // No frame has run since the note start, so the constant on the gate cable has not reached
    // envelope 3. The note start itself must leave a cabled envelope alone, or it would be
    // triggered without its gate.
    EXPECT_EQ(stage(3), synth_core::AdsrStage::Idle);
}

TEST(ModularVoice, AnOscillatorRestartsItsPhaseOnlyWhenItsRowAsks) {
    struct Case {
        float restart;
        float phase;
        // A restart phase is wrapped into one cycle: 1.25 gives 0.25, and exactly 1 gives 0. A NaN
        // ends as phase 0. In the first row the phase of 0.5 is set but has no effect, because the
        // restart control is 0.
        std::optional<float> expected; // none: the phase runs on
    };
    for (const Case& c : {Case{0.0f, 0.5f, std::nullopt}, Case{1.0f, 1.25f, 0.25f},
                          Case{1.0f, 1.0f, 0.0f}, Case{1.0f, nan_f, 0.0f}}) {
        auto voice = standalone_voice(note_patch());
        ASSERT_TRUE(voice.has_value());
        run(*voice, 10);
        const std::size_t oscillator = node_index(*voice, 1);
        // Controls 5 and 6 are the start phase and the restart switch. No frame runs before the
        // note, so the note start has to see both new values itself.
        voice->apply_parameter(oscillator, 5, m::ParameterValue::binary32(c.phase));
        voice->apply_parameter(oscillator, 6, m::ParameterValue::binary32(c.restart));
        const synth_core::BlepOscillator* state =
            node_storage(*voice, 1).state.as<m::StorageKind::Oscillator>().legacy();
        ASSERT_NE(state, nullptr);
        // Copied before the note, because the pointer reads the live oscillator and would show the
        // phase after it.
        const float running = state->phase;
        voice->start_note(60, std::nullopt, 0.0f, 1.0f);
        EXPECT_EQ(state->phase, c.expected.value_or(running)) << c.restart << " " << c.phase;
    }
}

TEST(ModularVoice, ANoteOnASoundingVoiceKeepsItsSmoothersMoving) {
    auto voice = standalone_voice(note_patch());
    ASSERT_TRUE(voice.has_value());
    const std::size_t oscillator = node_index(*voice, 1);
    // The lambda returns a copy of the record for control 3, so it has to be called again after
    // each step to see the new state.
    const auto level = [&] {
        return records_of(voice->nodes[oscillator])[3];
    };
    voice->start_note(60, std::nullopt, 0.0f, 1.0f);
    voice->apply_parameter(oscillator, 3, m::ParameterValue::binary32(0.25f));
    // Moved away from its target by hand, so that a note start which wrongly settled the smoothers
    // would be seen to change it.
    voice->gain_smoother.current = 0.1f;
    voice->start_note(62, std::nullopt, 0.0f, 1.0f);
    EXPECT_EQ(level().target, 0.25f);
    EXPECT_EQ(level().current, 1.0f);
    EXPECT_EQ(voice->gain_smoother.current, 0.1f);

    // Silent again, the next note settles everything first.
    (void)voice->reset();
    // Set after the reset and with no frame in between, so it must be the note start that brings
    // the smoother to 0.5, along with the plain control value beside it.
    voice->apply_parameter(oscillator, 3, m::ParameterValue::binary32(0.5f));
    voice->start_note(64, std::nullopt, 0.0f, 1.0f);
    EXPECT_EQ(level().current, 0.5f);
    EXPECT_EQ(voice->nodes[oscillator].controls.binary32[3], 0.5f);
}

TEST(ModularVoice, ANoteWhileADecimatingTailRingsIsLegato) {
    m::CompiledPatch compiled = compile_or_fail(note_patch());
    // Put over the compiled layout so that the voice's return path decimates by 4.
    compiled.output_layout = m::DecimatingOutputLayout{4};
    auto voice = standalone_voice(std::make_shared<const m::CompiledPatch>(compiled));
    ASSERT_TRUE(voice.has_value());
    ASSERT_TRUE(voice->graph_return.decimating());
    // One frame is enough to leave a tail in the decimator while the voice's envelope is still
    // idle. That separates the two conditions: the voice is not sounding, yet output is still to
    // come.
    const std::array<float, 1> sample{0.5f};
    (void)voice->graph_return.process_frame(sample, sample, 1.0f, 1.0f);
    ASSERT_NE(voice->graph_return.tail_countdown(), 0U);
    ASSERT_FALSE(voice->sounding());

    const std::size_t oscillator = node_index(*voice, 1);
    voice->apply_parameter(oscillator, 3, m::ParameterValue::binary32(0.25f));
    voice->start_note(60, std::nullopt, 0.0f, 1.0f);
    // The smoother has not jumped to 0.25, so a note start must look at the tail countdown as well
    // as at sounding(). Settling here would put a step into output that is still ringing.
    EXPECT_EQ(records_of(voice->nodes[oscillator])[3].current, 1.0f);

    (void)voice->reset();
    EXPECT_EQ(voice->graph_return.tail_countdown(), 0U);
    voice->start_note(60, std::nullopt, 0.0f, 1.0f);
    // The reset emptied the tail but kept the control's target, so this time the level stands at
    // 0.25 once the note has started.
    EXPECT_EQ(records_of(voice->nodes[oscillator])[3].current, 0.25f);
}

TEST(ModularVoiceDeathTest, ConstructionChecksThePlanAgainstThePatch) {
    const auto compiled = std::make_shared<const m::CompiledPatch>(compile_or_fail(note_patch()));
    // The plan and its resources are valid for this patch. Each check below spoils one thing in a
    // fresh copy of the recipe, so the constructor can only fail on that.
    auto plan = m::ResourcePlan::build(*compiled, {}, 48000.0f);
    ASSERT_TRUE(plan.has_value());
    const auto resources =
        std::make_shared<const m::PreparedResources>(m::ResourcePlan::prepare(*plan, std::nullopt));

    m::StorageRecipe ringed = plan->recipe;
    ringed.transport_ring = 8;
    EXPECT_DEATH(m::ModularVoice(compiled, resources, ringed, 0, 48000.0f),
                 "compiled transport metadata");
    m::StorageRecipe short_plan = plan->recipe;
    // One column fewer than the patch has nodes; the constructor must stop before it sets up a
    // node without storage.
    short_plan.columns.pop_back();
    EXPECT_DEATH(m::ModularVoice(compiled, resources, short_plan, 0, 48000.0f),
                 "the storage plan holds every node of the patch");
}

TEST(ModularVoice, AResetReturnsTheVoiceToSilence) {
    auto voice = standalone_voice(note_patch());
    ASSERT_TRUE(voice.has_value());
    // Read before any frame has run, so this is the generator's starting state; after the reset
    // the noise must repeat from the same point.
    const std::uint32_t seed = node_storage(*voice, 5).state.as<m::StorageKind::WhiteNoise>().state;
    voice->start_note(60, std::nullopt, 0.0f, 1.0f);
    run(*voice, 200);
    // Makes sure the delay really holds something, otherwise finding 0 in it after the reset would
    // prove nothing.
    ASSERT_NE(node_storage(*voice, 4).state.as<m::StorageKind::UnitDelay>().value, 0.0f);
    // The glide is optional, so a reset must also work when there is none.
    voice->glide = nullptr;

    const m::PitchOffsetState offset = voice->reset();
    EXPECT_EQ(offset, (m::PitchOffsetState{0.0, 0.0}));
    for (const float slot : voice->signal_slots) {
        EXPECT_EQ(slot, 0.0f);
    }
    EXPECT_FALSE(voice->sounding());
    // This is the voice's own envelope; envelope node 2 of the patch keeps separate state and is
    // checked further down.
    EXPECT_EQ(voice->envelope.level(), 0.0);
    EXPECT_FALSE(voice->gate);
    EXPECT_FALSE(voice->fading);
    EXPECT_EQ(node_storage(*voice, 4).state.as<m::StorageKind::UnitDelay>().value, 0.0f);
    const m::EnvelopeAdapter& envelope =
        node_storage(*voice, 2).state.as<m::StorageKind::Envelope>();
    EXPECT_EQ(envelope.law().stage(), synth_core::AdsrStage::Idle);
    EXPECT_EQ(envelope.law().level(), 0.0);
    EXPECT_FALSE(envelope.gate());
    EXPECT_EQ(node_storage(*voice, 5).state.as<m::StorageKind::WhiteNoise>().state, seed);
    // Compared with a newly constructed one, so that the held value and whatever else takes part
    // in its equality are back at their starting state.
    EXPECT_EQ(node_storage(*voice, 6).state.as<m::StorageKind::SampleHold>(),
              m::SampleHold<float>{});
}

} // namespace modular_voice_test
} // namespace
