// One device buffer: chunking, playback instants, interleaving to the
// device's channels, silence without scratch space or state, and the
// playback instant's two-second bound.
#include <audio_io_core/device/callback/fill_buffer.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace audio_io_core::callback {
namespace {
namespace fill_buffer_test {

using pcm_core::MonotonicInstant;

// Hands out a ramp (left: 0.001 x frame, right: -0.001 x frame) and keeps
// what each read was asked for.
class RampFeed final : public RenderFeed {
public:
    // One request as the feed saw it: the frame count and whatever estimate was pending when the
    // read came in.
    struct Read {
        std::size_t frames;
        std::optional<MonotonicInstant> estimate;
    };

    // The value is stored, not recorded, and no read clears it. A chunk for which the filler set
    // no new estimate would therefore repeat the previous chunk's instant and fail the comparison.
    void set_pending_playback_estimate(std::optional<MonotonicInstant> when) noexcept override {
        pending_ = when;
    }
    void read_stereo(std::span<float> left, std::span<float> right) noexcept override {
        reads.push_back({left.size(), pending_});
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = 0.001f * static_cast<float>(next_);
            right[i] = -0.001f * static_cast<float>(next_);
            ++next_;
        }
    }

    std::vector<Read> reads;

private:
    std::optional<MonotonicInstant> pending_;
    // Runs on across reads, so a chunk that is dropped, repeated or written to the wrong place
    // breaks the ramp in the device buffer.
    std::uint64_t next_ = 0;
};

// A feed of one constant stereo pair.
class ConstantFeed final : public RenderFeed {
public:
    ConstantFeed(float left, float right) : left_(left), right_(right) {}
    void set_pending_playback_estimate(std::optional<MonotonicInstant>) noexcept override {}
    void read_stereo(std::span<float> left, std::span<float> right) noexcept override {
        std::fill(left.begin(), left.end(), left_);
        std::fill(right.begin(), right.end(), right_);
    }

private:
    float left_;
    float right_;
};

// The last argument is the scratch size in frames, which is also the largest chunk a feed is asked
// for: 256 turns a 1000-frame buffer into four reads, and 0 leaves nothing to render into.
CallbackState state_with(std::unique_ptr<RenderFeed> feed, std::uint16_t channels,
                         std::uint32_t buffer_frames) {
    return CallbackState::create(std::move(feed), channels, buffer_frames, CallbackWatch{});
}

TEST(FillBuffer, LongBufferIsRenderedInChunksWithAdvancingInstants) {
    auto feed = std::make_unique<RampFeed>();
    // Taken before the feed moves into the state. Moving the unique_ptr hands over ownership but
    // leaves the object where it is, so the reference holds as long as the state lives.
    RampFeed& reads = *feed;
    CallbackState state = state_with(std::move(feed), 2, 256);
    // The fill value 9.0 lies outside the ramp, which ends at 0.999, so a sample left unwritten is
    // noticed.
    std::vector<float> buffer(1000 * 2, 9.0f);
    // One millisecond short of a full second, so the later estimates must carry: chunk 1 adds
    // 5333333 ns and lands at 101 s and 4333333 ns.
    const MonotonicInstant playback{100, 999'000'000};
    fill_buffer(std::span(buffer), state, playback, 48000);

    ASSERT_EQ(reads.reads.size(), 4u);
    const std::size_t frames[] = {256, 256, 256, 232};
    // Each expected offset is computed from the buffer's start, multiplying before dividing.
    // Adding up a truncated step of 5333333 ns instead would give 15999999 ns for chunk 3, not
    // 16000000.
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(reads.reads[k].frames, frames[k]);
        // k x 256 / 48000 s, in whole nanoseconds: 0, 5333333, 10666666, 16000000.
        EXPECT_EQ(reads.reads[k].estimate,
                  instant_after(playback, k * 256 * 1'000'000'000 / 48000));
    }
    // Left sits at even and right at odd positions. Exact comparison works because values within
    // -1 to 1 reach a float device unchanged.
    for (std::size_t frame = 0; frame < 1000; ++frame) {
        ASSERT_EQ(buffer[2 * frame], 0.001f * static_cast<float>(frame)) << frame;
        ASSERT_EQ(buffer[2 * frame + 1], -0.001f * static_cast<float>(frame)) << frame;
    }
}

TEST(FillBuffer, WithoutPlaybackInstantTheFeedGetsNone) {
    auto feed = std::make_unique<RampFeed>();
    RampFeed& reads = *feed;
    CallbackState state = state_with(std::move(feed), 2, 64);
    std::vector<float> buffer(100 * 2);
    fill_buffer(std::span(buffer), state, std::nullopt, 48000);
    // 100 frames through 64 frames of scratch space are read as 64 and then 36.
    ASSERT_EQ(reads.reads.size(), 2u);
    EXPECT_FALSE(reads.reads[0].estimate.has_value());
    // The second chunk must not get an instant made up from the sample rate alone.
    EXPECT_FALSE(reads.reads[1].estimate.has_value());
}

TEST(FillBuffer, ChannelLayouts) {
    // The length of frame is the number of samples per device frame, which for channel count 0 is
    // 1.
    struct Case {
        std::uint16_t channels;
        std::vector<std::int16_t> frame; // L = 0.5, R = -0.25
    };
    // Full scale is 32768, so 0.5 becomes 16384, -0.25 becomes -8192 and the mono mean 0.125
    // becomes 4096. Channels after the second carry silence.
    const Case cases[] = {
        {1, {4096}}, // (0.5 - 0.25) / 2 = 0.125
        {0, {4096}}, // 0 counts as 1
        {2, {16384, -8192}},
        {4, {16384, -8192, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        CallbackState state =
            state_with(std::make_unique<ConstantFeed>(0.5f, -0.25f), c.channels, 8);
        // The fill value 1 occurs in no expected frame, so silent channels that were skipped
        // rather than written also fail.
        std::vector<std::int16_t> buffer(3 * c.frame.size(), 1);
        fill_buffer(std::span(buffer), state, std::nullopt, 48000);
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            EXPECT_EQ(buffer[i], c.frame[i % c.frame.size()]) << i;
        }
    }
}

TEST(FillBuffer, IncompleteTrailingFrameIsSilent) {
    CallbackState state = state_with(std::make_unique<ConstantFeed>(0.5f, 0.5f), 4, 8);
    // Eleven samples are two whole frames of four and three left over. The fill value 0 is the
    // lowest level in this format, not silence, so the leftover samples have to be written too.
    std::vector<std::uint8_t> buffer(4 * 2 + 3, 0);
    fill_buffer(std::span(buffer), state, std::nullopt, 48000);
    // 0.5 is 128 + 64 = 0xC0 and silence is 0x80. The first two leftover samples would belong to
    // left and right, yet they stay silent because their frame is incomplete.
    const std::vector<std::uint8_t> expected{0xC0, 0xC0, 0x80, 0x80, 0xC0, 0xC0,
                                             0x80, 0x80, 0x80, 0x80, 0x80};
    EXPECT_EQ(buffer, expected);
}

TEST(FillBuffer, NoScratchSpaceGivesTheFormatsSilence) {
    // With a chunk size of zero the buffer could not be worked through, so all of it becomes
    // silence. Had the feed been heard, the samples would be 0xC000.
    CallbackState state = state_with(std::make_unique<ConstantFeed>(0.5f, 0.5f), 2, 0);
    std::vector<std::uint16_t> buffer(16, 7);
    fill_buffer(std::span(buffer), state, std::nullopt, 48000);
    EXPECT_EQ(buffer, std::vector<std::uint16_t>(16, 0x8000));
}

TEST(FillBuffer, NonFiniteAndLoudSamplesAreTamed) {
    CallbackState state = state_with(
        std::make_unique<ConstantFeed>(std::numeric_limits<float>::quiet_NaN(), 1.5f), 2, 4);
    std::vector<float> buffer(8, 3.0f);
    fill_buffer(std::span(buffer), state, std::nullopt, 48000);
    // NaN on the left turns into silence, while 1.5 on the right is limited to full scale.
    for (std::size_t i = 0; i < buffer.size(); i += 2) {
        EXPECT_EQ(buffer[i], 0.0f);
        EXPECT_EQ(buffer[i + 1], 1.0f);
    }
}

TEST(PlaybackInstant, DelaysUpToTwoSecondsOnly) {
    // The callback and playback instants are compared with each other, and just their difference
    // is added to now. The two clocks may thus start from different points: 10.02 s - 10 s = 20
    // ms, and 50.5 s becomes 50.52 s.
    const MonotonicInstant callback{10, 0};
    const MonotonicInstant now{50, 500'000'000};
    struct Case {
        MonotonicInstant playback;
        std::optional<MonotonicInstant> expected;
    };
    // A delay of exactly two seconds is still accepted; one nanosecond more, or a playback instant
    // before the callback, gives no estimate.
    const Case cases[] = {
        {{10, 20'000'000}, MonotonicInstant{50, 520'000'000}},
        {{12, 0}, MonotonicInstant{52, 500'000'000}},
        {{12, 1}, std::nullopt},           // just over 2 s
        {{12, 500'000'000}, std::nullopt}, // 2.5 s
        {{9, 0}, std::nullopt},            // before the callback
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playback.seconds * 1'000'000'000 + c.playback.nanoseconds);
        EXPECT_EQ(playback_instant(now, callback, c.playback), c.expected);
    }
}

TEST(PlaybackInstant, OverflowGivesNone) {
    // The seconds are at their maximum, so whatever carries out of the nanoseconds overflows. 900
    // + 200 million needs a carry and gives none; 900 + 50 million stays below one second and is
    // valid.
    const MonotonicInstant late{std::numeric_limits<std::uint64_t>::max(), 900'000'000};
    EXPECT_EQ(instant_after(late, 200'000'000), std::nullopt);
    EXPECT_EQ(instant_after(late, 50'000'000),
              (MonotonicInstant{std::numeric_limits<std::uint64_t>::max(), 950'000'000}));
    // 120000 frames at 48000 per second are 2.5 s, added to 1 s.
    EXPECT_EQ(instant_after_frames(MonotonicInstant{1, 0}, 96000 + 24000, 48000),
              (MonotonicInstant{3, 500'000'000}));
}

TEST(DataHandler, SecondStreamOfOneStateGetsSilence) {
    // Both handlers share this slot, which holds a single state. The handler called first ends up
    // with it, and the other has to manage without.
    auto slot = std::make_shared<TakeOnceSlot>(
        state_with(std::make_unique<ConstantFeed>(0.5f, 0.5f), 2, 16));
    DataHandler<std::uint8_t> first(slot, 48000);
    DataHandler<std::uint8_t> second(slot, 48000);
    std::vector<std::uint8_t> buffer(8, 0);
    const MonotonicInstant now = MonotonicInstant::now();

    first(std::span(buffer), now, now);
    EXPECT_TRUE(first.holds_state());
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(8, 0xC0));

    // The buffer still holds 0xC0 from the first handler, so 0x80 afterwards shows that silence
    // was written and the buffer was not just left alone.
    second(std::span(buffer), now, now);
    EXPECT_FALSE(second.holds_state());
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(8, 0x80));
}

} // namespace fill_buffer_test
} // namespace
} // namespace audio_io_core::callback
