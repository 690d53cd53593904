// Rendering a modular voice: the four block forms, the wide epoch and the
// staged one-frame render.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/runtime/modular_runtime.hpp>
#include <synth_core/synth/modular/runtime/staged/staged_render.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>
#include <synth_core/synth/modular/runtime/wide/wide_epoch.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {
namespace modular_runtime_test {

namespace m = synth_core::modular;
using m::ModularRuntime;
using modular_test_support::add_timing;
using modular_test_support::binary64_graph;
using modular_test_support::cable;
using modular_test_support::compile_or_fail;
using modular_test_support::measured_frequency;
using modular_test_support::node;
using modular_test_support::node_index;
using modular_test_support::oscillator_patch;
using modular_test_support::standalone_voice;
using modular_test_support::voice_output_id;
using modular_test_support::voice_patch;
using K = m::ModularNodeKind;

// The rate as a float for the voice and, below, as a count of frames: `second / 2` is 24000
// frames, half a second of sound.
constexpr float rate = 48000.0f;
constexpr int second = 48000;
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// The shapes a voice is built in.
enum class Shape {
    Poly,      // binary32, polyphonic
    Mono,      // binary32, mono: a glide
    Wide,      // binary64 signals
    PolyTimed, // binary32 with a transport ring
    MonoTimed, // mono with a transport ring
    WideTimed, // binary64 with a wide transport ring
};

// The name goes into `SCOPED_TRACE` messages, so a failed check inside the shape loops tells which
// shape it belongs to.
[[nodiscard]] std::string name_of(Shape shape) {
    switch (shape) {
    case Shape::Poly:
        return "poly";
    case Shape::Mono:
        return "mono";
    case Shape::Wide:
        return "wide";
    case Shape::PolyTimed:
        return "poly timed";
    case Shape::MonoTimed:
        return "mono timed";
    case Shape::WideTimed:
        return "wide timed";
    }
    // Reached only for a value outside the enumeration; every listed shape returns from the
    // switch.
    return "?";
}

// A timed shape gets its transport metadata from `add_timing` in `compiled_oscillator`; the other
// three shapes are compiled without it.
[[nodiscard]] bool timed(Shape shape) {
    return shape == Shape::PolyTimed || shape == Shape::MonoTimed || shape == Shape::WideTimed;
}

// The oscillator patch compiled in `shape` at `quality`.
[[nodiscard]] std::shared_ptr<const m::CompiledPatch>
compiled_oscillator(Shape shape, m::RenderQuality quality = m::RenderQuality::X1,
                    m::ModularPatch patch = oscillator_patch()) {
    // The patch came in by value, so the quality and the binary64 change stay local. Both are
    // written before the compile because the compiler has to see them.
    patch.quality = quality;
    if (shape == Shape::Wide || shape == Shape::WideTimed) {
        binary64_graph(patch);
    }
    m::CompiledPatch compiled = compile_or_fail(patch);
    // Unlike quality and signal width, the glide is written on the compiled patch. It has to be in
    // place before the patch is moved behind the pointer to const at the end, as nothing can
    // change it there.
    if (shape == Shape::Mono || shape == Shape::MonoTimed) {
        // A linear glide of 24 semitones a second up, 36 down.
        synth_core::GlideModeRecord glide = synth_core::GlideModeRecord::mono_default();
        glide.kind = synth_core::GlideModeKind::Linear;
        glide.rise = 24.0f;
        glide.fall = 36.0f;
        compiled.play_mode = glide;
    }
    if (timed(shape)) {
        add_timing(compiled);
    }
    return std::make_shared<const m::CompiledPatch>(std::move(compiled));
}

// Each call compiles its own patch and builds its own voice, so two calls with the same arguments
// give twins that start alike and share no state. Many tests below compare such twins. The result
// can be empty, so callers assert it before use.
[[nodiscard]] std::optional<m::ModularVoice>
oscillator_voice(Shape shape, m::RenderQuality quality = m::RenderQuality::X1) {
    return standalone_voice(compiled_oscillator(shape, quality), rate);
}

// A note start as the voice's key operations make it: the note itself,
// and the pitch the mono glide or the wide carrier reads.
void start(m::ModularVoice& voice, std::uint8_t key) {
    voice.start_note(key, std::nullopt, 0.0f, 1.0f);
    // The frequency is read from the voice's own compiled key table, so the glide and the wide
    // carrier get the same value for a key.
    const double key_hz = voice.patch->key_frequencies[key];
    if (voice.glide) {
        // In a helper, a failed `ASSERT_TRUE` marks the test as failed but returns from this
        // function only; the calling test runs on.
        ASSERT_TRUE(voice.glide->set_target(key_hz, 0.0, false));
    }
    if (voice.wide_carrier) {
        (void)voice.wide_carrier->pitch().note_pitch(key, false, key_hz, 0.0);
    }
}

// What a note-off does to a voice: the gate closes, the envelope releases.
void release(m::ModularVoice& voice) {
    // Both steps are needed: the gate is what a timed voice records in its ring, and the envelope
    // is what lets the voice fall silent.
    voice.gate = false;
    voice.envelope.release();
}

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// `frames` frames rendered in calls of `call` frames into zeroed buffers.
[[nodiscard]] Stereo render_in_calls(m::ModularVoice& voice, int frames, int call) {
    // The buffers start at zero because `render` adds to what is there, so the result is the voice
    // alone.
    Stereo out{std::vector<float>(static_cast<std::size_t>(frames), 0.0f),
               std::vector<float>(static_cast<std::size_t>(frames), 0.0f)};
    for (int start = 0; start < frames; start += call) {
        // The last call is shortened to what is left. With 24000 frames in calls of 256, 93 full
        // calls cover 23808 frames and the last one renders 192. `call` must be at least 1, or the
        // loop does not advance.
        const auto count = static_cast<std::size_t>(std::min(call, frames - start));
        voice.render(std::span<float>(out.left).subspan(static_cast<std::size_t>(start), count),
                     std::span<float>(out.right).subspan(static_cast<std::size_t>(start), count));
    }
    return out;
}

// Bit patterns are compared rather than floats, since `==` takes +0 and −0 as equal and a NaN as
// unequal to itself.
[[nodiscard]] bool bit_identical(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) {
            return false;
        }
    }
    return true;
}

