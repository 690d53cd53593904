// The observation publisher: its policy, the packet interval, the selection
// hand-off and every error packet.
#include "engine_test_support.hpp"

#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/output/observation/observation_publisher.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace output_observation_test {

using namespace synth_core;
using namespace synth_core::testing;
using output::ObservationPacket;
using output::ObservationPublisher;
using output::ObservedBlock;

// The engine runs at 48000 Hz, the same as the default of channel_of, so a rate mismatch arises
// just where a test passes another rate.
SynthEngine strings(std::size_t count = 2) {
    return SynthEngine::create(description_of(count), 48000.0f).value();
}

// Drains up to 64 packets, the largest capacity the policy accepts, so one call can empty a full
// ring. take() fills the vector and returns how many it wrote, and the resize cuts off the unused
// tail.
std::vector<ObservationPacket> take_all(output::ObservationChannel& channel) {
    std::vector<ObservationPacket> packets(64);
    packets.resize(channel.selector.shared()->take(packets));
    return packets;
}

// Reduces a packet to one comparable string: the message if its content is an error, otherwise the
// word snapshot.
std::string text_of(const ObservationPacket& packet) {
    if (const auto* error = std::get_if<output::ObservationError>(&packet.content)) {
        return error->message();
    }
    return "snapshot";
}

// The default interval of 1000 microseconds is 48 frames at 48000 Hz, the step the frame numbers
// in the tests below are built on.
output::ObservationChannel channel_of(std::uint32_t rate = 48000, std::uint64_t packets = 64,
                                      std::uint64_t interval_us = 1000) {
    return ObservationPublisher::create(rate, packets, interval_us, 0).value();
}

TEST(ObservationPublisher, PolicyAndRateAreChecked) {
    // An empty refusal marks a row that must succeed, and frames and ring are compared in that
    // case alone.
    struct Case {
        std::uint32_t rate;
        std::uint64_t packets;
        std::uint64_t interval_us;
        std::string refusal;
        std::uint64_t frames = 0;
        std::uint64_t ring = 0;
    };
    const std::string policy =
        "observation policy requires 1..=64 packets and 1..=1000000 interval microseconds";
    const std::string rate = "observation sample rate must be 8..=384kHz";
    // The interval is rounded up to whole frames: 44100 Hz for 1000 microseconds is 44.1 frames
    // and gives 45, and 8000 Hz for one microsecond still gives 1. The row with 7999 Hz and zero
    // packets breaks both rules and expects the rate sentence, so the rate is checked before the
    // policy.
    const std::vector<Case> cases{
        {48000, 1, 1000, "", 48, 2}, {44100, 3, 1000, "", 45, 4},
        {8000, 64, 1, "", 1, 64},    {384000, 64, 1000000, "", 384000, 64},
        {48000, 0, 1000, policy},    {48000, 65, 1000, policy},
        {48000, 8, 0, policy},       {48000, 8, 1000001, policy},
        {7999, 0, 0, rate},          {384001, 8, 1000, rate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.rate << " Hz, " << c.packets << " packets, " << c.interval_us << " us");
        const auto created = ObservationPublisher::create(c.rate, c.packets, c.interval_us, 0);
        if (c.refusal.empty()) {
            ASSERT_TRUE(created);
            EXPECT_EQ(created->publisher.interval_frames(), c.frames);
            EXPECT_EQ(created->selector.shared()->capacity(), c.ring);
        } else {
            ASSERT_FALSE(created);
            EXPECT_EQ(created.error().message(), c.refusal);
        }
    }
}

