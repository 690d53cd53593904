// The modular voice inside the two holders that own it: the voice pool and
// the mono voice. Each is heard through the voice's own render.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/runtime/modular_runtime.hpp>
#include <synth_core/synth/modular/runtime/voice/mapping_update.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice_holder.hpp>
#include <synth_core/synth/modular/runtime/voice/mono_records.hpp>
#include <synth_core/synth/voice/mono/state/held/mono_voice.hpp>
#include <synth_core/synth/voice/pool/voice_pool.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace {
namespace modular_voice_holders_test {

namespace m = synth_core::modular;
using namespace modular_test_support;

// Checked while compiling: if the modular voice loses something its holders rely on, the build
// stops here with the concept's name and not deep inside a holder's template.
static_assert(synth_core::IdentifiedPoolVoice<m::ModularVoice>);
static_assert(synth_core::CheckpointPoolVoice<m::ModularVoice>);
// The mono voice places its demands on the voice and its record type together, so the concept
// takes both.
static_assert(synth_core::MonoVoiceTarget<m::ModularVoice, m::MonoVoiceRecords>);

// At this rate 480 frames are 10 ms, 12000 a quarter of a second and 48000 one second; the frame
// counts below are chosen by it.
constexpr float holder_rate = 48000.0f;

using ModularMono = synth_core::MonoVoice<m::ModularVoice, m::MonoVoiceRecords>;

struct Heard {
    std::vector<float> left;
    std::vector<float> right;
};

// Works for whatever offers `render(left, right)`: the mono voice, the pool, the modular holder or
// a bare voice. The buffers start at zero, so samples that are still zero afterwards show that
// nothing was added. Each call also moves the holder on in time, which is why some tests discard
// the result.
template <typename Holder>
Heard listen(Holder& holder, std::size_t frames) {
    Heard out{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    holder.render(std::span<float>(out.left), std::span<float>(out.right));
    return out;
}

[[nodiscard]] std::shared_ptr<const m::CompiledPatch> compiled_sine() {
    return std::make_shared<const m::CompiledPatch>(compile_or_fail(oscillator_patch()));
}

// The same patch as `compiled_sine`, with the play mode set after compilation. The mode decides
// whether a voice has a glide: the glide test below sees a voice without it refuse a law.
[[nodiscard]] std::shared_ptr<const m::CompiledPatch> compiled_mono_sine() {
    m::CompiledPatch compiled = compile_or_fail(oscillator_patch());
    compiled.play_mode = synth_core::GlideModeRecord::mono_default();
    return std::make_shared<const m::CompiledPatch>(std::move(compiled));
}

[[nodiscard]] std::shared_ptr<const m::CompiledPatch> compiled_wide_mono_sine() {
    m::ModularPatch patch = oscillator_patch();
    // Must come before compilation, since it changes the patch that is compiled. The resulting
    // voice has a `wide_carrier`, which holds its glide.
    binary64_graph(patch);
    m::CompiledPatch compiled = compile_or_fail(patch);
    compiled.play_mode = synth_core::GlideModeRecord::mono_default();
    return std::make_shared<const m::CompiledPatch>(std::move(compiled));
}

// Compares with exact zero, so a faint release tail still counts as sound, and so does a NaN. An
// empty list counts as silent.
[[nodiscard]] bool silent(const std::vector<float>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}

TEST(ModularVoiceHolders, AMonoVoiceMovesItsOneModularVoiceBetweenHeldKeys) {
    auto voice = standalone_voice(compiled_mono_sine(), holder_rate);
    ASSERT_TRUE(voice.has_value());
    // The mono voice takes ownership; `voice` is moved from and must not be used after this.
    ModularMono mono(std::move(*voice), synth_core::MonoVoiceConfig{});
    mono.note_on(69, 0.0f, 1.0f);
    const Heard a = listen(mono, 24000);
    // Key 69 is 440 Hz and key 81, an octave higher, is 880 Hz. The 1 Hz tolerance is far smaller
    // than that distance, so the reading tells the keys apart.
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
    // The discarded second before this gives the release time to end. What follows must be exactly
    // zero, not just quiet.
    EXPECT_TRUE(silent(listen(mono, 4800).left));
}

TEST(ModularVoiceHolders, APoolOfModularVoicesSoundsTwoNotesAndFallsSilent) {
    const auto compiled = compiled_sine();
    std::vector<m::ModularVoice> voices;
    // The pool receives finished voices, and both share one compiled patch through the shared
    // pointer.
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
    // The second note takes the free voice while the first goes on sounding.
    EXPECT_EQ(pool.active_voice_count(), 2u);
    pool.release_all();
    (void)listen(pool, 48000);
    // A voice stays active through its release, so the count is read after a second of rendering
    // and not straight after `release_all`.
    EXPECT_EQ(pool.active_voice_count(), 0u);
    EXPECT_TRUE(silent(listen(pool, 4800).right));
}

TEST(ModularVoiceHolders, AGlideLawReachesTheMonoVoicesGlideOnly) {
    auto mono = standalone_voice(compiled_mono_sine(), holder_rate);
    auto poly = standalone_voice(compiled_sine(), holder_rate);
    ASSERT_TRUE(mono.has_value());
    ASSERT_TRUE(poly.has_value());
    const synth_core::GlideLaw linear{synth_core::GlideKind::Linear, 12.0f, 12.0f};
    // A law with a negative rate is refused as a whole, though its other rate is usable.
    const synth_core::GlideLaw negative{synth_core::GlideKind::Linear, -1.0f, 12.0f};
    EXPECT_TRUE(mono->set_glide(linear));
    EXPECT_FALSE(mono->set_glide(negative));
    EXPECT_EQ(mono->glide->record().glide_law(), linear); // the refused law changed nothing
    // The law itself is fine, as the mono voice took it; this voice has no glide to put it in.
    EXPECT_FALSE(poly->set_glide(linear));
    EXPECT_EQ(mono->rate_factor(), 1u);
    // A wide mono voice glides inside its carrier's pitch.
    auto wide = standalone_voice(compiled_wide_mono_sine(), holder_rate);
    ASSERT_TRUE(wide.has_value());
    // Without this check the two calls below could pass on an ordinary binary32 voice and prove
    // nothing about the carrier.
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
    // The glide's value is in semitones from key 69, so key 57 is -12. Linear, upward at 24 a
    // second: a quarter of a second covers 6, from -12 to -6, and half a second reaches 0.
    // Downward at 36 a second, a quarter covers 9, from 0 to -9. With "off" the value is at its
    // target at each reading.
    for (const Case& c : {Case{off, 0.0, 0.0, -12.0}, Case{linear, -6.0, 0.0, -9.0}}) {
        SCOPED_TRACE(c.law.kind == synth_core::GlideKind::Off ? "off" : "linear");
        auto voice = standalone_voice(compiled_mono_sine(), holder_rate);
        ASSERT_TRUE(voice.has_value());
        ASSERT_TRUE(voice->set_glide(c.law));
        // No flags: this is a fresh note, with no earlier key to glide from.
        voice->apply_key_event(m::KeyEvent{.velocity = 1.0f, .key = 57}, 0);
        (void)listen(*voice, 480);
        EXPECT_NEAR(voice->glide->value(), -12.0, 1e-9); // the first note does not glide
        // The two flags mark a key that takes over the sounding voice while another overlaps it;
        // the linear law moves the pitch on such an event.
        voice->apply_key_event(m::KeyEvent{.velocity = 1.0f, .key = 69},
                               legato_retarget | overlapping);
        (void)listen(*voice, 12000);
        EXPECT_NEAR(voice->glide->value(), c.quarter_up, 1e-6);
        (void)listen(*voice, 12000);
        // The linear glide has to arrive at 0 here, because the way down is reckoned from that
        // point.
        EXPECT_NEAR(voice->glide->value(), c.half_up, 1e-6);
        voice->apply_key_event(m::KeyEvent{.velocity = 1.0f, .key = 57},
                               legato_retarget | overlapping);
        (void)listen(*voice, 12000);
        EXPECT_NEAR(voice->glide->value(), c.quarter_down, 1e-6);
    }
}

// --- Mapping install through the holder ---------------------------------

// A sine whose level an LFO (node 3) modulates by `depth`.
[[nodiscard]] m::ModularPatch level_modulated(float depth) {
    // The two patches built from this differ only in the modulation depth. Their nodes are the
    // same, so a voice can take over the next patch's mapping while it sounds.
    m::ModularPatch patch = oscillator_patch();
    patch.nodes.push_back(node(3, {synth_core::modular::ModularNodeKind::Lfo{}}));
    patch.modulations = {modulation(3, 0, 1, m::NodeParameter{m::ParameterId::Level}, depth)};
    return patch;
}

// A holder of `voices` voices of the current patch (a pool, or with
// `mono` the mono voice over one), each holding a note, and one mapping
// record per voice to the next patch: its overlay for the modulated
// oscillator taken from a voice of the next patch.
struct HolderMapping {
    // Prepares everything up to the install but does not install: the holder sounds the current
    // patch (depth -1), and the records carry the overlays of the next (depth -0.5). The tests
    // then call `preflight` and `apply` themselves.
    explicit HolderMapping(std::uint32_t voices, bool mono = false)
        : source(twin_source(level_modulated(-1.0f), holder_rate, voices)),
          next(std::make_shared<const m::CompiledPatch>(compile_or_fail(level_modulated(-0.5f)))),
          holder(m::ModularVoiceHolder::build(
              synth_core::CompiledVoiceConfig{
                  mono ? synth_core::CompiledVoiceConfig::mono_tag : std::uint8_t{0}, {}, voices},
              [this](std::uint32_t index) { return source.voice(index, holder_rate); })) {
        for (std::uint32_t i = 0; i < voices; ++i) {
            // Keys 60, 64, 68 and 72 for four voices: different keys, so each note takes a voice
            // of its own.
            holder.note_on(static_cast<std::uint8_t>(60 + 4 * i), 0.0f, 1.0f);
            donors.push_back(*standalone_voice(next, holder_rate));
        }
        // With no voices there is nothing to look the nodes up in, so `mapped` stays empty, as do
        // the donors and the records.
        if (voices > 0) {
            mapped = {node_index(voice(0), 1), node_index(voice(0), 3)};
        }
        for (m::ModularVoice& donor : donors) {
            m::VoiceMappingUpdate update;
            update.patch = next;
            // The entries follow the order of `mapped`: first the oscillator's overlay, then an
            // empty one for the LFO, whose parameters nothing modulates. The overlay is moved out
            // of the donor, which is not rendered afterwards.
            update.modulation.push_back(std::move(donor.nodes[mapped[0]].controls.overlay));
            update.modulation.emplace_back(std::nullopt);
            records.push_back(std::move(update));
        }
    }

    // A mono holder has one voice, so the index is ignored there.
    [[nodiscard]] const m::ModularVoice& voice(std::size_t i) const {
        return holder.mode() == m::ModularVoiceHolder::Mode::Mono ? holder.mono().voice()
                                                                  : holder.pool().voices()[i];
    }

    // Asks whether each voice could take its record and changes nothing. It must succeed before
    // `apply`, whose install step returns no verdict.
    [[nodiscard]] bool preflight(std::span<m::VoiceMappingUpdate> list) const {
        return holder.preflight_mapping(
            list, [this](const m::ModularVoice& voice, const m::VoiceMappingUpdate& update) {
                return voice.accepts_mapping_update(*source.compiled, *next, update, mapped,
                                                    holder_rate, source.resources);
            });
    }
    // The list is not const because the install exchanges data: afterwards a record holds the
    // patch its voice had before.
    void apply(std::span<m::VoiceMappingUpdate> list) {
        holder.apply_mapping_voice(list,
                                   [this](m::ModularVoice& voice, m::VoiceMappingUpdate& update) {
                                       voice.install_mapping_update(update, mapped);
                                   });
    }

    // Members are initialised in the order declared here. The builder passed to `holder` reads
    // `source`, so `source` has to stay above `holder`.
    TwinSource source;
    std::shared_ptr<const m::CompiledPatch> next;
    m::ModularVoiceHolder holder;
    std::vector<m::ModularVoice> donors;
    // Positions of nodes 1 and 3 in a voice's node list. A record's `modulation` entries run
    // parallel to it, so the two must keep the same order.
    std::vector<std::size_t> mapped;
    std::vector<m::VoiceMappingUpdate> records;
};

TEST(ModularVoiceHolders, APoolHolderInstallsAMappingInEveryVoiceAndSoundsOn) {
    HolderMapping setup(4);
    ASSERT_EQ(setup.holder.mode(), m::ModularVoiceHolder::Mode::Pool);
    (void)listen(setup.holder, 480);
    ASSERT_EQ(setup.holder.active_voice_count(), 4u);
    // Noted before the install; a voice that restarted its note would come back with another
    // serial.
    std::vector<std::uint64_t> serials;
    for (const m::ModularVoice& voice : setup.holder.pool().voices()) {
        serials.push_back(voice.note_serial);
    }

    // Allocated before the counted section, since these two vectors would otherwise appear in the
    // count.
    Heard after{std::vector<float>(480, 0.0f), std::vector<float>(480, 0.0f)};
    // Covers the check, the install and the first render after it, which together must not touch
    // the heap. A failed ASSERT inside leaves the lambda only, so the checks after it still run.
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        ASSERT_TRUE(setup.preflight(setup.records));
        setup.apply(setup.records);
        setup.holder.render(std::span<float>(after.left), std::span<float>(after.right));
    });
    EXPECT_EQ(allocations, 0u);