// The pitch of a rendered channel after the first tenth of a second.
[[nodiscard]] double pitch_of(const std::vector<float>& channel) {
    // 4800 frames are skipped so that the start of the note does not disturb the measurement. The
    // channel has to be longer than that; the half-second renders below leave 19200 frames.
    return measured_frequency(std::vector<float>(channel.begin() + second / 10, channel.end()),
                              0.0f, static_cast<double>(rate));
}

constexpr std::array qualities{m::RenderQuality::X1, m::RenderQuality::X2, m::RenderQuality::X4};

TEST(ModularRuntime, ASineRendersItsNotesPitchAtEveryQuality) {
    struct Case {
        Shape shape;
        std::uint8_t key;
        double hz;
    };
    for (const m::RenderQuality quality : qualities) {
        // Key 69 is 440 Hz and key 81 is twelve semitones higher, so twice that. The mono case
        // gets its pitch through the glide target set in `start`, the wide ones through the
        // carrier's note pitch.
        for (const Case& c : {Case{Shape::Poly, 69, 440.0}, Case{Shape::Poly, 81, 880.0},
                              Case{Shape::Mono, 81, 880.0}, Case{Shape::Wide, 69, 440.0},
                              Case{Shape::Wide, 81, 880.0}}) {
            SCOPED_TRACE(name_of(c.shape) + " quality " +
                         std::to_string(static_cast<int>(quality)) + " key " +
                         std::to_string(c.key));
            auto voice = oscillator_voice(c.shape, quality);
            ASSERT_TRUE(voice.has_value());
            start(*voice, c.key);
            const Stereo out = render_in_calls(*voice, second / 2, 256);
            EXPECT_NEAR(pitch_of(out.left), c.hz, 1.0);
            EXPECT_NEAR(pitch_of(out.right), c.hz, 1.0);
        }
    }
}

// State carried between calls must not depend on where a call ends. The render in calls of one
// frame is the reference, and the longer calls have to match it bit for bit.
TEST(ModularRuntime, TheCallSizeDoesNotChangeASample) {
    for (const Shape shape : {Shape::Poly, Shape::Wide, Shape::MonoTimed}) {
        for (const m::RenderQuality quality : {m::RenderQuality::X1, m::RenderQuality::X4}) {
            SCOPED_TRACE(name_of(shape) + " quality " + std::to_string(static_cast<int>(quality)));
            std::optional<Stereo> first;
            // 48000 divides evenly by 1, 64 and 1000 but not by 256: there the last call has 128
            // frames, so a short final block is covered too.
            for (const int call : {1, 64, 256, 1000}) {
                // A new voice for each call size, so that all of them start from the same state.
                auto voice = oscillator_voice(shape, quality);
                ASSERT_TRUE(voice.has_value());
                start(*voice, 69);
                const Stereo out = render_in_calls(*voice, second, call);
                if (!first) {
                    first = out;
                    continue;
                }
                EXPECT_TRUE(bit_identical(out.left, first->left)) << call;
                EXPECT_TRUE(bit_identical(out.right, first->right)) << call;
            }
        }
    }
}

// Once the release has run out, `render` must leave both the buffers and the flag as it finds
// them.
TEST(ModularRuntime, AReleasedVoiceStopsAndTouchesNothingMore) {
    auto voice = oscillator_voice(Shape::Poly);
    ASSERT_TRUE(voice.has_value());
    start(*voice, 69);
    (void)render_in_calls(*voice, second / 10, 256);
    EXPECT_TRUE(voice->sounding_after_render);
    release(*voice);
    // A release of 250 ms.
    (void)render_in_calls(*voice, second, 256);
    EXPECT_FALSE(ModularRuntime::sounding(*voice));
    // Cleared by hand, so that the last check shows that rendering a silent voice does not set the
    // flag again.
    voice->sounding_after_render = false;
    // The fills differ from zero and from each other, so a write of zeros or a mix-up of the
    // channels would show.
    std::vector<float> left(512, 0.25f);
    std::vector<float> right(512, -0.5f);
    voice->render(left, right);
    EXPECT_EQ(left, std::vector<float>(512, 0.25f));
    EXPECT_EQ(right, std::vector<float>(512, -0.5f));
    EXPECT_FALSE(voice->sounding_after_render);
}

