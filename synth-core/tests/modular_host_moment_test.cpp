// A Moment20 wavetable source on the modular host the factory builds: the
// host prepares the wavetable's mixture from the patch's template, its
// staged blocks and the engine's block tally count every source sample's
// work in binary32 and binary64 graphs alike, and a failing sample stops
// the frame at the source, with the voice that played it and the source's
// message reaching the engine's render fault unchanged. Every Moment20
// sample is costly under the sanitizers, so each test renders only a few.
#include "engine_test_support.hpp"
#include "modular_test_support.hpp"
#include "scoped_control_word.hpp"
#include "wavetable_mixture_testing.hpp"

#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/factory/instrument_factory.hpp>
#include <synth_core/synth/instrument/contract/sustain_wrapper.hpp>
#include <synth_core/synth/modular/host/modular_host.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

namespace {
namespace modular_host_moment_test {

using namespace synth_core;
using namespace synth_core::testing;
using namespace modular_test_support;
namespace m = synth_core::modular;
namespace pr = synth_core::phase_reconstruction;
using K = m::ModularNodeKind;

constexpr float rate = 48000.0f;
constexpr std::uint32_t source_id = 1;
// Flush-to-zero on top of the default control word.
constexpr unsigned flush_to_zero_word = 0x1F80u | 0x8000u;

std::vector<float> sine_frame() {
    std::vector<float> frame(64);
    for (std::size_t k = 0; k < frame.size(); ++k) {
        frame[k] = static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(k) /
                                               static_cast<double>(frame.size())));
    }
    return frame;
}

// A Moment20 wavetable source into both sides of the output, its template
// prepared on the compiled patch as the host's wavetable preparation
// leaves it; binary32 signals at one graph sample a frame unless asked.
// How the source's patch is built.
struct PatchShape {
    bool binary64 = false;
    m::RenderQuality quality = m::RenderQuality::X1;
    bool timed = false; // with a transport ring, the output reading the source one sample back
};

std::shared_ptr<const m::CompiledPatch> moment_patch(const PatchShape& shape = {}) {
    m::ModularPatch patch;
    patch.name = "moment";
    patch.quality = shape.quality;
    if (shape.binary64) {
        binary64_graph(patch);
    }
    patch.nodes = {node(source_id, {K::Wavetable{m::WavetableId{1}}}), node(2, {K::Output{}})};
    patch.nodes[0].phase_source_law = m::PhaseSourceLaw::Moment20;
    patch.cables = {cable(source_id, 0, 2, 0), cable(source_id, 0, 2, 1)};
    patch.output = m::NodeId{2};
    patch.wavetables = {m::WavetableAsset{m::WavetableId{1}, {sine_frame()}}};
    m::CompiledPatch compiled = compile_or_fail(patch);
    if (shape.timed) {
        add_timing(compiled);
    }
    compiled.wavetables = {
        m::PreparedWavetable{m::WavetableId{1}, wavetable_mixture_testing::built({sine_frame()})}};
    return std::make_shared<const m::CompiledPatch>(std::move(compiled));
}

// The factory's instrument and the modular host inside it.
struct FactoryHost {
    InstrumentBox instrument;
    m::ModularHost* host = nullptr;

    explicit FactoryHost(std::shared_ptr<const m::CompiledPatch> patch = moment_patch()) {
        auto built =
            InstrumentFactory::build(InstrumentDescription::modular(std::move(patch)), rate);
        EXPECT_TRUE(built.has_value());
        if (!built) {
            return;
        }
        instrument = std::move(*built);
        auto* wrapper = dynamic_cast<SustainWrapper*>(instrument.get());
        host = wrapper != nullptr ? dynamic_cast<m::ModularHost*>(&wrapper->inner()) : nullptr;
        EXPECT_NE(host, nullptr);
    }

    [[nodiscard]] std::span<m::ModularVoice> voices() { return host->voices().pool().voices(); }
};

const m::WavetableSourceNode& source_of(const m::ModularVoice& voice) {
    return *voice.nodes[0].state.get_if<m::StorageKind::WavetableSource>();
}