    // Every voice renders the next patch and keeps its note: no restart,
    // still gated and sounding; each record holds what its voice had.
    EXPECT_EQ(setup.holder.active_voice_count(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const m::ModularVoice& voice = setup.voice(i);
        EXPECT_EQ(voice.patch, setup.next) << i;
        EXPECT_EQ(voice.note_serial, serials[i]) << i;
        EXPECT_TRUE(voice.gated()) << i;
        EXPECT_EQ(setup.records[i].patch, setup.source.compiled) << i;
    }
    // Finite samples alone would also pass for a muted voice, so sound is required as well.
    EXPECT_FALSE(silent(after.left));
    EXPECT_TRUE(std::all_of(after.left.begin(), after.left.end(),
                            [](float s) { return std::isfinite(s); }));
}

TEST(ModularVoiceHolders, APoolHolderRefusalByAnyVoiceLeavesEveryVoiceAsItWas) {
    struct Case {
        const char* name;
        std::size_t spoiled; // the voice whose record is spoiled
        bool short_list;     // the last record missing instead
    };
    // The position matters: with the last voice spoiled, the three before it would accept, and an
    // install done voice by voice would already have changed them.
    for (const Case& c :
         {Case{"the first voice", 0, false}, Case{"the last voice", 3, false},
          Case{"a middle voice", 2, false}, Case{"no record for the last voice", 3, true}}) {
        SCOPED_TRACE(c.name);
        HolderMapping setup(4);
        std::span<m::VoiceMappingUpdate> list(setup.records);
        if (c.short_list) {
            // Three records for four voices: the holder has to notice the missing one and not
            // simply stop at the end of the list.
            list = list.first(3);
        } else {
            // A record prepared for another patch than the one listed.
            setup.records[c.spoiled].patch = std::make_shared<const m::CompiledPatch>(*setup.next);
        }
        EXPECT_FALSE(setup.preflight(list));
        for (const m::ModularVoice& voice : setup.holder.pool().voices()) {
            EXPECT_EQ(voice.patch, setup.source.compiled);
        }
        // The records keep their overlays too, so a refused list is not used up by the check.
        for (const m::VoiceMappingUpdate& record : setup.records) {
            EXPECT_TRUE(record.modulation[0].has_value());
        }
    }
}

TEST(ModularVoiceHolders, AMonoHolderHandsItsVoiceTheFirstRecord) {
    HolderMapping setup(1, true);
    ASSERT_EQ(setup.holder.mode(), m::ModularVoiceHolder::Mode::Mono);
    // One voice without a record is a refusal, unlike the empty pool in the next test, which also
    // gets an empty list but has no voice that needs one.
    EXPECT_FALSE(setup.preflight({}));
    ASSERT_TRUE(setup.preflight(setup.records));
    setup.apply(setup.records);
    EXPECT_EQ(setup.voice(0).patch, setup.next);
    // The exchange works as in the pool: the record now holds the patch that the voice gave up.
    EXPECT_EQ(setup.records[0].patch, setup.source.compiled);
    // The key is still held, so the voice goes on with its note under the new patch.
    EXPECT_EQ(setup.holder.active_voice_count(), 1u);
}

TEST(ModularVoiceHolders, AnEmptyPoolHolderAcceptsAMappingAndInstallsNothing) {
    // No voices means no records and no mapped nodes, but the holder itself is still built as a
    // pool.
    HolderMapping setup(0);
    // With no voice to refuse, the check succeeds, so a caller need not treat an empty pool as a
    // special case.
    EXPECT_TRUE(setup.preflight(setup.records));
    setup.apply(setup.records);
    EXPECT_EQ(setup.holder.active_voice_count(), 0u);
}

} // namespace modular_voice_holders_test
} // namespace
