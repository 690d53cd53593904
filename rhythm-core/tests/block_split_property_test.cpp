// How a timeline is cut into blocks never changes what is heard: random
// timelines (fixed seeds) walked in random block sizes, with random prefix
// commits, emit the same commands at the same frames as the timeline lists
// them.
#include "timeline_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {
namespace block_split_property_test {

using namespace timeline_test;

std::vector<Command> random_commands(std::mt19937& random, std::uint64_t duration, bool end_allowed,
                                     int& next_id) {
    std::uniform_int_distribution<int> count(0, 12);
    std::uniform_int_distribution<std::uint64_t> frame(0, end_allowed ? duration : duration - 1);
    std::vector<std::uint64_t> frames(static_cast<std::size_t>(count(random)));
    for (std::uint64_t& f : frames) {
        f = frame(random);
    }
    std::sort(frames.begin(), frames.end());
    std::vector<Command> commands;
    for (const std::uint64_t f : frames) {
        commands.push_back(Command{f, next_id++});
    }
    return commands;
}

// What the timeline lists for the frames 0 to `until`, in order: the leading
// commands, then every cycle's commands moved to their cycle.
std::vector<Heard> listed(const Timeline& timeline, std::uint64_t until) {
    std::vector<Heard> heard;
    for (const Command& c : timeline.leading()) {
        if (c.frame <= until) {
            heard.push_back(Heard{c.frame, c.id});
        }
    }
    if (!timeline.looping()) {
        return heard;
    }
    for (std::uint64_t start = timeline.duration(); start <= until; start += timeline.duration()) {
        for (const Command& c : timeline.cycle()) {
            if (start + c.frame <= until) {
                heard.push_back(Heard{start + c.frame, c.id});
            }
        }
    }
    return heard;
}

TEST(BlockSplitProperty, RandomBlocksAndPrefixesHearTheListedCommands) {
    std::mt19937 random(20250611);
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        const bool looping = trial % 2 == 1;
        const std::uint64_t duration = std::uniform_int_distribution<std::uint64_t>(1, 40)(random);
        int next_id = 1;
        std::vector<Command> leading = random_commands(random, duration, !looping, next_id);
        std::vector<Command> cycle;
        if (looping) {
            cycle = random_commands(random, duration, false, next_id);
        }
        const Timeline timeline =
            make_timeline(duration, std::move(leading), std::move(cycle), {}, {}, {}, looping);
        Cursor cursor = make_cursor(timeline, {4096, 64, 64});

        const std::uint64_t total = looping ? 5 * duration + 3 : duration + 7;
        std::vector<Emitted> buffer(4096);
        std::vector<Heard> heard;
        std::uniform_int_distribution<std::uint64_t> block(0, 17);
        while (cursor.walk().absolute_position < total) {
            const std::uint64_t start = cursor.walk().absolute_position;
            const std::uint64_t frames = std::min(block(random), total - start);
            const auto preview = cursor.preview_block(timeline, frames, buffer);
            ASSERT_TRUE(preview.has_value()) << preview.error().message();

            // A renderer that stops early commits fewer frames: every
            // command inside them, and any number of those at their end.
            const std::uint64_t kept =
                std::uniform_int_distribution<std::uint64_t>(frames / 2, frames)(random);
            std::uint64_t inside = 0;
            std::uint64_t at_end = 0;
            for (std::uint64_t i = 0; i < preview->commands; ++i) {
                inside += buffer[i].offset < kept ? 1 : 0;
                at_end += buffer[i].offset == kept ? 1 : 0;
            }
            const std::uint64_t events =
                inside + std::uniform_int_distribution<std::uint64_t>(0, at_end)(random);
            const auto committed = cursor.commit_prefix(timeline, *preview, kept, events);
            ASSERT_TRUE(committed.has_value()) << committed.error().message();
            for (std::uint64_t i = 0; i < events; ++i) {
                heard.push_back(Heard{start + buffer[i].offset, buffer[i].payload.id});
            }
            if (frames > 0 && kept == 0 && events == 0) {
                // Nothing moved; take the whole block next time round.
                ASSERT_TRUE(play_block(cursor, timeline, frames, heard));
            }
        }
        // Commands due at the last frame reached come out with the next
        // block, so take them with an empty one.
        ASSERT_TRUE(play_block(cursor, timeline, 0, heard));
        EXPECT_EQ(heard, listed(timeline, total));
    }
}

} // namespace block_split_property_test
} // namespace
