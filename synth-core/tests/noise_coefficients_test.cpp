// The retuning kernels of the noise bank: a section's closed form, the
// scalar, 4-lane and 8-lane forms giving the same sections bit for bit
// (each form the processor offers, forced; one it lacks is skipped, never
// faked), the lanes the wide forms load, and the choice of form.
#include <synth_core/synth/noise/coefficients/retuner.hpp>
#include <synth_core/synth/noise/spectrum/physical.hpp>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace noise_coefficients_test {
namespace {

using namespace synth_core;
using dsp_core::cpu::Features;

// Scalar comes first. offered_kernels() keeps this order when it filters the list.
constexpr std::array<NoiseKernel, 3> every_kernel{NoiseKernel::Scalar, NoiseKernel::FourLane,
                                                  NoiseKernel::EightLane};

const char* name_of(NoiseKernel kernel) {
    switch (kernel) {
    case NoiseKernel::Scalar:
        return "scalar";
    case NoiseKernel::FourLane:
        return "4-lane";
    case NoiseKernel::EightLane:
        return "8-lane";
    }
    // Reached only for a value outside the three enumerators. The switch has no default, which
    // lets a compiler warn when a new enumerator is not handled.
    return "?";
}

// The kernels this processor runs, and a note of those it cannot.
std::vector<NoiseKernel> offered_kernels() {
    std::vector<NoiseKernel> kernels;
    for (const NoiseKernel kernel : every_kernel) {
        // Asks about the processor running the test, so the number of forms compared depends on
        // the machine.
        if (noise_kernel::offered(kernel, dsp_core::cpu::features())) {
            kernels.push_back(kernel);
        } else {
            std::printf("[ skipped  ] the %s noise kernel: this processor lacks it\n",
                        name_of(kernel));
        }
    }
    return kernels;
}

bool same_bits(double a, double b) {
    // Stricter than ==: it tells 0.0 from -0.0, and it accepts two NaNs of the same pattern, which
    // == never does.
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The kernel's output for one law: prototypes and sections, with states
// that must come back untouched.
struct Retuned {
    SectionPrototypes prototypes{};
    NoiseSections sections{};
};

Retuned retuned_by(NoiseKernel kernel, const RetuneRequest& request, const Retuned& start) {
    // The kernel writes in place, so it works on a copy. One start can then serve several kernels,
    // and a result can be the start of a second pass that reuses its prototypes.
    Retuned out = start;
    noise_retune::run(kernel, request, out.prototypes, out.sections);
    return out;
}

// Compares the filter states s1 and s2 along with the coefficients, and the prototypes as well.
// Callers pass 32 whatever the request's count, so a wide form that writes beyond the count
// differently from the scalar one is caught too.
void expect_same_bits(const Retuned& a, const Retuned& b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE("section " + std::to_string(i));
        const NoiseSection& x = a.sections[i];
        const NoiseSection& y = b.sections[i];
        EXPECT_TRUE(same_bits(x.a1, y.a1) && same_bits(x.a2, y.a2) && same_bits(x.b0, y.b0) &&
                    same_bits(x.b1, y.b1) && same_bits(x.b2, y.b2) && same_bits(x.s1, y.s1) &&
                    same_bits(x.s2, y.s2));
        const SectionPrototype& p = a.prototypes[i];
        const SectionPrototype& q = b.prototypes[i];
        EXPECT_TRUE(same_bits(p.p, q.p) && same_bits(p.q1, q.q1) && same_bits(p.q2, q.q2) &&
                    same_bits(p.g, q.g));
    }
}

TEST(NoiseRetune, ASectionHasUnityGainAtThePivotAndPassesWhenPoleAndZeroMeet) {
    const double rate = 48000.0;
    const double pole_hz = 300.0;
    const double zero_hz = 420.0;
    const double pivot_hz = 1000.0;
    // The argument is rate / (pi * frequency): about 50.9 for the pole at 300 Hz and 36.4 for the
    // zero at 420 Hz.
    const SectionPrototype pole =
        noise_retune::section_prototype(rate / (std::numbers::pi * pole_hz));
    const SectionPrototype zero =
        noise_retune::section_prototype(rate / (std::numbers::pi * zero_hz));
    // The pivot enters the closed form as the squared sine of half its angular frequency. For 1000
    // Hz at 48000 Hz that is sin(pi / 48) squared, about 0.00428.
    const double s = std::sin(std::numbers::pi * pivot_hz / rate);
    const SectionCoefficients c = noise_retune::section_coefficients(pole, zero, s * s);
    // |H| at the pivot, from the coefficients.
    const double w = 2.0 * std::numbers::pi * pivot_hz / rate;
    // Magnitude of k0 + k1 z^-1 + k2 z^-2 on the unit circle. The imaginary part has its sign
    // flipped, which hypot does not notice.
    const auto magnitude = [w](double k0, double k1, double k2) {
        const double re = k0 + k1 * std::cos(w) + k2 * std::cos(2.0 * w);
        const double im = k1 * std::sin(w) + k2 * std::sin(2.0 * w);
        return std::hypot(re, im);
    };
    // The denominator's leading coefficient is 1 because a1 and a2 are already divided by the
    // pole's p, as the two exact comparisons below confirm.
    EXPECT_NEAR(magnitude(c.b0, c.b1, c.b2) / magnitude(1.0, c.a1, c.a2), 1.0, 1e-12);
    EXPECT_EQ(c.a1, pole.q1 / pole.p);
    EXPECT_EQ(c.a2, pole.q2 / pole.p);

    // With the zero on the pole, numerator and denominator must be equal exactly, with b0 at 1,
    // not merely close. The section then passes its input unchanged at every frequency.
    const SectionCoefficients same = noise_retune::section_coefficients(pole, pole, s * s);
    EXPECT_EQ(same, (SectionCoefficients{1.0, c.a1, c.a2, c.a1, c.a2}));
}

TEST(NoiseRetune, EveryOfferedKernelGivesTheScalarSectionsBitForBit) {
    const std::vector<NoiseKernel> kernels = offered_kernels();
    const std::vector<NoiseTiltSettings> laws{
        NoiseTiltSettings{},
        {0.0f, 20.0f, 20000.0f, 1000.0f},
        {6.0f, 1.0f, 21600.0f, 21600.0f},
        {-6.0f, 300.0f, 310.0f, 5.0f},
        {-1.25f, 45.0f, 7000.0f, 3333.0f},
    };
    // The laws are used at each of these rates, including 8000 Hz, where 20000 Hz lies far above
    // half the rate.
    for (const float rate : {8000.0f, 44100.0f, 48000.0f, 1536000.0f}) {
        for (const NoiseTiltSettings& raw : laws) {
            // Each count from 1 to 32 is tried, so the wide forms also meet counts that do not
            // fill their last group of lanes, such as 13.
            for (std::uint8_t count = 1; count <= 32; ++count) {
                // The request below takes its law, rate and geometry back from the bank, not from
                // the raw settings, so the kernels are given the values the bank settled on.
                const RetunedNoiseBank bank(count, raw, rate);
                const NoiseTiltSettings& law = bank.law();
                // Sine of pi * pivot / rate; its square is the pivot term of the request, as in
                // the closed-form test above.
                const double unity = std::sin(std::numbers::pi * static_cast<double>(law.pivot) /
                                              bank.sample_rate());
                // A tilt of 0 makes the exponent zero and this factor exactly 1, whatever the
                // spacing of the sections. The final true asks for the pole prototypes to be
                // computed afresh.
                RetuneRequest request{bank.geometry().frequencies,
                                      bank.sample_rate(),
                                      std::exp(static_cast<double>(law.tilt) / -6.020599913279624 *
                                               bank.geometry().log_step),
                                      unity * unity,
                                      count,
                                      true};
                // Start from states a kernel must leave as they are.
                Retuned start;
                // Each section gets its own pair of states, for example 3.5 and -0.75 for section
                // 3, so lanes written to the wrong section would show. Section 0 gets -0.0 as s2,
                // whose sign only a comparison of bits can see.
                for (std::size_t i = 0; i < start.sections.size(); ++i) {
                    start.sections[i].s1 = 0.5 + static_cast<double>(i);
                    start.sections[i].s2 = -0.25 * static_cast<double>(i);
                }
                const Retuned scalar = retuned_by(NoiseKernel::Scalar, request, start);
                // A second pass with the stored prototypes and a new pivot.
                RetuneRequest again = request;
                // With this off the pass depends on prototypes stored earlier, so it must start
                // from the result of a first pass and not from `start`, whose prototypes were
                // never computed.
                again.poles_changed = false;
                again.pivot_term = 0.5 * unity * unity;
                const Retuned scalar_again = retuned_by(NoiseKernel::Scalar, again, scalar);
                for (const NoiseKernel kernel : kernels) {
                    SCOPED_TRACE(std::string(name_of(kernel)) + ", " + std::to_string(count) +
                                 " sections at " + std::to_string(rate));
                    const Retuned wide = retuned_by(kernel, request, start);
                    expect_same_bits(wide, scalar, 32);
                    // The second pass continues from the wide form's own prototypes, so what one
                    // form stores must also serve its later pass.
                    expect_same_bits(retuned_by(kernel, again, wide), scalar_again, 32);
                }
            }
        }
    }
}

TEST(NoiseRetune, GathersLoadOneCoefficientOfConsecutiveSections) {
    SectionPrototypes prototypes{};
    for (std::size_t i = 0; i < prototypes.size(); ++i) {
        const auto v = static_cast<double>(i);
        // Each value encodes its place: 100 times the coefficient's index plus the section's
        // index. A gathered 128 can only be coefficient 1 of section 28.
        prototypes[i] = SectionPrototype{v, 100.0 + v, 200.0 + v, 300.0 + v};
    }
    // Arguments are the coefficient, then the first section. Starting at 28 for four lanes, or at
    // 24 for eight below, ends exactly on section 31, the last one.
    EXPECT_EQ(noise_retune::gather4(prototypes, 1, 28),
              (std::array<double, 4>{128, 129, 130, 131}));
    EXPECT_EQ(noise_retune::gather8(prototypes, 2, 24),
              (std::array<double, 8>{224, 225, 226, 227, 228, 229, 230, 231}));
    EXPECT_EQ(noise_retune::gather4(prototypes, 0, 0), (std::array<double, 4>{0, 1, 2, 3}));
}

TEST(NoiseRetuneDeathTest, AGatherPastTheSectionsOrTheCoefficientsIsAProgramFault) {
    const SectionPrototypes prototypes{};
    // One section too far: 29 + 4 and, below, 25 + 8 both come to 33. EXPECT_DEATH runs the
    // statement in a child process and matches the text against its error output.
    EXPECT_DEATH((void)noise_retune::gather4(prototypes, 0, 29),
                 "a noise prototype gather stays within 32 sections");
    EXPECT_DEATH((void)noise_retune::gather8(prototypes, 1, 25),
                 "a noise prototype gather stays within 32 sections");
    // Index 3 would be the prototype's fourth value, g, which the gathers do not offer although it
    // lies within the struct.
    EXPECT_DEATH((void)noise_retune::gather4(prototypes, 3, 0),
                 "a noise prototype gather reads p, q1 or q2");
}

TEST(NoiseRetuneDeathTest, ACountAboveTheCapacityIsAProgramFault) {
    const std::array<double, most_noise_sections> poles{};
    SectionPrototypes prototypes{};
    NoiseSections sections{};
    // The count of 33 is one above the capacity. The scalar form is called directly here, without
    // going through run().
    const RetuneRequest request{poles, 48000.0, 1.0, 0.1, 33, true};
    EXPECT_DEATH(noise_retune::scalar(request, prototypes, sections),
                 "noise retuning count exceeds capacity");
}

TEST(NoiseKernelSelect, ChoosesByCountAndTheProcessorsFeatures) {
    const Features none{};
    const Features avx{true, false, false};
    const Features avx2{true, true, false};
    // The sets build on one another: each adds one flag to the set before it.
    const Features avx512{true, true, true};
    struct Case {
        std::size_t count;
        Features features;
        NoiseKernel kernel;
    };
    // The thresholds are the lane counts. Even with every feature, 3 sections stay scalar and 7
    // use four lanes; eight lanes start at 8 sections. Without the features for a wide form, the
    // choice falls back to the next narrower one, down to scalar for 32 sections with none.
    const Case cases[] = {
        {3, avx512, NoiseKernel::Scalar}, {4, avx, NoiseKernel::FourLane},
        {6, none, NoiseKernel::Scalar},   {8, avx512, NoiseKernel::EightLane},
        {8, avx2, NoiseKernel::FourLane}, {7, avx512, NoiseKernel::FourLane},
        {32, avx, NoiseKernel::FourLane}, {32, none, NoiseKernel::Scalar},
        {1, avx512, NoiseKernel::Scalar}, {32, avx512, NoiseKernel::EightLane},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " sections");
        EXPECT_EQ(noise_kernel::select(c.count, c.features), c.kernel);
        // A chosen kernel must also be one the same features offer, otherwise the selection could
        // pick instructions the processor cannot execute.
        EXPECT_TRUE(noise_kernel::offered(c.kernel, c.features));
    }
    EXPECT_FALSE(noise_kernel::offered(NoiseKernel::EightLane, avx2));
    EXPECT_FALSE(noise_kernel::offered(NoiseKernel::FourLane, none));
    // Without a feature argument the selection must go by the processor it runs on, so this holds
    // on any machine.
    EXPECT_EQ(noise_kernel::select(32), noise_kernel::select(32, dsp_core::cpu::features()));
}

} // namespace
} // namespace noise_coefficients_test
