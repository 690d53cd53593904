// The wavetable bank's point read, the mip banks of a template, and the
// frame bracket of a prepared spectrum.
#include <synth_core/synth/modular/patch/prepared_spectrum.hpp>
#include <synth_core/synth/wavetable/bank.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/template.hpp>

#include "validated_reference.hpp"
#include "wavetable_mixture_testing.hpp"

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace wavetable_bank_test {

using validated_reference::Wide;
namespace wt = synth_core::wavetable;
using synth_core::modular::PreparedSpectrum;
using synth_core::modular::SpectrumBracket;
using Tables = std::vector<std::vector<float>>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// Samples 0, 1, 2, … of one table, so a read tells which samples it used.
std::vector<float> ramp(std::size_t n, float scale) {
    std::vector<float> t(n);
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = scale * static_cast<float>(i);
    }
    return t;
}

// The Catmull-Rom of four samples at f, in binary32 as the bank forms it.
float catmull_rom(float xm, float x0, float x1, float x2, float f) {
    return x0 +
           0.5f * f *
               (x1 - xm +
                f * (2.0f * xm - 5.0f * x0 + 4.0f * x1 - x2 + f * (3.0f * (x0 - x1) + x2 - xm)));
}

wt::WavetableBank bank_of(Tables tables) {
    auto bank = wt::WavetableBank::create(std::move(tables));
    EXPECT_TRUE(bank.has_value());
    return std::move(*bank);
}