TEST(ObservationPublisher, SendsAtMostOnePacketAnIntervalAfterCompletedBlocks) {
    SynthEngine engine = strings();
    output::ObservationChannel channel = channel_of();
    // Request numbers start at one, and the packets below must carry this one back.
    ASSERT_EQ(channel.selector.select(0, 0), 1u);
    std::vector<std::uint64_t> frames;
    // Block ends step by 16 frames, a third of the interval, so most blocks fall between due
    // points and must send nothing. A packet names the last frame of its block, so the end at 16
    // appears as frame 15.
    for (std::uint64_t end = 16; end <= 240; end += 16) {
        channel.publisher.publish(engine, end, ObservedBlock::Completed);
    }
    // After the packet at 240 the next one is due at 288, yet this block at 250 sends its error at
    // once: an incomplete block does not wait for the interval.
    channel.publisher.publish(engine, 250, ObservedBlock::Incomplete);
    for (const ObservationPacket& packet : take_all(channel)) {
        frames.push_back(packet.frame);
        EXPECT_EQ(packet.track, 0u);
        EXPECT_EQ(packet.generation, 0u);
        EXPECT_EQ(packet.request, 1u);
        EXPECT_EQ(packet.sample_rate, 48000u);
        if (packet.frame == 249) {
            EXPECT_EQ(text_of(packet), "source rendering did not leave a safely observable sample");
        } else {
            // A string track has no modular probes to observe.
            EXPECT_EQ(text_of(packet), "instrument does not support modular probes");
        }
    }
    // One packet in each 48-frame interval from the selection on, each at the
    // first completed block that reaches it; the incomplete block says so.
    EXPECT_EQ(frames, (std::vector<std::uint64_t>{15, 47, 95, 143, 191, 239, 249}));
    EXPECT_EQ(channel.selector.shared()->request(), 1u);
    EXPECT_TRUE(channel.selector.shared()->active());
}

TEST(ObservationPublisher, AnInstrumentThatObservesSendsItsSnapshot) {
    // The observable option is what makes this source answer with a snapshot, where the string
    // tracks answer with a probe error.
    SpyEngine spies(1, SpySource::Options{.observable = true});
    SynthEngine& engine = spies.engine;
    output::ObservationChannel channel = channel_of();
    ASSERT_TRUE(channel.selector.select(0, 0));
    channel.publisher.publish(engine, 256, ObservedBlock::Completed);
    const std::vector<ObservationPacket> packets = take_all(channel);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(text_of(packets[0]), "snapshot");
    EXPECT_EQ(packets[0].frame, 255u);
}

