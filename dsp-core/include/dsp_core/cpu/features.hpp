// The processor's vector features as this process may use them: a feature
// counts only when the processor has it and the operating system saves the
// register state it needs, so a kernel chosen by these flags never faults.
#pragma once

#include <cstdint>

namespace dsp_core::cpu {

struct Features {
    bool avx = false;
    bool avx2 = false;
    bool avx512f = false;

    friend bool operator==(const Features&, const Features&) = default;
};

// The identification words the decision reads: CPUID leaf 1 ECX, whether
// leaf 7 exists, leaf 7 sub-leaf 0 EBX, and the extended control register
// XCR0 (read by XGETBV; only meaningful when leaf 1 ECX has OSXSAVE).
struct IdentificationWords {
    std::uint32_t leaf1_ecx = 0;
    bool has_leaf7 = false;
    std::uint32_t leaf7_ebx = 0;
    std::uint64_t xcr0 = 0;
};

// The features the words allow:
//   AVX      leaf 1 ECX has AVX (bit 28) and OSXSAVE (bit 27), and XCR0 saves
//            the SSE and AVX state (bits 1 and 2);
//   AVX2     AVX as above and leaf 7 EBX has AVX2 (bit 5);
//   AVX-512F AVX as above, leaf 7 EBX has AVX512F (bit 16), and XCR0 also
//            saves the opmask and both halves of the upper ZMM state
//            (bits 5, 6 and 7).
[[nodiscard]] Features decode(const IdentificationWords& words) noexcept;

// The running processor's features, read once (the first call) and cached for
// the life of the process; every later call is a load. On a processor other
// than x86-64 every flag is false.
[[nodiscard]] const Features& features() noexcept;

} // namespace dsp_core::cpu
