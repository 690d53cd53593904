// Offline rendering of a prepared performance: blocks of any size give the
// same samples, what an engine renders is committed even when it stops
// early or faults, the block limits, the observed render, and no
// allocation per block.
#include <lutmora_engine/infra/audio/runtime/performance/offline_renderer.hpp>

#include "infra/audio/runtime/performance/offline_block.hpp"
#include "performance_fixtures.hpp"

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace audio_offline_renderer_test {

using namespace performance_test;
using synth_core::BlockOutcome;
using synth_core::CommandOffsetError;
using synth_core::SynthEngine;
using synth_core::TimedEvent;

// Renders prepared performances offline and checks that samples, cursor position and observed
// commands do not depend on how the frames are cut into blocks. A renderer carries its engine and
// cursor from one call to the next, so each block continues the last and each test starts from a
// renderer of its own. The cursor's absolute position is the measure of what was committed, after
// success and failure alike. Building an engine can fail; that is thrown here because a fatal test
// assertion cannot be used in a function that returns a value.
PerformanceRenderer fresh_renderer(const PreparedPerformance& performance) {
    auto renderer = performance::build_offline_engine(performance);
    if (!renderer) {
        throw std::runtime_error(renderer.error());
    }
    return std::move(*renderer);
}

TEST(OfflineRenderer, BlockSizesNeverChangeTheSamples) {
    const PreparedPerformance& performance = short_progression();
    // The extra 4800 frames take the comparison past the performance's end, so what still sounds
    // there is compared too.
    const std::uint64_t frames = performance.total_frames + 4'800;
    const Planes reference = render_in_blocks(performance, frames, 1024);
    // Two silent renders would also be equal, so the reference has to contain sound.
    EXPECT_TRUE(std::ranges::any_of(reference.left, [](float s) { return s != 0.0f; }));
    // One frame is the smallest block that renders something, and 127 does not divide 1024, so its
    // edges fall at other places than the reference's.
    for (const std::size_t block : {1U, 127U, 512U}) {
        SCOPED_TRACE(block);
        EXPECT_TRUE(render_in_blocks(performance, frames, block) == reference);
    }
}

TEST(OfflineRenderer, WhatTheEngineRenderedIsCommittedWhateverEndsTheBlock) {
    // The first block holds the strum's attacks at frames 0 and 768; a
    // stand-in engine renders the first 800 frames with those two and then
    // ends the block as the case says.
    constexpr std::size_t done = 800;
    using Ending = std::function<std::expected<BlockOutcome, CommandOffsetError>(BlockOutcome)>;
    const synth_core::InstrumentRenderFault fault{
        3, std::nullopt, std::nullopt,
        synth_core::RenderFaultCause{synth_core::RenderFaultCause::NonfiniteSample{}}};
    struct Case {
        std::string name;
        Ending ending;
        std::string outcome;
        // Where the cursor must stand afterwards: 800 when the outcome reports the rendered
        // frames, 0 when the events were refused.
        std::uint64_t committed_frames;
    };
    const Case cases[] = {
        {"it stops early", [](BlockOutcome outcome) { return outcome; },
         "Performance render ended before the requested audio prefix", done},
        {"its source faults",
         [&](BlockOutcome outcome) {
             // Only the kind and the fault are replaced; the outcome keeps the engine's own
             // account of the frames it rendered, so those are still committed.
             outcome.kind = BlockOutcome::Kind::SourceFault;
             outcome.fault = fault;
             return outcome;
         },
         "Performance rendering refused: " + synth_core::message(fault), done},
        {"it refuses the events",
         [](BlockOutcome) -> std::expected<BlockOutcome, CommandOffsetError> {
             // A refusal replaces the outcome altogether and so reports no rendered frames, which
             // leaves the cursor at 0.
             return std::unexpected(
                 CommandOffsetError{CommandOffsetError::OffsetOutOfRange{1, 9, 8}});
         },
         "command 1 offset 9 exceeds block length 8", 0},
    };
    const PreparedPerformance& performance = short_progression();
    const Planes uninterrupted = render_in_blocks(performance, 1024, 1024);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PerformanceRenderer renderer = fresh_renderer(performance);
        Planes planes{std::vector<float>(1024), std::vector<float>(1024)};
        // The engine call is passed in as a function, so the block can be ended early while the
        // real engine still renders the samples.
        const auto result = performance::detail::OfflineBlock::render(
            renderer, performance, planes.left, planes.right,
            [&](SynthEngine& engine, std::span<float> left, std::span<float> right,
                std::span<const TimedEvent> events, synth_core::StagedWorkTally& work) {
                // Events are in order of offset, so the first one at 800 or later splits the list.
                // The later ones must be held back, since their offsets lie outside the shortened
                // block.
                const auto before = std::ranges::find_if(
                    events, [](const TimedEvent& e) { return e.offset >= done; });
                EXPECT_EQ(before - events.begin(), 2);
                const auto outcome = engine.process_block_checked(
                    left.first(done), right.first(done),
                    events.first(static_cast<std::size_t>(before - events.begin())), work);
                EXPECT_TRUE(outcome.has_value());
                return c.ending(*outcome);
            });
        EXPECT_EQ(result.has_value() ? "ok" : result.error(), c.outcome);
        EXPECT_EQ(renderer.cursor().walk().absolute_position, c.committed_frames);
        // After the refusal the engine has moved on 800 frames but the cursor has not, so a
        // continued render could not match the reference.
        if (c.committed_frames == 0) {
            continue;
        }
        // The next block carries on where the engine stopped.
        const auto rest =
            performance::render_stereo(renderer, performance, std::span(planes.left).subspan(done),
                                       std::span(planes.right).subspan(done));
        ASSERT_TRUE(rest.has_value()) << rest.error();
        // 800 frames from the first call and 224 from the second must equal one block of 1024; an
        // event lost or played twice at the seam would show here.
        EXPECT_TRUE(planes == uninterrupted);
    }
}

