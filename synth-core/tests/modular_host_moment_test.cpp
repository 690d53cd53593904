// A Moment20 wavetable source on the modular host the factory builds: the
// host prepares the wavetable's mixture from the patch's template, its
// staged blocks count every source sample's work, and a failing sample
// stops the frame at the source, with the voice that played it and the
// source's message reaching the engine's render fault unchanged. Every
// Moment20 sample is costly under the sanitizers, so each test renders
// only a few.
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
// leaves it.
std::shared_ptr<const m::CompiledPatch> moment_patch() {
    m::ModularPatch patch;
    patch.name = "moment";
    patch.nodes = {node(source_id, {K::Wavetable{m::WavetableId{1}}}), node(2, {K::Output{}})};
    patch.nodes[0].phase_source_law = m::PhaseSourceLaw::Moment20;
    patch.cables = {cable(source_id, 0, 2, 0), cable(source_id, 0, 2, 1)};
    patch.output = m::NodeId{2};
    patch.wavetables = {m::WavetableAsset{m::WavetableId{1}, {sine_frame()}}};
    m::CompiledPatch compiled = compile_or_fail(patch);
    compiled.wavetables = {
        m::PreparedWavetable{m::WavetableId{1}, wavetable_mixture_testing::built({sine_frame()})}};
    return std::make_shared<const m::CompiledPatch>(std::move(compiled));
}

// The factory's instrument and the modular host inside it.
struct FactoryHost {
    InstrumentBox instrument;
    m::ModularHost* host = nullptr;

    FactoryHost() {
        auto built = InstrumentFactory::build(InstrumentDescription::modular(moment_patch()), rate);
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

TEST(ModularHostMoment, TheFactoryBuildsTheHostAndEachStagedSampleCountsItsSourcesWork) {
    FactoryHost made;
    ASSERT_NE(made.host, nullptr);
    EXPECT_TRUE(made.host->has_staged_storage());
    made.host->note_on(69, 0.0f, 1.0f);
    ASSERT_NE(source_of(made.voices()[0]).moment_source(), nullptr);
    // One frame a block, so that after each the source's last work is the
    // frame's.
    StagedWorkTally expected;
    StagedWorkTally counted;
    for (int frame = 0; frame < 3; ++frame) {
        float left = 0.0f;
        float right = 0.0f;
        const m::StagedBlockOutcome outcome =
            made.host->render_block(std::span<float>(&left, 1), std::span<float>(&right, 1));
        ASSERT_TRUE(outcome.succeeded());
        counted.accumulate(outcome.work);
        expected.add_source_work(source_of(made.voices()[0]).last_work());
    }
    EXPECT_EQ(counted.counters[0], 3u);
    EXPECT_EQ(counted, expected);
    EXPECT_NE(counted.counters, (StagedWorkTally{}.counters))
        << "a sample integrates its moments, so more than the call is counted";
}

#if defined(__x86_64__) || defined(__i386__)
TEST(ModularHostMoment, AFailingSampleStopsTheFrameAtTheSourceOfItsVoice) {
    FactoryHost made;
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