TEST(ModularRuntime, AVoiceRendersTheShorterBufferAndAddsIntoIt) {
    auto voice = oscillator_voice(Shape::Poly);
    auto twin = oscillator_voice(Shape::Poly);
    ASSERT_TRUE(voice.has_value() && twin.has_value());
    start(*voice, 69);
    start(*twin, 69);
    // The twin renders the same first 50 frames into zeroed buffers, which gives the samples the
    // voice is expected to add.
    const Stereo alone = render_in_calls(*twin, 50, 50);
    std::vector<float> left(100, 1.0f);
    std::vector<float> right(50, 2.0f);
    // With 100 frames on the left and 50 on the right, only 50 are rendered; the left buffer keeps
    // its 1.0 from frame 50 on.
    voice->render(left, right);
    for (std::size_t f = 0; f < 50; ++f) {
        // Exact equality holds because each side is a single float addition of the same sample to
        // the same fill.
        EXPECT_EQ(left[f], 1.0f + alone.left[f]) << f;
        EXPECT_EQ(right[f], 2.0f + alone.right[f]) << f;
    }
    EXPECT_EQ(std::vector<float>(left.begin() + 50, left.end()), std::vector<float>(50, 1.0f));
    EXPECT_TRUE(voice->sounding_after_render);
}

TEST(ModularRuntime, AnEmptyBufferOrASilentVoiceRendersNothing) {
    // An empty buffer: the voice does not move and its flag stays.
    auto voice = oscillator_voice(Shape::Poly);
    auto twin = oscillator_voice(Shape::Poly);
    ASSERT_TRUE(voice.has_value() && twin.has_value());
    start(*voice, 69);
    start(*twin, 69);
    std::vector<float> left(64, 0.0f);
    // The frame count is that of the shorter buffer, so one empty side is enough to make it 0.
    // Both sides are tried.
    voice->render(left, std::span<float>{});
    voice->render(std::span<float>{}, left);
    EXPECT_FALSE(voice->sounding_after_render);
    EXPECT_EQ(left, std::vector<float>(64, 0.0f));
    // If either empty call had moved the oscillator or the envelope, these 64 frames would differ
    // from those of the twin, which had no such calls.
    const Stereo after = render_in_calls(*voice, 64, 64);
    const Stereo expected = render_in_calls(*twin, 64, 64);
    EXPECT_TRUE(bit_identical(after.left, expected.left));

    // A voice without a note adds nothing and keeps its flag.
    auto silent = oscillator_voice(Shape::Mono);
    ASSERT_TRUE(silent.has_value());
    std::vector<float> l(64, 0.5f);
    std::vector<float> r(64, 0.5f);
    silent->render(l, r);
    EXPECT_EQ(l, std::vector<float>(64, 0.5f));
    EXPECT_EQ(r, std::vector<float>(64, 0.5f));
    EXPECT_FALSE(silent->sounding_after_render);
}

// The voice stops partway through one long call. A twin rendered frame by frame first finds the
// frame where that happens, which the long call is then checked against.
TEST(ModularRuntime, AVoiceFallingSilentMidBlockLeavesTheLaterFrames) {
    m::VoiceControls quick{};
    quick.release_ms = 1.0f;
    auto voice = oscillator_voice(Shape::Poly);
    auto twin = oscillator_voice(Shape::Poly);
    ASSERT_TRUE(voice.has_value() && twin.has_value());
    // Both voices go through the same note, the same 480 frames and the same release, so the
    // twin's stopping frame is also the voice's.
    for (m::ModularVoice* v : {&*voice, &*twin}) {
        v->set_voice_controls(quick);
        start(*v, 69);
        (void)render_in_calls(*v, 480, 480);
        release(*v);
    }
    // The frame at which the twin stops, one frame at a time.
    std::size_t stop = 0;
    // `stop` counts the frames rendered until the twin is silent. Frames 0 to `stop - 1` may
    // therefore carry sound, and index `stop` is the first that has to stay untouched.
    while (ModularRuntime::sounding(*twin)) {
        (void)render_in_calls(*twin, 1, 1);
        ++stop;
    }
    ASSERT_GT(stop, 0U);
    // A release of 1 ms is 48 frames at this rate, so the stop should fall inside the 1000-frame
    // buffer. The slices below are only valid if it does.
    ASSERT_LT(stop, 1000U);
    voice->sounding_after_render = false;
    std::vector<float> left(1000, 3.0f);
    std::vector<float> right(1000, 3.0f);
    // Everything is rendered in a single call, so the loop itself has to notice the end of the
    // note and stop adding.
    voice->render(left, right);
    EXPECT_FALSE(ModularRuntime::sounding(*voice));
    EXPECT_EQ(std::vector<float>(left.begin() + static_cast<std::ptrdiff_t>(stop), left.end()),
              std::vector<float>(1000 - stop, 3.0f));
    EXPECT_EQ(std::vector<float>(right.begin() + static_cast<std::ptrdiff_t>(stop), right.end()),
              std::vector<float>(1000 - stop, 3.0f));
    // It did not sound when the call ended.
    EXPECT_FALSE(voice->sounding_after_render);
}

