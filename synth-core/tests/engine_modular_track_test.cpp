// A modular track in the engine: the factory builds the modular host for
// kind 0 (with and without a memory budget), the description knows its
// polyphony and latency before anything is built, and a patch not admitted
// to the engine's budget is refused. Heard: a sine patch plays note 69 at
// 440 Hz through the engine.
#include "engine_test_support.hpp"
#include "modular_test_support.hpp"

#include <synth_core/synth/factory/instrument_factory.hpp>
#include <synth_core/synth/instrument/contract/sustain_wrapper.hpp>
#include <synth_core/synth/modular/host/modular_host.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {
namespace engine_modular_track_test {

using namespace synth_core;
using namespace synth_core::testing;
namespace m = synth_core::modular;

constexpr float rate = 48000.0f;

std::shared_ptr<const m::CompiledPatch> sine(m::RenderQuality quality = m::RenderQuality::X1,
                                             bool mono = false) {
    m::ModularPatch document = modular_test_support::oscillator_patch();
    document.quality = quality;
    m::CompiledPatch compiled = modular_test_support::compile_or_fail(document);
    if (mono) {
        compiled.play_mode = GlideModeRecord::mono_default();
    }
    return std::make_shared<const m::CompiledPatch>(std::move(compiled));
}

EngineDescription one_track(std::shared_ptr<const m::CompiledPatch> patch) {
    EngineDescription description;
    description.playback = PlaybackControl::play();
    description.tracks.push_back(
        TrackDescription{InstrumentDescription::modular(std::move(patch)), {}, 1.0f});
    return description;
}

TEST(EngineModularTrack, AFactoryBuiltSinePatchPlaysNote69At440Hz) {
    auto engine = SynthEngine::create(one_track(sine()), rate);
    ASSERT_TRUE(engine.has_value());
    engine->apply_command(note_on(0, 69, 1.0f));
    const Rendered heard = render(*engine, 24000);
    EXPECT_NEAR(modular_test_support::measured_frequency(heard.left, 0.0f, rate), 440.0, 0.5);
    EXPECT_NEAR(modular_test_support::measured_frequency(heard.right, 0.0f, rate), 440.0, 0.5);
}

TEST(EngineModularTrack, TheFactoryWrapsTheHostThatPassesThePedalThrough) {
    auto built = InstrumentFactory::build(InstrumentDescription::modular(sine()), rate);
    ASSERT_TRUE(built.has_value());
    auto* wrapper = dynamic_cast<SustainWrapper*>(built->get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_TRUE(wrapper->pass_through());
    auto* host = dynamic_cast<m::ModularHost*>(&wrapper->inner());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->voices().pool().voices().size(), 16u);
    // A description without a patch is a kind the factory cannot build.
    InstrumentDescription empty = InstrumentDescription::modular(nullptr);
    EXPECT_EQ(InstrumentFactory::build(empty, rate).error(),
              AdmissionError{AdmissionError::UnavailableInstrument{0}});
}

TEST(EngineModularTrack, PolyphonyFollowsThePatchsPlayMode) {
    struct Case {
        const char* name;
        bool mono;
        std::uint64_t asked;
        std::uint64_t voices;
    };
    const Case cases[] = {
        {"polyphonic by default", false, 0, 16},   {"polyphonic as asked", false, 5, 5},
        {"polyphonic at most 64", false, 100, 64}, {"mono by default", true, 0, 1},
        {"mono whatever is asked", true, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InstrumentDescription::modular(sine(m::RenderQuality::X1, c.mono), c.asked)
                      .voice_count(),
                  c.voices);
    }
}

TEST(EngineModularTrack, UnderABudgetTheHostPaysItsPlanAndGivesItBack) {
    const dsp_core::MemoryBudget budget(dsp_core::ResourceLimits{64u << 20, 4096});
    const auto patch = sine();
    const m::StorageArguments arguments{16, patch->play_mode, m::ModularVoice::record_sizes()};
    const auto plan = m::ResourcePlan::build(*patch, arguments, rate);
    ASSERT_TRUE(plan.has_value());
    {
        auto built = InstrumentFactory::build_with_limits(InstrumentDescription::modular(patch),
                                                          budget, 0, rate);
        ASSERT_TRUE(built.has_value());
        EXPECT_EQ(budget.used(), plan->total);
        (*built)->note_on(69, 0.0f, 1.0f);
        EXPECT_EQ((*built)->active_voice_count(), 1u);
    }
    EXPECT_EQ(budget.used(), dsp_core::StorageSize{});
    // A budget too small for the plan refuses it and keeps nothing.
    const dsp_core::MemoryBudget small(dsp_core::ResourceLimits{1024, 4096});
    auto refused =
        InstrumentFactory::build_with_limits(InstrumentDescription::modular(patch), small, 0, rate);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(std::holds_alternative<AdmissionError::LimitExceeded>(refused.error().value));
    EXPECT_EQ(small.used(), dsp_core::StorageSize{});
}

TEST(EngineModularTrack, APatchMustBeAdmittedToTheEnginesBudget) {
    const dsp_core::MemoryBudget budget(dsp_core::ResourceLimits{1 << 20, 64});
    const dsp_core::MemoryBudget other(dsp_core::ResourceLimits{1 << 20, 64});
    // Each budget has its own nonzero pool identity, shared by its copies.
    ASSERT_NE(budget.identity(), other.identity());
    ASSERT_NE(budget.identity(), 0u);
    ASSERT_EQ(dsp_core::MemoryBudget(budget).identity(), budget.identity());
    const auto admitted_to = [](std::uint64_t patch_pool, std::uint64_t payload_pool) {
        m::CompiledPatch compiled = *sine();
        compiled.patch_identity = patch_pool;
        compiled.document_identity = patch_pool;
        compiled.payloads.first = {payload_pool};
        return std::make_shared<const m::CompiledPatch>(std::move(compiled));
    };
    const auto outcome = [&](std::shared_ptr<const m::CompiledPatch> patch) {
        return one_track(std::move(patch)).check_admitted(budget);
    };
    EXPECT_TRUE(outcome(admitted_to(budget.identity(), budget.identity())).has_value());
    EXPECT_EQ(outcome(admitted_to(other.identity(), budget.identity())).error(),
              AdmissionError{AdmissionError::UnadmittedPreparation{}});
    EXPECT_EQ(outcome(admitted_to(budget.identity(), other.identity())).error(),
              AdmissionError{AdmissionError::UnadmittedAssets{}});
    EXPECT_EQ(outcome(admitted_to(0, budget.identity())).error(),
              AdmissionError{AdmissionError::UnadmittedPreparation{}});
}

TEST(EngineModularTrack, TheDescriptionChecksThePatchsLatencyBeforeBuilding) {
    // Quality X2 delays its output by 19 frames.
    const EngineDescription description = one_track(sine(m::RenderQuality::X2));
    EngineOptions options;
    options.replacement = ReplacementOptions{1, 18.0f};
    const auto refused = description.check(options);
    ASSERT_FALSE(refused.has_value());
    const auto* replacement = std::get_if<SynthError::Replacement>(&refused.error().value);
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(replacement->error,
              (ReplacementError{ReplacementError::LatencyAboveCeiling{19.0f, 18.0f}}));
    options.replacement = ReplacementOptions{1, 19.0f};
    EXPECT_TRUE(description.check(options).has_value());
}

TEST(EngineModularTrack, AModularUpdateDoesNotTravelInACommandsBytes) {
    // The update lives in its sender's memory, which a queued command
    // outlives: the command carries the kind and the track, and no update.
    const m::InstrumentUpdate update{m::MacroUpdate32{1, 0.5f}};
    const EventPayload payload(
        EngineCommand{EngineCommand::SetParameters{InstrumentParameters::modular(update), 3}});
    const auto decoded = payload.command();
    ASSERT_TRUE(decoded.has_value());
    const auto* set = std::get_if<EngineCommand::SetParameters>(&decoded->value);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->track, 3);
    EXPECT_EQ(set->parameters.variant(), InstrumentVariant::Modular);
    EXPECT_EQ(set->parameters.modular_update(), nullptr);
    EXPECT_EQ(payload,
              EventPayload(EngineCommand{EngineCommand::SetParameters{InstrumentParameters{}, 3}}));
}

} // namespace engine_modular_track_test
} // namespace
