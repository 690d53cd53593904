// The modal piano's mode passes give the same bits in the AVX2 build as in
// the baseline one, for every mode count and for awkward values (NaN, ±∞,
// subnormals, −0), and their silence flag says what the largest magnitude
// (NaNs passed over) says.
#include "synth/instruments/piano/modal_mode_passes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {
namespace instruments_piano_mode_passes_test {

using namespace synth_core::modal_mode_passes;

// Runs the baseline and the AVX2 advance side by side on two copies of one made-up voice and
// compares them slot by slot after each frame. A Voice owns the arrays, modes() lends them to a
// pass as pointers, and the pass updates them in place while writing its envelope, terms and loud
// flag to a Passes. State carries from frame to frame in the Voice, while each frame gets a new
// Passes. A second test plants single values in an otherwise quiet voice to find where the loud
// flag flips.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();
constexpr float tiny_f = std::numeric_limits<float>::denorm_min();
constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_d = std::numeric_limits<double>::infinity();
constexpr double tiny_d = std::numeric_limits<double>::denorm_min();

// The same value bit for bit, or both NaN (which NaN an operation passes on
// is the compiler's choice of operand order, not the arithmetic's).
template <class T>
::testing::AssertionResult same(T a, T b) {
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    // Comparing the bits tells −0 from +0, which == would call equal, and the isnan pair accepts
    // two NaNs whose sign or payload differs.
    if (std::bit_cast<Bits>(a) == std::bit_cast<Bits>(b) || (std::isnan(a) && std::isnan(b))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << a << " against " << b;
}

struct Voice {
    ModeValues prompt{};
    ModeValues aftersound{};
    ModeValues prompt_decay{};
    ModeValues aftersound_decay{};
    ModeValues amplitude{};
    RotatorValues ax{}, ay{}, as{}, ac{}, bx{}, by{}, bs{}, bc{};

    // The initialisers are positional and several neighbours share a type, so swapping two would
    // still compile and feed a pass the wrong array. The result points into this voice, which has
    // to outlive it.
    Modes modes(std::size_t count, float contact) {
        return {count,      &prompt, &aftersound,          &prompt_decay,       &aftersound_decay,
                &amplitude, contact, {&ax, &ay, &as, &ac}, {&bx, &by, &bs, &bc}};
    }
};

// A voice with ordinary modes, and `awkward` values planted in every
// array when asked.
Voice voice(bool awkward) {
    Voice v;
    for (std::size_t i = 0; i < mode_slots; ++i) {
        const auto n = static_cast<float>(i + 1);
        v.prompt[i] = 0.6f / n;
        v.aftersound[i] = 0.4f / n;
        v.prompt_decay[i] = 0.9995f - 0.0001f * n;
        v.aftersound_decay[i] = 0.99995f - 0.00001f * n;
        v.amplitude[i] = 0.01f * n;
        const double angle = 0.01 * static_cast<double>(i + 1);
        v.ax[i] = std::sin(angle * 3.0);
        v.ay[i] = std::cos(angle * 3.0);
        v.as[i] = std::sin(angle);
        v.ac[i] = std::cos(angle);
        v.bx[i] = std::cos(angle * 5.0);
        v.by[i] = -std::sin(angle * 5.0);
        v.bs[i] = std::sin(angle * 1.001);
        v.bc[i] = std::cos(angle * 1.001);
    }
    if (awkward) {
        const std::array<float, 6> floats{nan_f, inf_f, -inf_f, tiny_f, -0.0f, -tiny_f};
        const std::array<double, 6> doubles{nan_d, inf_d, -inf_d, tiny_d, -0.0, -tiny_d};
        // Starts 0, 1 and 2 with a stride of 3 keep the values planted in prompt, aftersound and
        // amplitude in different slots, and the shifted list index varies the kind: k = 0 puts NaN
        // in prompt[0], +∞ in aftersound[1] and −∞ in amplitude[2]. aftersound_decay, ay, as, ac,
        // bx and bc keep their ordinary values.
        for (std::size_t k = 0; k < floats.size(); ++k) {
            v.prompt[(3 * k) % mode_slots] = floats[k];
            v.aftersound[(3 * k + 1) % mode_slots] = floats[(k + 1) % floats.size()];
            v.amplitude[(3 * k + 2) % mode_slots] = floats[(k + 2) % floats.size()];
            v.prompt_decay[(5 * k + 1) % mode_slots] = floats[(k + 3) % floats.size()];
            v.ax[(3 * k + 1) % mode_slots] = doubles[k];
            v.by[(3 * k + 2) % mode_slots] = doubles[(k + 1) % doubles.size()];
            v.bs[(7 * k + 3) % mode_slots] = doubles[(k + 2) % doubles.size()];
        }
    }
    return v;
}

// Walks all slots rather than the count, so the builds must also agree on what a Passes holds past
// the last mode.
void expect_same_voices(const Voice& a, const Voice& b, const Passes& pa, const Passes& pb) {
    for (std::size_t i = 0; i < mode_slots; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(same(a.prompt[i], b.prompt[i]));
        EXPECT_TRUE(same(a.aftersound[i], b.aftersound[i]));
        EXPECT_TRUE(same(a.amplitude[i], b.amplitude[i]));
        EXPECT_TRUE(same(a.ax[i], b.ax[i]));
        EXPECT_TRUE(same(a.ay[i], b.ay[i]));
        EXPECT_TRUE(same(a.bx[i], b.bx[i]));
        EXPECT_TRUE(same(a.by[i], b.by[i]));
        EXPECT_TRUE(same(pa.envelope[i], pb.envelope[i]));
        EXPECT_TRUE(same(pa.left_terms[i], pb.left_terms[i]));
        EXPECT_TRUE(same(pa.right_terms[i], pb.right_terms[i]));
    }
    EXPECT_EQ(pa.loud, pb.loud);
}

TEST(PianoModePasses, TheAvx2BuildIsTheBaselineBuild) {
    // AVX2 instructions on a processor without them would end the whole test program, so this
    // check comes before any call.
    if (!avx2_usable()) {
        GTEST_SKIP() << "this processor runs the baseline build only";
    }
    for (const bool awkward : {false, true}) {
        // An AVX2 register holds 8 floats or 4 doubles, so the counts sit on and around those
        // widths: 8 fills one float register, 9 leaves one mode over and 7 never fills it. 0 is a
        // pass with no modes.
        for (const std::size_t count : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 17u, 19u, 20u}) {
            SCOPED_TRACE(::testing::Message() << "count " << count << (awkward ? " awkward" : ""));
            Voice baseline = voice(awkward);
            Voice wide = baseline;
            for (int frame = 0; frame < 64; ++frame) {
                Passes from_baseline;
                Passes from_wide;
                advance_baseline(baseline.modes(count, 0.37f), from_baseline);
                advance_avx2(wide.modes(count, 0.37f), from_wide);
                expect_same_voices(baseline, wide, from_baseline, from_wide);
                // The EXPECTs in the helper do not stop the test; without this return one mismatch
                // could be reported again for every later frame.
                if (::testing::Test::HasFailure()) {
                    return;
                }
            }
            // The modes past the count were never touched.
            const Voice untouched = voice(awkward);
            for (std::size_t i = count; i < mode_slots; ++i) {
                EXPECT_TRUE(same(wide.prompt[i], untouched.prompt[i]));
                EXPECT_TRUE(same(wide.ax[i], untouched.ax[i]));
                EXPECT_TRUE(same(wide.by[i], untouched.by[i]));
            }
        }
    }
}

TEST(PianoModePasses, LoudIsTheLargestMagnitudeWithNaNsPassedOverReachingTheSilentLevel) {
    struct Case {
        const char* name;
        float envelope_value;  // planted in mode 6's prompt (aftersound 0)
        float amplitude_value; // planted in mode 11's amplitude
        bool loud;
    };
    // The largest float under the level, so the first two cases lie one step apart and pin the
    // comparison as inclusive.
    const float below = std::nextafter(silent_level, 0.0f);
    const std::array<Case, 8> cases{{
        {"all below", below, -below, false},
        {"an envelope at the level", silent_level, 0.0f, true},
        {"a negative amplitude at the level", 0.0f, -silent_level, true},
        {"NaNs only", nan_f, nan_f, false},
        {"a NaN beside a loud amplitude", nan_f, 0.5f, true},
        {"negative zeros", -0.0f, -0.0f, false},
        {"subnormals", tiny_f, -tiny_f, false},
        {"an infinite envelope", -inf_f, 0.0f, true},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Voice v;
        v.prompt_decay.fill(1.0f);
        v.aftersound_decay.fill(1.0f);
        v.prompt[6] = c.envelope_value;
        v.amplitude[11] = c.amplitude_value;
        Passes out;
        // A contact of 0 leaves every amplitude as it was.
        advance(v.modes(mode_slots, 0.0f), out);
        float peak = 0.0f;
        for (std::size_t i = 0; i < mode_slots; ++i) {
            // peak stands first because std::max keeps the earlier value unless a later one
            // compares greater, and comparisons with NaN are false. A NaN is thus skipped, while
            // one in first place would stick; with NaNs only, peak stays 0.
            peak = std::max({peak, std::fabs(out.envelope[i]), std::fabs(v.amplitude[i])});
        }
        EXPECT_EQ(out.loud, c.loud);
        EXPECT_EQ(out.loud, !(peak < silent_level));
    }
}

} // namespace instruments_piano_mode_passes_test
} // namespace
