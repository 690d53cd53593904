// The validated wavetable template: its refusals, its levels and series, and
// every bound it proves, checked against 113-bit evaluations of the series
// and the cell tables on fixed and random templates.
#include <synth_core/synth/wavetable/reconstruction/mixture/template.hpp>

#include "synth/wavetable/reconstruction/mixture/template_build.hpp"

#include "phase_reconstruction_testing.hpp"
#include "validated_reference.hpp"
#include "wavetable_mixture_testing.hpp"

#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/taylor/batch.hpp>

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <limits>
#include <random>

namespace wavetable_template_test {

using validated_reference::contains;
using validated_reference::Wide;
using wavetable_mixture_testing::absolute;
using wavetable_mixture_testing::cell_value;
using wavetable_mixture_testing::render;
namespace wt = synth_core::wavetable;
using synth_core::WavetableMixtureError;
using Frames = std::vector<std::vector<float>>;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Each bad input must give the same error, and the last line shows that the limits themselves are
// accepted. The ASSERT has to come before error() is read, because reading the error of a result
// that holds a value is undefined.
TEST(WavetableTemplate, RefusesFramesItCannotAnalyse) {
    const std::vector<float> sine = render(64, {{1, 1.0, 0.0}});
    struct Case {
        const char* name;
        Frames frames;
    };
    std::vector<Case> cases{
        {"no frames", {}},
        {"257 frames", Frames(257, sine)},
        {"a NaN sample", {sine, sine}},
        {"an infinite sample", {sine}},
        {"lengths that differ", {sine, std::vector<float>(63, 0.0f)}},
        {"two samples", {std::vector<float>(2, 0.5f)}},
        {"8193 samples", {std::vector<float>(8193, 0.5f)}},
    };
    // The NaN sits in the second frame at sample 17, so a check that looked only at the first
    // frame or the first sample would not pass this case.
    cases[2].frames[1][17] = nan;
    cases[3].frames[0][0] = std::numeric_limits<float>::infinity();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = wt::WavetableTemplate::build(c.frames);
        ASSERT_FALSE(t.has_value());
        EXPECT_EQ(t.error(), WavetableMixtureError::HarmonicPreparation);
    }
    // These are the accepted neighbours of two refused cases: 256 frames where 257 fail, and three
    // samples where two fail. The samples are all zero, so silence is no ground for refusal
    // either.
    EXPECT_TRUE(wt::WavetableTemplate::build(Frames(256, std::vector<float>(3, 0.0f))));
}

TEST(WavetableTemplate, RefusesToBuildUnderAnotherArithmeticMode) {
    const Frames frames{render(64, {{1, 1.0, 0.0}})};
    // The control register belongs to the thread and outlives the test. It is saved here and
    // restored before the first ASSERT, since a failing ASSERT returns at once and would leave
    // flush to zero on for later tests. The frame is rendered beforehand, so only the build runs
    // in the changed mode.
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8000); // flush to zero
    const auto t = wt::WavetableTemplate::build(frames);
    _mm_setcsr(saved);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error(), WavetableMixtureError::UnsupportedArithmetic);
}

