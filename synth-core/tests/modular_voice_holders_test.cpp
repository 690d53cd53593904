// The modular voice inside the two holders that own it: the voice pool and
// the mono voice. Each is heard through the voice's own render.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/runtime/modular_runtime.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>
#include <synth_core/synth/modular/runtime/voice/mono_records.hpp>
#include <synth_core/synth/voice/mono/state/held/mono_voice.hpp>
#include <synth_core/synth/voice/pool/voice_pool.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace {
namespace modular_voice_holders_test {

namespace m = synth_core::modular;
using namespace modular_test_support;

static_assert(synth_core::IdentifiedPoolVoice<m::ModularVoice>);
static_assert(synth_core::CheckpointPoolVoice<m::ModularVoice>);
static_assert(synth_core::MonoVoiceTarget<m::ModularVoice, m::MonoVoiceRecords>);

constexpr float holder_rate = 48000.0f;

using ModularMono = synth_core::MonoVoice<m::ModularVoice, m::MonoVoiceRecords>;

struct Heard {
    std::vector<float> left;
    std::vector<float> right;
};

template <typename Holder>
Heard listen(Holder& holder, std::size_t frames) {
    Heard out{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    holder.render(std::span<float>(out.left), std::span<float>(out.right));
    return out;
}

[[nodiscard]] std::shared_ptr<const m::CompiledPatch> compiled_sine() {
    return std::make_shared<const m::CompiledPatch>(compile_or_fail(oscillator_patch()));
}

[[nodiscard]] std::shared_ptr<const m::CompiledPatch> compiled_mono_sine() {
    m::CompiledPatch compiled = compile_or_fail(oscillator_patch());
    compiled.play_mode = synth_core::GlideModeRecord::mono_default();
    return std::make_shared<const m::CompiledPatch>(std::move(compiled));
}

[[nodiscard]] std::shared_ptr<const m::CompiledPatch> compiled_wide_mono_sine() {
    m::ModularPatch patch = oscillator_patch();
    binary64_graph(patch);
    m::CompiledPatch compiled = compile_or_fail(patch);
    compiled.play_mode = synth_core::GlideModeRecord::mono_default();
    return std::make_shared<const m::CompiledPatch>(std::move(compiled));
}

[[nodiscard]] bool silent(const std::vector<float>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}

TEST(ModularVoiceHolders, AMonoVoiceMovesItsOneModularVoiceBetweenHeldKeys) {
    auto voice = standalone_voice(compiled_mono_sine(), holder_rate);
    ASSERT_TRUE(voice.has_value());
    ModularMono mono(std::move(*voice), synth_core::MonoVoiceConfig{});
    mono.note_on(69, 0.0f, 1.0f);
    const Heard a = listen(mono, 24000);
    EXPECT_NEAR(measured_frequency(a.left, 0.0f, holder_rate), 440.0, 1.0);
    // A second key while the first is held moves the sounding voice (no
    // glide: the mode's default is off).
    mono.note_on(81, 0.0f, 1.0f);
    const Heard b = listen(mono, 24000);
    EXPECT_NEAR(measured_frequency(b.left, 0.0f, holder_rate), 880.0, 1.0);
    // Releasing it falls back to the held first key.
    EXPECT_TRUE(mono.note_off(synth_core::NoteIdentity::key_note(81), 0, 0));
    const Heard c = listen(mono, 24000);
    EXPECT_NEAR(measured_frequency(c.left, 0.0f, holder_rate), 440.0, 1.0);
    // Nothing held: the voice releases and falls silent, then adds nothing.
    EXPECT_TRUE(mono.note_off(synth_core::NoteIdentity::key_note(69), 0, 0));
    (void)listen(mono, 48000);
    EXPECT_TRUE(silent(listen(mono, 4800).left));
}

TEST(ModularVoiceHolders, APoolOfModularVoicesSoundsTwoNotesAndFallsSilent) {
    const auto compiled = compiled_sine();
    std::vector<m::ModularVoice> voices;
    for (int i = 0; i < 2; ++i) {
        auto voice = standalone_voice(compiled, holder_rate);
        ASSERT_TRUE(voice.has_value());
        voices.push_back(std::move(*voice));
    }
    synth_core::VoicePool<m::ModularVoice> pool(std::move(voices), false);
    pool.note_on(69, 0.0f, 1.0f);
    const Heard one = listen(pool, 24000);
    EXPECT_NEAR(measured_frequency(one.left, 0.0f, holder_rate), 440.0, 1.0);
    pool.note_on(81, 0.0f, 1.0f);
    EXPECT_EQ(pool.active_voice_count(), 2u);
    pool.release_all();
    (void)listen(pool, 48000);
    EXPECT_EQ(pool.active_voice_count(), 0u);
    EXPECT_TRUE(silent(listen(pool, 4800).right));
}

TEST(ModularVoiceHolders, AGlideLawReachesTheMonoVoicesGlideOnly) {
    auto mono = standalone_voice(compiled_mono_sine(), holder_rate);
    auto poly = standalone_voice(compiled_sine(), holder_rate);
    ASSERT_TRUE(mono.has_value());
    ASSERT_TRUE(poly.has_value());
    const synth_core::GlideLaw linear{synth_core::GlideKind::Linear, 12.0f, 12.0f};
    const synth_core::GlideLaw negative{synth_core::GlideKind::Linear, -1.0f, 12.0f};
    EXPECT_TRUE(mono->set_glide(linear));
    EXPECT_FALSE(mono->set_glide(negative));
    EXPECT_EQ(mono->glide->record().glide_law(), linear); // the refused law changed nothing
    EXPECT_FALSE(poly->set_glide(linear));
    EXPECT_EQ(mono->rate_factor(), 1u);
    // A wide mono voice glides inside its carrier's pitch.
    auto wide = standalone_voice(compiled_wide_mono_sine(), holder_rate);
    ASSERT_TRUE(wide.has_value());
    ASSERT_TRUE(wide->wide_carrier != nullptr);
    EXPECT_TRUE(wide->set_glide(linear));
    EXPECT_FALSE(wide->set_glide(negative));
}

// "Off" prepares the slew of 24 semitones a second up and 36 down but the
// voice jumps between keys; a linear law of those rates moves the voice's
// glide between two overlapping keys an octave apart at exactly them.
TEST(ModularVoiceHolders, AnOffGlideJumpsAndALinearOneMovesAtItsRates) {
    using m::key_event_flags::legato_retarget;
    using m::key_event_flags::overlapping;
    const synth_core::GlideLaw off = synth_core::GlideLaw::off();
    const synth_core::GlideLaw linear = synth_core::GlideLaw::linear({24.0f, 36.0f});
    struct Case {
        synth_core::GlideLaw law;
        double quarter_up;   // a quarter of a second after 57 → 69
        double half_up;      // half a second after it
        double quarter_down; // a quarter of a second after 69 → 57
    };
    for (const Case& c : {Case{off, 0.0, 0.0, -12.0}, Case{linear, -6.0, 0.0, -9.0}}) {
        SCOPED_TRACE(c.law.kind == synth_core::GlideKind::Off ? "off" : "linear");
        auto voice = standalone_voice(compiled_mono_sine(), holder_rate);
        ASSERT_TRUE(voice.has_value());
        ASSERT_TRUE(voice->set_glide(c.law));
        voice->apply_key_event(m::KeyEvent{.velocity = 1.0f, .key = 57}, 0);
        (void)listen(*voice, 480);
        EXPECT_NEAR(voice->glide->value(), -12.0, 1e-9); // the first note does not glide
        voice->apply_key_event(m::KeyEvent{.velocity = 1.0f, .key = 69},
                               legato_retarget | overlapping);
        (void)listen(*voice, 12000);
        EXPECT_NEAR(voice->glide->value(), c.quarter_up, 1e-6);
        (void)listen(*voice, 12000);
        EXPECT_NEAR(voice->glide->value(), c.half_up, 1e-6);
        voice->apply_key_event(m::KeyEvent{.velocity = 1.0f, .key = 57},
                               legato_retarget | overlapping);
        (void)listen(*voice, 12000);
        EXPECT_NEAR(voice->glide->value(), c.quarter_down, 1e-6);
    }
}

} // namespace modular_voice_holders_test
} // namespace