TEST(ModularRuntime, ANonFinitePitchFallsBackTo440Hz) {
    // Lane 0 not finite: the mono glide's sum and the polyphonic note pitch
    // both fall back to 440 Hz, from a note of 880 Hz.
    for (const Shape shape : {Shape::Mono, Shape::Poly}) {
        SCOPED_TRACE(name_of(shape));
        auto voice = oscillator_voice(shape);
        ASSERT_TRUE(voice.has_value());
        start(*voice, 81);
        // Current and target are both NaN, so smoothing cannot bring the lane back to a finite
        // value during the render. The note is 880 Hz, so a result of 440 Hz can only come from
        // the fallback.
        voice->lanes.lanes32[0] = m::Binary32Smoother{nan_f, nan_f, 0.5f};
        const Stereo out = render_in_calls(*voice, second / 2, 256);
        EXPECT_NEAR(pitch_of(out.left), 440.0, 1.0);
        if (shape == Shape::Mono) {
            // Only the frequency is replaced. The exponent keeps the sum as it was computed, NaN
            // included.
            EXPECT_EQ(voice->frequency.last_frequency, 440.0f);
            EXPECT_TRUE(std::isnan(voice->frequency.last_exponent));
        } else {
            // Without an active pitch offset, a polyphonic voice leaves its result in
            // `note_pitch`, not in `frequency` as the mono voice does.
            EXPECT_EQ(voice->note_pitch.last_frequency, 440.0f);
        }
    }
}

TEST(ModularRuntime, AMonoFrequencyStaysWithinItsBounds) {
    struct Case {
        float lane0;
        float hz;
    };
    // The lane counts semitones from 440 Hz here: 12 gives 440 · 2^(12/12) = 880 Hz, while ±5000
    // go far past the bounds and end at 1e6 and 1e-6 Hz.
    for (const Case& c : {Case{5000.0f, 1e6f}, Case{-5000.0f, 1e-6f}, Case{12.0f, 880.0f}}) {
        SCOPED_TRACE(c.lane0);
        auto voice = oscillator_voice(Shape::Mono);
        ASSERT_TRUE(voice.has_value());
        start(*voice, 69);
        // Current equals target, so the smoothing step in the one rendered frame leaves the lane
        // at exactly this value.
        voice->lanes.lanes32[0] = m::Binary32Smoother{c.lane0, c.lane0, 1.0f};
        (void)render_in_calls(*voice, 1, 1);
        EXPECT_EQ(voice->frequency.last_frequency, c.hz);
        // The exponent is stored unbounded; the limits apply to the frequency alone. It equals the
        // lane value, so for key 69 the glide adds nothing to the sum.
        EXPECT_EQ(voice->frequency.last_exponent, static_cast<double>(c.lane0));
    }
}

TEST(ModularRuntime, ADecimatingReturnKeepsTheVoiceSoundingThroughItsTail) {
    m::ModularPatch patch = oscillator_patch();
    patch.quality = m::RenderQuality::X2;
    m::CompiledPatch compiled = compile_or_fail(patch);
    // The layout is swapped on the compiled patch before the voice is built. The assertion on
    // `decimating()` below confirms that the voice took it up.
    compiled.output_layout = m::DecimatingOutputLayout{0};
    auto voice = standalone_voice(std::make_shared<const m::CompiledPatch>(compiled), rate);
    ASSERT_TRUE(voice.has_value());
    ASSERT_TRUE(voice->graph_return.decimating());
    m::VoiceControls quick{};
    quick.release_ms = 1.0f;
    voice->set_voice_controls(quick);
    start(*voice, 69);
    (void)render_in_calls(*voice, 480, 480);
    release(*voice);
    // `voice->sounding()` goes false with the envelope, while `ModularRuntime::sounding` also
    // holds while the return's tail lasts. Looping on the first one stops at the point between the
    // two.
    while (voice->sounding()) {
        (void)render_in_calls(*voice, 1, 1);
    }
    // The envelope is idle, the tail still counts down.
    const std::uint64_t tail = voice->graph_return.tail_countdown();
    ASSERT_GT(tail, 0U);
    EXPECT_TRUE(ModularRuntime::sounding(*voice));
    // Ten frames more than the countdown, so the tail runs out within this one call and the voice
    // ends silent.
    std::vector<float> left(tail + 10, 0.0f);
    std::vector<float> right(tail + 10, 0.0f);
    voice->render(left, right);
    EXPECT_FALSE(ModularRuntime::sounding(*voice));
    // At least one sample of the tail must differ from zero: the return still gives out sound
    // after the envelope has gone idle.
    EXPECT_NE(std::vector<float>(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(tail)),
              std::vector<float>(tail, 0.0f));
}

TEST(ModularRuntime, APolyphonicNoteAbove150IsTakenAs150) {
    auto voice = oscillator_voice(Shape::Poly);
    ASSERT_TRUE(voice.has_value());
    start(*voice, 69);
    // The note is written directly, since `start` takes an 8-bit key and 300 does not fit in one.
    voice->note = 300.0f;
    (void)render_in_calls(*voice, 4, 4);
    // The input is remembered as given, and the limit applies only where the frequency is
    // computed: 440 · 2^((150 − 69) / 12) = 440 · 2^6.75, about 47359 Hz.
    EXPECT_EQ(voice->note_pitch.last_input, 300.0f);
    EXPECT_EQ(voice->note_pitch.last_frequency, 440.0f * std::exp2((150.0f - 69.0f) / 12.0f));
}

