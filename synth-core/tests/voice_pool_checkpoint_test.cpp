// The voice pool's checkpoint and frame twins, over pooled modular voices.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>
#include <synth_core/synth/voice/pool/checkpoint.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace {
namespace voice_pool_checkpoint_test {

namespace m = synth_core::modular;
using modular_test_support::cable;
using modular_test_support::node;
using modular_test_support::twin_source;
using modular_test_support::TwinSource;
using modular_test_support::voice_output_id;
using modular_test_support::voice_patch;
using K = m::ModularNodeKind;

// A modular voice as the pool drives it: a note start, a release that
// closes the gate and lets the envelope fall, a fade that clears it, and a
// render of graph samples through the envelope.
struct PooledVoice : m::ModularVoice {
    // Takes over a finished modular voice by move, so pool_of can build the voices through the
    // twin source and hand each one straight to the pool's wrapper.
    explicit PooledVoice(m::ModularVoice voice) : m::ModularVoice(std::move(voice)) {}

    // Reads the gate alone, so it is true after fast_stop as well as after release; both drop the
    // gate and differ only in what they do to the envelope.
    [[nodiscard]] bool released() const noexcept { return !gate; }
    [[nodiscard]] bool gated() const noexcept { return gate; }
    [[nodiscard]] bool stopping() const noexcept { return fading; }
    void note_on(std::uint8_t key, float cents, float strength) noexcept {
        start_note(key, std::nullopt, cents, strength);
    }
    void release() noexcept {
        gate = false;
        envelope.release();
    }
    void fast_stop() noexcept {
        gate = false;
        envelope.clear();
    }
    // One graph sample; the enveloped output's bits.
    std::uint32_t sample() noexcept {
        // The gate reaches the graph as a number, 1.0f while the note is held and 0.0f once
        // release or fast_stop has dropped it.
        const m::VoiceContext<float> inputs{440.0f, note, gate ? 1.0f : 0.0f, velocity, {}};
        (void)evaluate_graph(inputs);
        // The transport moves on once per sample, after the graph has run. Calling sample() on a
        // silent voice therefore still changes its state, which the silent voice test relies on.
        advance_transport();
        // Bits instead of floats make later comparisons exact: 0.0f and -0.0f count as different,
        // and a NaN equals itself when its bits agree. envelope.next() also steps the envelope, so
        // two calls in a row are two different samples.
        return std::bit_cast<std::uint32_t>(graph_sample()[0] *
                                            static_cast<float>(envelope.next()));
    }
    void render(std::span<float> left, std::span<float> right) noexcept {
        for (std::size_t n = 0; n < left.size(); ++n) {
            // Adds one mono sample to both channels on top of what the buffers already hold. The
            // loop runs over left's length, so right must be at least as long.
            const float value = std::bit_cast<float>(sample());
            left[n] += value;
            right[n] += value;
        }
    }
};

using Pool = synth_core::VoicePool<PooledVoice>;
static_assert(synth_core::CheckpointPoolVoice<PooledVoice>);

// A saw through a filter with a musical clock (so the transport counts).
[[nodiscard]] m::ModularPatch pool_patch() {
    return voice_patch(
        {node(1, {K::Oscillator{m::OscillatorShape::Saw}}), node(2, {K::Filter{}}),
         node(3, {K::MusicalClock{}})},
        {cable(1, 0, 2, 0), cable(2, 0, voice_output_id, 0), cable(3, 0, voice_output_id, 1)});
}

// Pools made from the same source and rate count as checkpoint twins. A different rate, or a
// second source built with equal arguments, is enough to make them incompatible.
[[nodiscard]] Pool pool_of(const TwinSource& source, std::size_t voices, float rate = 48000.0f) {
    std::vector<PooledVoice> made;
    made.reserve(voices);
    for (std::size_t i = 0; i < voices; ++i) {
        made.emplace_back(source.voice(static_cast<std::uint32_t>(i), rate));
    }
    return Pool(std::move(made), false);
}

// A frame of `samples` graph samples of every sounding voice, in index
// order: the samples' bits.
[[nodiscard]] std::vector<std::uint32_t> frame(Pool& pool, int samples) {
    // Voices are rendered one after another, not interleaved, and sounding() is asked once before
    // a voice's run. Silent voices are skipped and do not advance. With 40 voices sounding and 128
    // samples the result holds 5120 values.
    std::vector<std::uint32_t> bits;
    for (PooledVoice& voice : pool.voices()) {
        if (voice.sounding()) {
            for (int n = 0; n < samples; ++n) {
                bits.push_back(voice.sample());
            }
        }
    }
    return bits;
}

[[nodiscard]] std::vector<std::uint32_t> slot_bits(const m::ModularVoice& voice) {
    std::vector<std::uint32_t> bits;
    for (const float value : voice.signal_slots) {
        bits.push_back(std::bit_cast<std::uint32_t>(value));
    }
    return bits;
}

TEST(VoicePoolCheckpoint, CompatibilityNeedsOneCountAndTheSameLayoutVoiceByVoice) {
    const TwinSource source = twin_source(pool_patch(), 48000.0f, 4);
    const TwinSource other = twin_source(pool_patch(), 48000.0f, 4);
    struct Case {
        const char* name;
        Pool a;
        Pool b;
        bool compatible;
    };
    // Each case after the first two breaks one condition only: the count, the sample rate, or the
    // shared source. Two empty pools have nothing to disagree on and are compatible.
    Case cases[] = {
        {"twins", pool_of(source, 3), pool_of(source, 3), true},
        {"two empty pools", pool_of(source, 0), pool_of(source, 0), true},
        {"three voices and two", pool_of(source, 3), pool_of(source, 2), false},
        {"one rate and another", pool_of(source, 3), pool_of(source, 3, 44100.0f), false},
        {"resources of their own", pool_of(source, 3), pool_of(other, 3), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pool::checkpoint_compatible(c.a, c.b), c.compatible);
        // The answer must not depend on which pool comes first.
        EXPECT_EQ(Pool::checkpoint_compatible(c.b, c.a), c.compatible);
    }
}

TEST(VoicePoolCheckpoint, ACheckpointCopyCarriesEveryVoiceAndTheBookkeeping) {
    const TwinSource source = twin_source(pool_patch(), 48000.0f, 4);
    Pool live = pool_of(source, 4);
    Pool twin = pool_of(source, 4);
    live.note_on(60, 0.0f, 0.9f);
    live.note_on(64, 0.0f, 0.7f);
    live.note_on(67, 0.0f, 0.5f);
    live.set_sustain(true);
    // The pedal goes down before this key comes up, so the copy has to carry pedal and hold state
    // as well as plain held notes.
    live.note_off(64);
    (void)frame(live, 64);
    ASSERT_TRUE(Pool::checkpoint_compatible(twin, live));

    // The destination comes first here, while save_frame_twin and restore_frame_twin both take the
    // live pool first.
    Pool::checkpoint_copy(twin, live);
    for (std::size_t i = 0; i < live.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(twin.key(i), live.key(i));
        EXPECT_EQ(twin.note_id(i), live.note_id(i));
        EXPECT_EQ(twin.stamp(i), live.stamp(i));
        EXPECT_EQ(twin.hold(i), live.hold(i));
        EXPECT_EQ(twin.voices()[i].sounding(), live.voices()[i].sounding());
    }
    // Three note starts give three stamps; the pedal and the note off add none.
    EXPECT_EQ(twin.stamp_counter(), 3U);
    EXPECT_TRUE(twin.pedal_down());
    // Rendering advances both pools, so this comes after the state comparisons. Equal bits over
    // 512 samples show that the copied voices also continue alike.
    EXPECT_EQ(frame(twin, 512), frame(live, 512));
}

TEST(VoicePoolCheckpoint, APoolOf64SavesAndRestoresItsSoundingVoices) {
    const TwinSource source = twin_source(pool_patch(), 48000.0f, 64);
    Pool live = pool_of(source, Pool::most_frame_twin_voices);
    Pool twin = pool_of(source, Pool::most_frame_twin_voices);
    // Brings the twin level with the live pool before any note starts.
    Pool::checkpoint_copy(twin, live);
    // Keys 20 to 59 start 40 notes, leaving 24 of the 64 voices silent, so the save meets both
    // kinds.
    for (std::uint8_t key = 20; key < 60; ++key) {
        live.note_on(key, 0.0f, 0.8f);
    }
    (void)frame(live, 32);

    Pool::SoundingFlags sounding{};
    const std::uint64_t save_allocations = base_core::testing::allocations_in(
        [&] { Pool::save_frame_twin(live, twin, sounding, true); });
    for (std::size_t i = 0; i < live.size(); ++i) {
        EXPECT_EQ(sounding[i], live.voices()[i].sounding()) << i;
    }
    EXPECT_EQ(live.active_voice_count(), 40U);

    // This frame moves the live voices past the save point. After the restore, the same 128
    // samples must come out again bit for bit.
    const std::vector<std::uint32_t> abandoned = frame(live, 128);
    const std::uint64_t restore_allocations = base_core::testing::allocations_in(
        [&] { Pool::restore_frame_twin(live, twin, sounding, true); });
    EXPECT_EQ(frame(live, 128), abandoned);
    EXPECT_EQ(save_allocations, 0U);
    EXPECT_EQ(restore_allocations, 0U);
}

TEST(VoicePoolCheckpoint, ASilentVoiceGetsOnlyItsTransportBlockBackAndOnlyWithTheFlag) {
    const TwinSource source = twin_source(pool_patch(), 48000.0f, 2);
    for (const bool handed : {true, false}) {
        SCOPED_TRACE(handed ? "transport handed" : "no transport");
        Pool live = pool_of(source, 2);
        Pool twin = pool_of(source, 2);
        live.note_on(60, 0.0f, 0.8f); // voice 0 sounds, voice 1 stays silent
        (void)frame(live, 40);
        PooledVoice& silent = live.voices()[1];
        ASSERT_FALSE(silent.sounding());
        // Sets values directly on the silent voice so that its transport block can be told apart
        // from the twin's.
        silent.transport.tempo = 90.0;
        silent.transport.counter_low = 5;
        const m::VoiceTransport at_save = silent.transport;
        const m::VoiceTransport twin_before = twin.voices()[1].transport;

        Pool::SoundingFlags sounding{};
        Pool::save_frame_twin(live, twin, sounding, handed);
        EXPECT_TRUE(sounding[0]);
        EXPECT_FALSE(sounding[1]);
        EXPECT_EQ(twin.voices()[1].transport, handed ? at_save : twin_before);

        // The abandoned frame moves the silent voice too.
        const std::vector<std::uint32_t> abandoned = frame(live, 64);
        (void)silent.sample();
        // Changes the transport again after the save. With the flag the restore must bring back
        // tempo 90 and counter 5; without it 150 and 77 must stay.
        silent.transport.tempo = 150.0;
        silent.transport.counter_low = 77;
        const m::VoiceTransport moved = silent.transport;
        // Taken after the silent voice has moved, so a restore that also rewrote its slots or
        // smoothers would show up as a difference.
        const std::vector<std::uint32_t> slots = slot_bits(silent);
        const std::vector<m::Binary32Smoother> smoothers =
            std::get<std::vector<m::Binary32Smoother>>(silent.nodes[0].controls.smoothers.records);

        Pool::restore_frame_twin(live, twin, sounding, handed);
        EXPECT_EQ(silent.transport, handed ? at_save : moved);
        EXPECT_EQ(slot_bits(silent), slots);
        EXPECT_EQ(
            std::get<std::vector<m::Binary32Smoother>>(silent.nodes[0].controls.smoothers.records),
            smoothers);
        // Only voice 0 sounds, so these 64 values check that it was restored in full with either
        // flag.
        EXPECT_EQ(frame(live, 64), abandoned);
    }
}

TEST(VoicePoolCheckpointDeathTest, CountsVoicesAndResourcesThatDoNotMatchAreProgramFaults) {
    // The threadsafe style starts the test program afresh for each death check and runs this test
    // again up to that statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TwinSource source = twin_source(pool_patch(), 48000.0f, 3);
    Pool three = pool_of(source, 3);
    Pool two = pool_of(source, 2);
    Pool::SoundingFlags sounding{};
    // The expected text is a regular expression, hence the escaped parentheses. The destination's
    // count is printed first.
    EXPECT_DEATH(Pool::checkpoint_copy(three, two),
                 "checkpoint voice counts must match \\(3 and 2\\)");
    EXPECT_DEATH(Pool::save_frame_twin(three, two, sounding, false),
                 "cold frame voice counts \\(3 and 2\\)");
    EXPECT_DEATH(Pool::restore_frame_twin(two, three, sounding, false),
                 "cold frame voice counts \\(2 and 3\\)");

    // The count matches, so the call gets past the count check and fails on the differing rate.
    Pool elsewhere = pool_of(source, 3, 44100.0f);
    EXPECT_DEATH(Pool::checkpoint_copy(three, elsewhere),
                 "all voices admitted before copying any state");
    // A sounding voice gives the save something to copy, which brings it to the resource check.
    elsewhere.note_on(60, 0.0f, 0.8f);
    EXPECT_DEATH(Pool::save_frame_twin(elsewhere, three, sounding, false),
                 "private frame twins retain exact resources");
    // The restore goes by the flags, so one is set by hand; the save above ran in a child process
    // and left this array untouched.
    sounding[1] = true;
    EXPECT_DEATH(Pool::restore_frame_twin(three, elsewhere, sounding, false),
                 "private frame twins retain exact resources");
}

TEST(VoicePoolCheckpointDeathTest, A65thVoiceReachingAFrameTwinIsAProgramFault) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TwinSource source = twin_source(pool_patch(), 48000.0f, 65);
    // One voice over the limit of 64. No note is started, so the limit applies to the pool's size
    // and not to how many voices sound.
    Pool live = pool_of(source, Pool::most_frame_twin_voices + 1);
    Pool twin = pool_of(source, Pool::most_frame_twin_voices + 1);
    Pool::SoundingFlags sounding{};
    EXPECT_DEATH(Pool::save_frame_twin(live, twin, sounding, true),
                 "a frame twin holds at most 64 voices");
    EXPECT_DEATH(Pool::restore_frame_twin(live, twin, sounding, true),
                 "a frame twin holds at most 64 voices");
}

} // namespace voice_pool_checkpoint_test
} // namespace
