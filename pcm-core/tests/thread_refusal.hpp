// Test support: makes the system refuse to create or name a thread, so that
// the paths a refusal takes can be shown. The interposers live in this test
// executable and otherwise pass every call on unchanged.
#pragma once

namespace pcm_core::testing {

// The next thread creation, on any thread, fails with `error`.
void refuse_next_thread_creation(int error) noexcept;

// While set, every attempt to name a thread fails.
void refuse_thread_naming(bool refuse) noexcept;

} // namespace pcm_core::testing
