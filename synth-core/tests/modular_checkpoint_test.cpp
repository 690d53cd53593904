// Checkpoint twins of modular voices: the twins test, the copy that makes a
// twin continue where its source stands, the per-kind copies and their
// faults.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/nodes/checkpoint/state_copy.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace modular_checkpoint_test {

namespace m = synth_core::modular;
using modular_test_support::cable;
using modular_test_support::compile_or_fail;
using modular_test_support::modulation;
using modular_test_support::node;
using modular_test_support::node_index;
using modular_test_support::twin_source;
using modular_test_support::TwinSource;
using modular_test_support::voice_output_id;
using modular_test_support::voice_patch;
using K = m::ModularNodeKind;

// These are ids within the patch, not positions in a voice's node array. Tests go through
// node_index before they index voice.nodes.
constexpr std::uint32_t oscillator_id = 1;
constexpr std::uint32_t lfo_id = 2;
constexpr std::uint32_t filter_id = 3;
constexpr std::uint32_t envelope_id = 4;
constexpr std::uint32_t vca_id = 5;
constexpr std::uint32_t mixer_id = 6;
constexpr std::uint32_t noise_id = 7;
constexpr std::uint32_t hold_id = 8;
constexpr std::uint32_t delay_id = 9;
constexpr std::uint32_t slew_id = 10;
constexpr std::uint32_t clock_id = 11;

// A saw through a filter whose cutoff an LFO modulates, into a vca the
// envelope opens; noise sampled by the LFO, slewed; a mixer, a unit delay
// and a musical clock: states of many kinds, a modulation overlay and a
// transport that counts.
[[nodiscard]] m::ModularPatch rich_patch() {
    // The clock has no cable at all, and the delay's output goes to the second voice output while
    // the mixer feeds the first. State that is copied wrongly in the delay therefore shows up in
    // one channel of the output pair.
    m::ModularPatch patch = voice_patch(
        {node(oscillator_id, {K::Oscillator{m::OscillatorShape::Saw}}), node(lfo_id, {K::Lfo{}}),
         node(filter_id, {K::Filter{}}), node(envelope_id, {K::Envelope{}}),
         node(vca_id, {K::Vca{}}), node(mixer_id, {K::Mixer{}}), node(noise_id, {K::Noise{}}),
         node(hold_id, {K::SampleHold{}}), node(delay_id, {K::UnitDelay{}}),
         node(slew_id, {K::Slew{}}), node(clock_id, {K::MusicalClock{}})},
        {cable(oscillator_id, 0, filter_id, 0), cable(filter_id, 0, vca_id, 0),
         cable(envelope_id, 0, vca_id, 1), cable(noise_id, 0, hold_id, 0),
         cable(lfo_id, 0, hold_id, 1), cable(hold_id, 0, slew_id, 0), cable(vca_id, 0, mixer_id, 0),
         cable(slew_id, 0, mixer_id, 1), cable(mixer_id, 0, delay_id, 0),
         cable(mixer_id, 0, voice_output_id, 0), cable(delay_id, 0, voice_output_id, 1)});
    // This modulation gives the filter's controls their overlay, which the storage shape test
    // later removes to provoke a mismatch.
    patch.modulations.push_back(
        modulation(lfo_id, 0, filter_id, m::NodeParameter{m::ParameterId::Cutoff}, 0.5f));
    return patch;
}

[[nodiscard]] m::ModularPatch mono_patch() {
    m::ModularPatch patch = rich_patch();
    synth_core::GlideModeRecord glide = synth_core::GlideModeRecord::mono_default();
    // A linear glide at an octave per second moves only a tiny fraction of a semitone per graph
    // sample, so a copy made a few samples after a new target falls inside the glide.
    glide.kind = synth_core::GlideModeKind::Linear;
    glide.rise = 12.0f; // semitones per second
    glide.fall = 12.0f;
    // The play mode is what makes a voice of this patch own a glide; voices of rich_patch have a
    // null one, and the helpers below test for that.
    patch.play_mode = glide.voice_config();
    return patch;
}