TEST(OfflineRenderer, BlockLimits) {
    const PreparedPerformance& performance = short_progression();
    PerformanceRenderer renderer = fresh_renderer(performance);
    std::vector<float> left(16'385);
    std::vector<float> right(16'385);
    // The shorter plane decides: 16384 frames pass, 16385 are the cursor's
    // to refuse.
    EXPECT_TRUE(
        performance::render_stereo(renderer, performance, left, std::span(right).first(16'384))
            .has_value());
    // Both planes now have 16385 frames, one more than the cursor accepts.
    EXPECT_EQ(performance::render_stereo(renderer, performance, left, right).error(),
              "invalid cursor/block limits");
    EXPECT_EQ(renderer.cursor().walk().absolute_position, 16'384U);
    // An empty block renders nothing.
    EXPECT_TRUE(performance::render_stereo(renderer, performance, {}, {}).has_value());

    // A block beyond 32 bits is refused before anything is touched.
    const std::size_t huge = std::size_t{std::numeric_limits<std::uint32_t>::max()} + 1;
    // 2^32 floats take 16 GiB of address space. Without reservation, pages cost memory only when
    // touched, so the test relies on the refusal coming before the first write.
    void* memory = ::mmap(nullptr, huge * sizeof(float), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) {
        GTEST_SKIP() << "no address space for a block beyond 32 bits";
    }
    const std::span<float> plane(static_cast<float*>(memory), huge);
    EXPECT_EQ(performance::render_stereo(renderer, performance, plane, plane).error(),
              "Performance block is too large");
    // Neither the empty block nor the refused ones moved the cursor from the end of the first
    // block.
    EXPECT_EQ(renderer.cursor().walk().absolute_position, 16'384U);
    ::munmap(memory, huge * sizeof(float));
}

// Keeps the performance frame of every observation, and counts the
// note-ons, in room reserved before the render.
class Recorder : public synth_core::BlockObservationSink {
public:
    // Observations arrive during a noexcept call, where a failed allocation would end the program,
    // so the room is taken beforehand. The caller has to give enough for the commands it expects.
    explicit Recorder(std::size_t capacity) { frames_.reserve(capacity); }
    void observe(const synth_core::BlockObservation& observation,
                 std::uint64_t block_start) noexcept override {
        const auto* event = std::get_if<TimedEvent>(&observation.value);
        if (event == nullptr) {
            // An observation that is not an event gets a frame no command has, so it spoils the
            // comparison with the expected list instead of passing unseen.
            frames_.push_back(std::numeric_limits<std::uint64_t>::max());
            return;
        }
        // Offsets count from the block's start: with blocks of 500 frames, the attack at frame 768
        // arrives as offset 268 in the block starting at 500.
        frames_.push_back(block_start + event->offset);
        const auto command = event->payload.command();
        const auto* note =
            command ? std::get_if<synth_core::EngineCommand::NoteEvent>(&command->value) : nullptr;
        // A note event need not be a note-on, so its kind is tested before it is counted.
        if (note != nullptr && note->event.is(synth_core::TrackNoteKind::NoteOn)) {
            ++note_ons_;
        }
    }
    [[nodiscard]] const std::vector<std::uint64_t>& frames() const noexcept { return frames_; }
    [[nodiscard]] std::size_t note_ons() const noexcept { return note_ons_; }

private:
    std::vector<std::uint64_t> frames_;
    std::size_t note_ons_ = 0;
};

TEST(OfflineRenderer, TheObserverSeesEveryCommandAtItsFrame) {
    const PreparedPerformance& performance = short_progression();
    PerformanceRenderer renderer = fresh_renderer(performance);
    Recorder recorder(performance.compiled.commands.size());
    std::vector<float> left(500);
    std::vector<float> right(500);
    // The buffers keep their full size, so the last block may run past the end; that must bring no
    // further observations.
    for (std::uint64_t at = 0; at < performance.total_frames; at += left.size()) {
        const auto rendered = renderer.render_observed(performance, left, right, recorder);
        ASSERT_TRUE(rendered.has_value()) << rendered.error();
    }
    std::vector<std::uint64_t> expected;
    for (const sequencer_core::AppliedCommand& command : performance.compiled.commands) {
        expected.push_back(command.frame);
    }
    // Comparing the whole lists catches missing, repeated and reordered commands as well as wrong
    // frames.
    EXPECT_EQ(recorder.frames(), expected);
}

TEST(OfflineRenderer, ALoopPlaysItsPassAgainAndAgain) {
    const PreparedPerformance performance =
        prepared(progression(2, 1, 240), request(PerformanceMode::Progression, true));
    PerformanceRenderer renderer = fresh_renderer(performance);
    Recorder recorder(256);
    std::vector<float> left(1024);
    std::vector<float> right(1024);
    // Three passes of 24000 frames, in blocks that straddle the wraps; the
    // fourth starts at frame 72000.
    constexpr std::uint64_t frames = 3 * 24'000 - 1;
    for (std::uint64_t at = 0; at < frames; at += left.size()) {
        // The last block is cut to the frames left: 70 blocks cover 71680, so 319 remain and the
        // render stops one frame short of the fourth pass, whose first notes would spoil the
        // count.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left.size(), frames - at));
        const auto rendered = renderer.render_observed(performance, std::span(left).first(n),
                                                       std::span(right).first(n), recorder);
        ASSERT_TRUE(rendered.has_value()) << rendered.error();
    }
    // E major's six strings and A minor's five, struck in every pass.
    EXPECT_EQ(recorder.note_ons(), 3U * 11);
    // A looping performance does not finish when a pass does, so the cursor is still running after
    // three.
    EXPECT_TRUE(renderer.cursor().running());
}

TEST(OfflineRenderer, ABlockAllocatesNothing) {
    const PreparedPerformance& performance = short_progression();
    PerformanceRenderer renderer = fresh_renderer(performance);
    std::vector<float> left(1024);
    std::vector<float> right(1024);
    // The renderer and both planes exist before the count begins, so only allocations made by
    // rendering are counted.
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        for (std::uint64_t at = 0; at < performance.total_frames + 4'800; at += left.size()) {
            // A failed render just leaves the loop, because a test assertion could itself
            // allocate; the position check afterwards reveals the missing blocks.
            if (!performance::render_stereo(renderer, performance, left, right)) {
                return;
            }
        }
    });
    // The loop renders whole blocks until it has covered the end and the 4800 frames after it: 29
    // × 1024 = 29696.
    EXPECT_EQ(renderer.cursor().walk().absolute_position, 29'696U);
    EXPECT_EQ(allocations, 0U);
}

} // namespace audio_offline_renderer_test
} // namespace
