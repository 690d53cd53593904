// Program-fault reporting: a broken internal invariant is a bug, never a
// user error. It is reported with a sentence naming the invariant and the
// process aborts, in every build type.
#pragma once

#include <string_view>

namespace base_core {

// Writes "program fault: <sentence> (<file>:<line>)" to standard error and
// aborts. Never returns.
[[noreturn]] void program_fault(std::string_view sentence, const char* file, int line) noexcept;

} // namespace base_core

#define LUTMORA_INVARIANT(condition, sentence)                                                     \
    do {                                                                                           \
        if (!(condition)) [[unlikely]] {                                                           \
            ::base_core::program_fault((sentence), __FILE__, __LINE__);                            \
        }                                                                                          \
    } while (false)
