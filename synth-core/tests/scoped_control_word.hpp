// The processor's floating-point control word set for the length of a
// scope, for the tests that show how a render refuses flush-to-zero (a
// render thread's own word is never touched outside a test).
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace synth_core_testing {

class ScopedControlWord {
public:
#if defined(__x86_64__) || defined(__i386__)
    explicit ScopedControlWord(unsigned value) : saved_(_mm_getcsr()) {
        _mm_setcsr(value);
    }
    ~ScopedControlWord() {
        _mm_setcsr(saved_);
    }
#else
    explicit ScopedControlWord(unsigned) {}
#endif
    ScopedControlWord(const ScopedControlWord&) = delete;
    ScopedControlWord& operator=(const ScopedControlWord&) = delete;

private:
    [[maybe_unused]] unsigned saved_ = 0;
};

} // namespace synth_core_testing