TEST(WavetableBank, CreateRefusesNoTablesAndOtherLengths) {
    struct Case {
        const char* name;
        Tables tables;
        wt::WavetableBankError error;
    };
    const Case cases[] = {
        {"no tables", {}, wt::WavetableBankError::NoTables},
        {"an empty table", {std::vector<float>(8), {}}, wt::WavetableBankError::TableLength},
        {"three samples", {std::vector<float>(3)}, wt::WavetableBankError::TableLength},
        {"2047 samples",
         {std::vector<float>(2048), std::vector<float>(2047)},
         wt::WavetableBankError::TableLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bank = wt::WavetableBank::create(c.tables);
        ASSERT_FALSE(bank.has_value());
        EXPECT_EQ(bank.error(), c.error);
    }
    EXPECT_EQ(wt::message(wt::WavetableBankError::NoTables), "a wavetable bank needs a table");
    EXPECT_EQ(wt::message(wt::WavetableBankError::TableLength),
              "a wavetable table's length is not a power of two");
    EXPECT_TRUE(wt::WavetableBank::create({std::vector<float>(1, 0.5f)}));
}

TEST(WavetableBank, ReadMorphPicksTablesAndWrapsPhases) {
    const wt::WavetableBank bank = bank_of({ramp(8, 1.0f), ramp(8, 10.0f), ramp(8, 100.0f)});
    // At phase 3/8 every table reads its sample 3 exactly.
    struct Case {
        const char* name;
        double phase;
        float morph;
        float expected;
    };
    const Case cases[] = {
        {"morph 0", 0.375, 0.0f, 3.0f},
        {"morph 1: the last table only", 0.375, 1.0f, 300.0f},
        {"morph above 1", 0.375, 7.0f, 300.0f},
        {"morph NaN: the first table", 0.375, nan_f, 3.0f},
        {"morph 0.5: the middle table", 0.375, 0.5f, 30.0f},
        {"morph 0.25: halfway between the first two", 0.375, 0.25f, 16.5f},
        {"phase -0.625 reads at 0.375", -0.625, 0.0f, 3.0f},
        {"phase 2.375 reads at 0.375", 2.375, 0.0f, 3.0f},
        {"a NaN phase reads at 0", nan, 0.5f, 0.0f},
        {"an infinite phase reads at 0", std::numeric_limits<double>::infinity(), 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bank.read_morph(c.phase, c.morph), c.expected);
    }
}

TEST(WavetableBank, CatmullRomOverMaskedNeighbours) {
    std::mt19937_64 rng(0x210);
    std::vector<float> table(2048);
    for (float& x : table) {
        x = static_cast<float>(validated_reference::uniform(rng, -1.0, 1.0));
    }
    const wt::WavetableBank bank = bank_of({table});
    // Phase -0.25 reads at 0.75: sample 1536 exactly.
    EXPECT_EQ(bank.read_morph(-0.25, 0.0f), table[1536]);
    // Between the last sample and the first, index 2048 wraps to 0 and 2049 to 1.
    const double phase = (2047.0 + 0.25) / 2048.0;
    EXPECT_EQ(bank.read_morph(phase, 0.0f),
              catmull_rom(table[2046], table[2047], table[0], table[1], 0.25f));
    // Before the first sample, index -1 wraps to 2047.
    const double early = 0.5 / 2048.0;
    EXPECT_EQ(bank.read_morph(early, 0.0f),
              catmull_rom(table[2047], table[0], table[1], table[2], 0.5f));
    // A phase rounding to a whole cycle from below reads sample 0.
    EXPECT_EQ(bank.read_morph(-1e-30, 0.0f), table[0]);
    for (int i = 0; i < 200; ++i) {
        const double at = validated_reference::uniform(rng, -3.0, 3.0);
        double g = std::fmod(at, 1.0);
        g += g < 0.0 ? 1.0 : 0.0;
        const double q = 2048.0 * g;
        const auto k = static_cast<std::size_t>(std::floor(q));
        const auto f = static_cast<float>(q - std::floor(q));
        EXPECT_EQ(bank.read_morph(at, 0.0f),
                  catmull_rom(table[(k - 1) & 2047], table[k & 2047], table[(k + 1) & 2047],
                              table[(k + 2) & 2047], f))
            << at;
    }
    const auto allocations =
        base_core::testing::allocations_in([&] { (void)bank.read_morph(0.3, 0.0f); });
    EXPECT_EQ(allocations, 0u);
}

// The largest |s| a series can reach: Σ 2|c_k|.
double amplitude_of(std::span<const std::complex<double>> c) {
    double sum = 0.0;
    for (const std::complex<double>& term : c) {
        sum += 2.0 * std::abs(term);
    }
    return sum;
}

TEST(WavetableBank, MipBanksResynthesiseEachLevelAtThePowerOfTwoNotBelowTheFrame) {
    namespace testing_frames = wavetable_mixture_testing;
    struct Case {
        const char* name;
        std::size_t length;
        std::size_t bank_length;
        std::uint64_t richest; // H_0 = (length - 1) / 2
    };
    const Case cases[] = {
        {"512 samples", 512, 512, 255},
        {"100 samples", 100, 128, 49},
        {"3 samples", 3, 4, 1},
        {"17 samples", 17, 32, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A full-band saw and a sine over an offset, a quarter turn late.
        const auto t =
            testing_frames::built({testing_frames::saw(c.length, static_cast<int>(c.richest), 0.5),
                                   testing_frames::render(c.length, {{1, 1.0, 0.25}}, 0.25)});
        ASSERT_TRUE(t);
        const std::vector<wt::LevelBank> banks = wt::mip_banks(*t);
        ASSERT_EQ(banks.size(), t->levels().size());
        // Richest first, each limit the level's harmonic count: H_0 halved
        // (rounded down) level by level to 1.
        ASSERT_FALSE(banks.empty());
        EXPECT_EQ(banks.front().harmonic_limit, c.richest);
        EXPECT_EQ(banks.back().harmonic_limit, 1u);
        for (std::size_t l = 1; l < banks.size(); ++l) {
            EXPECT_EQ(banks[l].harmonic_limit, banks[l - 1].harmonic_limit / 2) << l;
        }
        for (std::size_t l = 0; l < banks.size(); ++l) {
            SCOPED_TRACE(l);
            EXPECT_EQ(banks[l].harmonic_limit, t->levels()[l].harmonics);
            const wt::WavetableBank& bank = banks[l].bank;
            ASSERT_EQ(bank.tables().size(), 2u);
            for (std::size_t f = 0; f < 2; ++f) {
                SCOPED_TRACE(f);
                const std::span<const std::vector<float>> tables = bank.tables();
                ASSERT_EQ(tables[f].size(), c.bank_length);
                const std::span<const std::complex<double>> harmonics =
                    t->levels()[l].frames[f].component.harmonics;
                ASSERT_EQ(harmonics.size(), t->levels()[l].harmonics);
                const testing_frames::Series series(harmonics);
                // Each sample is the level's truncated series rounded to
                // binary32 (half a unit of its last place), up to the
                // transform's own error, and the bank reads it back at
                // the sample's phase.
                const double slack = 1e-12 * amplitude_of(harmonics);
                const auto morph = static_cast<float>(f);
                const std::size_t stride = c.bank_length > 128 ? 3 : 1;
                for (std::size_t j = 0; j < c.bank_length; j += stride) {
                    const float sample = tables[f][j];
                    const Wide exact = series(Wide(j) / c.bank_length);
                    const float magnitude = std::abs(sample);
                    const double half_unit =
                        0.5 * (std::nextafter(magnitude, std::numeric_limits<float>::infinity()) -
                               magnitude);
                    ASSERT_LE(static_cast<double>(testing_frames::absolute(exact - sample)),
                              half_unit + slack)
                        << j;
                    ASSERT_EQ(bank.read_morph(static_cast<double>(j) / c.bank_length, morph),
                              sample)
                        << j;
                }
            }
        }
        // The sine keeps its shape and loses only its offset (the mean is no
        // part of the series), at every level.
        for (const wt::LevelBank& level : banks) {
            EXPECT_NEAR(level.bank.tables()[1][0], 1.0, 1e-6);
            EXPECT_EQ(level.bank.tables()[1], banks.front().bank.tables()[1])
                << "a level that drops only zero harmonics has the same table";
        }
    }
}

TEST(WavetableBank, MipBanksOfAMorphKeepEveryFrameInOrder) {
    // Four frames of a morph from a sine to a 20-partial saw at 64 samples:
    // each level's bank morphs across the same frames, its read at a
    // position between two frames the mix of their tables.
    namespace testing_frames = wavetable_mixture_testing;
    std::vector<std::vector<float>> frames;
    for (int partials : {1, 5, 12, 20}) {
        frames.push_back(testing_frames::saw(64, partials));
    }
    const auto t = testing_frames::built(frames);
    ASSERT_TRUE(t);
    const std::vector<wt::LevelBank> banks = wt::mip_banks(*t);
    ASSERT_EQ(banks.size(), 5u) << "31, 15, 7, 3, 1";
    for (std::size_t l = 0; l < banks.size(); ++l) {
        SCOPED_TRACE(l);
        const std::span<const std::vector<float>> tables = banks[l].bank.tables();
        ASSERT_EQ(tables.size(), frames.size());
        const float a = tables[1][5];
        const float b = tables[2][5];
        // Position 0.5 is p = 1.5: halfway from frame 1 to frame 2.
        EXPECT_EQ(banks[l].bank.read_morph(5.0 / 64.0, 0.5f), a + (b - a) * 0.5f);
    }
    // The saw of 20 partials keeps them at level 0 (31) but only 15 at
    // level 1: the tables differ where level 1 dropped harmonics.
    EXPECT_NE(banks[0].bank.tables()[3], banks[1].bank.tables()[3]);
    EXPECT_EQ(banks[0].bank.tables()[0], banks[4].bank.tables()[0]) << "the sine everywhere";
}

TEST(PreparedSpectrum, BracketOfFrames) {
    PreparedSpectrum five;
    five.frames.resize(5);
    const SpectrumBracket inside = five.bracket(0.6);
    EXPECT_EQ(inside.below, 2u);
    EXPECT_EQ(inside.above, 3u);
    EXPECT_NEAR(inside.fraction, 0.4, 1e-15);
    struct Case {
        const char* name;
        double position;
        SpectrumBracket expected;
    };
    const Case cases[] = {
        {"the end", 1.0, {4, 4, 0.0}},   {"past the end", 3.0, {4, 4, 0.0}},
        {"the start", 0.0, {0, 1, 0.0}}, {"before the start", -1.0, {0, 1, 0.0}},
        {"NaN", nan, {0, 1, 0.0}},       {"on a frame", 0.75, {3, 4, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(five.bracket(c.position), c.expected);
    }
    PreparedSpectrum one;
    one.frames.resize(1);
    EXPECT_EQ(one.bracket(0.7), (SpectrumBracket{0, 0, 0.0}));
}

} // namespace wavetable_bank_test
