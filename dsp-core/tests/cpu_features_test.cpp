// The processor feature query: the decision from the identification words,
// and the cached answer for this machine.
#include <dsp_core/cpu/features.hpp>

#include <gtest/gtest.h>

#include <cstdint>

namespace {
namespace cpu_features_test {

using dsp_core::cpu::decode;
using dsp_core::cpu::Features;
using dsp_core::cpu::IdentificationWords;

// CPUID leaf 1 reports OSXSAVE and AVX in bits 27 and 28 of one word; leaf 7 reports AVX2 and
// AVX-512F in bits 5 and 16 of another, so the two pairs must not be mixed in one field.
constexpr std::uint32_t osxsave = 1U << 27;
constexpr std::uint32_t avx = 1U << 28;
constexpr std::uint32_t avx2 = 1U << 5;
constexpr std::uint32_t avx512f = 1U << 16;
// XCR0 masks: 0x6 is bits 1 and 2, the SSE and upper YMM state; 0xE6 adds bits 5 to 7, the opmask
// and both parts of the ZMM state.
constexpr std::uint64_t ymm_state = 0x6;
constexpr std::uint64_t zmm_state = 0xE6;

TEST(CpuFeatures, CountOnlyWhatTheOperatingSystemSaves) {
    struct Case {
        const char* name;
        IdentificationWords words;
        Features expected;
    };
    // The partial masks each miss one needed bit: 0x66 is 0xE6 without bit 7, so AVX survives and
    // AVX-512F does not, while 0x3 and 0x2 lack bit 2 and so lose everything.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"everything", {osxsave | avx, true, avx2 | avx512f, zmm_state}, {true, true, true}},
        {"AVX and AVX2 with the YMM state",
         {osxsave | avx, true, avx2, ymm_state},
         {true, true, false}},
        {"AVX-512F without the opmask and ZMM state is not usable",
         {osxsave | avx, true, avx2 | avx512f, ymm_state},
         {true, true, false}},
        {"AVX-512F with only part of the ZMM state",
         {osxsave | avx, true, avx512f, 0x66},
         {true, false, false}},
        {"no OSXSAVE: XCR0 means nothing", {avx, true, avx2 | avx512f, zmm_state}, {}},
        {"the OS does not save the YMM state", {osxsave | avx, true, avx2 | avx512f, 0x3}, {}},
        {"SSE state only saved, AVX bit set", {osxsave | avx, true, avx2, 0x2}, {}},
        {"AVX2 without AVX", {osxsave, true, avx2 | avx512f, zmm_state}, {}},
        {"no leaf 7: its word is not read",
         {osxsave | avx, false, avx2 | avx512f, zmm_state},
         {true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.words), c.expected);
    }
}

TEST(CpuFeatures, AgreeWithTheCompilersRuntimeQueryAndAreCached) {
    // Held by reference, because the last check compares addresses and a copy would never match.
    const Features& first = dsp_core::cpu::features();
    EXPECT_EQ(first.avx, __builtin_cpu_supports("avx") != 0);
    EXPECT_EQ(first.avx2, __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(first.avx512f, __builtin_cpu_supports("avx512f") != 0);
    EXPECT_EQ(&dsp_core::cpu::features(), &first) << "read once, the same record afterwards";
}

} // namespace cpu_features_test
} // namespace
