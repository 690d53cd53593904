// The voice holder over modular voices in its two bank modes: what each
// mode forwards, the mono clamps and counts, the empty pool, the pitch
// offset's activity rule, the checkpoint and frame-twin mode faults, and
// no allocation once built.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/runtime/voice/modular_voice_holder.hpp>
#include <synth_core/synth/voice/allocation/bank/voice_holder.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace {
namespace voice_holder_test {

namespace m = synth_core::modular;
using namespace modular_test_support;
using Holder = m::ModularVoiceHolder;

// Both the build context and the frequency measurements use this rate, so they have to agree. It
// also gives the frame counts below their length: 4800 frames are a tenth of a second, 24000 are
// half a second, and 48000 are the full second that a released note gets to fade out.
constexpr float holder_rate = 48000.0f;

struct Heard {
    std::vector<float> left;
    std::vector<float> right;
};

// The buffers start at zero, so what comes back is the holder's own output even when a render adds
// to its buffers or leaves them untouched. The state of the holder moves on by the given number of
// frames, which is why many tests call this just to let time pass.
Heard listen(Holder& holder, std::size_t frames) {
    Heard out{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    holder.render(std::span<float>(out.left), std::span<float>(out.right));
    return out;
}

// Compares with exact zero, not with a small threshold, so the faintest remaining tail fails the
// check. An empty vector counts as silent, and a NaN sample does not.
[[nodiscard]] bool silent(const std::vector<float>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}

// The voice count is 0 here, yet a mono holder still has its one voice: the tag decides the mode.
// In the polyphonic configuration below, the last field is the pool size.
[[nodiscard]] synth_core::CompiledVoiceConfig mono_config() {
    return synth_core::CompiledVoiceConfig{synth_core::CompiledVoiceConfig::mono_tag, {}, 0};
}
[[nodiscard]] synth_core::CompiledVoiceConfig poly_config(std::uint32_t voices) {
    return synth_core::CompiledVoiceConfig{0, {}, voices};
}

// Every voice of one holder, and of its twins, from one patch and one set
// of prepared resources.
[[nodiscard]] m::VoiceBuildContext sine_context(std::uint64_t voices) {
    const TwinSource source = twin_source(oscillator_patch(), holder_rate, voices);
    return m::VoiceBuildContext{source.compiled, source.resources, source.recipe, holder_rate,
                                source.returns};
}

[[nodiscard]] Holder mono_holder(const m::VoiceBuildContext& context) {
    return m::build_voice_holder(mono_config(), context);
}

TEST(VoiceHolder, TheConfigurationTagPicksTheModeAndTheVoices) {
    const m::VoiceBuildContext context = sine_context(4);
    const Holder mono = mono_holder(context);
    EXPECT_EQ(mono.mode(), Holder::Mode::Mono);
    const Holder pool = m::build_voice_holder(poly_config(4), context);
    ASSERT_EQ(pool.mode(), Holder::Mode::Pool);
    ASSERT_EQ(pool.pool().size(), 4u);
    // Tags other than 1 are polyphonic.
    EXPECT_EQ(m::build_voice_holder(synth_core::CompiledVoiceConfig{7, {}, 2}, context).mode(),
              Holder::Mode::Pool);
    // Voices in index order: voice i was built as voice i.
    std::vector<std::uint32_t> made;
    // Builds through a hand-written factory instead of build_voice_holder, so the indices the
    // holder asks for can be recorded. Three voices must give exactly 0, 1, 2: a skipped, repeated
    // or reordered index would show in the vector.
    const auto counted = Holder::build(poly_config(3), [&](std::uint32_t index) {
        made.push_back(index);
        return context.voice(index);
    });
    EXPECT_EQ(made, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(counted.pool().size(), 3u);
}

TEST(VoiceHolder, AMonoNoteOffAboveTheKeyRangeReleasesKey127) {
    Holder holder = mono_holder(sine_context(1));
    holder.note_on(127, 0.0f, 1.0f);
    (void)listen(holder, 480);
    ASSERT_TRUE(holder.is_key_active(127));
    ASSERT_TRUE(holder.mono().voice().gated());
    // Key 200 is clamped to 127 before the held note is looked up, so it matches the note started
    // above. Without the clamp the release would find nothing, the gate would stay open and the
    // note would hang.
    holder.note_off(200);
    EXPECT_FALSE(holder.mono().voice().gated());
    EXPECT_EQ(holder.mono().held_notes().count(), 0u);
}

TEST(VoiceHolder, AMonoHolderCountsAtMostOneVoice) {
    Holder holder = mono_holder(sine_context(1));
    EXPECT_EQ(holder.active_voice_count(), 0u);
    // No key is let go inside the loop, so by the last pass four notes are held at once. They
    // share one voice, which moves from note to note, and the count follows the voice and not the
    // number of held notes.
    for (std::uint8_t key : {60, 64, 67, 72}) {
        holder.note_on(key, 0.0f, 0.8f);
        (void)listen(holder, 256);
        EXPECT_EQ(holder.active_voice_count(), 1u) << int{key};
    }
    holder.release_all();
    (void)listen(holder, 48000);
    EXPECT_EQ(holder.active_voice_count(), 0u);
}

// With no voices, a note has nowhere to go and the calls made for the whole holder loop over
// nothing. The closing render leaves the zeroed buffers as they were, so even an empty pool can be
// driven like a full one.
TEST(VoiceHolder, AnEmptyPoolCountsNothingAndItsFanOutDoesNothing) {
    Holder holder = m::build_voice_holder(poly_config(0), sine_context(1));
    ASSERT_EQ(holder.mode(), Holder::Mode::Pool);
    holder.note_on(60, 0.0f, 1.0f);
    holder.set_global_expression(m::PerformanceSignals::Lanes{0.5f, 0.5f, 0.5f, 0.5f});
    holder.set_pitch_offset(2.0);
    holder.set_transport(synth_core::TransportClock{});
    holder.set_sustain(true);
    holder.release_all();
    holder.silence_all();
    holder.reset();
    EXPECT_EQ(holder.active_voice_count(), 0u);
    EXPECT_FALSE(holder.is_key_active(60));
    EXPECT_TRUE(silent(listen(holder, 256).left));
}

TEST(VoiceHolder, APolyHolderOfFourPlaysTwoNotesAtTheirPitchesAndFallsSilent) {
    Holder holder = m::build_voice_holder(poly_config(4), sine_context(4));
    // Key 69 is 440 Hz and key 81, twelve semitones higher, is 880 Hz. The first note is released
    // and given a full second to end before the second starts, so each measurement hears a single
    // pitch.
    holder.note_on(69, 0.0f, 1.0f);
    const Heard a = listen(holder, 24000);
    EXPECT_NEAR(measured_frequency(a.left, 0.0f, holder_rate), 440.0, 1.0);
    holder.note_off(69);
    (void)listen(holder, 48000);
    holder.note_on(81, 0.0f, 1.0f);
    const Heard b = listen(holder, 24000);
    EXPECT_NEAR(measured_frequency(b.left, 0.0f, holder_rate), 880.0, 1.0);
    // Key 81 is still held here, so this note needs a second voice. The count and both key queries
    // are read without a render in between: a started voice counts as active at once.
    holder.note_on(69, 0.0f, 1.0f);
    EXPECT_EQ(holder.active_voice_count(), 2u);
    EXPECT_TRUE(holder.is_key_active(69));
    EXPECT_TRUE(holder.is_key_active(81));
    holder.release_all();
    (void)listen(holder, 48000);
    EXPECT_EQ(holder.active_voice_count(), 0u);
    EXPECT_TRUE(silent(listen(holder, 4800).right));
}

TEST(VoiceHolder, TheSustainPedalHoldsPoolAndMonoNotes) {
    const m::VoiceBuildContext context = sine_context(2);
    for (const synth_core::CompiledVoiceConfig& config : {mono_config(), poly_config(2)}) {
        Holder holder = m::build_voice_holder(config, context);
        // The pedal has to be down before the note-off for the note to be kept. After a tenth of a
        // second the voice is still active; lifting the pedal then lets the pending release run,
        // and one second is enough for it to finish.
        holder.set_sustain(true);
        holder.note_on(60, 0.0f, 1.0f);
        holder.note_off(60);
        (void)listen(holder, 4800);
        EXPECT_EQ(holder.active_voice_count(), 1u);
        holder.set_sustain(false);
        (void)listen(holder, 48000);
        EXPECT_EQ(holder.active_voice_count(), 0u);
    }
}

TEST(VoiceHolder, IdentifiedNotesStartLatchAndReleaseInEitherMode) {
    const m::VoiceBuildContext context = sine_context(2);
    for (const synth_core::CompiledVoiceConfig& config : {mono_config(), poly_config(2)}) {
        Holder holder = m::build_voice_holder(config, context);
        // Reads the gate of voice 0 in a pool. That is valid for note 7, the first note of a
        // freshly built pool, which is the note it is used for; the later note 9 is checked by its
        // identity instead.
        const auto gated = [&holder] {
            return holder.mode() == Holder::Mode::Mono ? holder.mono().voice().gated()
                                                       : holder.pool().voices()[0].gated();
        };
        holder.identified_note_on(synth_core::TrackNoteEvent::identified_note_on(7, 69, 1.0f, {}));
        (void)listen(holder, 256);
        EXPECT_TRUE(holder.identified_note_present(7));
        EXPECT_FALSE(holder.identified_note_present(8));
        holder.identified_event_kind2(
            synth_core::TrackNoteEvent::note_expression(7, {0.0f, 0.5f, 0.0f, 0.0f}));
        // A latched release in group 3 keeps the note sounding with its gate
        // open until group 3's latch is let go.
        holder.identified_event_kind5(7, {1, 3});
        EXPECT_TRUE(gated());
        // Group 2 is not the group the note was latched in, so the gate must stay open. The
        // release for group 3 then closes it at once, with no render needed.
        holder.identified_event_kind6(2);
        EXPECT_TRUE(gated());
        holder.identified_event_kind6(3);
        EXPECT_FALSE(gated());
        // Kind 3 starts with its second record; kind 1 releases.
        synth_core::TrackNoteEvent with_record =
            synth_core::TrackNoteEvent::identified_note_on(9, 72, 1.0f, {});
        // The event is built as an ordinary identified start and then given the other kind, so the
        // two starts differ in nothing but the kind and the handler that receives them.
        with_record.kind =
            static_cast<std::uint8_t>(synth_core::TrackNoteKind::IdentifiedNoteOnWithRecord);
        holder.identified_event_kind3(with_record);
        EXPECT_TRUE(holder.identified_note_present(9));
        holder.identified_note_off(9);
        (void)listen(holder, 48000);
        // Presence outlasts the note-off, because a releasing note still sounds and still answers
        // for its id. The second rendered before this line lets the tail end, after which both the
        // id and the voice count are gone.
        EXPECT_FALSE(holder.identified_note_present(9));
        EXPECT_EQ(holder.active_voice_count(), 0u);
    }
}

struct PitchOffsetCase {
    const char* name;
    double semitones;
    bool key_pitch;
    bool active;
};

// The offset may be skipped when the setting is zero, the smoothed value is zero and the patch
// uses key pitch. If one of the three fails, it stays active: 0.0 without key pitch is active, and
// so is NaN, since NaN does not compare equal to zero.
TEST(VoiceHolder, ThePitchOffsetIsActiveUnlessEverythingIsZeroOnAKeyPitchPatch) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<PitchOffsetCase> cases{
        {"zero with key pitch", 0.0, true, false},
        {"zero without key pitch", 0.0, false, true},
        {"NaN", nan, true, true},
        {"non-zero", 0.5, true, true},
        {"negative", -3.0, true, true},
    };
    const m::VoiceBuildContext context = sine_context(2);
    for (const PitchOffsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The compiled patch is shared and const, so the test changes a copy and puts it into a
        // copy of the context. The other cases then still start from the unchanged patch.
        m::CompiledPatch patch = *context.compiled;
        patch.key_pitch = c.key_pitch;
        m::VoiceBuildContext changed = context;
        changed.compiled = std::make_shared<const m::CompiledPatch>(patch);
        for (const synth_core::CompiledVoiceConfig& config : {mono_config(), poly_config(2)}) {
            Holder holder = m::build_voice_holder(config, changed);
            // Runs a check on the single mono voice or on each pool voice, so one set of
            // expectations covers both modes and shows that the offset reaches the whole pool. An
            // ASSERT inside a check leaves that check alone, not the test.
            const auto each = [&](auto&& check) {
                if (holder.mode() == Holder::Mode::Mono) {
                    check(holder.mono().voice());
                } else {
                    for (const m::ModularVoice& voice : holder.pool().voices()) {
                        check(voice);
                    }
                }
            };
            // The current smoothed offset starts at 0 for this patch.
            each([](const m::ModularVoice& voice) {
                ASSERT_EQ(voice.pitch_offset_smoother.current(), 0.0);
            });
            holder.set_pitch_offset(c.semitones);
            each([&](const m::ModularVoice& voice) {
                EXPECT_EQ(voice.pitch_offset_active, c.active);
                // NaN is not equal to itself, so it needs isnan instead of EXPECT_EQ. The setting
                // keeps the NaN as given, while the smoother is aimed at 0, which keeps the NaN
                // out of the smoothed value.
                if (std::isnan(c.semitones)) {
                    EXPECT_TRUE(std::isnan(voice.pitch_offset_setting));
                    EXPECT_EQ(voice.pitch_offset_smoother.target(), 0.0);
                } else {
                    EXPECT_EQ(voice.pitch_offset_setting, c.semitones);
                    EXPECT_EQ(voice.pitch_offset_smoother.target(), c.semitones);
                }
            });
        }
    }
}

TEST(VoiceHolder, AZeroOffsetStaysActiveWhileTheSmoothedOffsetIsNotYetZero) {
    Holder holder = mono_holder(sine_context(1));
    holder.set_pitch_offset(2.0);
    holder.note_on(69, 0.0f, 1.0f);
    (void)listen(holder, 32);
    ASSERT_NE(holder.mono().voice().pitch_offset_smoother.current(), 0.0);
    holder.set_pitch_offset(0.0);
    EXPECT_TRUE(holder.mono().voice().pitch_offset_active);
}

TEST(VoiceHolder, CheckpointCompatibilityNeedsOneModeAndTwinVoices) {
    const m::VoiceBuildContext context = sine_context(2);
    // Same patch, same rate and same voice count, but separately prepared resources. A holder
    // built from it has the same mode as the first mono holder and is still refused, so equal
    // contents are not enough for a checkpoint.
    const m::VoiceBuildContext other = sine_context(2);
    const Holder mono_a = mono_holder(context);
    const Holder mono_b = mono_holder(context);
    const Holder mono_foreign = mono_holder(other);
    const Holder pool_a = m::build_voice_holder(poly_config(2), context);
    const Holder pool_b = m::build_voice_holder(poly_config(2), context);
    const Holder pool_one = m::build_voice_holder(poly_config(1), context);
    EXPECT_TRUE(Holder::checkpoint_compatible(mono_a, mono_b));
    EXPECT_FALSE(Holder::checkpoint_compatible(mono_a, mono_foreign));
    EXPECT_TRUE(Holder::checkpoint_compatible(pool_a, pool_b));
    EXPECT_FALSE(Holder::checkpoint_compatible(pool_a, pool_one));
    // The one-voice pool matches the mono holder in voice count and context, so the mode is the
    // sole difference. The check refuses the pair in both directions.
    EXPECT_FALSE(Holder::checkpoint_compatible(mono_a, pool_one));
    EXPECT_FALSE(Holder::checkpoint_compatible(pool_one, mono_a));
}

TEST(VoiceHolder, ACheckpointCopyContinuesTheSourceInEitherMode) {
    const m::VoiceBuildContext context = sine_context(2);
    for (const synth_core::CompiledVoiceConfig& config : {mono_config(), poly_config(2)}) {
        Holder live = m::build_voice_holder(config, context);
        Holder twin = m::build_voice_holder(config, context);
        live.note_on(69, 0.0f, 1.0f);
        (void)listen(live, 1000);
        // The copy is taken 1000 frames into the note, so the twin has to receive the running
        // state and not just the key: it never got a note-on itself. Exact float equality over the
        // next 512 frames shows that nothing audible was left behind.
        Holder::checkpoint_copy(twin, live);
        EXPECT_TRUE(twin.is_key_active(69));
        const Heard from_live = listen(live, 512);
        const Heard from_twin = listen(twin, 512);
        EXPECT_EQ(from_live.left, from_twin.left);
    }
}

TEST(VoiceHolder, AFrameTwinTakesTheFrameBack) {
    const m::VoiceBuildContext context = sine_context(2);
    for (const synth_core::CompiledVoiceConfig& config : {mono_config(), poly_config(2)}) {
        Holder live = m::build_voice_holder(config, context);
        Holder twin = m::build_voice_holder(config, context);
        live.note_on(69, 0.0f, 1.0f);
        (void)listen(live, 1000);
        // The flags live outside both holders. Saving fills them, and restoring needs the same
        // ones back to know which voices were saved while sounding. A mono holder uses entry 0.
        Holder::FrameTwinFlags sounding{};
        Holder::save_frame_twin(live, twin, sounding, false);
        EXPECT_TRUE(sounding[0]);
        const Heard first = listen(live, 256);
        // The first render moved the live holder 256 frames on. Restoring takes it back to the
        // saved point, so the second render must repeat the same samples exactly.
        Holder::restore_frame_twin(live, twin, sounding, false);
        const Heard again = listen(live, 256);
        EXPECT_EQ(first.left, again.left);
    }
}

using VoiceHolderDeathTest = ::testing::Test;

TEST(VoiceHolderDeathTest, MixedModesAreProgramFaults) {
    // In this style the child process starts the test program again and runs this test from the
    // top, instead of continuing from a bare fork, which suits a program that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const m::VoiceBuildContext context = sine_context(1);
    Holder mono = mono_holder(context);
    Holder pool = m::build_voice_holder(poly_config(1), context);
    Holder::FrameTwinFlags sounding{};
    // Both holders have one voice from one context, so the mode alone causes the fault. The copy
    // is tried in both directions, since either side can be the pool.
    EXPECT_DEATH(Holder::checkpoint_copy(mono, pool), "checkpoint bank modes must match");
    EXPECT_DEATH(Holder::checkpoint_copy(pool, mono), "checkpoint bank modes must match");
    EXPECT_DEATH(Holder::save_frame_twin(mono, pool, sounding, false),
                 "internal error: entered unreachable code: cold frame twins retain one bank "
                 "topology");
    EXPECT_DEATH(Holder::restore_frame_twin(pool, mono, sounding, true),
                 "internal error: entered unreachable code: cold frame twins retain one bank "
                 "topology");
}

TEST(VoiceHolder, NothingAllocatesOnceBuilt) {
    const m::VoiceBuildContext context = sine_context(4);
    for (const synth_core::CompiledVoiceConfig& config : {mono_config(), poly_config(4)}) {
        Holder holder = m::build_voice_holder(config, context);
        Holder twin = m::build_voice_holder(config, context);
        std::vector<float> left(256, 0.0f);
        std::vector<float> right(256, 0.0f);
        Holder::FrameTwinFlags sounding{};
        // The holders and buffers are built before the counted block, because building them
        // allocates. The count is compared after the block, so the bookkeeping of the test macros
        // stays out of it.
        const std::uint64_t allocations = base_core::testing::allocations_in([&] {
            holder.set_transport(synth_core::TransportClock{});
            holder.note_on(60, 0.0f, 1.0f);
            holder.note_on(64, 0.0f, 1.0f);
            holder.set_global_expression(m::PerformanceSignals::Lanes{0.1f, 0.2f, 0.3f, 0.4f});
            holder.set_pitch_offset(1.0);
            holder.set_sustain(true);
            holder.note_off(60);
            holder.render(left, right);
            (void)holder.active_voice_count();
            (void)holder.is_key_active(64);
            (void)holder.identified_note_present(9);
            Holder::checkpoint_copy(twin, holder);
            Holder::save_frame_twin(holder, twin, sounding, true);
            holder.render(left, right);
            Holder::restore_frame_twin(holder, twin, sounding, true);
            holder.set_sustain(false);
            holder.release_all();
            holder.silence_all();
            holder.render(left, right);
            holder.reset();
        });
        EXPECT_EQ(allocations, 0u);
    }
}

} // namespace voice_holder_test
} // namespace