// The frame's inputs, from the voice's glide when it has one.
[[nodiscard]] m::VoiceContext<float> context_of(const m::ModularVoice& voice) {
    // The glide's value is read as semitones from 440 Hz: -12 gives 220 Hz, and 0, also used
    // without a glide, gives 440 Hz. A polyphonic voice thus runs at a constant frequency here,
    // whichever key was started, while its note still reaches the context.
    const double semitones = voice.glide ? voice.glide->value() : 0.0;
    const auto frequency = static_cast<float>(440.0 * std::exp2(semitones / 12.0));
    return {
        frequency, voice.note, voice.gate ? 1.0f : 0.0f, voice.velocity, {0.0f, 0.0f, 0.0f, 0.0f}};
}

// One graph sample as the render forms run it; the output pair's bits.
[[nodiscard]] std::uint64_t step(m::ModularVoice& voice) {
    // The glide must move before context_of reads it, so that this sample uses the new pitch. The
    // transport advances only after the graph was evaluated. Source and twin go through the same
    // order, which the sample comparisons rely on.
    if (voice.glide) {
        (void)voice.glide->step();
    }
    const auto result = voice.evaluate_graph(context_of(voice));
    EXPECT_TRUE(result.has_value());
    voice.advance_transport();
    const std::array<float, 2> sample = voice.graph_sample();
    // The first output fills the upper 32 bits and the second the lower 32. Comparing the packed
    // bits tells -0.0 from 0.0 and accepts equal NaN patterns, which a float comparison would not
    // do.
    return (std::uint64_t{std::bit_cast<std::uint32_t>(sample[0])} << 32U) |
           std::bit_cast<std::uint32_t>(sample[1]);
}

void run(m::ModularVoice& voice, int samples) {
    for (int n = 0; n < samples; ++n) {
        (void)step(voice);
    }
}

[[nodiscard]] std::vector<std::uint64_t> samples_of(m::ModularVoice& voice, int count) {
    std::vector<std::uint64_t> samples;
    for (int n = 0; n < count; ++n) {
        samples.push_back(step(voice));
    }
    return samples;
}

// Vectors of floats are compared through their bits for the same reason as the samples: a twin has
// to match exactly, not just compare equal.
[[nodiscard]] std::vector<std::uint32_t> bits_of(const std::vector<float>& values) {
    std::vector<std::uint32_t> bits;
    for (const float value : values) {
        bits.push_back(std::bit_cast<std::uint32_t>(value));
    }
    return bits;
}

// What a voice shows of its state without rendering: the value tables, the
// controls of every node, the voice's scalars.
void expect_same_visible_state(const m::ModularVoice& a, const m::ModularVoice& b) {
    EXPECT_EQ(bits_of(a.signal_slots), bits_of(b.signal_slots));
    EXPECT_EQ(bits_of(a.input_scratch), bits_of(b.input_scratch));
    // The fatal check returns from this helper on a size mismatch, so the loop below can index
    // both arrays with one bound.
    ASSERT_EQ(a.nodes.size(), b.nodes.size());
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.nodes[i].controls.smoothers, b.nodes[i].controls.smoothers);
        EXPECT_EQ(bits_of(a.nodes[i].controls.binary32), bits_of(b.nodes[i].controls.binary32));
        EXPECT_EQ(a.nodes[i].controls.pending, b.nodes[i].controls.pending);
        // Only the kind of the inner state is compared here. A difference inside a state of the
        // same kind appears when the voices render, so the tests pair this helper with sample
        // comparisons.
        EXPECT_EQ(a.nodes[i].state.kind(), b.nodes[i].state.kind());
    }
    EXPECT_EQ(a.transport, b.transport);
    EXPECT_EQ(a.envelope.stage(), b.envelope.stage());
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.envelope.level()),
              std::bit_cast<std::uint64_t>(b.envelope.level()));
    EXPECT_EQ(a.note_serial, b.note_serial);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.note), std::bit_cast<std::uint32_t>(b.note));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.velocity), std::bit_cast<std::uint32_t>(b.velocity));
    EXPECT_EQ(a.gate, b.gate);
    EXPECT_EQ(a.gain_smoother, b.gain_smoother);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.key_frequency),
              std::bit_cast<std::uint64_t>(b.key_frequency));
    for (std::size_t lane = 0; lane < m::PerformanceSignals::lane_count; ++lane) {
        EXPECT_EQ(a.lanes.bases[lane], b.lanes.bases[lane]);
        EXPECT_EQ(a.lanes.notes[lane], b.lanes.notes[lane]);
        EXPECT_EQ(a.lanes.others[lane], b.lanes.others[lane]);
        EXPECT_EQ(a.lanes.lanes32[lane], b.lanes.lanes32[lane]);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.lanes.stored[lane]),
                  std::bit_cast<std::uint32_t>(b.lanes.stored[lane]));
    }
    EXPECT_EQ(a.lanes.lanes_fresh, b.lanes.lanes_fresh);
    EXPECT_EQ(a.lanes.note_started, b.lanes.note_started);
}

