// Render diagnostics: the faulted blocks they keep and the status word.
#include <synth_core/synth/output/diagnostics/render_diagnostics.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace output_diagnostics_test {

using namespace synth_core;
using output::DiagnosticRecord;
using output::RenderDiagnostics;

// Leaves the outcome's kind at its default, which the diagnostics do not count as a fault:
// recording one of these first leaves the status at 0.
BlockOutcome completed(std::uint64_t frames) {
    BlockOutcome outcome;
    outcome.completed_host_frames = frames;
    return outcome;
}

// Uses one number both as the faulting frame and as the frames completed before it. Passing the
// block index gives each outcome in the loop below a different value, so a record can be matched
// to its block.
BlockOutcome faulted(std::uint64_t frame) {
    BlockOutcome outcome;
    outcome.kind = BlockOutcome::Kind::SourceFault;
    outcome.fault = InstrumentRenderFault{std::nullopt, std::nullopt, std::nullopt,
                                          RenderFaultCause{RenderFaultCause::NonfiniteSample{}}};
    outcome.frame = frame;
    outcome.completed_host_frames = frame;
    return outcome;
}

// The ring takes the next power of two with a minimum of two slots, so 33 becomes 64 and 1 becomes
// 2. Requests of 0 and 65 are refused, not clamped into range.
TEST(RenderDiagnostics, CapacityIsOneToSixtyFour) {
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> accepted{
        {1, 2}, {2, 2}, {8, 8}, {33, 64}, {64, 64}};
    for (const auto& [capacity, ring] : accepted) {
        SCOPED_TRACE(capacity);
        const auto diagnostics = RenderDiagnostics::create(capacity);
        ASSERT_TRUE(diagnostics);
        EXPECT_EQ(diagnostics->shared()->capacity(), ring);
    }
    for (const std::uint64_t capacity : {std::uint64_t{0}, std::uint64_t{65}}) {
        SCOPED_TRACE(capacity);
        const auto refused = RenderDiagnostics::create(capacity);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "render diagnostics require a capacity in 1..=64");
    }
}

TEST(RenderDiagnostics, KeepsTheFirstFaultsUntilReadAndTellsWhetherTheLatestFaulted) {
    RenderDiagnostics diagnostics = RenderDiagnostics::create(8).value();
    const auto& shared = *diagnostics.shared();
    diagnostics.record_block(0, 256, completed(256));
    EXPECT_EQ(shared.status(), 0);
    // Ten faults meet a ring of eight. The starts run from 256 to 2560, so the last block ends at
    // 2816, where the later calls continue.
    for (std::uint64_t block = 0; block < 10; ++block) {
        diagnostics.record_block(256 * (block + 1), 256, faulted(block));
    }
    // The expected words fit twice the fault count plus one while the latest block is faulted: 10
    // * 2 + 1 = 21. Dropped faults still count.
    EXPECT_EQ(shared.status(), 21);
    EXPECT_EQ(shared.faults(), 10u);
    EXPECT_EQ(shared.dropped(), 2u);
    EXPECT_FALSE(shared.overflowed());

    // A block of no frames, or one that rendered fewer than asked, says
    // nothing about the latest block.
    diagnostics.record_block(2816, 0, completed(0));
    diagnostics.record_block(2816, 256, completed(100));
    EXPECT_EQ(shared.status(), 21);
    diagnostics.record_block(2816, 256, completed(256));
    // A full completed block clears the low bit but keeps the count, so 21 becomes 20.
    EXPECT_EQ(shared.status(), 20);

    std::vector<DiagnosticRecord> records(16);
    records.resize(diagnostics.shared()->take(records));
    ASSERT_EQ(records.size(), 8u);
    for (std::uint64_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        // Fault numbers start at one, so the first kept record has number 1 and start 256. The
        // oldest eight survive and the last two are the ones lost.
        EXPECT_EQ(records[i], (DiagnosticRecord{faulted(i), i + 1, 256 * (i + 1), 256}));
    }

    // Read records make room again.
    diagnostics.record_block(3072, 256, faulted(7));
    EXPECT_EQ(shared.status(), 23);
    EXPECT_EQ(diagnostics.shared()->take(records), 1u);
    // Numbering runs on through the two dropped faults, so a reader can see the gap between 8 and
    // 11.
    EXPECT_EQ(records[0].fault, 11u);
}

} // namespace output_diagnostics_test
} // namespace