TEST(ModularRuntime, TheOffsetSmootherCarriesAPolyphonicPitch) {
    // An offset of 12 semitones, settled: 880 Hz from a note of 440 Hz,
    // through the key table as well when the key-pitch flag is clear.
    for (const bool key_pitch : {true, false}) {
        SCOPED_TRACE(key_pitch);
        m::CompiledPatch compiled = compile_or_fail(oscillator_patch());
        // The flag is changed on the compiled patch, before the voice is built from it, so both
        // pitch paths are tried on the same graph.
        compiled.key_pitch = key_pitch;
        auto voice = standalone_voice(std::make_shared<const m::CompiledPatch>(compiled), rate);
        ASSERT_TRUE(voice.has_value());
        start(*voice, 69);
        // The setting, the smoother and the active flag are separate state, so all three are put
        // in agreement by hand. Settling makes the offset 12 from the first sample instead of
        // gliding there, which would blur the measured pitch.
        voice->pitch_offset_setting = 12.0;
        ASSERT_TRUE(voice->pitch_offset_smoother.set_target(12.0));
        voice->pitch_offset_smoother.settle();
        voice->pitch_offset_active = true;
        const Stereo out = render_in_calls(*voice, second / 2, 256);
        EXPECT_NEAR(pitch_of(out.left), 880.0, 1.0);
        // With the offset active, the polyphonic pitch is read from `frequency`; without it, the
        // tests above read it from `note_pitch`.
        EXPECT_EQ(voice->frequency.last_frequency, 880.0f);
    }
}

// One output frame at X4 is four graph samples. Copies of the smoothers are stepped four times by
// hand and must land on exactly the values the voice holds after one frame.
TEST(ModularRuntime, AtX4TheLanesSmoothersAndPitchAdvanceFourTimesAFrame) {
    for (const Shape shape : {Shape::Mono, Shape::Poly}) {
        SCOPED_TRACE(name_of(shape));
        auto voice = oscillator_voice(shape, m::RenderQuality::X4);
        ASSERT_TRUE(voice.has_value());
        start(*voice, 69);
        voice->set_controls({0.0f, 1.0f, 0.0f, 0.0f});
        // The target differs from the current value, so each step moves the smoother and a wrong
        // number of steps would show.
        ASSERT_TRUE(voice->pitch_offset_smoother.set_target(12.0));
        voice->pitch_offset_active = true;
        if (voice->glide) {
            // Settling first puts the glide at its present target, so the new one of 880 Hz starts
            // a movement from there.
            voice->glide->settle();
            ASSERT_TRUE(voice->glide->set_target(880.0, 0.0, true));
        }
        // The copies have to be taken before the frame is rendered, as they stand for the state it
        // starts from.
        m::Binary32Smoother lane = voice->lanes.lanes32[1];
        fx_core::smoothing::ParameterSmoother offset = voice->pitch_offset_smoother;
        std::optional<m::GlideSlew> glide;
        if (voice->glide) {
            glide.emplace(*voice->glide);
        }
        (void)render_in_calls(*voice, 1, 1);
        for (int k = 0; k < 4; ++k) {
            // The comparison below is exact, so this step must be computed in float and in the
            // same order as the runtime's own.
            lane.current = lane.current + (lane.target - lane.current) * lane.coefficient;
            (void)offset.advance_one();
            if (glide) {
                (void)glide->step();
            }
        }
        EXPECT_EQ(voice->lanes.lanes32[1].current, lane.current);
        EXPECT_EQ(voice->pitch_offset_smoother.current(), offset.current());
        if (glide) {
            EXPECT_EQ(voice->glide->value(), glide->value());
        }
    }
}

TEST(ModularRuntime, ATimedVoiceKeepsItsHistoriesInTheRing) {
    for (const Shape shape : {Shape::PolyTimed, Shape::WideTimed}) {
        SCOPED_TRACE(name_of(shape));
        auto voice = oscillator_voice(shape);
        ASSERT_TRUE(voice.has_value());
        start(*voice, 69);
        const std::size_t output = node_index(*voice, 2);
        // Before the first frame the history holds silence, so the delayed input is expected to
        // read 0 there.
        double previous = 0.0;
        for (int frame = 0; frame < 20; ++frame) {
            (void)render_in_calls(*voice, 1, 1);
            // The right input reads the oscillator one graph sample back.
            EXPECT_EQ(voice->probe_output(output, 1).value, previous) << frame;
            // The probe shows the latest graph sample. At X1 a frame is one graph sample, so this
            // value is what the right input has to show a frame later.
            previous = voice->probe_output(output, 0).value;
        }
        // The gate's history: 1 at each of the last eight positions.
        if (voice->wide_carrier) {
            const m::WideTransportRing& ring = *voice->wide_carrier->ring();
            // The position moves once per graph sample and wraps at eight: after 20 frames at X1
            // it stands at 20 mod 8 = 4.
            EXPECT_EQ(ring.position(), 20U % 8U);
            EXPECT_EQ(ring.read(8, 1), 1.0);
        } else {
            ASSERT_TRUE(voice->transport_ring.has_value());
            EXPECT_EQ(voice->transport_ring->position(), 20U % 8U);
            EXPECT_EQ(voice->transport_ring->read(8, 1), 1.0f);
        }
        // One frame after the release, the newest gate entry must be 0. This shows that the ring
        // takes the gate anew at each sample.
        release(*voice);
        (void)render_in_calls(*voice, 1, 1);
        if (voice->wide_carrier) {
            EXPECT_EQ(voice->wide_carrier->ring()->read(8, 1), 0.0);
        } else {
            EXPECT_EQ(voice->transport_ring->read(8, 1), 0.0f);
        }
    }
}