// The counters a run of held notes should leave, counted from the patch
// and the run: a source evaluates once per graph sample of every sounding
// voice, and a held note's samples (constant increment and controls) are
// each settled at once by the affine carrier over all 32 dense intervals,
// one stable candidate panel each, so the general path never runs.
struct HeldWork {
    std::uint64_t evaluations = 0;
};

constexpr std::uint64_t dense_intervals = 32;

// Positions in the report: the source evaluations, then the mixture's
// counters in their declared order.
enum Counter : std::size_t {
    evaluations = 0,
    candidate_panels = 1,
    stable_panels = 2,
    boundary_panels = 3,
    taylor_completion_attempts = 7,
    affine_attempts = 12,
    affine_admitted_intervals = 14,
};

void expect_held_work(const StagedWorkTally& work, const HeldWork& held) {
    const std::uint64_t n = held.evaluations;
    EXPECT_FALSE(work.overflow);
    EXPECT_EQ(work.counters[evaluations], n);
    EXPECT_EQ(work.counters[affine_attempts], n);
    EXPECT_EQ(work.counters[candidate_panels], dense_intervals * n);
    EXPECT_EQ(work.counters[stable_panels], dense_intervals * n);
    EXPECT_EQ(work.counters[affine_admitted_intervals], dense_intervals * n);
    EXPECT_EQ(work.counters[boundary_panels], 0u);
    EXPECT_EQ(work.counters[taylor_completion_attempts], 0u);
}

// A held chord on the patch, rendered in staged blocks.
struct HeldCase {
    const char* name;
    PatchShape shape;
    std::vector<std::uint8_t> keys;
    std::size_t block_frames;
    std::size_t blocks;

    [[nodiscard]] HeldWork expected() const {
        return HeldWork{keys.size() * block_frames * blocks * m::factor_of(shape.quality)};
    }
};

std::vector<HeldCase> held_cases() {
    return {
        {"binary32 signals", {}, {69}, 3, 2},
        {"binary64 signals", {.binary64 = true}, {69}, 3, 2},
        {"binary64 signals, two voices at four samples a frame",
         {.binary64 = true, .quality = m::RenderQuality::X4},
         {57, 69},
         2,
         2},
        {"binary64 signals with a transport ring", {.binary64 = true, .timed = true}, {69}, 4, 1},
    };
}

TEST(ModularHostMoment, EachStagedBlockReportsTheWorkOfEverySourceSample) {
    for (const HeldCase& c : held_cases()) {
        SCOPED_TRACE(c.name);
        FactoryHost made(moment_patch(c.shape));
        ASSERT_NE(made.host, nullptr);
        EXPECT_TRUE(made.host->has_staged_storage());
        for (const std::uint8_t key : c.keys) {
            made.host->note_on(key, 0.0f, 1.0f);
        }
        m::ModularVoice& voice = made.voices()[0];
        ASSERT_NE(source_of(voice).moment_source(), nullptr);
        // The case runs the graph form it names.
        ASSERT_EQ(voice.wide_carrier != nullptr, c.shape.binary64);
        ASSERT_EQ(voice.wide_carrier ? voice.wide_carrier->ring() != nullptr
                                     : voice.transport_ring.has_value(),
                  c.shape.timed);
        StagedWorkTally reported;
        for (std::size_t block = 0; block < c.blocks; ++block) {
            std::vector<float> left(c.block_frames, 0.0f);
            std::vector<float> right(c.block_frames, 0.0f);
            const m::StagedBlockOutcome outcome = made.host->render_block(left, right);
            ASSERT_TRUE(outcome.succeeded());
            EXPECT_EQ(outcome.frames, c.block_frames);
            reported.accumulate(outcome.work);
        }
        expect_held_work(reported, c.expected());
    }
}

