// A binary32 value that the optimiser takes as it stands.
//
// GCC 12 at -O2 drops the rounding of two binary64 values taken to binary32
// and widened back to binary64, as a stereo frame's two channels are: its
// basic-block vectoriser makes one vector narrowing and one vector widening
// of the two pairs of conversions, and value numbering then folds the
// widening of the narrowing into the binary64 operand, as though binary32
// held every binary64 value. No rule permits that: a cast or an assignment
// rounds to its type even where intermediate results may carry excess
// precision, and on x86-64 none do. Scalar conversions and clang keep the
// rounding. An empty asm statement that takes the binary32 value and gives
// it back hides where it came from, so that no conversion folds across it;
// it emits no instruction on x86-64 (elsewhere the value passes through
// memory).
#pragma once

namespace fx_core {

[[nodiscard, gnu::always_inline]] inline float kept_binary32(float x) noexcept {
#if defined(__x86_64__)
    __asm__("" : "+x"(x));
#else
    __asm__("" : "+m"(x));
#endif
    return x;
}

} // namespace fx_core