// A unit delay (3) on the oscillator (1) in a wide graph, into the right
// output; `offset` is the delay cable's offset.
[[nodiscard]] std::optional<m::ModularVoice> wide_delay_voice(std::optional<double> offset) {
    m::ModularPatch patch = voice_patch(
        {node(1, {K::Oscillator{m::OscillatorShape::Sine}}), node(3, {K::UnitDelay{}})},
        {cable(1, 0, 3, 0), cable(1, 0, voice_output_id, 0), cable(3, 0, voice_output_id, 1)});
    binary64_graph(patch);
    m::CompiledPatch compiled = compile_or_fail(patch);
    // The offset goes in after compiling, so a value such as NaN reaches the render without
    // passing through the compiler. The node is looked up by its id because its index in the
    // compiled program may differ.
    if (offset) {
        const std::size_t delay = compiled.program.find_node(m::NodeId{3}).value();
        compiled.program.nodes[delay].inputs[0].cables[0].offset =
            m::ParameterValue::binary64(*offset);
    }
    return standalone_voice(std::make_shared<const m::CompiledPatch>(std::move(compiled)), rate);
}

TEST(WideEpoch, AUnitDelayReturnsItsInputOneGraphSampleLater) {
    auto voice = wide_delay_voice(std::nullopt);
    ASSERT_TRUE(voice.has_value() && voice->wide_carrier);
    start(*voice, 69);
    const std::size_t oscillator = node_index(*voice, 1);
    const std::size_t delay = node_index(*voice, 3);
    // The delay has nothing stored at the first frame, so its first output is 0; after that it
    // gives the oscillator's value from the frame before.
    double previous = 0.0;
    for (int frame = 0; frame < 50; ++frame) {
        (void)render_in_calls(*voice, 1, 1);
        const m::ProbedOutput delayed = voice->probe_output(delay, 0);
        EXPECT_TRUE(delayed.binary64);
        EXPECT_EQ(delayed.value, previous) << frame;
        previous = voice->probe_output(oscillator, 0).value;
    }
    // Guards against an empty result: with an oscillator that stayed at 0, all the comparisons
    // above would hold as well.
    EXPECT_NE(previous, 0.0);
}

TEST(WideEpoch, AUnitDelayHoldsItsInputSanitised) {
    struct Case {
        double offset;
        double held;
    };
    // The offsets lie well outside the range that the delay holds: 2e6 is cut to 1e6, −2e6 to
    // −1e6, and a NaN becomes 0.
    for (const Case& c :
         {Case{2e6, 1e6}, Case{-2e6, -1e6}, Case{std::numeric_limits<double>::quiet_NaN(), 0.0}}) {
        SCOPED_TRACE(c.offset);
        auto voice = wide_delay_voice(c.offset);
        ASSERT_TRUE(voice.has_value());
        start(*voice, 69);
        (void)render_in_calls(*voice, 2, 2);
        // Two frames are needed: the first stores the offset input, and the second gives it out.
        EXPECT_EQ(voice->probe_output(node_index(*voice, 3), 0).value, c.held);
    }
}

TEST(WideEpoch, ASettledZeroOffsetTurnsTheSmootherOff) {
    auto voice = oscillator_voice(Shape::Wide);
    ASSERT_TRUE(voice.has_value());
    ASSERT_TRUE(voice->patch->key_pitch);
    start(*voice, 69);
    // The flag is raised while the setting and the smoother are both at 0, the state in which the
    // render is expected to clear it.
    voice->pitch_offset_active = true;
    (void)render_in_calls(*voice, 1, 1);
    EXPECT_FALSE(voice->pitch_offset_active);
    // Off, it adds nothing: a target it would glide to is not heard.
    ASSERT_TRUE(voice->pitch_offset_smoother.set_target(12.0));
    const Stereo out = render_in_calls(*voice, second / 2, 256);
    EXPECT_NEAR(pitch_of(out.left), 440.0, 1.0);
    // The target is 12, yet the current value has not moved: with the flag off, the smoother is
    // not even advanced.
    EXPECT_EQ(voice->pitch_offset_smoother.current(), 0.0);

    // A setting that is not 0 keeps it on.
    auto kept = oscillator_voice(Shape::Wide);
    ASSERT_TRUE(kept.has_value());
    start(*kept, 69);
    // The smoother itself still has no target set, so the setting of 0.5 alone is what keeps the
    // flag on.
    kept->pitch_offset_setting = 0.5;
    kept->pitch_offset_active = true;
    (void)render_in_calls(*kept, 1, 1);
    EXPECT_TRUE(kept->pitch_offset_active);
}

