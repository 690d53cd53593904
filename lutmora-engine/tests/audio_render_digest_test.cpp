// The bits of a whole rendered progression: 64 steps that sound all six
// strings on every step (96 BPM, 4 beats a step, strummed, 48 kHz, a one
// second tail), rendered offline and reduced to one digest of every sample's
// bit pattern. The digest was taken from the string model before its hot
// path was rearranged; any change to where state lives or how the render is
// split up must leave it as it is.
#include <lutmora_engine/infra/audio/runtime/performance/offline_renderer.hpp>

#include "performance_fixtures.hpp"

#include <base_core/testing/sample_digest.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ios>
#include <vector>

namespace {
namespace audio_render_digest_test {

using namespace performance_test;

Document sixty_four_steps() {
    const std::array<Shape, 4> shapes{
        shape("E", {o, f(2), f(2), f(1), o, o}),
        shape("G", {f(3), f(2), o, o, o, f(3)}),
        shape("Em", {o, f(2), f(2), o, o, o}),
        shape("F", {f(1), f(3), f(3), f(2), f(1), f(1)}),
    };
    Document document;
    document.bpm = 96;
    document.draft = shapes[0];
    for (std::size_t i = 0; i < 64; ++i) {
        document.steps.push_back(Step{shapes[i % shapes.size()], 4, {}, {}});
    }
    return document;
}

struct Rendered {
    std::uint64_t digest = 0;
    std::uint64_t frames = 0;
    bool silent_after = false;
};

// The performance and a one second tail, in the offline renderer's largest
// blocks, its tracks on `workers` threads (0: every processor).
Rendered render_digest(const PreparedPerformance& performance, std::size_t workers) {
    auto renderer = performance::build_offline_engine(performance, workers);
    EXPECT_TRUE(renderer.has_value()) << renderer.error();
    Rendered out;
    if (!renderer) {
        return out;
    }
    const std::uint64_t frames = performance.total_frames + performance.sample_rate;
    std::vector<float> left(performance::offline_block_frames);
    std::vector<float> right(performance::offline_block_frames);
    // FNV-1a over the left and right bit patterns of each frame in turn.
    base_core::testing::SampleDigest digest;
    for (std::uint64_t at = 0; at < frames; at += left.size()) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left.size(), frames - at));
        const auto rendered = performance::render_stereo(
            *renderer, performance, std::span(left).first(n), std::span(right).first(n));
        if (!rendered) {
            ADD_FAILURE() << rendered.error();
            return out;
        }
        digest.add_frames(std::span(left).first(n), std::span(right).first(n));
    }
    out.digest = digest.value;
    out.frames = frames;
    out.silent_after = renderer->engine().is_silent();
    return out;
}

TEST(RenderDigest, TheSixtyFourStepProgressionKeepsEveryBit) {
    // On one thread, and with the strings' loops, their body, their output
    // stage and the mix as stages on a pool of two and of eight threads.
    const PreparedPerformance performance =
        prepared(sixty_four_steps(), request(PerformanceMode::Progression));
    for (const std::size_t workers : {1U, 2U, 8U}) {
        SCOPED_TRACE(workers);
        const Rendered rendered = render_digest(performance, workers);
        EXPECT_EQ(rendered.frames, 7'728'000U);
        EXPECT_TRUE(rendered.silent_after);
        EXPECT_EQ(rendered.digest, 0xadd7ed007ee40f67ULL);
    }
}

// Twelve steps that tie, choke, re-pluck and rest strings: E and E minor
// share five frets, so those strings can be held across the change while
// the others are choked or struck again, and an A minor between them leaves
// its muted low string to ring out and its open strings to be re-struck.
Document connected_steps() {
    constexpr StringConnection R = StringConnection::Repluck;
    constexpr StringConnection T = StringConnection::Tie;
    constexpr StringConnection C = StringConnection::Choke;
    const Shape e = shape("E", {o, f(2), f(2), f(1), o, o});
    const Shape em = shape("Em", {o, f(2), f(2), o, o, o});
    const Shape am = shape("Am", {x, o, f(2), f(2), f(1), o});
    struct Row {
        Shape shape;
        std::uint8_t beats;
        Performance performance;
    };
    const Row rows[] = {
        {e, 2, {R, R, R, R, R, R}},  {em, 1, {T, T, T, R, T, C}}, {e, 1, {T, C, T, R, R, R}},
        {e, 3, {C, R, T, T, T, T}},  {am, 2, {R, R, C, R, R, R}}, {am, 1, {R, T, R, T, T, C}},
        {e, 1, {R, R, R, R, R, R}},  {em, 2, {T, T, T, C, T, T}}, {em, 1, {C, C, T, R, T, T}},
        {am, 1, {R, R, R, R, C, R}}, {e, 2, {R, C, R, R, R, T}},  {e, 4, {T, R, C, T, C, T}},
    };
    Document document;
    document.bpm = 132;
    document.draft = e;
    for (const Row& row : rows) {
        document.steps.push_back(Step{row.shape, row.beats, {}, row.performance});
    }
    return document;
}

TEST(RenderDigest, TiesChokesAndRestsKeepEveryBit) {
    // Strummed and struck-together strings, with their releases, chokes and
    // held notes, all reach the string model, the body and the track mix.
    struct Case {
        PlayingStyle style;
        std::uint64_t digest;
    };
    const Case cases[] = {
        {PlayingStyle::Strum, 0xe1b61e1bea4039c4ULL},
        {PlayingStyle::Together, 0x980079a1ec6b97aeULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        const PreparedPerformance performance =
            prepared(connected_steps(), request(PerformanceMode::Progression), c.style);
        // Strings that leave the lanes mid-run (a choke, a release) end the
        // pool's stages there, and the one-thread loop renders on.
        for (const std::size_t workers : {1U, 2U, 8U, 0U}) {
            SCOPED_TRACE(workers);
            const Rendered rendered = render_digest(performance, workers);
            EXPECT_TRUE(rendered.silent_after);
            EXPECT_EQ(rendered.digest, c.digest) << std::hex << rendered.digest;
        }
    }
}

TEST(RenderDigest, TheThreadCountNeverChangesTheSamples) {
    // Eight steps and their tail, every string ringing into the next stroke.
    Document document = sixty_four_steps();
    document.steps.resize(8);
    const PreparedPerformance performance =
        prepared(document, request(PerformanceMode::Progression));
    const Rendered alone = render_digest(performance, 1);
    EXPECT_TRUE(alone.silent_after);
    for (const std::size_t workers : {2U, 3U, 6U, 8U, 0U}) {
        SCOPED_TRACE(workers);
        EXPECT_EQ(render_digest(performance, workers).digest, alone.digest);
    }
}

} // namespace audio_render_digest_test
} // namespace
