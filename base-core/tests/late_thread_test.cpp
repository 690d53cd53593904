// The report of a thread left running at shutdown: its exact line, written
// to standard error in one piece, and the count a program's end reads.
#include <base_core/late_thread.hpp>

#include <gtest/gtest.h>

#include <chrono>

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

} // namespace
} // namespace late_thread_test