TEST(WavetableTemplate, OneSineFrameOf2048Samples) {
    const auto t = wavetable_mixture_testing::built({render(2048, {{1, 1.0, 0.0}})});
    ASSERT_TRUE(t);
    ASSERT_EQ(t->levels().size(), 10u);
    // The first count is (2048 - 1) / 2 = 1023, the harmonics strictly below half the frame
    // length. Each later level keeps half of the one before, rounded down, until one harmonic is
    // left.
    const std::uint64_t expected[] = {1023, 511, 255, 127, 63, 31, 15, 7, 3, 1};
    // Index 0 holds harmonic 1, as the series has no constant term. A harmonic contributes 2 Re(c
    // e^(iφ)), so a sine of amplitude 1 has c = -i/2, which is what the next two checks expect.
    const std::complex<double> c1 = t->series(0)[0];
    EXPECT_NEAR(c1.real(), 0.0, 1e-9);
    EXPECT_NEAR(c1.imag(), -0.5, 1e-8);
    for (std::size_t l = 0; l < 10; ++l) {
        SCOPED_TRACE(l);
        const wt::LevelFrame& frame = t->levels()[l].frames[0];
        EXPECT_EQ(t->levels()[l].harmonics, expected[l]);
        EXPECT_EQ(frame.component.harmonic_count, expected[l]);
        // d_0 holds the amplitude 2|c_1|, one within rounding of 1.
        const double d0 = frame.component.amplitude();
        // The right side is computed in 113 bits so that the rounding of the check cannot hide a
        // bound that is slightly too low. The line after it limits how far the bound may lie
        // above.
        EXPECT_GE(Wide(d0), 2 * sqrtq(Wide(c1.real()) * c1.real() + Wide(c1.imag()) * c1.imag()));
        EXPECT_NEAR(d0, 1.0, 1e-8);
        // The rounding noise of the samples is gone: one harmonic, a few cells.
        EXPECT_LE(frame.table->cells.size(), 32u);
    }
    // This compares the table pointers, not their contents. Level 0 and level 9 differ only in
    // harmonics 2 to 1023, which are all zero here, so both levels can refer to one table.
    EXPECT_EQ(t->levels()[0].frames[0].table, t->levels()[9].frames[0].table);
    // The cell table lies within E0 of the series at 10^5 phases.
    const std::span<const dsp_core::FrameCell> cells = t->levels()[0].frames[0].table->cells;
    std::mt19937_64 rng(0x2048);
    const wavetable_mixture_testing::Series series(t->series(0));
    Wide worst = 0;
    for (int i = 0; i < 100000; ++i) {
        const Wide theta = validated_reference::uniform(rng, 0.0, 1.0);
        worst = std::max(worst, absolute(cell_value(cells, theta) - series(theta)));
    }
    EXPECT_LE(worst, Wide(t->base_error()));
    EXPECT_LT(t->base_error(), 1e-7);
    // With a single frame the largest amplitude is that of level 0, and there is no pair of
    // neighbouring frames to differ, so the step bound must be exactly zero.
    EXPECT_EQ(t->geometry_bound(), t->levels()[0].frames[0].component.amplitude());
    EXPECT_EQ(t->frame_step_bound(), 0.0);
}

