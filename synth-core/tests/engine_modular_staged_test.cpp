// A modular track the engine renders through its staged segments: the same
// patch and note heard from a plainly rendering host, from the host's own
// staged block render and from an engine whose track's host has staged
// storage (so the engine steps, commits and reads the staged frames) give
// the same samples bit for bit.
#include "engine_test_support.hpp"
#include "modular_test_support.hpp"

#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/modular/host/modular_host.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace {
namespace engine_modular_staged_test {

using namespace synth_core;
using namespace synth_core::testing;
namespace m = synth_core::modular;

constexpr float rate = 48000.0f;
constexpr std::size_t frames = 3000;
constexpr std::size_t block = 256;
// The engine's default polyphony for a polyphonic modular patch.
constexpr std::uint64_t engine_voices = 16;

std::shared_ptr<const m::CompiledPatch> sine(m::RenderQuality quality, bool mono) {
    m::ModularPatch document = modular_test_support::oscillator_patch();
    document.quality = quality;
    m::CompiledPatch compiled = modular_test_support::compile_or_fail(document);
    if (mono) {
        compiled.play_mode = GlideModeRecord::mono_default();
    }
    return std::make_shared<const m::CompiledPatch>(std::move(compiled));
}

// The host's own renders in engine-sized blocks, plainly or through its
// staged block.
Rendered host_render(const std::shared_ptr<const m::CompiledPatch>& patch, bool staged) {
    auto host = m::ModularHost::build(patch, engine_voices, rate);
    if (staged) {
        EXPECT_TRUE(host->admit_layout());
    }
    host->note_on(69, 0.0f, 1.0f);
    Rendered heard{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    for (std::size_t start = 0; start < frames; start += block) {
        const std::size_t n = std::min(block, frames - start);
        const std::span<float> left = std::span(heard.left).subspan(start, n);
        const std::span<float> right = std::span(heard.right).subspan(start, n);
        if (staged) {
            EXPECT_TRUE(host->render_block(left, right).succeeded());
        } else {
            host->render(left, right);
        }
    }
    return heard;
}

TEST(EngineModularStaged, PlainStagedBlockAndEngineSegmentsGiveTheSameSamples) {
    struct Case {
        const char* name;
        m::RenderQuality quality;
        bool mono;
    };
    const Case cases[] = {
        {"polyphonic at X1", m::RenderQuality::X1, false},
        {"polyphonic at X2", m::RenderQuality::X2, false},
        {"mono at X4", m::RenderQuality::X4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto patch = sine(c.quality, c.mono);
        const Rendered plain = host_render(patch, false);
        const Rendered staged = host_render(patch, true);

        EngineDescription description;
        description.playback = PlaybackControl::play();
        description.tracks.push_back(
            TrackDescription{InstrumentDescription::modular(patch), {}, 1.0f});
        auto engine = SynthEngine::create(std::move(description), rate);
        ASSERT_TRUE(engine.has_value());
        InstrumentModel& source = *engine->tracks()[0].source;
        ASSERT_EQ(source.staged_view(), nullptr);
        ASSERT_TRUE(source.try_admit_layout().value_or(false));
        ASSERT_NE(source.staged_view(), nullptr);
        ASSERT_TRUE(engine->has_staged_sources());
        engine->apply_command(note_on(0, 69, 1.0f));
        const Rendered segments = render(*engine, frames, block);

        ASSERT_NE(plain.left, std::vector<float>(frames, 0.0f));
        EXPECT_EQ(staged.left, plain.left);
        EXPECT_EQ(staged.right, plain.right);
        EXPECT_EQ(segments.left, plain.left);
        EXPECT_EQ(segments.right, plain.right);
    }
}

} // namespace engine_modular_staged_test
} // namespace