TEST(ModularHostMoment, TheEnginesBlockTallyCountsEverySourceSample) {
    for (const HeldCase& c : held_cases()) {
        SCOPED_TRACE(c.name);
        EngineDescription description;
        description.tracks.push_back(
            TrackDescription{InstrumentDescription::modular(moment_patch(c.shape)), {}, 1.0f});
        auto engine = SynthEngine::create(std::move(description), rate);
        ASSERT_TRUE(engine.has_value());
        for (const std::uint8_t key : c.keys) {
            engine->apply_command(note_on(0, key, 1.0f));
        }
        StagedWorkTally tallied;
        for (std::size_t block = 0; block < c.blocks; ++block) {
            std::vector<float> left(c.block_frames, 0.0f);
            std::vector<float> right(c.block_frames, 0.0f);
            StagedWorkTally work;
            const auto outcome = engine->process_block_checked(left, right, {}, work);
            ASSERT_TRUE(outcome.has_value());
            EXPECT_EQ(outcome->kind, BlockOutcome::Kind::Completed);
            tallied.accumulate(work);
        }
        expect_held_work(tallied, c.expected());
    }
}

#if defined(__x86_64__) || defined(__i386__)
void a_failing_sample_stops_the_frame(bool binary64) {
    FactoryHost made(moment_patch({.binary64 = binary64}));
    ASSERT_NE(made.host, nullptr);
    made.host->note_on(57, 0.0f, 1.0f);
    made.host->note_on(69, 0.0f, 1.0f);
    // Only the voice of key 69 goes on sounding: the fault names it.
    std::optional<std::uint8_t> sounding;
    for (std::size_t k = 0; k < made.voices().size(); ++k) {
        m::ModularVoice& voice = made.voices()[k];
        if (voice.sounding() && voice.note == 57.0f) {
            (void)voice.reset();
        } else if (voice.sounding()) {
            sounding = static_cast<std::uint8_t>(k);
        }
    }
    ASSERT_TRUE(sounding.has_value());
    ASSERT_NE(*sounding, 0u) << "the silenced voice is the first one";
    const double phase = source_of(made.voices()[*sounding]).phase();
    std::vector<float> left(4, 7.0f);
    std::vector<float> right(4, 7.0f);
    m::StagedBlockOutcome outcome;
    {
        const synth_core_testing::ScopedControlWord word(flush_to_zero_word);
        outcome = made.host->render_block(left, right);
    }
    ASSERT_TRUE(outcome.fault.has_value());
    const pr::MomentSourceError failure{pr::MomentSourceError::UnsupportedArithmetic{}};
    EXPECT_EQ(*outcome.fault,
              (InstrumentRenderFault{*sounding, source_id, std::nullopt,
                                     RenderFaultCause{RenderFaultCause::Phase{failure}}}));
    // The refusal comes before any work: the call alone is counted.
    EXPECT_EQ(outcome.work.counters[0], 1u);
    // The frame was abandoned: nothing written, the source where it stood.
    EXPECT_EQ(left, std::vector<float>(4, 7.0f));
    EXPECT_EQ(source_of(made.voices()[*sounding]).phase(), phase);
}

TEST(ModularHostMoment, AFailingSampleStopsTheFrameAtTheSourceOfItsVoice) {
    for (const bool binary64 : {false, true}) {
        SCOPED_TRACE(binary64 ? "binary64 signals" : "binary32 signals");
        a_failing_sample_stops_the_frame(binary64);
    }
}

TEST(ModularHostMoment, TheEnginesRenderFaultCarriesTheSourcesMessage) {
    EngineDescription description;
    description.tracks.push_back(
        TrackDescription{InstrumentDescription::modular(moment_patch()), {}, 1.0f});
    auto engine = SynthEngine::create(std::move(description), rate);
    ASSERT_TRUE(engine.has_value());
    engine->apply_command(note_on(0, 69, 1.0f));
    std::vector<float> left(4, 0.0f);
    std::vector<float> right(4, 0.0f);
    std::expected<BlockOutcome, CommandOffsetError> outcome;
    {
        const synth_core_testing::ScopedControlWord word(flush_to_zero_word);
        outcome = engine->render_block(left, right, {});
    }
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->kind, BlockOutcome::Kind::SourceFault);
    EXPECT_EQ(outcome->frame, 0u);
    ASSERT_TRUE(outcome->fault.has_value());
    const pr::MomentSourceError failure{pr::MomentSourceError::UnsupportedArithmetic{}};
    EXPECT_EQ(message(*outcome->fault),
              "instrument render failed at voice 0 at node 1: " + pr::message(failure));
}
#endif

} // namespace modular_host_moment_test
} // namespace