TEST(ObservationPublisher, ErrorPacketsNameWhatWentWrong) {
    struct Case {
        std::string label;
        std::uint32_t rate;
        std::uint8_t track;
        std::uint64_t generation;
        std::string text;
        // Empty when the track does not exist, since there is then no generation to report.
        // Otherwise it is the generation found in the engine, not the one selected.
        std::optional<std::uint64_t> packet_generation;
    };
    // The engine has two tracks, so track 5 is missing. Track 1 exists at generation 0, and
    // selecting it at generation 4 therefore reports a change to 0.
    const std::vector<Case> cases{
        {"missing track", 48000, 5, 0, "selected audio track is unavailable", std::nullopt},
        {"replaced instrument", 48000, 1, 4, "audio graph changed to generation 0", 0},
        {"other rate", 44100, 0, 0, "observation rate 44100 differs from engine rate 48000", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SynthEngine engine = strings();
        output::ObservationChannel channel = channel_of(c.rate);
        ASSERT_TRUE(channel.selector.select(c.track, c.generation));
        channel.publisher.publish(engine, 256, ObservedBlock::Completed);
        const std::vector<ObservationPacket> packets = take_all(channel);
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(text_of(packets[0]), c.text);
        EXPECT_EQ(packets[0].track, c.track);
        EXPECT_EQ(packets[0].generation, c.packet_generation);
        // The packet carries the rate of the observation, so the last case expects 44100 although
        // the engine runs at 48000.
        EXPECT_EQ(packets[0].sample_rate, c.rate);
    }
}

TEST(ObservationPublisher, AClockThatMovesBackStaysInError) {
    SynthEngine engine = strings();
    output::ObservationChannel channel = channel_of();
    ASSERT_TRUE(channel.selector.select(0, 0));
    channel.publisher.publish(engine, 512, ObservedBlock::Completed);
    // Going from 512 back to 256 breaks the clock. The later calls move forward again but still
    // get the clock error, and the incomplete block gets it in place of its own sentence.
    channel.publisher.publish(engine, 256, ObservedBlock::Completed);
    channel.publisher.publish(engine, 1024, ObservedBlock::Completed);
    channel.publisher.publish(engine, 1100, ObservedBlock::Incomplete);
    const std::vector<ObservationPacket> packets = take_all(channel);
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(text_of(packets[0]), "instrument does not support modular probes");
    for (std::size_t i = 1; i < packets.size(); ++i) {
        EXPECT_EQ(text_of(packets[i]), "observation source clock moved backwards");
    }
    // The error packet keeps the furthest frame reached, 512 - 1, and not the 255 of the block
    // that went back.
    EXPECT_EQ(packets[1].frame, 511u);
    // A block that arrives long after its due point starts a new interval from its own end, 1024 +
    // 48 = 1072. The incomplete block at 1100 was sent without moving that point.
    EXPECT_EQ(channel.publisher.due_frame(), 1024u + 48u);
}

TEST(ObservationPublisher, SelectionsComeAndGoThroughTheMailbox) {
    SynthEngine engine = strings();
    output::ObservationChannel channel = channel_of();
    // With nothing selected, a completed block sends no packet.
    channel.publisher.publish(engine, 256, ObservedBlock::Completed);
    EXPECT_TRUE(take_all(channel).empty());

    ASSERT_EQ(channel.selector.select(0, 0), 1u);
    // A selection not yet taken is replaced by the next.
    ASSERT_EQ(channel.selector.select(1, 0), 2u);
    // The publisher picks up a waiting selection inside publish(), so request 2 takes effect with
    // this block and request 1 never produces a packet.
    channel.publisher.publish(engine, 512, ObservedBlock::Completed);
    std::vector<ObservationPacket> packets = take_all(channel);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].request, 2u);
    EXPECT_EQ(packets[0].track, 1u);
    // The same frame again is no new block.
    channel.publisher.publish(engine, 512, ObservedBlock::Completed);
    EXPECT_TRUE(take_all(channel).empty());

    // Selecting nothing is a request too: it takes the next number and travels through the same
    // mailbox.
    ASSERT_EQ(channel.selector.select_none(), 3u);
    channel.publisher.publish(engine, 768, ObservedBlock::Completed);
    EXPECT_TRUE(take_all(channel).empty());
    EXPECT_EQ(channel.selector.shared()->request(), 3u);
    // Taking request 3 made the publisher give up the selection it held, and reclaim() counts what
    // has come back to the selector's side.
    EXPECT_EQ(channel.selector.reclaim(), 1u);

    // Disabling acts at the next publish(), which lets go of the current selection. That is why
    // the block comes before the check and the second reclaim.
    channel.selector.shared()->set_enabled(false);
    channel.publisher.publish(engine, 1024, ObservedBlock::Completed);
    EXPECT_FALSE(channel.publisher.has_selection());
    EXPECT_EQ(channel.selector.reclaim(), 1u);
}

TEST(ObservationPublisher, AFullRingCountsDroppedPackets) {
    SynthEngine engine = strings();
    output::ObservationChannel channel = channel_of(48000, 2);
    ASSERT_TRUE(channel.selector.select(0, 0));
    // Incomplete blocks each send a packet whatever the interval, so five of them meet a ring of
    // two: two stay readable and three are counted as dropped.
    for (std::uint64_t block = 1; block <= 5; ++block) {
        channel.publisher.publish(engine, block * 256, ObservedBlock::Incomplete);
    }
    EXPECT_EQ(take_all(channel).size(), 2u);
    EXPECT_EQ(channel.selector.shared()->dropped(), 3u);
}

TEST(ObservationPublisher, ASelectorWithoutItsPublisherIsStopped) {
    output::ObservationChannel channel = channel_of();
    // The selector is moved out so that it outlives its publisher, which the next line moves into
    // a local object that dies at the closing brace. Selecting must then return an error.
    output::ObservationSelector selector = std::move(channel.selector);
    { const ObservationPublisher gone = std::move(channel.publisher); }
    const auto selected = selector.select(0, 0);
    ASSERT_FALSE(selected);
    EXPECT_EQ(selected.error().message(), "observation source stopped");
}

} // namespace output_observation_test
} // namespace
