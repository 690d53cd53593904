// Reading the processor's identification words and the OS-enabled state.
#include <dsp_core/cpu/features.hpp>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace dsp_core::cpu {

namespace {

constexpr std::uint32_t leaf1_osxsave = 1U << 27;
constexpr std::uint32_t leaf1_avx = 1U << 28;
constexpr std::uint32_t leaf7_avx2 = 1U << 5;
constexpr std::uint32_t leaf7_avx512f = 1U << 16;
// XCR0: SSE (1) and AVX (2) state; opmask (5), ZMM0-15 upper halves (6) and
// ZMM16-31 (7).
constexpr std::uint64_t xcr0_avx_state = 0x6;
constexpr std::uint64_t xcr0_avx512_state = 0xE6;

IdentificationWords read_words() noexcept {
    IdentificationWords words;
#if defined(__x86_64__)
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return words;
    }
    words.leaf1_ecx = ecx;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
        words.has_leaf7 = true;
        words.leaf7_ebx = ebx;
    }
    // XGETBV is an invalid instruction unless the OS has enabled XSAVE.
    if ((words.leaf1_ecx & leaf1_osxsave) != 0) {
        unsigned low = 0;
        unsigned high = 0;
        __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        words.xcr0 = (static_cast<std::uint64_t>(high) << 32) | low;
    }
#endif
    return words;
}

} // namespace

Features decode(const IdentificationWords& words) noexcept {
    Features f;
    const bool os_saves_avx =
        (words.leaf1_ecx & leaf1_osxsave) != 0 && (words.xcr0 & xcr0_avx_state) == xcr0_avx_state;
    f.avx = os_saves_avx && (words.leaf1_ecx & leaf1_avx) != 0;
    const std::uint32_t leaf7 = words.has_leaf7 ? words.leaf7_ebx : 0;
    f.avx2 = f.avx && (leaf7 & leaf7_avx2) != 0;
    f.avx512f = f.avx && (leaf7 & leaf7_avx512f) != 0 &&
                (words.xcr0 & xcr0_avx512_state) == xcr0_avx512_state;
    return f;
}

const Features& features() noexcept {
    // A static local is initialised exactly once, concurrent first callers
    // waiting for it; afterwards the call is a plain read.
    static const Features cached = decode(read_words());
    return cached;
}

} // namespace dsp_core::cpu
