// The modular host behind the instrument interface: its notes, latency,
// transport, controls, answers and rendering, heard through a sine patch.
#include "modular_test_support.hpp"

#include <synth_core/synth/engine/budget/budgeted_source.hpp>
#include <synth_core/synth/instrument/contract/sustain_wrapper.hpp>
#include <synth_core/synth/modular/host/modular_host.hpp>
#include <synth_core/synth/modular/nodes/resources/plan.hpp>

#include <dsp_core/memory/resources.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <variant>
#include <vector>

namespace {
namespace modular_host_test {

namespace m = synth_core::modular;
using namespace modular_test_support;
using synth_core::ExpressionValues;
using synth_core::TransportClock;

// A default TransportClock carries this same rate, so the transport test can pass one as a clock
// at the host's own rate and expect no conversion.
constexpr float host_rate = 48000.0f;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Each call compiles the patch afresh, so no two tests share one. The mono variant is made by
// overwriting play_mode after compilation and before the patch becomes const, because nobody can
// change it once the host shares it.
std::shared_ptr<const m::CompiledPatch> sine(bool mono = false) {
    m::CompiledPatch compiled = compile_or_fail(oscillator_patch());
    if (mono) {
        compiled.play_mode = synth_core::GlideModeRecord::mono_default();
    }
    return std::make_shared<const m::CompiledPatch>(std::move(compiled));
}

// The rate goes to build exactly as given, which lets the rate test hand over NaN or infinity and
// see what the host makes of it.
std::unique_ptr<m::ModularHost> host_of(std::shared_ptr<const m::CompiledPatch> patch,
                                        std::uint64_t voices = 4, float rate = host_rate) {
    return m::ModularHost::build(std::move(patch), voices, rate);
}

struct Heard {
    std::vector<float> left;
    std::vector<float> right;
};

// Rendering moves the host on: a running transport advances by the given frames and the voices
// continue from where they stood, so two calls in a row hear consecutive stretches. The buffers
// start at zero, so a frame that was never written looks the same as silence.
Heard listen(m::ModularHost& host, std::size_t frames) {
    Heard out{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    host.render(std::span<float>(out.left), std::span<float>(out.right));
    return out;
}

// How many pooled voices are sounding and not released.
std::size_t held_voices(const m::ModularHost& host) {
    std::size_t held = 0;
    for (const m::ModularVoice& voice : host.voices().pool().voices()) {
        // The condition groups as (sounding and not released) ? 1 : 0. A voice still fading after
        // its note-off is therefore left out here, which is why the note-off tests count with this
        // helper and not with active_voice_count().
        held += voice.sounding() && !voice.released() ? 1 : 0;
    }
    return held;
}

TEST(ModularHost, PlaysTheKeyOfNote69At440Hz) {
    auto host = host_of(sine());
    host->note_on(69, 0.0f, 1.0f);
    // Half a second at 48 kHz holds about 220 periods of 440 Hz, enough to place the frequency
    // within the half hertz allowed below.
    const Heard heard = listen(*host, 24000);
    EXPECT_NEAR(measured_frequency(heard.left, 0.0f, host_rate), 440.0, 0.5);
    // The sine reaches both channels with identical samples, compared exactly and not within a
    // tolerance.
    EXPECT_EQ(heard.left, heard.right);
    EXPECT_EQ(host->active_voice_count(), 1u);
    EXPECT_FALSE(host->is_silent());
}

// A float velocity is judged by the 7-bit value it rounds to, not by whether it is above zero:
// 0.003 × 127 = 0.381 rounds to 0 and ends the note, while 0.004 × 127 = 0.508 rounds to 1 and
// plays.
TEST(ModularHost, AVelocityByteOfZeroIsANoteOff) {
    struct Case {
        const char* name;
        float velocity;
        std::size_t held_after;
    };
    const Case cases[] = {
        {"0.003 rounds to byte 0", 0.003f, 0},
        {"NaN counts as 0", nan, 0},
        {"negative clamps to 0", -1.0f, 0},
        {"0.004 rounds to byte 1 and plays the key again", 0.004f, 1},
        {"2 clamps to 1", 2.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = host_of(sine());
        host->note_on(69, 0.0f, 1.0f);
        ASSERT_EQ(held_voices(*host), 1u);
        // This is the second event on a key that is already held. A zero velocity must release the
        // first voice, and any other must still leave one held voice for the key, not two.
        host->note_on(69, 0.0f, c.velocity);
        EXPECT_EQ(held_voices(*host), c.held_after);
    }
}

TEST(ModularHost, AKeyWithoutAMappedFrequencyStartsNothing) {
    m::CompiledPatch compiled = compile_or_fail(oscillator_patch());
    // The frequencies are overwritten after compilation, so these values reach the host without
    // passing the compiler. Zero, negative and NaN each count as no frequency; NaN needs its own
    // case because a plain "less than or equal to zero" comparison is false for it.
    compiled.key_frequencies[60] = 0.0;
    compiled.key_frequencies[61] = -5.0;
    compiled.key_frequencies[62] = std::numeric_limits<double>::quiet_NaN();
    auto host = host_of(std::make_shared<const m::CompiledPatch>(std::move(compiled)));
    for (std::uint8_t key : {60, 61, 62}) {
        host->note_on(key, 0.0f, 1.0f);
        EXPECT_FALSE(host->is_key_active(key));
    }
    EXPECT_EQ(host->active_voice_count(), 0u);
    // Key 63 still has its compiled frequency. It plays, so the refusals above belong to their
    // keys and have used up no voice.
    host->note_on(63, 0.0f, 1.0f);
    EXPECT_EQ(host->active_voice_count(), 1u);
}

TEST(ModularHost, KeysAbove127AreKey127) {
    auto host = host_of(sine());
    host->note_on(200, 0.0f, 1.0f);
    EXPECT_TRUE(host->is_key_active(127));
    // The question is clamped like the note itself: 200 and 127 name the same key, so a caller may
    // ask with the number it sent.
    EXPECT_TRUE(host->is_key_active(200));
    // 255 was never played, yet it releases the note started as 200, since both become 127. If
    // only note_on clamped, this voice would hang.
    host->note_off(255);
    EXPECT_EQ(held_voices(*host), 0u);
    // A mono voice takes the same clamp.
    auto mono = host_of(sine(true));
    mono->note_on(200, 0.0f, 1.0f);
    EXPECT_TRUE(mono->is_key_active(127));
    mono->note_off(200);
    // The mono voice has no pool to count, so the release is read from its gate.
    EXPECT_FALSE(mono->voices().mono().voice().gated());
}

// The expected frames are a base for the quality (0 at X1, 19 at X2, 24.5 at X4) plus, in
// WithCount mode, count / 32 / oversampling factor. For X4 and 256 that is 24.5 + 256 / 32 / 4 =
// 26.5; for X2 and 64 it is 19 + 64 / 32 / 2 = 20.
TEST(ModularHost, LatencyIsTheQualityBaseAndTheStoredCount) {
    struct Case {
        m::RenderQuality quality;
        m::LatencyMode mode;
        std::uint32_t count;
        float frames;
    };
    // The first row has a count of 640 that would add 10 frames if it were used; OversamplingOnly
    // must ignore it and answer the bare 19. The last row shows that a fraction of a frame is kept
    // and not rounded away.
    const Case cases[] = {
        {m::RenderQuality::X2, m::LatencyMode::OversamplingOnly, 640, 19.0f},
        {m::RenderQuality::X1, m::LatencyMode::OversamplingOnly, 64, 0.0f},
        {m::RenderQuality::X1, m::LatencyMode::WithCount, 64, 2.0f},
        {m::RenderQuality::X2, m::LatencyMode::WithCount, 64, 20.0f},
        {m::RenderQuality::X4, m::LatencyMode::WithCount, 256, 26.5f},
        {m::RenderQuality::X4, m::LatencyMode::WithCount, 3, 24.5f + 3.0f / 32.0f / 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.quality) * 1000 + static_cast<int>(c.count));
        m::CompiledPatch patch;
        patch.program.quality = c.quality;
        patch.latency_mode = c.mode;
        patch.latency_count = c.count;
        // Exact comparison works because each expected value is a sum of binary fractions, down to
        // 3/128, which a float holds without rounding.
        EXPECT_EQ(m::HostLatency::of(patch), c.frames);
    }
    // The host answers its own patch's latency.
    m::ModularPatch document = oscillator_patch();
    document.quality = m::RenderQuality::X2;
    auto host = host_of(std::make_shared<const m::CompiledPatch>(compile_or_fail(document)));
    // The table above already fixes the numbers, so it is enough that the host agrees with the
    // function applied to its own patch.
    EXPECT_EQ(host->latency(), m::HostLatency::of(host->patch()));
}

TEST(ModularHost, TheRateIsSanitised) {
    struct Case {
        float raw;
        float rate;
    };
    // Values that are not finite fall back to 48000, so infinity does not become the upper limit.
    // Finite ones are held between 8000 and 384000 and rounded to a whole number of hertz, as
    // 44100.5 to 44101.
    const Case cases[] = {{nan, 48000.0f},
                          {infinity, 48000.0f},
                          {100.0f, 8000.0f},
                          {1.0e6f, 384000.0f},
                          {44100.5f, 44101.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        auto host = host_of(sine(), 1, c.raw);
        EXPECT_EQ(host->sample_rate(), c.rate);
        // The host's clock must carry the sanitised rate too. With the raw one, frames would be
        // turned into beats at a different speed from the one the audio runs at.
        EXPECT_EQ(host->transport().sample_rate, static_cast<double>(c.rate));
    }
}

TEST(ModularHost, TransportArrivesAtTheHostRate) {
    auto host = host_of(sine());
    TransportClock foreign;
    foreign.sample_rate = 44100.0;
    foreign.frames_since_anchor = 44100; // one second: two beats at 120 BPM
    foreign.anchor_beats = 1.0;
    // A frame count made at 44.1 kHz would mean another length of time at 48 kHz, so the
    // conversion moves the elapsed time into the anchor: 1 beat plus the 2 elapsed gives 3, and
    // the frames start again from 0.
    host->set_transport(foreign);
    EXPECT_EQ(host->transport().frames_since_anchor, 0u);
    EXPECT_EQ(host->transport().anchor_beats, 3.0);
    EXPECT_EQ(host->transport().sample_rate, 48000.0);
    // A clock at the host's own rate keeps its frames.
    TransportClock own;
    own.frames_since_anchor = 480;
    host->set_transport(own);
    EXPECT_EQ(host->transport(), own);
}

TEST(ModularHost, RenderingAdvancesTheTransportByTheShorterSlice) {
    auto host = host_of(sine());
    host->note_on(69, 0.0f, 1.0f);
    std::vector<float> left(100, 0.0f);
    std::vector<float> right(64, 0.0f);
    // The slices differ on purpose: the host renders min(100, 64) = 64 frames and counts just
    // those in its transport.
    host->render(std::span<float>(left), std::span<float>(right));
    EXPECT_EQ(host->transport().frames_since_anchor, 64u);
    // The last 36 samples of the longer slice have no partner on the right and must keep the zeros
    // they were created with.
    for (std::size_t i = 64; i < left.size(); ++i) {
        EXPECT_EQ(left[i], 0.0f);
    }
    // A stopped transport stays where it is.
    TransportClock stopped = host->transport();
    stopped.running = false;
    host->set_transport(stopped);
    // The voice is still held, so audio is rendered here as before; it is only the clock that
    // stands still, at the 64 frames it had when it was stopped.
    host->render(std::span<float>(left), std::span<float>(right));
    EXPECT_EQ(host->transport().frames_since_anchor, 64u);
}

TEST(ModularHost, ResetReturnsTheTransportAndTheVoicesToTheirStart) {
    auto host = host_of(sine());
    host->note_on(69, 0.0f, 1.0f);
    // Position, tempo and running state are all moved away from their defaults, so that each check
    // after the reset can fail if its field is left alone.
    TransportClock moved;
    moved.anchor_beats = 17.0;
    moved.tempo_bpm = 90.0;
    moved.running = false;
    host->set_transport(moved);
    (void)listen(*host, 256);
    host->reset();
    EXPECT_EQ(host->transport().position_beats(), 0.0);
    EXPECT_EQ(host->transport().tempo_bpm, 120.0);
    EXPECT_TRUE(host->transport().running);
    EXPECT_EQ(host->transport().frames_since_anchor, 0u);
    EXPECT_TRUE(host->is_silent());
    // Reset ends the note without a release tail, so the samples must be exactly zero from the
    // first frame and not merely quiet.
    const Heard after = listen(*host, 256);
    for (float sample : after.left) {
        ASSERT_EQ(sample, 0.0f);
    }
}

TEST(ModularHost, ControlsAreSanitisedBeforeTheyAreKept) {
    auto host = host_of(sine());
    struct Case {
        ExpressionValues in;
        ExpressionValues kept;
    };
    // A value that is not finite becomes 0, infinity included, instead of going to the end of its
    // range. Finite pitch is held within ±120 and the other three within 0 to 1.
    const Case cases[] = {
        {{nan, nan, nan, nan}, {0.0f, 0.0f, 0.0f, 0.0f}},
        {{infinity, 2.0f, -1.0f, -infinity}, {0.0f, 1.0f, 0.0f, 0.0f}},
        {{200.0f, 0.25f, 0.5f, 0.75f}, {120.0f, 0.25f, 0.5f, 0.75f}},
        {{-121.0f, 1.0f, 0.0f, 1.0f}, {-120.0f, 1.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        // A changed value is not a refusal: the call answers true even when all four inputs were
        // NaN.
        EXPECT_TRUE(host->global_expression(c.in));
        EXPECT_EQ(host->last_controls(), c.kept);
        // No note has been played here. The idle voices receive the sanitised values as well, so a
        // voice that starts later already has the current controls.
        for (const m::ModularVoice& voice : host->voices().pool().voices()) {
            EXPECT_EQ(voice.lanes.stored,
                      (m::PerformanceSignals::Lanes{c.kept.pitch, c.kept.pressure,
                                                    c.kept.modulation, c.kept.timbre}));
        }
    }
}

TEST(ModularHost, AnswersTheInterfaceQuestions) {
    auto host = host_of(sine());
    EXPECT_TRUE(host->input_profile().has_value());
    EXPECT_TRUE(host->accepts_track_layout());
    EXPECT_TRUE(host->accepts_identified_notes());
    EXPECT_TRUE(host->handles_sustain());
    EXPECT_TRUE(host->retriggers_in_place());
    // There is no staged view until a layout has been admitted, so callers have to expect null on
    // a host built like this one.
    EXPECT_EQ(host->staged_view(), nullptr);
    EXPECT_FALSE(host->reuses_sounding_voice());
    host->note_on(69, 0.0f, 1.0f);
    EXPECT_FALSE(host->reuses_sounding_voice()); // a pool never reuses
    auto mono = host_of(sine(true));
    // For a mono host the answer depends on its state: false while nothing sounds, true once a
    // note does.
    EXPECT_FALSE(mono->reuses_sounding_voice());
    mono->note_on(69, 0.0f, 1.0f);
    EXPECT_TRUE(mono->reuses_sounding_voice());
    EXPECT_EQ(mono->active_voice_count(), 1u);
    // The second key goes to the voice that is already sounding, so the count stays at 1 instead
    // of rising to 2.
    mono->note_on(72, 0.0f, 1.0f);
    EXPECT_EQ(mono->active_voice_count(), 1u);
}

TEST(ModularHost, TheWrappersAnswerForTheHost) {
    // The sustain wrapper passes the pedal through: the host keeps it.
    synth_core::SustainWrapper wrapper(host_of(sine()));
    EXPECT_TRUE(wrapper.pass_through());
    EXPECT_TRUE(wrapper.handles_sustain());
    // The voice-budget view answers the admission question itself.
    auto host = host_of(sine());
    synth_core::BudgetedSource budgeted(std::nullopt, *host, 0, 8);
    const auto admitted = budgeted.try_admit_layout();
    ASSERT_TRUE(admitted.has_value());
    // A value of false is not an error: the view gives a plain no, where a refusal for lack of
    // budget would come back without a value.
    EXPECT_FALSE(*admitted);
}

TEST(ModularHost, WorkModelCountsTheGraphPerOutputFrame) {
    const auto x1 = host_of(sine())->work_model();
    ASSERT_TRUE(x1.has_value());
    using synth_core::WorkDimension;
    // An oscillator and an output, two cables between them.
    EXPECT_EQ((*x1)[WorkDimension::GraphSamples], 1u);
    EXPECT_EQ((*x1)[WorkDimension::NodeEvaluations], 2u);
    EXPECT_EQ((*x1)[WorkDimension::CableEvaluations], 2u);
    EXPECT_GT((*x1)[WorkDimension::ParameterSlots], 0u);
    // This patch has no filter, so its dimension must be zero; together with the counts above it
    // shows that work is sorted by the kind of node.
    EXPECT_EQ((*x1)[WorkDimension::SvfSteps], 0u);
    // At four graph samples a frame every count is four times as large.
    m::ModularPatch document = oscillator_patch();
    document.quality = m::RenderQuality::X4;
    const auto x4 =
        host_of(std::make_shared<const m::CompiledPatch>(compile_or_fail(document)))->work_model();
    ASSERT_TRUE(x4.has_value());
    // The whole models are compared, so a dimension that failed to grow with the oversampling
    // would show up even if it has no line of its own above.
    EXPECT_EQ(*x4, x1->scaled(4));
}

TEST(ModularHost, TheRenderPathAllocatesNothing) {
    // Sixteen voices meet 24 keys below, 48 to 71, so the last eight notes find the pool full and
    // that path is counted as well.
    auto host = host_of(sine(), 16);
    std::vector<float> left(256, 0.0f);
    std::vector<float> right(256, 0.0f);
    m::InstrumentUpdate parameter{
        m::ParameterUpdate32{{m::NodeId{1}, {m::ParameterId::Level}}, 0.25f}};
    m::InstrumentUpdate tuning{m::TuningEdit{{440.0 * 2.0, 12.0f, 0.0f}}};
    m::InstrumentUpdate envelope{m::EnvelopeEdit{{{10.0f, 100.0f, 0.5f, 300.0f}, 1.0f, 0.5f}}};
    // The parameter blocks, like the buffers, are made before counting starts, so what is counted
    // is the host's own work and not the preparation of its inputs.
    const auto parameters = synth_core::InstrumentParameters::modular(parameter);
    const auto tuned = synth_core::InstrumentParameters::modular(tuning);
    const auto enveloped = synth_core::InstrumentParameters::modular(envelope);
    TransportClock foreign;
    // A rate other than the host's makes set_transport go through its conversion inside the
    // counted section.
    foreign.sample_rate = 44100.0;
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        for (std::uint8_t key = 48; key < 72; ++key) {
            host->note_on(key, 0.0f, 0.8f);
        }
        host->set_parameters(parameters);
        host->set_parameters(tuned);
        host->set_parameters(enveloped);
        (void)host->global_expression({1.0f, 0.5f, 0.5f, 0.5f});
        host->set_transport(foreign);
        host->set_sustain(true);
        host->render(std::span<float>(left), std::span<float>(right));
        // The order matters: key 60 is lifted while the pedal is down and the pedal rises
        // afterwards, so both the deferred release and its completion are counted before
        // release_all ends the remaining notes.
        host->note_off(60);
        host->set_sustain(false);
        host->release_all();
        host->render(std::span<float>(left), std::span<float>(right));
        host->silence_all();
        host->reset();
        host->render(std::span<float>(left), std::span<float>(right));
    });
    EXPECT_EQ(allocations, 0u);
}

// What a budgeted host of four sine voices plans, and the host itself.
struct BudgetedSine {
    // Members are destroyed in reverse order, so the host, declared last, gives its storage back
    // while this budget still exists.
    dsp_core::MemoryBudget budget;
    m::StorageRecipe recipe;
    dsp_core::StorageSize planned{}; // the resource plan's whole amount
    std::unique_ptr<m::ModularHost> host;

    BudgetedSine(std::uint64_t bytes, bool staged) : budget(dsp_core::ResourceLimits{bytes, 4096}) {
        const auto patch = sine();
        // The plan has to be made from the same patch, voice count, play mode and rate as the host
        // below; otherwise its total could not be compared with what the budget reports.
        const m::StorageArguments arguments{4, patch->play_mode, m::ModularVoice::record_sizes()};
        const auto plan = m::ResourcePlan::build(*patch, arguments, host_rate);
        EXPECT_TRUE(plan.has_value());
        recipe = plan->recipe;
        planned = plan->total;
        auto built = m::ModularHost::build_with_budget(patch, 4, budget, staged, host_rate);
        EXPECT_TRUE(built.has_value());
        // A failed build is recorded but does not stop the constructor, where GoogleTest's ASSERT
        // macros cannot be used. The host then stays null, which is why tests check it before use.
        if (built) {
            host = std::move(*built);
        }
    }
};

// Bytes and allocation counts are added separately because the budget reports both, and a match in
// bytes alone would miss a split into a different number of blocks.
dsp_core::StorageSize sum(dsp_core::StorageSize a, const dsp_core::StorageSize& b) {
    a.bytes += b.bytes;
    a.allocations += b.allocations;
    return a;
}

TEST(ModularHostStaged, AdmissionBuildsTheStorageOnceAndPaysItFromTheSameBudget) {
    BudgetedSine sine_host(64u << 20, false);
    ASSERT_NE(sine_host.host, nullptr);
    m::ModularHost& host = *sine_host.host;
    const dsp_core::StorageSize live = sine_host.budget.used();
    // The plan is exact and not an upper bound: building the live instrument uses precisely the
    // planned bytes and allocations.
    EXPECT_EQ(live, sine_host.planned);
    EXPECT_FALSE(host.has_staged_storage());
    EXPECT_EQ(host.staged_view(), nullptr);

    const auto admitted = host.try_admit_layout();
    ASSERT_TRUE(admitted.has_value());
    EXPECT_TRUE(*admitted);
    EXPECT_TRUE(host.has_staged_storage());
    const dsp_core::StorageSize with_twin = sum(live, sine_host.recipe.cold_twin);
    EXPECT_EQ(sine_host.budget.used(), with_twin);
    ASSERT_NE(host.staged_view(), nullptr);

    // A second admission, by either slot, keeps the first storage and its
    // reservation.
    EXPECT_TRUE(host.admit_layout());
    EXPECT_TRUE(host.try_admit_layout().value_or(false));
    EXPECT_EQ(sine_host.budget.used(), with_twin);

    // Destroying the host returns the live and the staged reservation together. The reference
    // taken above dangles from here on, so only the budget is read.
    sine_host.host.reset();
    EXPECT_EQ(sine_host.budget.used(), dsp_core::StorageSize{});
}

TEST(ModularHostStaged, AnExhaustedBudgetRefusesAdmissionAndChangesNothing) {
    // Room for the live instrument and not for its twin.
    BudgetedSine probe(64u << 20, false);
    // The plan gives the live size, and half of the twin is added to it: the live host can be
    // built, but its twin lacks the other half.
    const std::uint64_t room = probe.planned.bytes + probe.recipe.cold_twin.bytes / 2;
    BudgetedSine sine_host(room, false);
    ASSERT_NE(sine_host.host, nullptr);
    const dsp_core::StorageSize before = sine_host.budget.used();
    const auto refused = sine_host.host->try_admit_layout();
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(
        std::holds_alternative<synth_core::AdmissionError::LimitExceeded>(refused.error().value));
    EXPECT_FALSE(sine_host.host->has_staged_storage());
    EXPECT_EQ(sine_host.host->staged_view(), nullptr);
    // A refused admission must leave no partial reservation, or repeated attempts would slowly eat
    // up the budget.
    EXPECT_EQ(sine_host.budget.used(), before);

    // A staged request at construction is refused the same way, whole.
    const dsp_core::MemoryBudget small(dsp_core::ResourceLimits{room, 4096});
    auto built = m::ModularHost::build_with_budget(sine(), 4, small, true, host_rate);
    // The live part alone would have fitted. The request still fails as a whole and keeps nothing,
    // as the zero use below shows.
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(small.used(), dsp_core::StorageSize{});
}

TEST(ModularHostStagedDeathTest, SlotOneTreatsARefusalAsAProgramFault) {
    BudgetedSine probe(64u << 20, false);
    const std::uint64_t room = probe.planned.bytes + probe.recipe.cold_twin.bytes / 2;
    // GoogleTest runs the block in a child process, so the host is built inside it, and the parent
    // checks that the process died with this message.
    EXPECT_DEATH(
        {
            BudgetedSine sine_host(room, false);
            (void)sine_host.host->admit_layout();
        },
        "modular staged storage must be admitted");
}

// One performance rendered plainly, through the host's staged block and
// through the engine's staged-render view in segments, with notes between.
TEST(ModularHostStaged, PlainStagedAndViewRendersGiveTheSameSamples) {
    auto plain = host_of(sine());
    auto staged = host_of(sine());
    auto viewed = host_of(sine());
    ASSERT_TRUE(staged->admit_layout());
    ASSERT_TRUE(viewed->admit_layout());
    // The test plays the engine's part and keeps a clock of its own, taken from the host once and
    // then advanced by hand with each segment.
    TransportClock engine_clock = viewed->transport();
    // With segments of at most 256 frames these blocks split differently: 600 into 256 + 256 + 88,
    // 37 into one short segment, 256 into exactly one, 1000 into three full ones and 232.
    const std::vector<std::size_t> blocks{600, 37, 256, 1000};
    const std::vector<std::uint8_t> keys{69, 57, 76, 64};
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        for (m::ModularHost* host : {plain.get(), staged.get(), viewed.get()}) {
            host->note_on(keys[b], 0.0f, 0.8f);
            // The first key is released when the third block begins, so that a fading voice is
            // compared as well as held ones.
            if (b == 2) {
                host->note_off(69);
            }
        }
        const std::size_t frames = blocks[b];
        const Heard expected = listen(*plain, frames);

        Heard through_block{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
        const auto outcome = staged->render_block(through_block.left, through_block.right);
        EXPECT_TRUE(outcome.succeeded());
        EXPECT_EQ(outcome.frames, frames);
        // The samples must be equal and not just close: the staged path has to do the same
        // arithmetic in the same order as the plain one.
        EXPECT_EQ(through_block.left, expected.left);
        EXPECT_EQ(through_block.right, expected.right);

        Heard through_view;
        synth_core::StagedView* view = viewed->staged_view();
        ASSERT_NE(view, nullptr);
        for (std::size_t done = 0; done < frames;) {
            const std::size_t segment = std::min<std::size_t>(frames - done, 256);
            // The engine passes its own clock at every segment.
            view->begin(engine_clock, segment);
            // Each frame takes a step, which may fail, and then a commit; the prefix read after
            // the loop has to contain the whole segment.
            for (std::size_t f = 0; f < segment; ++f) {
                ASSERT_TRUE(view->step().has_value());
                view->commit();
            }
            // The prefix is copied out before the next begin, so the collected samples do not
            // depend on what the view does with its buffers afterwards.
            const synth_core::StagedPrefix prefix = view->prefix();
            through_view.left.insert(through_view.left.end(), prefix.left.begin(),
                                     prefix.left.end());
            through_view.right.insert(through_view.right.end(), prefix.right.begin(),
                                      prefix.right.end());
            engine_clock = engine_clock.advanced(segment);
            done += segment;
        }
        EXPECT_EQ(through_view.left, expected.left);
        EXPECT_EQ(through_view.right, expected.right);
        // The viewed host is not compared here, because it is given its clock from outside at each
        // begin.
        EXPECT_EQ(staged->transport(), plain->transport());
    }
}

} // namespace modular_host_test
} // namespace
