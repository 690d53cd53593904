// The kit's memory entries: ids from their words, alone or under an owner.
#include <quira_kit/animation/kit_entries.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace quira_kit {
namespace {
namespace kit_entries_test {

// Checks that an entry asked for alone gets the id of its word, while one asked for under an owner
// gets the owner's id extended by that word. The words are spelled out here, so renaming one of
// these four in the table fails the test.
TEST(KitEntries, IdsComeFromTheWordsAloneOrUnderTheOwner) {
    EXPECT_EQ(entry_id(KitEntry::Theme), Id::of("quira-theme"));
    EXPECT_EQ(entry_id(KitEntry::LanguageSelection), Id::of("quira.language.selection"));
    const Id button = Id::of("btn-play");
    EXPECT_EQ(entry_id(KitEntry::Transition, button), button.with("quira-transition"));
    EXPECT_EQ(entry_id(KitEntry::ScrimArmed, Id::of("scrim")), Id::of("scrim").with("scrim-armed"));
}

TEST(KitEntries, EveryWordNamesOneEntry) {
    std::set<std::string_view> words;
    for (const KitEntryRow& row : kit_entries) {
        // The second member is false when the word is already in the set, so a repeated word fails
        // and is printed.
        EXPECT_TRUE(words.insert(row.word).second) << row.word;
    }
}

TEST(KitEntries, AskingWithTheWrongShapeIsAProgramFault) {
    // The call runs in a child process, which must die with this text in its error output.
    EXPECT_DEATH((void)entry_id(KitEntry::Transition), "asked for with its owner");
    EXPECT_DEATH((void)entry_id(KitEntry::Theme, Id::of("x")), "asked for without an owner");
}

} // namespace kit_entries_test
} // namespace
} // namespace quira_kit
