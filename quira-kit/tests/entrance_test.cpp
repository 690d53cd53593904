// Entrance stamps: kept while shown in consecutive passes, restarted after a
// missed pass, one stamp type per kind of entrance.
#include <quira_kit/animation/entrance.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace quira_kit {
namespace {
namespace entrance_test {

// One id for all the tests here; each has its own memory, so no stamp carries over.
const Id modal = Id::of("settings").with("quira-modal-enter");

// The third argument is the pass number and the fourth the time. The pass number decides whether
// the entrance continues; the time is used only when a new one starts.
TEST(EntranceStart, ConsecutivePassesKeepTheStart) {
    KitMemory memory;
    EXPECT_EQ(entrance_start<ModalEntranceStamp>(memory, modal, 10, 1.0), 1.0);
    EXPECT_EQ(entrance_start<ModalEntranceStamp>(memory, modal, 11, 1.5), 1.0);
    EXPECT_EQ(entrance_start<ModalEntranceStamp>(memory, modal, 11, 1.6), 1.0)
        << "the same pass again (a rerun of its frame) keeps it too";
    EXPECT_EQ(entrance_start<ModalEntranceStamp>(memory, modal, 12, 2.0), 1.0);
}

// 12 does not follow 10, so the entrance begins again at 3.0. Pass 13 then follows 12 and keeps
// that new start.
TEST(EntranceStart, AnEntranceSkippingAPassRestarts) {
    KitMemory memory;
    entrance_start<ModalEntranceStamp>(memory, modal, 10, 1.0);
    EXPECT_EQ(entrance_start<ModalEntranceStamp>(memory, modal, 12, 3.0), 3.0);
    EXPECT_EQ(entrance_start<ModalEntranceStamp>(memory, modal, 13, 3.1), 3.0);
}

TEST(EntranceStart, TheLastPassPlusOneSaturates) {
    KitMemory memory;
    constexpr auto last = std::numeric_limits<std::uint64_t>::max();
    entrance_start<ModalEntranceStamp>(memory, modal, last, 1.0);
    // If the last pass plus one wrapped round to 0, this pass would look like a later one after a
    // gap, and the result would be 2.0.
    EXPECT_EQ(entrance_start<ModalEntranceStamp>(memory, modal, last, 2.0), 1.0);
}

TEST(EntranceStart, ModalAndSheetStampsNeverCollide) {
    KitMemory memory;
    entrance_start<ModalEntranceStamp>(memory, modal, 5, 1.0);
    // Both stamps sit under the same id, yet the sheet finds no earlier start: entries are told
    // apart by their type too. The modal's own entry is untouched and goes on from pass 5.
    EXPECT_EQ(entrance_start<SheetEntranceStamp>(memory, modal, 6, 4.0), 4.0);
    EXPECT_EQ(entrance_start<ModalEntranceStamp>(memory, modal, 6, 4.0), 1.0);
}

} // namespace entrance_test
} // namespace
} // namespace quira_kit