// A voice played for a while: a note, a cutoff on its way, some samples.
void play(m::ModularVoice& voice, std::uint8_t key, int samples) {
    voice.start_note(key, std::nullopt, 0.0f, 0.8f);
    run(voice, samples / 2);
    // The cutoff changes halfway, so its smoother has a recent target as well as a history. With
    // 300 samples the change comes after 150.
    voice.apply_parameter(node_index(voice, filter_id), 0, m::ParameterValue::binary32(300.0f));
    // The remainder is computed by subtraction, so an odd count loses no sample to the integer
    // division: 5 splits into 2 and 3.
    run(voice, samples - samples / 2);
}

TEST(NodeCheckpoint, VoicesThatAreNotTwinsAreRefusedAndTheDestinationIsUnchanged) {
    const TwinSource twins = twin_source(rich_patch());
    // This is built from an equal patch but compiled and prepared separately. Equal content must
    // not make twins, because the layout identity compares the program and resource objects
    // themselves.
    const TwinSource other_resources = twin_source(rich_patch());
    struct Case {
        const char* name;
        m::ModularVoice source;
    };
    // The cases spoil parts of the identity in turn: the source rate alone, the resources together
    // with the rates, program and resources together, and the resources alone at the usual source
    // rate.
    Case cases[] = {
        {"one patch, its resources, another source rate", twins.voice(0, 44100.0f)},
        {"one patch, resources prepared at 44100",
         [&] {
             m::ModularVoice voice(twins.compiled, twin_source(rich_patch(), 44100.0f).resources,
                                   twin_source(rich_patch(), 44100.0f).recipe, 0, 44100.0f);
             return voice;
         }()},
        {"an equal patch with resources of its own", other_resources.voice()},
        {"one patch on resources of its own",
         m::ModularVoice(twins.compiled, other_resources.resources, twins.recipe, 0, 48000.0f)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        m::ModularVoice destination = twins.voice();
        // The witness gets the same notes as the destination but never takes part in a copy, so it
        // holds the state that the destination must still have after the refusal.
        m::ModularVoice witness = twins.voice();
        play(destination, 60, 300);
        play(witness, 60, 300);
        play(c.source, 72, 500);
        // This confirms that the case really is a mismatch before the refusal is tested.
        ASSERT_NE(destination.layout_identity(), c.source.layout_identity());

        EXPECT_FALSE(destination.copy_state_from(c.source));
        expect_same_visible_state(destination, witness);
        // Rendering on exposes changes in the nodes' inner states, which the visible comparison
        // can't see.
        EXPECT_EQ(samples_of(destination, 256), samples_of(witness, 256));
    }
}

TEST(NodeCheckpoint, TheLayoutIdentityNamesPatchResourcesAndBothRates) {
    const TwinSource twins = twin_source(rich_patch());
    const m::ModularVoice voice = twins.voice();
    const m::VoiceLayoutIdentity identity = voice.layout_identity();
    // The program and the resources are identified by address, and the rates by their exact bits,
    // so even a rate that differs in the last bit makes a different layout.
    EXPECT_EQ(identity.program, twins.compiled.get());
    EXPECT_EQ(identity.resources, twins.resources.get());
    EXPECT_EQ(identity.source_rate_bits, std::bit_cast<std::uint32_t>(48000.0f));
    EXPECT_EQ(identity.graph_rate_bits, std::bit_cast<std::uint32_t>(twins.recipe.graph_rate));
    // The first argument of voice() isn't part of the identity: voices made with 0 and 3 are twins
    // and may copy from each other.
    EXPECT_EQ(twins.voice(3).layout_identity(), identity);
}

TEST(NodeCheckpoint, AVoiceCopiedMidGlideRendersItsSourcesSamplesFromThenOn) {
    struct Case {
        const char* name;
        bool mono;
    };
    for (const Case& c : {Case{"mono topology", true}, Case{"polyphonic", false}}) {
        SCOPED_TRACE(c.name);
        const TwinSource twins = twin_source(c.mono ? mono_patch() : rich_patch());
        m::ModularVoice source = twins.voice();
        m::ModularVoice destination = twins.voice();
        ASSERT_EQ(source.glide != nullptr, c.mono);
        // The destination gets a different note and fewer samples, so it has state of its own
        // everywhere. A field that the copy forgets then keeps a stale value, not a fresh default
        // that might happen to match.
        play(destination, 48, 100);

        if (c.mono) {
            ASSERT_TRUE(source.glide->set_target(261.63, 0.0, false)); // the first note jumps
        }
        play(source, 60, 400);
        // The second note starts while the first is still sounding. In the mono case the glide
        // gets its target separately, 392 Hz, the pitch of key 67.
        source.start_note(67, std::nullopt, 25.0f, 0.5f);
        if (c.mono) {
            ASSERT_TRUE(source.glide->set_target(392.0, 0.25, true)); // legato: it glides
        }
        source.apply_parameter(node_index(source, vca_id), 0, m::ParameterValue::binary32(2.5f));
        // Three samples are enough to start the ramps and too few to finish them. The assertions
        // that follow prove that the smoothers, and in the mono case the glide, are in motion at
        // the copy; otherwise the test would only cover settled voices.
        run(source, 3);
        ASSERT_TRUE(source.nodes[node_index(source, filter_id)].controls.any_pending());
        ASSERT_TRUE(source.nodes[node_index(source, vca_id)].controls.any_pending());
        if (c.mono) {
            ASSERT_NE(source.glide->value(), source.glide->target());
        }

        ASSERT_TRUE(destination.copy_state_from(source));
        expect_same_visible_state(destination, source);
        for (int n = 0; n < 2048; ++n) {
            ASSERT_EQ(step(destination), step(source)) << "graph sample " << n;
            // The signal slots are compared after each sample as well, which catches a node that
            // diverges without reaching the output yet, and reports the sample where it began.
            ASSERT_EQ(bits_of(destination.signal_slots), bits_of(source.signal_slots));
        }
        EXPECT_EQ(destination.transport, source.transport);
        // A counter that never moved would make the transport comparison above meaningless.
        EXPECT_NE(source.transport.counter_low, 0U);
    }
}

TEST(NodeCheckpoint, AVcaCarriesItsCachedResponse) {
    const TwinSource twins = twin_source(rich_patch());
    m::ModularVoice source = twins.voice();
    m::ModularVoice destination = twins.voice();
    const std::size_t vca = node_index(source, vca_id);
    // Control 2 sets the k of the cached response. The source renders 200 samples so that its
    // cache takes the value 3, while the destination never renders and keeps k at 0, so equality
    // after the copy can only come from the copy.
    source.apply_parameter(vca, 2, m::ParameterValue::binary32(3.0f));
    play(source, 60, 200);
    const auto& response = source.nodes[vca].state.as<m::StorageKind::Utility>().response();
    ASSERT_EQ(response.k, 3.0f);
    ASSERT_EQ(destination.nodes[vca].state.as<m::StorageKind::Utility>().response().k, 0.0f);

    ASSERT_TRUE(destination.copy_state_from(source));
    EXPECT_EQ(destination.nodes[vca].state.as<m::StorageKind::Utility>().response(), response);
}

TEST(NodeCheckpoint, UtilityKindsCarryOnlyTheirRunTimeState) {
    // Kind codes: the tag in byte 0, a math node's operation in byte 1.
    const std::array<float, 3> flat{1.0f, 0.0f, 0.0f};
    // The third value is the control from which a vca derives its response. The mixer and the
    // constant get it too, to show that their copies leave everything as it was.
    const std::array<float, 3> curved{1.0f, 0.0f, 5.0f};
    struct Case {
        const char* name;
        std::uint32_t destination_code;
        std::uint32_t source_code;
        std::span<const float> source_controls;
        bool changes;
    };
    for (const Case& c : {
             Case{"mixer", 16, 16, curved, false},
             Case{"constant", 31, 31, curved, false},
             Case{"vca", 17, 17, curved, true},
             Case{"math", 18, 18U | (2U << 8U), flat, true},
         }) {
        SCOPED_TRACE(c.name);
        m::UtilityNode destination(c.destination_code, flat);
        const m::UtilityNode source(c.source_code, c.source_controls);
        const m::UtilityNode before = destination;
        destination.copy_state_from(source);
        // The whole node is compared with its earlier value, so a copy that also writes
        // construction data into a mixer or a constant is caught.
        EXPECT_EQ(destination == before, !c.changes);
        EXPECT_EQ(destination.response(), c.changes ? source.response() : before.response());
        EXPECT_EQ(destination.operation(), source.operation());
    }
}

TEST(NodeCheckpoint, TheKindMismatchTextNamesWhatDiffers) {
    // Going through every storage kind makes a new one fall under the general text, unless its own
    // text is added to the switch as well.
    for (std::size_t kind = 0; kind < m::storage_kind_count; ++kind) {
        const auto storage_kind = static_cast<m::StorageKind>(kind);
        std::string expected = "internal error: entered unreachable code: checkpoint node kind";
        switch (storage_kind) {
        case m::StorageKind::NativeFm:
            expected = "internal error: entered unreachable code: checkpoint native FM law";
            break;
        case m::StorageKind::PreciseLadderFilter:
        case m::StorageKind::PreciseStateVariableFilter:
            expected = "internal error: entered unreachable code: checkpoint filter law";
            break;
        case m::StorageKind::WideValue:
            expected = "internal error: entered unreachable code: checkpoint signal precision";
            break;
        case m::StorageKind::NativeFunction:
            expected = "internal error: entered unreachable code: checkpoint function law";
            break;
        default:
            break;
        }
        EXPECT_EQ(m::NodeCheckpoint::kind_mismatch_text(storage_kind), expected) << kind;
    }
}

TEST(NodeCheckpoint, CopyingTwinsAllocatesNothing) {
    const TwinSource twins = twin_source(mono_patch());
    m::ModularVoice source = twins.voice();
    m::ModularVoice destination = twins.voice();
    // The source plays before the counter runs, so whatever its notes and samples allocate stays
    // out of the count.
    play(source, 64, 300);
    bool copied = false;
    EXPECT_EQ(
        base_core::testing::allocations_in([&] { copied = destination.copy_state_from(source); }),
        0U);
    // A refused copy would allocate nothing either, so the zero count means something only
    // together with this success.
    EXPECT_TRUE(copied);
}

// Two node states of kinds or laws a twin never pairs.
struct StateMismatch {
    const char* name;
    m::NodeState destination;
    m::NodeState source;
    const char* text;
};

[[nodiscard]] std::vector<StateMismatch> state_mismatches() {
    const std::array<float, 5> envelope_controls{5.0f, 100.0f, 0.5f, 200.0f, 1.0f};
    const std::array<float, 3> flat{1.0f, 0.0f, 0.0f};
    // Each factory fixes everything but the numerics or the law, so two states from the same one
    // differ in that respect alone and reach the check inside the per-kind copy.
    const auto oscillator = [](m::OscillatorNumerics numerics) {
        return m::NodeState{m::OscillatorNode(m::OscillatorShape::Saw, numerics, 48000.0f,
                                              m::ParameterValue::binary32(0.0f))};
    };
    const auto lfo = [](m::PhaseLawAccuracy law) {
        return m::NodeState{m::LfoNode(m::LfoShape::Sine, law, 48000.0f, 1.0f)};
    };
    std::vector<StateMismatch> cases;
    cases.push_back({"an oscillator for an LFO", oscillator(m::OscillatorNumerics::LegacyPhase),
                     lfo(m::PhaseLawAccuracy::LegacyF32),
                     "internal error: entered unreachable code: checkpoint node kind"});
    // The two sides have different storage kinds, as in the case before, but a wide value is
    // involved, so the fault names the signal precision where the other names the node kind.
    cases.push_back({"a unit delay for a wide value", m::NodeState{m::UnitDelayValue<float>{}},
                     m::NodeState{m::WideValueNode(30, {})},
                     "internal error: entered unreachable code: checkpoint signal precision"});
    cases.push_back({"oscillator numerics", oscillator(m::OscillatorNumerics::LegacyPhase),
                     oscillator(m::OscillatorNumerics::Binary64Precision),
                     "internal error: entered unreachable code: checkpoint oscillator numerics"});
    cases.push_back({"LFO phase law", lfo(m::PhaseLawAccuracy::LegacyF32),
                     lfo(m::PhaseLawAccuracy::Accurate),
                     "internal error: entered unreachable code: checkpoint LFO phase law"});
    cases.push_back(
        {"envelope law",
         m::NodeState{
             m::EnvelopeAdapter(envelope_controls, m::PhaseLawAccuracy::LegacyF32, 48000.0f)},
         m::NodeState{
             m::EnvelopeAdapter(envelope_controls, m::PhaseLawAccuracy::Accurate, 48000.0f)},
         "internal error: entered unreachable code: checkpoint envelope law is bound by its "
         "Program"});
    // Codes 16 and 17 are the mixer and the vca. Both live in the same utility storage, so the
    // storage kinds agree and the utility copy itself must notice the difference.
    cases.push_back({"utility kind", m::NodeState{m::UtilityNode(16, flat)},
                     m::NodeState{m::UtilityNode(17, flat)},
                     "internal error: entered unreachable code: checkpoint utility kind"});
    cases.push_back({"wide value family", m::NodeState{m::WideValueNode(30, {})},
                     m::NodeState{m::WideValueNode(22, {})},
                     "internal error: entered unreachable code: checkpoint wide value family"});
    return cases;
}

TEST(NodeCheckpointDeathTest, KindAndLawMismatchesAreProgramFaults) {
    // In this style the death test runs in a newly started process that goes through the test
    // again up to the statement, which avoids forking a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (StateMismatch& c : state_mismatches()) {
        SCOPED_TRACE(c.name);
        // The copy runs in the child process, so the fault ends that process and the loop
        // continues here. The text is matched as a regular expression against the child's error
        // output.
        EXPECT_DEATH(m::NodeCheckpoint::copy_state(c.destination, c.source), c.text);
    }
}

