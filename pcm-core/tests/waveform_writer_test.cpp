// The waveform capture tap: accepted rates, whole blocks and epochs, a reader that falls behind.
#include <pcm_core/waveform/writer.hpp>

#include <base_core/testing/real_time_probe.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {
namespace waveform_writer_test {

using pcm_core::CaptureBlock;
using pcm_core::CaptureOutcome;
using pcm_core::WaveformCapture;

// Stereo frames first .. first + count - 1 of a ramp.
struct Frames {
    std::vector<float> left;
    std::vector<float> right;
};
// The right channel is the negated left, so swapped or mixed channels fail the comparison. Sample
// values are whole numbers far below 2^24, which a float holds exactly, so the tests can compare
// with equality.
Frames ramp(std::uint64_t first, std::size_t count) {
    Frames frames;
    for (std::size_t i = 0; i < count; ++i) {
        frames.left.push_back(static_cast<float>(first + i));
        frames.right.push_back(-static_cast<float>(first + i));
    }
    return frames;
}

CaptureOutcome push(WaveformCapture& capture, const Frames& frames, std::uint32_t rate) {
    return capture.writer.capture_push_frames(frames.left, frames.right, rate);
}

// `first` is the ramp value expected in the block's first frame, not its start_frame: after a rate
// change the two differ (1000 against 0). A failed ASSERT here leaves only this helper, and the
// calling test goes on.
void expect_ramp(const CaptureBlock& block, std::uint64_t first) {
    for (std::size_t i = 0; i < pcm_core::capture_block_frames; ++i) {
        ASSERT_EQ(block.left[i], static_cast<float>(first + i)) << i;
        ASSERT_EQ(block.right[i], -static_cast<float>(first + i)) << i;
    }
}

TEST(WaveformCapture, RatesOutsideEightToThreeHundredEightyFourKilohertzGetNoTap) {
    struct Case {
        std::uint32_t rate;
        bool created;
    };
    // Both limits are tried from each side: 7999 and 384001 are refused, 8000 and 384000 accepted.
    const Case cases[] = {{0, false},    {7999, false},  {8000, true},
                          {48000, true}, {384000, true}, {384001, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(WaveformCapture::create(c.rate).has_value(), c.created);
    }
}

TEST(WaveformCapture, FullBlocksCarryTheirPlaceAndARateChangeStartsANewEpoch) {
    auto capture = WaveformCapture::create(48000);
    ASSERT_TRUE(capture.has_value());
    // 300 frames make one block of 256 and leave 44 in the next.
    ASSERT_EQ(push(*capture, ramp(0, 300), 48000), CaptureOutcome::Done);
    auto block = capture->reader.pop();
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->sequence, 1u);
    EXPECT_EQ(block->start_frame, 0u);
    EXPECT_EQ(block->epoch, 1u);
    EXPECT_EQ(block->sample_rate, 48000u);
    EXPECT_EQ(block->layout, pcm_core::capture_block_layout);
    expect_ramp(*block, 0);
    EXPECT_FALSE(capture->reader.pop().has_value()); // 44 frames wait in the block

    // The partial block is dropped and frames count from 0 again.
    ASSERT_EQ(push(*capture, ramp(1000, 10), 44100), CaptureOutcome::Done);
    // The new epoch shows on the reader after only 10 frames, before any block of it is complete.
    EXPECT_EQ(capture->reader.epoch(), 2u);
    // 10 + 246 = 256 completes a block only if the old 44 frames are gone; had they stayed, the
    // block would begin at 256 instead of 1000.
    ASSERT_EQ(push(*capture, ramp(1010, 246), 44100), CaptureOutcome::Done);
    block = capture->reader.pop();
    ASSERT_TRUE(block.has_value());
    // Sequence numbers run on across epochs, while start_frame begins again.
    EXPECT_EQ(block->sequence, 2u);
    EXPECT_EQ(block->start_frame, 0u);
    EXPECT_EQ(block->epoch, 2u);
    EXPECT_EQ(block->sample_rate, 44100u);
    expect_ramp(*block, 1000);
    EXPECT_TRUE(capture->reader.enabled());
}

TEST(WaveformCapture, RejectedFramesChangeNothing) {
    auto capture = WaveformCapture::create(48000);
    ASSERT_TRUE(capture.has_value());
    // A part-filled block is left waiting, so a refused push that wrote to it or reset it would
    // show in the final ramp.
    ASSERT_EQ(push(*capture, ramp(0, 200), 48000), CaptureOutcome::Done);
    const Frames uneven{std::vector<float>(10, 9.0f), std::vector<float>(11, 9.0f)};
    EXPECT_EQ(push(*capture, uneven, 48000), CaptureOutcome::UnequalLengths);
    // 56 frames would exactly fill the waiting block if they were accepted.
    EXPECT_EQ(push(*capture, ramp(0, 56), 7999), CaptureOutcome::RateOutOfRange);
    EXPECT_EQ(push(*capture, ramp(0, 56), 384001), CaptureOutcome::RateOutOfRange);
    // A refused rate does not count as a rate change.
    EXPECT_EQ(capture->reader.epoch(), 1u);
    ASSERT_EQ(push(*capture, ramp(200, 56), 48000), CaptureOutcome::Done);
    const auto block = capture->reader.pop();
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->start_frame, 0u);
    expect_ramp(*block, 0);
}

TEST(WaveformCapture, AReaderThatFallsBehindLosesWholeBlocks) {
    auto capture = WaveformCapture::create(48000);
    ASSERT_TRUE(capture.has_value());
    ASSERT_EQ(push(*capture, ramp(0, 4 * 256), 48000), CaptureOutcome::Done);
    // Four blocks arrive unread; the first two are kept and the newer two are lost.
    EXPECT_EQ(capture->reader.dropped_blocks(), 2u);
    EXPECT_EQ(capture->reader.pop()->sequence, 1u);
    EXPECT_EQ(capture->reader.pop()->sequence, 2u);
    EXPECT_FALSE(capture->reader.pop().has_value());

    ASSERT_EQ(push(*capture, ramp(1024, 256), 48000), CaptureOutcome::Done);
    const auto block = capture->reader.pop();
    ASSERT_TRUE(block.has_value());
    // Dropped blocks 3 and 4 still used up their numbers and frames, so the reader sees the loss
    // as a jump from 2 to 5, and start_frame is 4 * 256 = 1024.
    EXPECT_EQ(block->sequence, 5u);
    EXPECT_EQ(block->start_frame, 1024u);
    expect_ramp(*block, 1024);
}

TEST(WaveformCapture, PushingFramesNeitherAllocatesNorLocks) {
    auto capture = WaveformCapture::create(48000);
    ASSERT_TRUE(capture.has_value());
    // Built before the probe starts, because growing the vectors allocates.
    const Frames frames = ramp(0, 1000); // fills the ring and drops blocks
    EXPECT_EQ(base_core::testing::real_time_counts_in([&] {
                  (void)push(*capture, frames, 48000);
                  (void)push(*capture, frames, 44100);
              }),
              base_core::testing::real_time_safe);
    // Shows that the measured pushes did take the dropping path.
    EXPECT_GT(capture->reader.dropped_blocks(), 0u);
}

} // namespace waveform_writer_test
} // namespace
