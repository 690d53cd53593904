// The modular voice's key events, its per-note expression, its part in a
// mapping install, and the voice a voice pool drives.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>
#include <synth_core/synth/voice/pool/voice_pool.hpp>
#include <synth_core/synth/voice/pool/voice_pool_hold.hpp>
#include <synth_core/synth/voice/pool/voice_pool_identified.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {
namespace modular_voice_keys_test {

namespace m = synth_core::modular;
namespace flags = m::key_event_flags;
using base_core::testing::allocations_in;
using modular_test_support::cable;
using modular_test_support::compile_or_fail;
using modular_test_support::modulation;
using modular_test_support::node;
using modular_test_support::node_index;
using modular_test_support::node_storage;
using modular_test_support::oscillator_patch;
using modular_test_support::standalone_voice;
using modular_test_support::voice_output_id;
using modular_test_support::voice_patch;
using synth_core::AdsrStage;
using synth_core::ExpressionValues;
using synth_core::TrackNoteEvent;
using synth_core::TrackNoteKind;
using K = m::ModularNodeKind;
using Lanes = m::PerformanceSignals::Lanes;

// The tables below feed these in as cents, velocity and expression values. NaN compares unequal
// even to itself, so a case that passes one expects the finite value that takes its place, such as
// a velocity of 0.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();
// Patch ids, not positions in voice.nodes. The tests go through node_index or node_storage to get
// from an id to the node.
constexpr std::uint32_t oscillator_id = 1;
constexpr std::uint32_t envelope_id = 2;

// One fixed context for each evaluated sample, whatever key the voice was started with. The tests
// that run the graph look at stages, levels, phases and modulated parameters, so the pitch given
// here need not match the key held.
const m::VoiceContext<float> held_note{440.0f, 69.0f, 1.0f, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f}};

// Steps the graph and the voice's own amplitude envelope side by side, one sample each. The
// function has to return void because of the ASSERT, and a failure there leaves run but not the
// calling test, which goes on to its next line.
void run(m::ModularVoice& voice, int samples) {
    for (int n = 0; n < samples; ++n) {
        ASSERT_TRUE(voice.evaluate_graph(held_note).has_value());
        (void)voice.envelope.next();
    }
}

// A saw oscillator (1) and an envelope without a gate cable (2) into the
// output.
[[nodiscard]] m::ModularPatch keys_patch() {
    // The Envelope node keeps its own state apart from voice.envelope, so one patch shows how a
    // key event treats both.
    return voice_patch(
        {node(oscillator_id, {K::Oscillator{m::OscillatorShape::Saw}}),
         node(envelope_id, {K::Envelope{}})},
        {cable(oscillator_id, 0, voice_output_id, 0), cable(envelope_id, 0, voice_output_id, 1)});
}

// A compiled patch whose highest key sounds at 3000 Hz, so that reading
// the table at 127 shows.
[[nodiscard]] std::shared_ptr<const m::CompiledPatch> marked_top_key(m::ModularPatch patch) {
    // The table entry has to be changed while the patch is still a local value, since it is handed
    // out as a pointer to const. Callers read the same object for their expected frequencies.
    m::CompiledPatch compiled = compile_or_fail(patch);
    compiled.key_frequencies[127] = 3000.0;
    return std::make_shared<const m::CompiledPatch>(std::move(compiled));
}

// Packs four floats into the 16 record bytes, lane 0 first and in the machine's own byte order.
// The bits pass unchanged, so NaN and infinity reach the voice as they are. bit_cast compiles only
// if Lanes is exactly 16 bytes.
[[nodiscard]] std::array<std::uint8_t, 16> record_of(Lanes values) {
    return std::bit_cast<std::array<std::uint8_t, 16>>(values);
}

// What reaches the lanes' expression-targets source.
[[nodiscard]] Lanes others_current(const m::ModularVoice& voice) {
    // Narrowing to float lets the results compare by equality with binary32 literals: a lane that
    // took 0.2f gives 0.2f back.
    Lanes values{};
    for (std::size_t lane = 0; lane < values.size(); ++lane) {
        values[lane] = static_cast<float>(voice.lanes.others[lane].current());
    }
    return values;
}

// The target is where a lane is heading, the current value where it stands. Comparing both tells a
// jump, which moves the two together, from a smoothed change, which moves the target alone.
[[nodiscard]] Lanes others_target(const m::ModularVoice& voice) {
    Lanes values{};
    for (std::size_t lane = 0; lane < values.size(); ++lane) {
        values[lane] = static_cast<float>(voice.lanes.others[lane].target());
    }
    return values;
}

// --- Pitch, key and velocity ---------------------------------------------

// Every way a key reaches the voice, as (voice, key, cents, velocity).
struct Entry {
    // The name goes into the failure trace, since the same cases run through each entry.
    const char* name;
    std::function<void(m::ModularVoice&, std::uint8_t, float, float)> start;
};

// A further way to start a key needs one more element here to be held to the same bounds as the
// others.
[[nodiscard]] std::vector<Entry> entries() {
    return {
        {"note_on",
         [](m::ModularVoice& v, std::uint8_t key, float cents, float velocity) {
             v.note_on(key, cents, velocity);
         }},
        {"identified_event",
         [](m::ModularVoice& v, std::uint8_t key, float cents, float velocity) {
             // The aggregate takes the expression lanes and the id first, then cents, velocity and
             // the key last, unlike note_on, which begins with the key.
             v.identified_event(
                 m::IdentifiedEvent{{0.0f, 0.0f, 0.0f, 0.0f}, 7, cents, velocity, key});
         }},
        {"start_identified",
         [](m::ModularVoice& v, std::uint8_t key, float cents, float velocity) {
             // The factory takes no cents. They travel as the bits of a float in the event's word,
             // so they are written in afterwards, and a NaN or an infinity arrives unchanged.
             TrackNoteEvent event = TrackNoteEvent::identified_note_on(7, key, velocity, {});
             event.word = std::bit_cast<std::uint32_t>(cents);
             v.start_identified(event);
         }},
        {"key event",
         [](m::ModularVoice& v, std::uint8_t key, float cents, float velocity) {
             // With no flags set the key event is a plain note start, and the empty optional
             // brings no expression.
             v.apply_key_event(m::KeyEvent{std::nullopt, cents, velocity, key}, 0);
         }},
        {"legato retarget",
         [](m::ModularVoice& v, std::uint8_t key, float cents, float velocity) {
             // The retarget needs a held note to move. Its key 60 and velocity 0.5 differ from
             // most cases, so values left over from it would show.
             v.note_on(60, 0.0f, 0.5f);
             v.apply_key_event(m::KeyEvent{std::nullopt, cents, velocity, key},
                               flags::legato_retarget);
         }},
    };
}