TEST(NodeCheckpointDeathTest, StorageShapeMismatchesAreProgramFaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TwinSource twins = twin_source(rich_patch());
    const m::ModularVoice voice = twins.voice();
    const std::size_t filter = node_index(voice, filter_id);
    struct Case {
        const char* name;
        // A plain function pointer suffices because none of the lambdas captures anything.
        void (*change)(m::NodeStorage&);
        const char* text;
    };
    for (const Case& c : {
             Case{"binary64 smoothers",
                  [](m::NodeStorage& s) {
                      // The number of smoothers stays the same, so the fault must come from the
                      // type of the records and not from their count.
                      s.controls.smoothers.records = std::vector<m::Binary64Smoother>(
                          s.controls.smoothers.size(), m::Binary64Smoother(0.0, 10.0, 48000.0));
                  },
                  "internal error: entered unreachable code: checkpoint construction precision"},
             Case{"compensated smoothers",
                  [](m::NodeStorage& s) {
                      s.controls.smoothers.records =
                          std::vector<m::PreciseSmoother>(s.controls.smoothers.size());
                  },
                  "internal error: entered unreachable code: checkpoint target precision"},
             Case{"binary64 values",
                  [](m::NodeStorage& s) {
                      // The new vector has as many elements as the binary32 one, which again
                      // leaves the precision as the only difference.
                      s.controls.binary64 = std::vector<double>(s.controls.binary32.size());
                  },
                  "internal error: entered unreachable code: checkpoint parameter domain"},
             Case{"no overlay", [](m::NodeStorage& s) { s.controls.overlay.reset(); },
                  "internal error: entered unreachable code: checkpoint construction shape"},
         }) {
        SCOPED_TRACE(c.name);
        // Each case changes a new twin, so the changes don't add up and the expected text belongs
        // to one mismatch.
        m::ModularVoice destination = twins.voice();
        c.change(destination.nodes[filter]);
        // The per-node copy is called directly, with one changed node against the same node of an
        // unchanged twin, so no other node can raise the fault.
        EXPECT_DEATH(
            m::NodeCheckpoint::copy_storage(destination.nodes[filter], voice.nodes[filter]),
            c.text);
    }
}

} // namespace modular_checkpoint_test
} // namespace
