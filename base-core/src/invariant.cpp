// Program-fault reporting.
#include <base_core/invariant.hpp>

#include <cstdio>
#include <cstdlib>

namespace base_core {

// Writes the sentence and its source position to standard error, flushes, and aborts, so control
// never returns to the caller.
void program_fault(std::string_view sentence, const char* file, int line) noexcept {
    std::fprintf(stderr, "program fault: %.*s (%s:%d)\n", static_cast<int>(sentence.size()),
                 sentence.data(), file, line);
    std::fflush(stderr);
    std::abort();
}

} // namespace base_core