TEST(WavetableTemplate, SmallFramesAndSilence) {
    struct Case {
        const char* name;
        std::vector<float> frame;
        std::vector<std::uint64_t> levels;
        bool silent;
    };
    // The level lists follow from (length - 1) / 2 and halving: 100 samples give 49, 24, 12, 6, 3,
    // 1. A constant counts as silent because its only content is the mean, and the series starts
    // at harmonic 1.
    const Case cases[] = {
        {"three samples", {0.0f, 1.0f, -1.0f}, {1}, false},
        {"four samples", {0.0f, 1.0f, 0.0f, -1.0f}, {1}, false},
        {"five samples", render(5, {{2, 0.5, 0.1}}), {2, 1}, false},
        {"a constant", std::vector<float>(100, 0.75f), {49, 24, 12, 6, 3, 1}, true},
        {"silence", std::vector<float>(16, 0.0f), {7, 3, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = wavetable_mixture_testing::built({c.frame});
        ASSERT_TRUE(t);
        ASSERT_EQ(t->levels().size(), c.levels.size());
        for (std::size_t l = 0; l < c.levels.size(); ++l) {
            EXPECT_EQ(t->levels()[l].harmonics, c.levels[l]);
            const wt::LevelFrame& frame = t->levels()[l].frames[0];
            if (c.silent) {
                // The bounds, cells and harmonics of a silent frame are compared with zero
                // exactly. Rounding residue from the transform of the constant would fail here if
                // it were kept.
                for (double d : frame.component.bounds) {
                    EXPECT_EQ(d, 0.0);
                }
                EXPECT_EQ(frame.table->cells.size(), 8u);
                for (const dsp_core::FrameCell& cell : frame.table->cells) {
                    for (double x : cell.coefficients) {
                        EXPECT_EQ(x, 0.0);
                    }
                }
                EXPECT_TRUE(frame.component.taylor_lane().zero);
            }
        }
        if (c.silent) {
            for (const std::complex<double>& h : t->series(0)) {
                EXPECT_EQ(h, std::complex<double>{});
            }
            EXPECT_EQ(t->geometry_bound(), 0.0);
            EXPECT_LE(t->base_error(), 1e-300);
        }
    }
}

TEST(WavetableTemplate, CellCountsFollowTheTruncationTarget) {
    wt::CoefficientBounds d{};
    EXPECT_EQ(wt::detail::cell_count(d), 8u);
    d[0] = 1.0;
    d[8] = 60.0; // a sine: 60 n^-8 <= 2^-24 from n = 16
    // Doubling from 8 cells, 60 / 8^8 is about 3.6e-6 and still above 2^-24, about 6.0e-8, while
    // 60 / 16^8 is about 1.4e-8 and below it.
    EXPECT_EQ(wt::detail::cell_count(d), 16u);
    d[8] = 1e300;
    // Even 65536 cells leave this term near 3e261, far above the target. The count therefore stops
    // at its ceiling instead of growing until the target is met.
    EXPECT_EQ(wt::detail::cell_count(d), 65536u);
    d[8] = 0.0;
    EXPECT_EQ(wt::detail::cell_count(d), 8u);
}

// The Taylor coefficient of order n of the series at θ.
Wide series_taylor(std::span<const std::complex<double>> c, unsigned n, Wide theta) {
    // Differentiates term by term. Each derivative of 2 Re(c e^(iwθ)) multiplies by w and advances
    // the phase by a quarter turn, and dividing by n! gives the Taylor coefficient. Zero harmonics
    // are skipped because they add nothing and the wide arithmetic is slow.
    Wide sum = 0;
    for (std::size_t k = 0; k < c.size(); ++k) {
        if (c[k] == std::complex<double>{}) {
            continue;
        }
        Wide factor = 1;
        const Wide w = 2 * validated_reference::pi() * (k + 1);
        // Builds w^n / n! one quotient at a time, so neither the power nor the factorial is formed
        // alone.
        for (unsigned i = 1; i <= n; ++i) {
            factor *= w / i;
        }
        // Whole turns are removed before the multiplication by 2π, so the cosine and sine get a
        // small angle even for high harmonics. In the phase term below, π is multiplied by n
        // before the halving, so odd n keep their half.
        Wide turns = (k + 1) * theta;
        turns -= floorq(turns);
        const Wide angle =
            2 * validated_reference::pi() * turns + validated_reference::pi() * n / 2;
        sum += 2 * factor * (c[k].real() * cosq(angle) - c[k].imag() * sinq(angle));
    }
    return sum;
}

// Adds 2|c| w^n / n! over the indices from `from` up to but not including `to`, that is harmonics
// from + 1 to `to`. No phase can make the order-n Taylor coefficient of those harmonics larger,
// since each term has a cosine factor of at most 1. For c = -i/2 at index 0 and n = 1 the sum is
// 2π; for n = 0 it is the plain sum of amplitudes.
Wide twice_magnitudes(std::span<const std::complex<double>> c, std::size_t from, std::size_t to,
                      unsigned n) {
    Wide sum = 0;
    for (std::size_t k = from; k < to; ++k) {
        Wide factor = 1;
        const Wide w = 2 * validated_reference::pi() * (k + 1);
        for (unsigned i = 1; i <= n; ++i) {
            factor *= w / i;
        }
        sum +=
            2 * sqrtq(Wide(c[k].real()) * c[k].real() + Wide(c[k].imag()) * c[k].imag()) * factor;
    }
    return sum;
}

// Every bound of random templates against its 113-bit meaning.
TEST(WavetableTemplate, RandomTemplatesProveTheirBounds) {
    std::mt19937_64 rng(0x101);
    // Fourteen trials over seven lengths use each length twice, with one to five frames. The
    // lengths mix odd, even and power-of-two sizes, and length 3 leaves a single harmonic and a
    // single level.
    const std::size_t lengths[] = {3, 7, 16, 100, 128, 257, 1000};
    for (int trial = 0; trial < 14; ++trial) {
        SCOPED_TRACE(trial);
        const std::size_t length = lengths[trial % 7];
        const Frames frames = wavetable_mixture_testing::random_frames(rng, 1 + rng() % 5, length);
        const auto t = wavetable_mixture_testing::built(frames);
        ASSERT_TRUE(t);
        const std::size_t levels = t->levels().size();
        // Collects, for each order, the largest bound over all frames and levels. It is later
        // compared with the template's own head for exact equality, so both must take maxima of
        // the same stored doubles.
        std::array<double, 25> head{};
        // The transform's angles are the length's multiples of 2π / length:
        // their cosines and sines once, not once per harmonic and sample.
        std::vector<Wide> cosine(length);
        std::vector<Wide> sine(length);
        for (std::size_t j = 0; j < length; ++j) {
            const Wide angle = 2 * validated_reference::pi() * Wide(j) / length;
            cosine[j] = cosq(angle);
            sine[j] = sinq(angle);
        }
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const std::span<const std::complex<double>> series = t->series(f);
            ASSERT_EQ(series.size(), (length - 1) / 2);
            // The series is the transform of the samples, less the floor.
            for (std::size_t k = 0; k < series.size(); ++k) {
                Wide re = 0;
                Wide im = 0;
                for (std::size_t i = 0; i < length; ++i) {
                    // Reducing the product modulo the length loses nothing, because the angles
                    // repeat after a full turn. For length 7, k = 1 and i = 5 the product 10
                    // becomes entry 3.
                    const std::size_t j = (k + 1) * i % length;
                    re += frames[f][i] * cosine[j];
                    im -= frames[f][i] * sine[j];
                }
                re /= length;
                im /= length;
                // An exactly zero coefficient marks a harmonic removed by the floor, and its true
                // transform must then be below 1e-7. A harmonic that was kept must match the
                // transform to 1e-12.
                if (series[k] != std::complex<double>{}) {
                    ASSERT_LT(absolute(re - series[k].real()) + absolute(im - series[k].imag()),
                              Wide(1e-12));
                } else {
                    ASSERT_LT(sqrtq(re * re + im * im), Wide(1e-7));
                }
            }
            for (std::size_t l = 0; l < levels; ++l) {
                SCOPED_TRACE(testing::Message() << "frame " << f << " level " << l);
                const wt::LevelFrame& frame = t->levels()[l].frames[f];
                const std::size_t h = t->levels()[l].harmonics;
                const std::span<const std::complex<double>> part = series.first(h);
                for (unsigned n = 0; n < 25; ++n) {
                    // The bound is held from both sides: never below the exact sum, and above it
                    // by no more than 1e-12 of its size. The extra 1e-300 gives room when the
                    // exact sum is zero.
                    const Wide exact = twice_magnitudes(series, 0, h, n);
                    const double d = frame.component.bounds[n];
                    ASSERT_GE(Wide(d), exact) << n;
                    ASSERT_LE(Wide(d), exact * (1 + Wide(1e-12)) + Wide(1e-300)) << n;
                    head[n] = std::max(head[n], d);
                }
                const std::vector<dsp_core::FrameCell>& cells = frame.table->cells;
                ASSERT_TRUE(std::has_single_bit(cells.size()));
                ASSERT_GE(cells.size(), 8u);
                ASSERT_LE(frame.table->cell_error, t->base_error());
                // Eight cells give 1 node, 16 give 3 and 32 give 7. The subtraction relies on the
                // minimum of 8 cells asserted above.
                ASSERT_EQ(frame.table->tree.nodes.size(), cells.size() / 4 - 1);
                for (const dsp_core::FrameCell& cell : cells) {
                    // The sum of |a_m| limits the cell's polynomial, and the sum of m |a_m| limits
                    // its derivative, wherever the argument's magnitude is at most 1. One pair of
                    // scales per table has to cover every cell.
                    Wide value = 0;
                    Wide slope = 0;
                    for (std::size_t m = 0; m < 8; ++m) {
                        value += std::abs(cell.coefficients[m]);
                        slope += m * std::abs(cell.coefficients[m]);
                    }
                    ASSERT_GE(Wide(frame.table->weighted.value_scale), value);
                    ASSERT_GE(Wide(frame.table->weighted.slope_scale), slope);
                }
                // The reference holds only the harmonics this level keeps. Comparing with the
                // whole series would count the dropped harmonics as table error.
                const wavetable_mixture_testing::Series reference(part);
                for (int i = 0; i < 300; ++i) {
                    const Wide theta = validated_reference::uniform(rng, 0.0, 1.0);
                    const Wide cell = cell_value(cells, theta);
                    const Wide exact = reference(theta);
                    ASSERT_LE(absolute(cell - exact), Wide(frame.table->cell_error))
                        << double(theta);
                    ASSERT_TRUE(contains(frame.table->value_bounds, cell));
                    ASSERT_TRUE(contains(frame.table->value_bounds, exact));
                }
                // Two neighbouring levels may share a table only if every harmonic between them is
                // exactly zero. The test does not demand the reverse, that such levels always
                // share.
                if (l > 0 && frame.table == t->levels()[l - 1].frames[f].table) {
                    for (std::size_t k = h; k < t->levels()[l - 1].harmonics; ++k) {
                        ASSERT_EQ(series[k], std::complex<double>{});
                    }
                }
            }
        }
        EXPECT_EQ(t->head(), head);
        EXPECT_EQ(t->geometry_bound(), head[0]);
        EXPECT_EQ(t->phase_slope_bound(), head[1]);
        EXPECT_EQ(t->reader_bound(), t->base_error());
        EXPECT_EQ(t->reader_polynomial_bound(), t->base_error());
        // The sum of 2|Δc| over the harmonics limits how far two neighbouring frames can differ at
        // any one phase, and the largest sum over the pairs counts. With one frame the loop does
        // not run and the expected step is zero.
        Wide step = 0;
        for (std::size_t f = 0; f + 1 < frames.size(); ++f) {
            Wide sum = 0;
            for (std::size_t k = 0; k < t->series(f).size(); ++k) {
                const std::complex<double> a = t->series(f)[k];
                const std::complex<double> b = t->series(f + 1)[k];
                const Wide re = Wide(b.real()) - a.real();
                const Wide im = Wide(b.imag()) - a.imag();
                sum += 2 * sqrtq(re * re + im * im);
            }
            step = std::max(step, sum);
        }
        EXPECT_GE(Wide(t->frame_step_bound()), step);
        EXPECT_LE(Wide(t->frame_step_bound()), step * (1 + Wide(1e-12)) + Wide(1e-300));
        for (std::size_t l = 0; l < levels; ++l) {
            // This is the most that any frame loses in amplitude when reading moves from level l
            // to l + 1. The last level has no successor, so its bound must be exactly zero and not
            // merely small.
            Wide dropped = 0;
            if (l + 1 < levels) {
                for (std::size_t f = 0; f < frames.size(); ++f) {
                    dropped = std::max(dropped,
                                       twice_magnitudes(t->series(f), t->levels()[l + 1].harmonics,
                                                        t->levels()[l].harmonics, 0));
                }
            }
            EXPECT_GE(Wide(t->levels()[l].level_bound), dropped) << l;
            if (l + 1 == levels) {
                EXPECT_EQ(t->levels()[l].level_bound, 0.0);
            }
        }
    }
}

// The periodic Taylor batch reads a component as its series.
TEST(WavetableTemplate, ComponentsServeTheTaylorBatch) {
    std::mt19937_64 rng(0x1011);
    const auto t =
        wavetable_mixture_testing::built(wavetable_mixture_testing::random_frames(rng, 3, 64));
    ASSERT_TRUE(t);
    for (const wt::MipLevel& level : t->levels()) {
        for (const wt::LevelFrame& frame : level.frames) {
            // The batch receives this lane through a reference wrapper, so it is kept in a named
            // local that outlives all twenty calls.
            const dsp_core::TaylorLane lane = frame.component.taylor_lane();
            for (int i = 0; i < 20; ++i) {
                const double theta = validated_reference::uniform(rng, 0.0, 1.0);
                const auto result =
                    dsp_core::taylor::batch_evaluate<1>({std::cref(lane)}, theta, theta);
                ASSERT_TRUE(result[0]);
                for (unsigned n = 0; n < 25; ++n) {
                    // The reference is summed from the component's own harmonics, so each level is
                    // checked against its shortened series. The returned enclosure must contain
                    // the exact coefficient for all 25 orders, and the stored bound must cover it
                    // too.
                    const Wide exact = series_taylor(frame.component.harmonics, n, theta);
                    ASSERT_TRUE(contains((*result[0])[n], exact)) << n;
                    ASSERT_LE(absolute(exact), Wide(frame.component.bounds[n]) * (1 + Wide(1e-12)));
                }
            }
        }
    }
}

// A rich frame sizes its richest cell table for its harmonics.
TEST(WavetableTemplate, ARichFrame) {
    const auto t = wavetable_mixture_testing::built({wavetable_mixture_testing::saw(512, 255)});
    ASSERT_TRUE(t);
    const wt::LevelFrame& richest = t->levels()[0].frames[0];
    EXPECT_GE(richest.table->cells.size(), 1024u);
    // The allowance is 2^-23 of the amplitude, twice the 2^-24 truncation target that sets the
    // cell count.
    EXPECT_LE(richest.table->cell_error, 0x1p-23 * richest.component.amplitude());
    // A 512-sample frame starts with 255 harmonics and its last level keeps one, which needs fewer
    // cells than the full sawtooth.
    EXPECT_LT(t->levels().back().frames[0].table->cells.size(), richest.table->cells.size());
    std::mt19937_64 rng(0x512);
    const wavetable_mixture_testing::Series series(t->series(0));
    for (int i = 0; i < 3000; ++i) {
        const Wide theta = validated_reference::uniform(rng, 0.0, 1.0);
        ASSERT_LE(absolute(cell_value(richest.table->cells, theta) - series(theta)),
                  Wide(richest.table->cell_error));
    }
}

} // namespace wavetable_template_test
