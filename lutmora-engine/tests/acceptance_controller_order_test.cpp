// The MIDI writer's order at a choke that meets the next attack: note off,
// All Sound Off, note on, as the suite's decoder and python3-mido read it.
#include "service/acceptance/performance/delivery.hpp"

#include "export_readback.hpp"
#include "json_members.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {
namespace acceptance_controller_order_test {

using namespace acceptance_test;
using namespace lutmora_engine::acceptance;

// The order matters to the ear: All Sound Off placed after the new note on would silence the
// attack it is meant to make room for. The statuses are 128 for note off, 176 for control change
// and 144 for note on, given without the channel.
TEST(MidiControllerOrder, OffThenControllerThenOnAtTheSharedTick) {
    const test_support::TempDir dir;
    const auto checked = check_midi_controller_order(dir.path());
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(compact(member(*checked, "sameTickStatusOrder")), "[128,176,144]");
    EXPECT_EQ(integer(*checked, "sameTick"), 10U);
    EXPECT_EQ(*member(*checked, "file").as_string(), "midi-controller-order.mid");
    EXPECT_EQ(*member(*checked, "origin").as_string(),
              "Actual midi-core writer boundary fixture, independently parsed; shared product "
              "exports above separately exercise authored Choke");
    const auto& parsed = member(*checked, "parsed");
    EXPECT_EQ(integer(parsed, "attack_count"), 2U);
    EXPECT_EQ(integer(parsed, "release_count"), 2U);
    EXPECT_EQ(integer(parsed, "choke_count"), 1U);
    EXPECT_EQ(integer(parsed, "ppq"), 480U);
    EXPECT_EQ(integer(parsed, "tempo_us_per_quarter"), 500'000U);
    EXPECT_EQ(compact(member(parsed, "end_ticks")), "[24,24]");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"midi-controller-order.mid"});

    // Created as 0666 less the umask of the process.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The umask can be read only by setting it, so the calls above set it to zero and put it back
    // at once. With a mask of 022, for example, the file must have mode 0644.
    struct stat status {};
    ASSERT_EQ(::stat(dir.path("midi-controller-order.mid").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777U, 0666U & ~mask);
}

TEST(MidiControllerOrder, ReadBackByMido) {
    const test_support::TempDir dir;
    ASSERT_TRUE(check_midi_controller_order(dir.path()));
    // Each line starts with the track and the absolute tick, while time is the delta from the
    // message before. The first message at tick 10 therefore has time=10 and the two after it
    // time=0, which keeps their order in the file visible.
    EXPECT_EQ(export_test::mido_channel_messages(dir.path("midi-controller-order.mid")),
              "1 0 program_change channel=2 program=24 time=0\n"
              "1 0 note_on channel=2 note=64 velocity=90 time=0\n"
              "1 10 note_off channel=2 note=64 velocity=0 time=10\n"
              "1 10 control_change channel=2 control=120 value=0 time=0\n"
              "1 10 note_on channel=2 note=64 velocity=80 time=0\n"
              "1 20 note_off channel=2 note=64 velocity=0 time=10\n");
}

} // namespace acceptance_controller_order_test
} // namespace
