// The report of a thread left running at shutdown: its exact line, written
// to standard error in one piece, the count a program's end reads, and that
// end: at once, without destroying static objects, once a thread was left.
#include <base_core/late_thread.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace late_thread_test {
namespace {

TEST(LateThread, ReportsOneLineNamingTheThreadAndItsDeadline) {
    const std::size_t before = base_core::late_thread_count();
    ::testing::internal::CaptureStderr();
    base_core::report_late_thread("lutmora-search", std::chrono::milliseconds(1000));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "lutmora: the thread \"lutmora-search\" did not end within 1000 ms; it is left to "
              "end with the program\n");
    EXPECT_EQ(base_core::late_thread_count(), before + 1);
}

// A static object whose destruction ends the process with status 9.
struct EndsWhenDestroyed {
    EndsWhenDestroyed() = default;
    EndsWhenDestroyed(const EndsWhenDestroyed&) = delete;
    EndsWhenDestroyed& operator=(const EndsWhenDestroyed&) = delete;
    ~EndsWhenDestroyed() { std::_Exit(9); }
};

TEST(LateThreadDeathTest, AProgramThatLeftAThreadEndsAtOnceWithItsOutputFlushed) {
    // Each child runs this test alone, so no earlier test has left a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static const EndsWhenDestroyed guard;
            std::setvbuf(stderr, nullptr, _IOFBF, 4096);
            std::fputs("still in the buffer", stderr);
            base_core::report_late_thread("lutmora-audio", std::chrono::milliseconds(2000));
            base_core::end_now_if_threads_left(7);
            std::exit(1);
        },
        ::testing::ExitedWithCode(7), "still in the buffer");
    // Without a thread left the program's own end follows, static objects
    // destroyed.
    EXPECT_EXIT(
        {
            static const EndsWhenDestroyed guard;
            base_core::end_now_if_threads_left(7);
            std::exit(1);
        },
        ::testing::ExitedWithCode(9), "");
}

} // namespace
} // namespace late_thread_test