// Each entry has to keep the same rules: cents bounded to 9600 either way, the key to at most 127
// and the velocity to 0 to 1. Cents that are not finite count as 0, and a NaN velocity as 0.
TEST(ModularVoiceKeys, EveryKeyEntryBoundsCentsKeyAndVelocity) {
    struct Case {
        std::uint8_t key;
        float cents;
        float velocity;
        float note;
        double offset;
        double key_frequency; // 0: the table's own entry for the key
        float stored_velocity;
    };
    // The note is the bounded key plus the bounded cents over 100. So 12000 cents on key 60 become
    // 9600, which gives 60 + 96 = 156: the sum itself is not held to 127. Key 200 becomes 127, and
    // 50 cents on key 127 give 127.5. Infinite cents are dropped to 0, not clamped to 96
    // semitones.
    const std::array cases{
        Case{60, 12000.0f, 0.5f, 156.0f, 96.0, 0.0, 0.5f},
        Case{60, -12000.0f, 0.5f, -36.0f, -96.0, 0.0, 0.5f},
        Case{200, 0.0f, 1.5f, 127.0f, 0.0, 3000.0, 1.0f},
        Case{127, 50.0f, 0.25f, 127.5f, 0.5, 3000.0, 0.25f},
        Case{60, nan_f, nan_f, 60.0f, 0.0, 0.0, 0.0f},
        Case{60, inf_f, -1.0f, 60.0f, 0.0, 0.0, 0.0f},
    };
    const auto compiled = marked_top_key(keys_patch());
    for (const Entry& entry : entries()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(entry.name) + " key " + std::to_string(c.key) + " cents " +
                         std::to_string(c.cents));
            // A new voice for each case, so that nothing of an earlier note can pass for the
            // result of this one.
            auto voice = standalone_voice(compiled);
            ASSERT_TRUE(voice.has_value());
            entry.start(*voice, c.key, c.cents, c.velocity);
            EXPECT_EQ(voice->note, c.note);
            EXPECT_EQ(voice->pitch_offset, c.offset);
            // The cents do not enter key_frequency: key 60 with 12000 cents still reads the
            // table's entry for 60, and the bend stays in pitch_offset. Key 200 names 3000 itself,
            // so the conditional does not index the table with 200.
            EXPECT_EQ(voice->key_frequency,
                      c.key_frequency != 0.0 ? c.key_frequency : compiled->key_frequencies[c.key]);
            EXPECT_EQ(voice->velocity, c.stored_velocity);
            EXPECT_TRUE(voice->gate);
            EXPECT_TRUE(voice->sounding());
        }
    }
}

// The keep_velocity flag counts only together with legato_retarget. From a note at 0.8, a retarget
// at 0.3 stores 0.3, or leaves 0.8 with the flag. A velocity that is taken is still bounded, so 2
// becomes 1 and NaN becomes 0. The note moves to 64 in each case.
TEST(ModularVoiceKeys, ARetargetKeepsOrTakesTheVelocityByItsFlags) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        float velocity;
        float stored;
    };
    for (const Case& c : {
             Case{"legato", flags::legato_retarget, 0.3f, 0.3f},
             Case{"legato, keep velocity", flags::legato_retarget | flags::keep_velocity, 0.3f,
                  0.8f},
             Case{"legato, overlapping, keep velocity",
                  flags::legato_retarget | flags::overlapping | flags::keep_velocity, 0.3f, 0.8f},
             Case{"legato, NaN velocity", flags::legato_retarget, nan_f, 0.0f},
             Case{"legato, loud", flags::legato_retarget, 2.0f, 1.0f},
             // Without a retarget the flag has nothing to keep: a new note.
             Case{"keep velocity alone", flags::keep_velocity, 0.3f, 0.3f},
         }) {
        SCOPED_TRACE(c.name);
        auto voice = standalone_voice(keys_patch());
        ASSERT_TRUE(voice.has_value());
        voice->note_on(60, 0.0f, 0.8f);
        voice->apply_key_event(m::KeyEvent{std::nullopt, 0.0f, c.velocity, 64}, c.flags);
        EXPECT_EQ(voice->velocity, c.stored);
        EXPECT_EQ(voice->note, 64.0f);
    }
}

// The same key event is sent twice, once as a retarget and once as a note start. The serial,
// pitch, gate and render flag must change alike. The envelopes and the oscillator phase must go on
// in the first case and restart in the second.
TEST(ModularVoiceKeys, ARetargetLeavesEnvelopeAndNodesRunningWhereANoteStartRestartsThem) {
    for (const bool retarget : {true, false}) {
        SCOPED_TRACE(retarget ? "retarget" : "note start");
        auto voice = standalone_voice(keys_patch());
        ASSERT_TRUE(voice.has_value());
        const std::size_t oscillator = node_index(*voice, oscillator_id);
        // Both parameters are set before the first note, so that it and the later key event work
        // under the same settings.
        voice->apply_parameter(oscillator, 5, m::ParameterValue::binary32(0.0f));
        voice->apply_parameter(oscillator, 6, m::ParameterValue::binary32(1.0f));
        voice->note_on(60, 0.0f, 0.8f);
        // Past the 5 ms attack, into the decay.
        run(*voice, 1000);
        // At 48 kHz the 5 ms attack takes 240 samples and the 1000 samples run here last about 21
        // ms. A stage other than Attack is needed, or a restart would look the same as going on.
        ASSERT_EQ(voice->envelope.stage(), AdsrStage::Decay);
        const double level = voice->envelope.level();
        // This pointer and the node_envelope reference below look into the voice's own node
        // storage and are read again after the key event. The values to compare with are therefore
        // copied out beforehand.
        const synth_core::BlepOscillator* phase =
            node_storage(*voice, oscillator_id).state.as<m::StorageKind::Oscillator>().legacy();
        ASSERT_NE(phase, nullptr);
        const float running_phase = phase->phase;
        // A phase of exactly 0 could not be told from a restarted one.
        ASSERT_NE(running_phase, 0.0f);
        const m::EnvelopeLaw& node_envelope =
            node_storage(*voice, envelope_id).state.as<m::StorageKind::Envelope>().law();
        const AdsrStage node_stage = node_envelope.stage();
        const double node_level = node_envelope.level();
        ASSERT_NE(node_stage, AdsrStage::Attack);
        const std::uint64_t serial = voice->note_serial;
        // Set by hand, as nothing is rendered here, to show that a retarget clears it just as a
        // note start does.
        voice->sounding_after_render = true;

        voice->apply_key_event(m::KeyEvent{std::nullopt, 25.0f, 0.5f, 67},
                               retarget ? flags::legato_retarget : 0);

        // A retarget counts as a new note for the serial, although the envelope and the nodes run
        // on.
        EXPECT_EQ(voice->note_serial, serial + 1);
        EXPECT_TRUE(voice->note_serial_valid);
        EXPECT_FALSE(voice->sounding_after_render);
        // Key 67 and 25 cents give 67 + 0.25.
        EXPECT_EQ(voice->note, 67.25f);
        EXPECT_EQ(voice->key_frequency, voice->patch->key_frequencies[67]);
        EXPECT_TRUE(voice->gate);
        if (retarget) {
            // No sample runs between the copies and these checks, so an undisturbed envelope or
            // phase is exactly equal and needs no tolerance.
            EXPECT_EQ(voice->envelope.stage(), AdsrStage::Decay);
            EXPECT_EQ(voice->envelope.level(), level);
            EXPECT_EQ(phase->phase, running_phase);
            EXPECT_EQ(node_envelope.stage(), node_stage);
            EXPECT_EQ(node_envelope.level(), node_level);
        } else {
            EXPECT_EQ(voice->envelope.stage(), AdsrStage::Attack);
            EXPECT_EQ(phase->phase, 0.0f);
            EXPECT_EQ(node_envelope.stage(), AdsrStage::Attack);
        }
    }
}

