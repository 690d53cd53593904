// Scrim arming, decisions held over discarded passes, measured heights.
#include <quira_kit/animation/dialog_memory.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace quira_kit {
namespace {
namespace dialog_memory_test {

// take_scrim_arming reads the flag and resets it in one step, so one press can dismiss at most
// once. A missing entry counts as not armed.
TEST(ScrimArming, OnlyAnArmedPressDismissesAndOnlyOnce) {
    KitMemory memory;
    const Id armed = Id::of("settings-scrim").with("scrim-armed");
    EXPECT_FALSE(take_scrim_arming(memory, armed)) << "a release with no press before it";

    arm_scrim(memory, armed, true);
    EXPECT_TRUE(take_scrim_arming(memory, armed));
    EXPECT_FALSE(take_scrim_arming(memory, armed));
    // The entry stays in memory holding false; it is not erased, so get returns a value here and
    // not nullopt.
    EXPECT_EQ(memory.get<bool>(armed), false) << "each release leaves false";

    // Where the press landed decides, not where the release happens, so the press must always
    // store its result, false included.
    arm_scrim(memory, armed, false); // a press inside the sheet
    EXPECT_FALSE(take_scrim_arming(memory, armed)) << "a drag out of the sheet never dismisses";
}

// settle_decision returns the code the caller may act on now. A discarded pass returns the
// "nothing" code and keeps its own code in memory; the next shown pass returns its own code or,
// lacking one, the kept code, and leaves nothing behind.
TEST(SettleDecision, ACodeFromADiscardedPassArrivesOnce) {
    struct Pass {
        bool discarded;
        std::uint8_t code;
        std::uint8_t acted;
    };
    struct Case {
        const char* name;
        std::vector<Pass> passes;
        // The code that means no decision was made. It is passed in by the caller, and the last
        // case uses 9 so that 0 becomes a real code.
        std::uint8_t nothing = 0;
    };
    // In the second case the held 5 is dropped once the shown pass brings 3; it does not turn up a
    // pass later. In the last case the discarded pass with 9 brings nothing, so it leaves the held
    // 0 alone, and the shown pass returns that 0.
    const std::vector<Case> cases{
        {"held over", {{true, 5, 0}, {false, 0, 5}, {false, 0, 0}}},
        {"the shown pass's own code wins", {{true, 5, 0}, {false, 3, 3}, {false, 0, 0}}},
        {"nothing to hold", {{true, 0, 0}, {false, 0, 0}}},
        {"the last discarded code is held", {{true, 4, 0}, {true, 2, 0}, {false, 0, 2}}},
        {"shown passes alone", {{false, 1, 1}, {false, 0, 0}}},
        {"another code for nothing", {{true, 0, 9}, {true, 9, 9}, {false, 9, 0}, {false, 9, 9}}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Memory is new for each case but shared by its passes, since the held code has to live
        // from one pass to the next.
        KitMemory memory;
        const Id decision = Id::of("about").with("decision");
        for (const Pass& pass : c.passes) {
            EXPECT_EQ(settle_decision(memory, decision, pass.discarded, pass.code, c.nothing),
                      pass.acted);
        }
    }
}

// The third argument is the height the layout used and the fourth the one it measured. A
// difference of exactly 0.5 is not enough to store, and true tells the caller that the layout has
// to run again.
TEST(MeasuredHeight, StoredOnlyWhenItMovesMoreThanHalfAPixel) {
    KitMemory memory;
    const Id footer = Id::of("about-sheet").with("dk-footer-h");
    // With nothing stored, the fallback is returned and no entry is made.
    EXPECT_EQ(measured_height_or(memory, footer, 58.0f), 58.0f);
    EXPECT_FALSE(remember_measured_height(memory, footer, 58.0f, 58.5f));
    EXPECT_EQ(memory.get<float>(footer), std::nullopt);
    EXPECT_TRUE(remember_measured_height(memory, footer, 58.0f, 80.0f));
    EXPECT_EQ(measured_height_or(memory, footer, 58.0f), 80.0f);
    EXPECT_FALSE(remember_measured_height(memory, footer, 80.0f, 79.6f)) << "stable: no repaint";
    // Shrinking counts as well as growing: 80 to 53 is a move of 27.
    EXPECT_TRUE(remember_measured_height(memory, footer, 80.0f, 53.0f));
}

} // namespace dialog_memory_test
} // namespace
} // namespace quira_kit
