// The caller-supplied cancellation test: referred to, not copied, and latched once cancelled.
#include <fret_core/cancellation.hpp>

#include <gtest/gtest.h>

namespace {
namespace cancellation_test {

using fret_core::CancellationTest;
using fret_core::LatchedCancellation;

// A cancellation test is built over a named callable and asked again after the captured flag
// changes, so its answer must come from the caller's live object, which has to outlive it. The
// latched form keeps a true answer once it has seen one.
TEST(Cancellation, RefersToTheCallersTestWithoutCopyingIt) {
    bool superseded = false;
    auto test = [&superseded] {
        return superseded;
    };
    const CancellationTest token(test);
    EXPECT_FALSE(token.is_cancelled());
    superseded = true;
    EXPECT_TRUE(token.is_cancelled());
    EXPECT_FALSE(CancellationTest::never().is_cancelled());
}

TEST(Cancellation, ALatchedTestStaysCancelledOnceItHasBeen) {
    int calls = 0;
    bool superseded = false;
    auto test = [&] {
        ++calls;
        return superseded;
    };
    const LatchedCancellation latched{CancellationTest(test)};
    EXPECT_FALSE(latched());
    superseded = true;
    EXPECT_TRUE(latched());
    superseded = false; // the underlying answer changes back
    EXPECT_TRUE(latched());
    // The first two calls ask the callable; the third is answered by the latch, leaving the count
    // at 2.
    EXPECT_EQ(calls, 2) << "once latched, the wrapped test is not asked again";
}

} // namespace cancellation_test
} // namespace