// After the wrap the serials repeat values that earlier notes had, so validity must not come back
// with the next count.
TEST(ModularVoiceKeys, ARetargetsSerialWrapsAndThenStaysInvalid) {
    auto voice = standalone_voice(keys_patch());
    ASSERT_TRUE(voice.has_value());
    voice->note_on(60, 0.0f, 0.8f);
    const m::KeyEvent next{std::nullopt, 0.0f, 0.8f, 62};
    // Starting one below the maximum, the three retargets give the maximum, still valid, then 0
    // and 1, both invalid.
    voice->note_serial = std::numeric_limits<std::uint64_t>::max() - 1;
    voice->apply_key_event(next, flags::legato_retarget);
    EXPECT_EQ(voice->note_serial, std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(voice->note_serial_valid);
    voice->apply_key_event(next, flags::legato_retarget);
    EXPECT_EQ(voice->note_serial, 0U);
    EXPECT_FALSE(voice->note_serial_valid);
    voice->apply_key_event(next, flags::legato_retarget);
    EXPECT_EQ(voice->note_serial, 1U);
    EXPECT_FALSE(voice->note_serial_valid);
}

// A retarget restarts the lanes: the expression targets go to zero, the note lanes take the
// event's own values, and the voice controls go on toward their old targets without a jump.
TEST(ModularVoiceKeys, ARetargetContinuesTheLanesWithTheEventsExpression) {
    auto voice = standalone_voice(keys_patch());
    ASSERT_TRUE(voice.has_value());
    // Lane 0 of the controls is the 1.0 that the base's target must still show after the retarget.
    voice->set_controls({1.0f, 0.5f, 0.25f, 0.0f});
    voice->note_on(60, 0.0f, 0.8f);
    voice->set_expression_targets({0.5f, 0.5f, 0.5f, 0.5f}, true);
    ASSERT_TRUE(voice->lanes.lanes_fresh);
    // Written by hand as a place on the way. As 0.75 is neither the control's 1.0 nor a value of
    // the event, finding it later in bases[0].current() shows that it was carried over from this
    // lane.
    voice->lanes.lanes32[0].current = 0.75f;

    voice->apply_key_event(m::KeyEvent{Lanes{2.0f, 0.1f, 0.2f, 0.3f}, 0.0f, 0.8f, 62},
                           flags::legato_retarget);
    // The restart clears the targets and carries the note's expression; the
    // voice controls continue from where the binary32 lane stood.
    EXPECT_FALSE(voice->lanes.lanes_fresh);
    // The event's 2.0 passes through as the note's target, so finite expression values are not
    // limited to 1.
    EXPECT_TRUE(voice->lanes.note_started);
    EXPECT_EQ(others_target(*voice), (Lanes{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(voice->lanes.notes[0].target(), 2.0);
    EXPECT_EQ(voice->lanes.bases[0].current(), 0.75);
    EXPECT_EQ(voice->lanes.bases[0].target(), 1.0);
}

// In this mode a key event moves the glide's target at once, and the flags decide whether its
// value follows smoothly or jumps.
TEST(ModularVoiceKeys, AMonoGlideTakesTheNewPitchWithTheOverlapFlag) {
    m::ModularPatch patch = keys_patch();
    synth_core::GlideModeRecord mode = synth_core::GlideModeRecord::mono_default();
    mode.kind = synth_core::GlideModeKind::Linear;
    mode.rise = 12.0f;
    mode.fall = 12.0f;
    // The play mode has to be in the patch before the voice is built, since the voice is expected
    // to have its glide from the start.
    patch.play_mode = mode.voice_config();
    auto voice = standalone_voice(patch);
    ASSERT_TRUE(voice.has_value());
    ASSERT_NE(voice->glide, nullptr);
    // The first note jumps to its pitch ...
    voice->apply_key_event(m::KeyEvent{std::nullopt, 0.0f, 0.8f, 69}, 0);
    // The glide counts in semitones from 440 Hz. The expected value comes from the voice's own
    // key_frequency, so that it matches to the last bit and does not depend on the table's
    // rounding.
    const double first = 12.0 * std::log2(voice->key_frequency / 440.0);
    EXPECT_EQ(voice->glide->target(), first);
    EXPECT_EQ(voice->glide->value(), first);

    // ... an overlapping retarget glides toward its own ...
    voice->apply_key_event(m::KeyEvent{std::nullopt, 50.0f, 0.8f, 81},
                           flags::legato_retarget | flags::overlapping);
    // Key 81 lies an octave above key 69, so with key 69 at 440 Hz the target is 12 semitones plus
    // 0.5 for the 50 cents. The value still stands at the first note because no sample has run.
    EXPECT_EQ(voice->glide->target(), 0.5 + 12.0 * std::log2(voice->key_frequency / 440.0));
    EXPECT_EQ(voice->glide->value(), first);
    // ... a detached one jumps there (the glide serves overlapping notes
    // only).
    voice->apply_key_event(m::KeyEvent{std::nullopt, 0.0f, 0.8f, 57}, flags::legato_retarget);
    EXPECT_EQ(voice->glide->value(), voice->glide->target());
}

// --- The wide voice's pitch ------------------------------------------------

TEST(ModularVoiceKeys, AWideVoiceTakesItsNotePitchWithTheKeyAtMost127) {
    // A binary64 patch keeps its pitch in the wide carrier, and the key and cents bounds have to
    // hold there as well.
    const auto compiled = marked_top_key(modular_test_support::binary64_patch());
    auto voice = standalone_voice(compiled);
    ASSERT_TRUE(voice.has_value());
    ASSERT_NE(voice->wide_carrier, nullptr);
    // The reference is taken once and read after each event, so the events must update this object
    // in place.
    const m::PitchDelivery& pitch = voice->wide_carrier->pitch();

    voice->note_on(200, 50.0f, 1.0f);
    // The key pitch includes the cents while base_hz is the bare table entry. Key 200 is read as
    // 127, which gives 127.5, 3000 Hz and an offset of 0.5.
    EXPECT_EQ(pitch.key_pitch(), 127.5);
    EXPECT_EQ(pitch.base_hz(), 3000.0);
    EXPECT_EQ(pitch.offset(), 0.5);

    // The 12000 cents down are bounded to 9600, so the key pitch is 64 - 96 = -32. A negative
    // pitch is kept as it is.
    voice->identified_event(m::IdentifiedEvent{{}, 3, -12000.0f, 1.0f, 64});
    EXPECT_EQ(pitch.key_pitch(), 64.0 - 96.0);
    EXPECT_EQ(pitch.base_hz(), compiled->key_frequencies[64]);
    EXPECT_EQ(pitch.offset(), -96.0);

    // 255 is the largest key the type can hold. With 0 cents, the 127.0 also shows that the
    // previous offset of -96 is gone.
    voice->apply_key_event(m::KeyEvent{std::nullopt, 0.0f, 1.0f, 255}, flags::legato_retarget);
    EXPECT_EQ(pitch.key_pitch(), 127.0);
    EXPECT_EQ(pitch.base_hz(), 3000.0);
}

// The wide voice must follow the same rule as the narrow one: a retarget without the overlap flag
// jumps, one with it glides.
TEST(ModularVoiceKeys, AWideMonoVoiceGlidesOnlyWhenTheKeyEventOverlaps) {
    m::ModularPatch patch = modular_test_support::binary64_patch();
    synth_core::GlideModeRecord mode = synth_core::GlideModeRecord::mono_default();
    mode.kind = synth_core::GlideModeKind::Linear;
    mode.rise = 12.0f;
    mode.fall = 12.0f;
    patch.play_mode = mode.voice_config();
    for (const bool overlapping : {true, false}) {
        SCOPED_TRACE(overlapping);
        auto voice = standalone_voice(patch);
        ASSERT_TRUE(voice.has_value());
        // For a wide voice the glide belongs to the pitch delivery, and voice->glide stays null.
        ASSERT_EQ(voice->glide, nullptr);
        const m::PitchDelivery& pitch = voice->wide_carrier->pitch();
        ASSERT_TRUE(pitch.has_glide());
        voice->apply_key_event(m::KeyEvent{std::nullopt, 0.0f, 1.0f, 69}, 0);
        voice->apply_key_event(m::KeyEvent{std::nullopt, 0.0f, 1.0f, 81},
                               flags::legato_retarget |
                                   (overlapping ? flags::overlapping : std::uint32_t{0}));
        EXPECT_EQ(pitch.glide_settled(), !overlapping);
        if (overlapping) {
            // Keys 69 and 81 are 12 semitones apart, and nothing has been rendered, so the whole
            // distance is still ahead.
            EXPECT_NEAR(pitch.glide_distance(), 12.0, 1e-9);
        } else {
            EXPECT_EQ(pitch.glide_distance(), 0.0);
        }
    }
}

// --- Expression ------------------------------------------------------------

TEST(ModularVoiceKeys, ExpressionTakesOnlyFiniteValuesAsTargets) {
    // Lanes take their new targets one by one: a NaN or an infinity leaves that lane at its old
    // target and does not hold back the others.
    auto voice = standalone_voice(keys_patch());
    ASSERT_TRUE(voice.has_value());
    voice->identified_event(m::IdentifiedEvent{{0.5f, 0.25f, 0.125f, 1.0f}, 9, 0.0f, 1.0f, 60});
    ASSERT_TRUE(voice->lanes.note_started);
    voice->set_expression(Lanes{2.0f, nan_f, inf_f, -inf_f});
    EXPECT_EQ(voice->lanes.notes[0].target(), 2.0);
    // set_expression moves the target alone. The lane stays at the 0.5 the note started with until
    // samples run.
    EXPECT_EQ(voice->lanes.notes[0].current(), 0.5);
    EXPECT_EQ(voice->lanes.notes[1].target(), 0.25);
    EXPECT_EQ(voice->lanes.notes[2].target(), 0.125);
    EXPECT_EQ(voice->lanes.notes[3].target(), 1.0);
}

TEST(ModularVoiceKeys, ExpressionTargetsArePresentByTheirValuesOrAlways) {
    // The values and the immediate flag go in, and present, current and target are the expected
    // state. Present is compared with lanes_fresh.
    struct Case {
        const char* name;
        Lanes values;
        bool immediate;
        bool present;
        Lanes current; // after a start at {0.1, 0.2, 0.3, 0.4}, not immediate
        Lanes target;
    };
    const Lanes before{0.1f, 0.2f, 0.3f, 0.4f};
    // Immediate values make the lanes present only if one of them is not zero, and NaN and
    // infinity count as such; four zeros clear the lanes and leave them absent. Smoothed targets
    // make them present even when all are zero. A lane given a non-finite value keeps its earlier
    // target, so a NaN in lane 1 leaves 0.2 there, and its current value stays 0.
    for (const Case& c : {
             Case{"immediate zeros", {0.0f, 0.0f, 0.0f, 0.0f}, true, false, {}, {}},
             Case{"immediate, one NaN",
                  {0.0f, nan_f, 0.0f, 0.0f},
                  true,
                  true,
                  {0.0f, 0.0f, 0.0f, 0.0f},
                  {0.0f, 0.2f, 0.0f, 0.0f}},
             Case{"immediate, one infinity",
                  {0.5f, 0.0f, inf_f, 0.0f},
                  true,
                  true,
                  {0.5f, 0.0f, 0.0f, 0.0f},
                  {0.5f, 0.0f, 0.3f, 0.0f}},
             Case{"smoothed zeros",
                  {0.0f, 0.0f, 0.0f, 0.0f},
                  false,
                  true,
                  {0.0f, 0.0f, 0.0f, 0.0f},
                  {0.0f, 0.0f, 0.0f, 0.0f}},
             Case{"smoothed, one NaN",
                  {0.5f, nan_f, 0.5f, 0.5f},
                  false,
                  true,
                  {0.0f, 0.0f, 0.0f, 0.0f},
                  {0.5f, 0.2f, 0.5f, 0.5f}},
         }) {
        SCOPED_TRACE(c.name);
        auto voice = standalone_voice(keys_patch());
        ASSERT_TRUE(voice.has_value());
        voice->note_on(60, 0.0f, 1.0f);
        ASSERT_FALSE(voice->lanes.lanes_fresh);
        // A first set of targets still on its way there, then absent again.
        voice->set_expression_targets(before, false);
        // Only the flag is cleared. The targets of 0.1 to 0.4 remain, so a non-finite lane has
        // something to keep, and a true flag later on must come from the second call.
        voice->lanes.lanes_fresh = false;

        voice->set_expression_targets(c.values, c.immediate);
        EXPECT_EQ(voice->lanes.lanes_fresh, c.present);
        EXPECT_EQ(others_current(*voice), c.current);
        EXPECT_EQ(others_target(*voice), c.target);
    }
}

// --- The pool's side ---------------------------------------------------------

template <class V>
concept ModularPoolMembers = requires(V& voice, const V& seen, std::uint8_t key, float value,
                                      const TrackNoteEvent& event) {
    { seen.sounding() } -> std::same_as<bool>;
    { seen.released() } -> std::same_as<bool>;
    { seen.gated() } -> std::same_as<bool>;
    { seen.stopping() } -> std::same_as<bool>;
    // These calls need only compile with such arguments. The queries above must also work on a
    // const voice and return exactly bool.
    voice.note_on(key, value, value);
    voice.release();
    voice.fast_stop();
    voice.start_identified(event);
    voice.set_initial_expression(event);
    voice.set_expression(event);
    voice.approach_expression(event);
};
// Everything a pool asks of a gated, identified voice but the render.
static_assert(ModularPoolMembers<m::ModularVoice>);

// Both calls close the gate and leave the voice sounding. They differ in what ends the note:
// release moves the amplitude envelope to its Release stage, while fast_stop leaves the envelope
// alone and marks the voice as stopping.
TEST(ModularVoiceKeys, ReleaseAndFastStopAsThePoolSeesThem) {
    auto voice = standalone_voice(keys_patch());
    ASSERT_TRUE(voice.has_value());
    EXPECT_TRUE(voice->released()); // a silent voice's gate is closed

    voice->note_on(60, 0.0f, 1.0f);
    EXPECT_TRUE(voice->gated());
    EXPECT_FALSE(voice->stopping());
    EXPECT_FALSE(voice->released());

    // Lets the envelope rise before the release, so that there is a level to fall from.
    run(*voice, 100);
    voice->release();
    EXPECT_FALSE(voice->gated());
    EXPECT_FALSE(voice->stopping());
    EXPECT_TRUE(voice->released());
    EXPECT_TRUE(voice->sounding());
    EXPECT_EQ(voice->envelope.stage(), AdsrStage::Release);

    voice->note_on(62, 0.0f, 1.0f);
    // Set by hand to stand for a fade already half done. A stop that began its fade anew would put
    // the gain back to 1, which is heard as a jump.
    voice->fade_gain = 0.5f;
    voice->fast_stop();
    EXPECT_FALSE(voice->gated());
    EXPECT_TRUE(voice->stopping());
    EXPECT_TRUE(voice->released());
    EXPECT_TRUE(voice->sounding());
    // The amplitude envelope is left to the fade; a fade under way goes on
    // from where it is.
    EXPECT_EQ(voice->envelope.stage(), AdsrStage::Attack);
    EXPECT_EQ(voice->fade_gain, 0.5f);

    // A note start ends the fade.
    voice->note_on(64, 0.0f, 1.0f);
    EXPECT_FALSE(voice->stopping());
    EXPECT_EQ(voice->fade_gain, 1.0f);

    // A silent voice stays idle when released.
    (void)voice->reset();
    // After the reset there is no note to end. A move to Release here would make an idle voice
    // count as busy.
    voice->release();
    EXPECT_EQ(voice->envelope.stage(), AdsrStage::Idle);
}

// An identified event carries two sets of values: its expression goes to the note lanes, its
// record to the others lanes. start_identified reads the first, set_initial_expression the second.
TEST(ModularVoiceKeys, IdentifiedEventsReadTheirFieldsAndRecords) {
    auto voice = standalone_voice(keys_patch());
    ASSERT_TRUE(voice.has_value());
    TrackNoteEvent start = TrackNoteEvent::identified_note_on(
        11, 200, 0.5f, ExpressionValues{1.0f, 0.25f, 0.5f, 0.75f});
    // The factory makes a plain identified start, so the kind is changed by hand. The field holds
    // the raw byte, which is why the enumerator is cast.
    start.kind = static_cast<std::uint8_t>(TrackNoteKind::IdentifiedNoteOnWithRecord);
    start.word = std::bit_cast<std::uint32_t>(-50.0f);
    // The NaN in lane 1 comes before that lane has had any target, so it must end up at 0.
    start.record = record_of({0.0f, nan_f, 0.25f, 0.0f});
    voice->start_identified(start);
    // Key 200 is read as 127 and the word holds -50 cents, which gives 126.5.
    EXPECT_EQ(voice->note, 126.5f);
    EXPECT_EQ(voice->velocity, 0.5f);
    EXPECT_TRUE(voice->lanes.note_started);
    // A note's first expression values are taken at once, with no approach from zero.
    EXPECT_EQ(voice->lanes.notes[0].current(), 1.0);
    EXPECT_EQ(voice->lanes.notes[3].current(), 0.75);

    voice->set_initial_expression(start);
    EXPECT_TRUE(voice->lanes.lanes_fresh);
    EXPECT_EQ(others_current(*voice), (Lanes{0.0f, 0.0f, 0.25f, 0.0f}));

    TrackNoteEvent smoothed;
    smoothed.kind = static_cast<std::uint8_t>(TrackNoteKind::NoteExpressionRecord);
    smoothed.record = record_of({0.5f, 0.5f, inf_f, 0.5f});
    voice->approach_expression(smoothed);
    // Lane 2 was given an infinity and keeps 0.25 from the start's record. The current values
    // below have not moved, which sets approach_expression apart from set_initial_expression.
    EXPECT_EQ(others_target(*voice), (Lanes{0.5f, 0.5f, 0.25f, 0.5f}));
    EXPECT_EQ(others_current(*voice), (Lanes{0.0f, 0.0f, 0.25f, 0.0f}));

    voice->set_expression(TrackNoteEvent::note_expression(11, {-1.0f, nan_f, 0.0f, 1.0f}));
    // Negative values are taken as they are, and lane 1 keeps the 0.25 it got from the note's
    // start.
    EXPECT_EQ(voice->lanes.notes[0].target(), -1.0);
    EXPECT_EQ(voice->lanes.notes[1].target(), 0.25);
    EXPECT_EQ(voice->lanes.notes[2].target(), 0.0);
}

static_assert(synth_core::IdentifiedPoolVoice<m::ModularVoice>);

TEST(ModularVoiceKeys, APoolDrivesTheVoiceThroughNotesPedalAndIdentifiedEvents) {
    std::vector<m::ModularVoice> voices;
    // The voices are moved into the vector one by one, and reserving beforehand avoids moving them
    // again as it grows.
    voices.reserve(2);
    for (int i = 0; i < 2; ++i) {
        auto voice = standalone_voice(keys_patch());
        ASSERT_TRUE(voice.has_value());
        voices.emplace_back(std::move(*voice));
    }
    synth_core::VoicePool<m::ModularVoice> pool(std::move(voices), false);
    // The voices now belong to the pool, so the test looks at them through it.
    const auto voice = [&](std::size_t i) -> m::ModularVoice& {
        return pool.voices()[i];
    };

    pool.note_on(60, 0.0f, 1.0f);
    EXPECT_TRUE(voice(0).gated());
    pool.set_sustain(true);
    pool.note_off(60);
    EXPECT_TRUE(voice(0).gated()); // held by the pedal
    pool.set_sustain(false);
    EXPECT_FALSE(voice(0).gated());
    EXPECT_EQ(voice(0).envelope.stage(), AdsrStage::Release);

    // Voice 0 is released but still sounding, so the new note goes to the free voice 1.
    ASSERT_TRUE(pool.identified_note_on(
        TrackNoteEvent::identified_note_on(5, 64, 0.5f, {0.5f, 0.0f, 0.0f, 0.0f})));
    EXPECT_EQ(voice(1).note, 64.0f);
    EXPECT_EQ(voice(1).lanes.notes[0].current(), 0.5);
    ASSERT_TRUE(pool.note_expression(TrackNoteEvent::note_expression(5, {1.0f, 0.0f, 0.0f, 0.0f})));
    EXPECT_EQ(voice(1).lanes.notes[0].target(), 1.0);
    // The note is ended by its id 5, not by its key 64.
    ASSERT_TRUE(pool.identified_note_off(5, 0, 0));
    EXPECT_FALSE(voice(1).gated());
    EXPECT_TRUE(voice(1).released());

    pool.silence_all();
    // A voice that is already in its release is stopped as well: both had their gates closed
    // before this call.
    EXPECT_TRUE(voice(0).stopping());
    EXPECT_TRUE(voice(1).stopping());
}

// --- Mapping install ---------------------------------------------------------

// An LFO (3) modulating the oscillator's level by `depth`.
[[nodiscard]] m::ModularPatch modulated_patch(float depth, bool binary64 = false) {
    // A depth of 0 leaves out the modulation but keeps the LFO node, so patches of any depth have
    // the same node count and differ only in what modulates the oscillator.
    m::ModularPatch patch = binary64 ? modular_test_support::binary64_patch() : oscillator_patch();
    patch.nodes.push_back(node(3, {K::Lfo{}}));
    if (binary64) {
        patch.nodes.back().parameters = m::AuthoredParameters::binary64({});
    }
    if (depth != 0.0f) {
        patch.modulations = {
            modulation(3, 0, oscillator_id, m::NodeParameter{m::ParameterId::Level}, depth)};
    }
    return patch;
}

// Each call makes a separate object. The mapping checks compare patches by address, so two calls
// with equal patches still give two different ones.
[[nodiscard]] std::shared_ptr<const m::CompiledPatch> shared(const m::ModularPatch& patch) {
    return std::make_shared<const m::CompiledPatch>(compile_or_fail(patch));
}

// A voice of the current patch, the host's view of it and an update to
// the next one, which would be accepted as it stands.
struct Mapping {
    std::optional<m::ModularVoice> voice;
    std::shared_ptr<const m::CompiledPatch> current;
    std::shared_ptr<const m::CompiledPatch> next;
    // Tells which runtime the host believes the voice belongs to. It starts as the voice's own
    // owner.
    std::shared_ptr<const m::PreparedResources> owner;
    // The host's rate, which stays at 48000 even when a case builds the voice at another one.
    float rate = 48000.0f;
    // Entry i here belongs to slot i of update.modulation, so the two lists must keep the same
    // length and order.
    std::vector<std::size_t> mapped;
    m::VoiceMappingUpdate update;
    // The voice whose overlay the update borrows, kept so that its
    // resources outlive the test.
    std::optional<m::ModularVoice> donor;

    // Passes the host's view next to the voice's own state, so a test can spoil one side and leave
    // the other. The voice must have been built, since it is dereferenced.
    [[nodiscard]] bool accepts() const {
        return voice->accepts_mapping_update(*current, *next, update, mapped, rate, owner);
    }
};

[[nodiscard]] Mapping mapping(bool binary64 = false, float voice_rate = 48000.0f) {
    Mapping setup;
    // The two patches have the same nodes and differ only in depth, -1 against -0.5. This is the
    // kind of change an update can carry over to a running voice.
    setup.current = shared(modulated_patch(-1.0f, binary64));
    setup.next = shared(modulated_patch(-0.5f, binary64));
    setup.voice = standalone_voice(setup.current, voice_rate);
    setup.donor = standalone_voice(setup.next, voice_rate);
    // The rest needs both voices. Callers check setup.voice before they use the result.
    if (!setup.voice || !setup.donor) {
        return setup;
    }
    setup.owner = setup.voice->owner;
    const std::size_t oscillator = node_index(*setup.voice, oscillator_id);
    const std::size_t lfo = node_index(*setup.voice, 3);
    setup.mapped = {oscillator, lfo};
    setup.update.patch = setup.next;
    // The overlay is moved out of the donor, which is left without a usable one. It fills slot 0,
    // for the oscillator; the LFO in slot 1 is not modulated and gets an empty slot.
    setup.update.modulation.push_back(std::move(setup.donor->nodes[oscillator].controls.overlay));
    setup.update.modulation.emplace_back(std::nullopt);
    return setup;
}

// Each case starts from an acceptable update and spoils one condition. Where a change would also
// trip an earlier check, the case brings that part back in line, so that the refusal comes from
// the condition it names.
TEST(ModularVoiceKeys, TheMappingPreflightRefusesEachBrokenConditionInTurn) {
    struct Case {
        const char* name;
        std::function<void(Mapping&)> spoil;
        float voice_rate = 48000.0f;
    };
    const auto oscillator = [](const Mapping& s) {
        return node_index(*s.voice, oscillator_id);
    };
    const std::vector<Case> cases{
        // 1. Identities of the patches.
        {"the host's current patch is another one",
         [](Mapping& s) {
             // A copy with equal contents but another address: the patch must be the very object
             // the voice runs.
             s.current = std::make_shared<const m::CompiledPatch>(*s.current);
         }},
        {"the record was prepared for another patch",
         [](Mapping& s) {
             s.update.patch = std::make_shared<const m::CompiledPatch>(*s.next);
         }},
        // 2.
        {"the voice belongs to another runtime",
         [](Mapping& s) {
             // The donor was built on its own, so its prepared resources are a different object
             // although they are of the same kind.
             s.owner = s.donor->owner;
         }},
        // 3.
        {"the voice was built at another rate", [](Mapping&) {}, 44100.0f},
        {"the voice was built at another quality",
         [](Mapping& s) {
             // The voice is pointed at the X2 patch as well, so that the identity check passes and
             // only the quality it was built with disagrees.
             m::ModularPatch doubled = modulated_patch(-1.0f);
             doubled.quality = m::RenderQuality::X2;
             s.current = shared(doubled);
             s.voice->patch = s.current;
         }},
        // 4.
        {"the current patch has another node count",
         [](Mapping& s) {
             // Again both sides get the larger patch. The voice itself still has the nodes it was
             // built with.
             m::ModularPatch larger = modulated_patch(-1.0f);
             larger.nodes.push_back(node(4, {K::Constant{}}));
             s.current = shared(larger);
             s.voice->patch = s.current;
         }},
        // A listed node past the current patch is never looked at: the
        // node counts disagree first.
        {"the current patch is smaller than the voice",
         [](Mapping& s) {
             s.current = shared(oscillator_patch());
             s.voice->patch = s.current;
         }},
        {"the record lacks a slot",
         [](Mapping& s) {
             s.update.modulation.pop_back();
         }},
        // 5.
        {"a listed node lies past the voice",
         [](Mapping& s) {
             // The first index past the end. A slot is added along with it, or the lengths of the
             // two lists would already disagree.
             s.mapped.push_back(s.voice->nodes.size());
             s.update.modulation.emplace_back(std::nullopt);
         }},
        {"the voice's overlay does not serve the current plan",
         [oscillator](Mapping& s) {
             // The current patch modulates the oscillator, so a voice without an overlay there
             // cannot be running that plan.
             s.voice->nodes[oscillator(s)].controls.overlay.reset();
         }},
        {"the record brings no overlay for a modulated node",
         [](Mapping& s) {
             s.update.modulation[0].reset();
         }},
        {"the record brings an overlay the new patch does not modulate with",
         [](Mapping& s) {
             // The record's patch has to follow, since it must be the same object as next. What
             // remains is an overlay for a node that no longer has a modulation.
             s.next = shared(modulated_patch(0.0f));
             s.update.patch = s.next;
         }},
        {"the record's overlay is listed for a node the new patch does not modulate",
         [](Mapping& s) {
             // Slot 0 with its overlay now names the LFO, and the empty slot 1 names the
             // oscillator.
             std::swap(s.mapped[0], s.mapped[1]);
         }},
    };
    {
        // The unspoiled setup must pass, or the refusals below would prove nothing.
        Mapping untouched = mapping();
        ASSERT_TRUE(untouched.voice.has_value());
        EXPECT_TRUE(untouched.accepts());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mapping setup = mapping(false, c.voice_rate);
        ASSERT_TRUE(setup.voice.has_value());
        c.spoil(setup);
        EXPECT_FALSE(setup.accepts());
    }
}

// An install trades contents with the record: the voice gets the new patch and overlay, and the
// record keeps the old ones, so that nothing has to be freed while the voice is being updated.
TEST(ModularVoiceKeys, AnInstallHandsTheOldPatchAndOverlaysBackInTheRecord) {
    Mapping setup = mapping();
    ASSERT_TRUE(setup.voice.has_value());
    m::ModularVoice& voice = *setup.voice;
    const std::size_t oscillator = node_index(voice, oscillator_id);
    voice.note_on(69, 0.0f, 1.0f);
    run(voice, 64);
    // This reference is read again after the install, which must therefore exchange the overlay
    // inside the node and leave the node in place.
    m::NodeControls& controls = voice.nodes[oscillator].controls;
    ASSERT_TRUE(controls.overlay.has_value());
    ASSERT_TRUE(controls.overlay->active());
    // The level sits below its base of 1 by the LFO's offset.
    ASSERT_LT(controls.binary32[3], 1.0f);
    // The address of the saved bases serves as the overlay's identity. Finding the old address in
    // the record and the new one in the voice shows that the buffers were moved, not copied.
    const float* old_bases = controls.overlay->saved_bases().data();
    const float* new_bases = setup.update.modulation[0]->saved_bases().data();
    ASSERT_TRUE(setup.accepts());
    voice.sounding_after_render = true;

    const auto allocations =
        allocations_in([&] { voice.install_mapping_update(setup.update, setup.mapped); });

    EXPECT_EQ(allocations, 0U);
    EXPECT_EQ(voice.patch, setup.next);
    EXPECT_EQ(setup.update.patch, setup.current);
    ASSERT_EQ(setup.update.modulation.size(), 2U);
    ASSERT_TRUE(setup.update.modulation[0].has_value());
    EXPECT_EQ(setup.update.modulation[0]->saved_bases().data(), old_bases);
    // The old overlay has put its bases back before it is handed over, so it no longer holds a
    // modulation in progress.
    EXPECT_FALSE(setup.update.modulation[0]->active());
    EXPECT_FALSE(setup.update.modulation[1].has_value());
    ASSERT_TRUE(controls.overlay.has_value());
    EXPECT_EQ(controls.overlay->saved_bases().data(), new_bases);
    // The level is back at its base of 1 as soon as the install returns, before the graph runs
    // again. Otherwise the new overlay would save a modulated value as its base.
    EXPECT_EQ(controls.binary32[3], 1.0f);
    // The stored result of the last render no longer holds under the new patch, but the note
    // itself goes on.
    EXPECT_FALSE(voice.sounding_after_render);
    EXPECT_TRUE(voice.sounding());
    // The voice runs on under the new patch.
    run(voice, 4);
    EXPECT_LT(controls.binary32[3], 1.0f);
}

TEST(ModularVoiceKeys, AnInstallPutsBinary64BasesBackAndRoundsThemIntoBinary32) {
    Mapping setup = mapping(true);
    ASSERT_TRUE(setup.voice.has_value());
    m::ModularVoice& voice = *setup.voice;
    const std::size_t oscillator = node_index(voice, oscillator_id);
    m::NodeControls& controls = voice.nodes[oscillator].controls;
    ASSERT_TRUE(controls.binary64.has_value());
    ASSERT_FALSE(controls.binary32.empty());
    ASSERT_TRUE(controls.overlay.has_value());
    ASSERT_NE(voice.wide_carrier, nullptr);
    // The LFO's slot at 0.5 under the current depth of −1.
    const std::span<double> signals = voice.wide_carrier->signals();
    // The LFO's output is written straight into its signal slot, so the modulation has a known
    // input and no samples need to run.
    signals[voice.patch->program.nodes[node_index(voice, 3)].outputs.base] = 0.5;
    // Read before the overlay is applied. Afterwards the same element holds the modulated value.
    const double base = (*controls.binary64)[3];
    controls.overlay->apply_binary64(*controls.binary64,
                                     voice.patch->program.nodes[oscillator].modulation, signals);
    // Without a real shift here, the check that the base comes back would pass even if the install
    // did nothing.
    ASSERT_NE((*controls.binary64)[3], base);
    ASSERT_TRUE(setup.accepts());

    voice.install_mapping_update(setup.update, setup.mapped);

    EXPECT_EQ((*controls.binary64)[3], base);
    // The two arrays may differ in length, so only the parameters they share are compared. Each
    // binary32 value must be its binary64 base rounded to float, with no trace of the modulation.
    for (std::size_t i = 0; i < std::min(controls.binary64->size(), controls.binary32.size());
         ++i) {
        EXPECT_EQ(controls.binary32[i], static_cast<float>((*controls.binary64)[i])) << i;
    }
    EXPECT_EQ(setup.update.patch, setup.current);
}

using ModularVoiceKeysDeathTest = ::testing::Test;

// install_mapping_update checks the index itself and ends the program, even when
// accepts_mapping_update was not asked first. GoogleTest runs suites whose names end in DeathTest
// before the others.
TEST(ModularVoiceKeysDeathTest, AnInstallOfANodePastTheVoiceIsAProgramFault) {
    Mapping setup = mapping();
    ASSERT_TRUE(setup.voice.has_value());
    // Only the index is wrong: the list still has two entries for the record's two slots.
    setup.mapped[1] = setup.voice->nodes.size();
    // The call runs in a child process, so the parent's setup is not touched. The text is a
    // pattern looked for in what the child writes to its error output.
    EXPECT_DEATH(setup.voice->install_mapping_update(setup.update, setup.mapped),
                 "a mapped node lies within the voice and its patch");
}

// --- Nothing allocates -------------------------------------------------------

TEST(ModularVoiceKeys, NoKeyExpressionOrMappingOperationAllocates) {
    // Both widths are run because a binary64 voice also has its wide carrier and a second set of
    // parameters to restore.
    for (const bool binary64 : {false, true}) {
        SCOPED_TRACE(binary64);
        Mapping setup = mapping(binary64);
        ASSERT_TRUE(setup.voice.has_value());
        m::ModularVoice& voice = *setup.voice;
        // The events are built outside the counted part, so that only the voice's own work is
        // measured.
        TrackNoteEvent start = TrackNoteEvent::identified_note_on(4, 62, 0.5f, {0.5f, 0, 0, 0});
        // set_initial_expression and approach_expression read the record, so it gets a value that
        // is not zero.
        start.record = record_of({0.25f, 0.0f, 0.0f, 0.0f});
        const TrackNoteEvent expression = TrackNoteEvent::note_expression(4, {1.0f, 0, 0, 0});
        // Carried out of the lambda and checked later, so that no test macro runs while
        // allocations are counted.
        bool accepted = false;
        const auto allocations = allocations_in([&] {
            voice.note_on(60, 10.0f, 0.5f);
            voice.identified_event(m::IdentifiedEvent{{0.5f, 0.5f, 0.5f, 0.5f}, 1, 0.0f, 1.0f, 64});
            voice.apply_key_event(m::KeyEvent{Lanes{1.0f, 0, 0, 0}, 0.0f, 0.5f, 67},
                                  flags::legato_retarget | flags::overlapping);
            voice.apply_key_event(m::KeyEvent{std::nullopt, 0.0f, 0.5f, 69}, 0);
            voice.set_expression(Lanes{0.5f, 0.5f, nan_f, 0.5f});
            voice.set_expression_targets({0.5f, 0.0f, 0.0f, 0.0f}, true);
            voice.set_expression_targets({0.5f, 0.0f, 0.0f, 0.0f}, false);
            voice.start_identified(start);
            voice.set_initial_expression(start);
            voice.set_expression(expression);
            voice.approach_expression(start);
            voice.release();
            voice.fast_stop();
            // The preflight comes directly before the install, which changes both the voice and
            // the record. Asked afterwards, it would judge a different state.
            accepted = setup.accepts();
            voice.install_mapping_update(setup.update, setup.mapped);
        });
        // Without this a refused update could go through the install unnoticed, and the count of 0
        // would say little about a proper one.
        EXPECT_TRUE(accepted);
        EXPECT_EQ(allocations, 0U);
    }
}

} // namespace modular_voice_keys_test
} // namespace