TEST(WideEpoch, AStoppedTransportKeepsItsFrameCount) {
    for (const Shape shape : {Shape::Wide, Shape::Poly}) {
        for (const bool running : {false, true}) {
            SCOPED_TRACE(name_of(shape) + (running ? " running" : " stopped"));
            auto voice = oscillator_voice(shape, m::RenderQuality::X2);
            ASSERT_TRUE(voice.has_value());
            voice->has_clock = true;
            voice->transport.running = running;
            start(*voice, 69);
            (void)render_in_calls(*voice, 100, 64);
            // The counter counts graph samples, not frames: 100 frames at X2 give 200. They come
            // in calls of 64 and 36, so the count also has to carry over between calls.
            EXPECT_EQ(voice->transport.counter_low, running ? 200U : 0U);
            EXPECT_EQ(voice->transport.counter_high, 0U);
        }
    }
}

TEST(StagedRender, ASilentVoiceRendersNothingAndLeavesTheOutParameters) {
    auto voice = oscillator_voice(Shape::Poly);
    ASSERT_TRUE(voice.has_value());
    float left = 7.0f;
    float right = -7.0f;
    synth_core::StagedWorkTally work{};
    const m::StagedFrameResult result = ModularRuntime::render_staged(*voice, left, right, work);
    // The result answers two questions: `has_value()` says that the call succeeded, and the bool
    // inside says whether a frame was rendered.
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_EQ(left, 7.0f);
    EXPECT_EQ(right, -7.0f);
    EXPECT_FALSE(voice->sounding_after_render);
    // The tally is compared with a fresh one, so a silent voice must not be charged any work.
    EXPECT_EQ(work, synth_core::StagedWorkTally{});
}

// The staged path has to give the same bits as the block path for every shape, through the held
// note, the release and the silence after it.
TEST(StagedRender, FrameByFrameItRendersTheBlockFormsSamples) {
    for (const Shape shape : {Shape::Poly, Shape::Mono, Shape::Wide, Shape::PolyTimed,
                              Shape::MonoTimed, Shape::WideTimed}) {
        for (const m::RenderQuality quality : {m::RenderQuality::X1, m::RenderQuality::X4}) {
            SCOPED_TRACE(name_of(shape) + " quality " + std::to_string(static_cast<int>(quality)));
            auto block = oscillator_voice(shape, quality);
            auto staged = oscillator_voice(shape, quality);
            ASSERT_TRUE(block.has_value() && staged.has_value());
            m::VoiceControls quick{};
            // 20 ms are 960 frames. The release starts at frame 2000, which leaves room for the
            // voice to fall silent before frame 4000.
            quick.release_ms = 20.0f;
            for (m::ModularVoice* v : {&*block, &*staged}) {
                v->set_voice_controls(quick);
                start(*v, 64);
            }
            const int frames = 4000;
            Stereo expected = render_in_calls(*block, frames / 2, 256);
            // The release falls between the two block renders, at frame 2000; the staged loop
            // below releases at the same frame, or the envelopes would not match.
            release(*block);
            const Stereo tail = render_in_calls(*block, frames / 2, 256);
            expected.left.insert(expected.left.end(), tail.left.begin(), tail.left.end());
            expected.right.insert(expected.right.end(), tail.right.begin(), tail.right.end());

            // Each staged frame added into zeroed buffers, as the block
            // forms add theirs (an output of −0 then becomes +0 alike).
            Stereo got{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
            synth_core::StagedWorkTally work{};
            int rendered = 0;
            for (int f = 0; f < frames; ++f) {
                if (f == frames / 2) {
                    release(*staged);
                }
                float l = 0.0f;
                float r = 0.0f;
                const m::StagedFrameResult result =
                    ModularRuntime::render_staged(*staged, l, r, work);
                ASSERT_TRUE(result.has_value());
                // A frame without sound leaves `l` and `r` as they were, so it is not added or
                // counted, and the buffers stay at zero there as in the block form.
                if (*result) {
                    ++rendered;
                    got.left[static_cast<std::size_t>(f)] += l;
                    got.right[static_cast<std::size_t>(f)] += r;
                }
            }
            // The held half alone gives 2000 frames and the release adds more, but the count stays
            // under 4000 because the voice ends within the second half.
            EXPECT_GT(rendered, frames / 2);
            EXPECT_LT(rendered, frames);
            EXPECT_TRUE(bit_identical(got.left, expected.left));
            EXPECT_TRUE(bit_identical(got.right, expected.right));
            EXPECT_FALSE(ModularRuntime::sounding(*staged));
        }
    }
}

TEST(StagedRender, AFrameWhoseFadeReachesTheFloorIsReturnedThenTheVoiceResets) {
    auto fading = oscillator_voice(Shape::Poly);
    auto twin = oscillator_voice(Shape::Poly);
    ASSERT_TRUE(fading.has_value() && twin.has_value());
    // Both voices reach the same state with the same low gain. Only the fading flag set afterwards
    // differs, so the twin shows what the frame sounds like without a fade step.
    for (m::ModularVoice* v : {&*fading, &*twin}) {
        start(*v, 69);
        (void)render_in_calls(*v, 100, 100);
        v->fade_gain = 0.001f;
    }
    fading->fading = true;
    float left = 0.0f;
    float right = 0.0f;
    float twin_left = 0.0f;
    float twin_right = 0.0f;
    synth_core::StagedWorkTally work{};
    // Comparing with `true` checks both parts at once: the call succeeded and a frame was
    // rendered.
    ASSERT_EQ(ModularRuntime::render_staged(*fading, left, right, work), true);
    ASSERT_EQ(ModularRuntime::render_staged(*twin, twin_left, twin_right, work), true);
    // Equal samples show that the frame is scaled with the gain it started with, and that the fade
    // step and the reset come after it.
    EXPECT_EQ(left, twin_left);
    EXPECT_EQ(right, twin_right);
    EXPECT_NE(left, 0.0f);
    // Reset: silent, the fade back at 1, the flag not set.
    EXPECT_FALSE(ModularRuntime::sounding(*fading));
    EXPECT_FALSE(fading->fading);
    EXPECT_EQ(fading->fade_gain, 1.0f);
    EXPECT_FALSE(fading->sounding_after_render);
    EXPECT_TRUE(twin->sounding_after_render);
}

TEST(ModularRuntime, RenderingAllocatesNothing) {
    for (const Shape shape : {Shape::Poly, Shape::Mono, Shape::Wide, Shape::PolyTimed,
                              Shape::MonoTimed, Shape::WideTimed}) {
        SCOPED_TRACE(name_of(shape));
        auto voice = oscillator_voice(shape, m::RenderQuality::X4);
        ASSERT_TRUE(voice.has_value());
        start(*voice, 69);
        std::vector<float> left(512, 0.0f);
        std::vector<float> right(512, 0.0f);
        float l = 0.0f;
        float r = 0.0f;
        synth_core::StagedWorkTally work{};
        // Only what runs inside the lambda is counted, so the voice and the buffers are built
        // before it and no test macro is used within.
        const std::uint64_t allocations = base_core::testing::allocations_in([&] {
            voice->render(left, right);
            for (int f = 0; f < 64; ++f) {
                (void)ModularRuntime::render_staged(*voice, l, r, work);
            }
            // The release and the fade are inside the counted part, so that the paths which end a
            // voice are held to the same rule as the sounding ones.
            release(*voice);
            voice->fading = true;
            voice->render(left, right);
        });
        EXPECT_EQ(allocations, 0U);
    }
}

using ModularRuntimeDeathTest = ::testing::Test;

// The voice's patch without its transport metadata; its rings stay.
void strip_timing(m::ModularVoice& voice) {
    // The voice holds its patch as const, so a copy is changed and put in its place; any other
    // holder of the old patch is not affected.
    m::CompiledPatch stripped = *voice.patch;
    stripped.transport.reset();
    voice.patch = std::make_shared<const m::CompiledPatch>(std::move(stripped));
}

TEST_F(ModularRuntimeDeathTest, AFormWithoutWhatItRendersThroughIsAProgramFault) {
    // In this style the test program is started anew for each death check and runs this test up to
    // that statement, so the voices are built again in every child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<float> left(4, 0.0f);
    std::vector<float> right(4, 0.0f);
    {
        // A plain polyphonic voice has neither a glide nor a transport ring, so each of these two
        // forms stops at its first requirement. The text is matched against what the dying process
        // prints.
        auto voice = oscillator_voice(Shape::Poly);
        ASSERT_TRUE(voice.has_value());
        start(*voice, 69);
        EXPECT_DEATH(ModularRuntime::render_mono(*voice, left, right),
                     "mono topology constructs one glide");
        EXPECT_DEATH(ModularRuntime::render_poly_timed(*voice, left, right),
                     "timed loop owns transport");
    }
    {
        // A ring whose patch lost its metadata.
        auto voice = oscillator_voice(Shape::PolyTimed);
        ASSERT_TRUE(voice.has_value());
        start(*voice, 69);
        // The ring is still there, so the check for it passes and the next one, for the compiled
        // metadata, is the one that stops the program.
        strip_timing(*voice);
        EXPECT_DEATH(ModularRuntime::render_poly_timed(*voice, left, right), "compiled transport");
    }
    {
        // A wide voice without its carrier, and one without a ring on the
        // timed variant.
        auto voice = oscillator_voice(Shape::Wide);
        ASSERT_TRUE(voice.has_value());
        start(*voice, 69);
        // The statement runs in a child process, so the carrier is dropped there only. The voice
        // in this process keeps it, and the next check depends on that.
        EXPECT_DEATH(
            {
                voice->wide_carrier.reset();
                synth_core::StagedWorkTally work{};
                (void)m::WideEpoch::render(*voice, work);
            },
            "construction bound wide graph");
        // Here the carrier is present but was built without a ring, so the timed form gets past
        // the graph and stops at the transport.
        EXPECT_DEATH(
            {
                synth_core::StagedWorkTally work{};
                (void)m::WideEpoch::render_timed(*voice, work);
            },
            "wide transport");
    }
    {
        // A wide ring whose patch lost its metadata.
        auto voice = oscillator_voice(Shape::WideTimed);
        ASSERT_TRUE(voice.has_value());
        start(*voice, 69);
        // The wide counterpart of the case above: carrier and ring exist, and only the patch's
        // timing is gone.
        strip_timing(*voice);
        EXPECT_DEATH(
            {
                synth_core::StagedWorkTally work{};
                (void)m::WideEpoch::render_timed(*voice, work);
            },
            "compiled wide timing");
    }
}

} // namespace modular_runtime_test
} // namespace
