// The reconstruction table, the true-peak history's measurement and which
// block gains a peak reaches, and the pair scaling of the limiter's input.
#include <fx_core/loudness/reconstruction.hpp>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <span>

namespace loudness_reconstruction_test {
namespace {

using fx_core::PeakEntry;
using fx_core::PeakMeasure;
using fx_core::reconstruction_phases;
using fx_core::reconstruction_table;
using fx_core::reconstruction_taps;
using fx_core::TruePeakHistory;

constexpr std::uint64_t block = 128;

TEST(ReconstructionTable, PhaseZeroIsAUnitImpulseAtTheCentreTap) {
    const auto& table = reconstruction_table();
    for (std::size_t tap = 0; tap < reconstruction_taps; ++tap) {
        ASSERT_EQ(table[tap][0], tap == 64 ? 1.0F : 0.0F) << tap;
    }
    // One table for the process.
    EXPECT_EQ(&reconstruction_table(), &table);
}

TEST(ReconstructionTable, EveryPhaseHasUnitGainAtDc) {
    const auto& table = reconstruction_table();
    for (std::size_t phase = 0; phase < reconstruction_phases; ++phase) {
        SCOPED_TRACE(phase);
        double sum = 0.0;
        for (std::size_t tap = 0; tap < reconstruction_taps; ++tap) {
            sum += table[tap][phase];
        }
        EXPECT_NEAR(sum, 1.0, 1e-6);
        // The window closes on both ends.
        EXPECT_EQ(table[0][phase], 0.0F);
        EXPECT_EQ(table[128][phase], 0.0F);
    }
}

TEST(TruePeakHistory, AnAllZeroHistoryMeasuresNothing) {
    TruePeakHistory history(reconstruction_table());
    for (std::uint64_t n = 0; n < 300; ++n) {
        ASSERT_EQ(history.push_and_measure({}, block - n % block), PeakMeasure{}) << n;
    }
    // A signal that has left the window leaves zeros behind.
    (void)history.push_and_measure({0.5F, 0.0F, 0.0F, 0.0F}, 128);
    EXPECT_EQ(history.nonzero_entries(), 1U);
    for (std::size_t n = 0; n < reconstruction_taps - 1; ++n) {
        (void)history.push_and_measure({}, 128);
    }
    EXPECT_EQ(history.nonzero_entries(), 1U);
    EXPECT_EQ(history.push_and_measure({}, 128), PeakMeasure{});
    EXPECT_EQ(history.nonzero_entries(), 0U);
}

TEST(TruePeakHistory, ASampleAtTheCentreMeasuresAtLeastItself) {
    TruePeakHistory history(reconstruction_table());
    PeakMeasure at_centre;
    for (std::uint64_t n = 0; n <= 64; ++n) {
        const PeakEntry entry = n == 0 ? PeakEntry{0.8F, -0.4F, 0.0F, 0.0F} : PeakEntry{};
        at_centre = history.push_and_measure(entry, block);
    }
    EXPECT_EQ(at_centre.left, 0.8F);
    EXPECT_EQ(at_centre.right, 0.4F);
}

// The blocks whose gains the measurements of one peak reach, over all the
// frames it spends in the window: a peak pushed at position `position` of
// block 10 with block weight `weight`.
std::set<std::uint64_t> blocks_reached(std::uint64_t position, float weight) {
    TruePeakHistory history(reconstruction_table());
    std::set<std::uint64_t> reached;
    const std::uint64_t first = 10 * block + position;
    for (std::uint64_t n = first; n < first + reconstruction_taps + 1; ++n) {
        const PeakEntry entry = n == first ? PeakEntry{1.0F, 0.0F, weight, 0.0F} : PeakEntry{};
        const std::uint64_t c = n % block;
        const std::uint64_t k = n / block;
        const PeakMeasure m = history.push_and_measure(entry, block - c);
        if (m.flags.previous) {
            reached.insert(k - 1);
        }
        if (m.flags.current) {
            reached.insert(k);
        }
        if (m.flags.next) {
            reached.insert(k + 1);
        }
    }
    return reached;
}

TEST(TruePeakHistory, APeakReachesTheBlockGainsThatScaleItsFrame) {
    // The limiter's output of a frame of block k at weight w is
    // g(k) (x - x w) + g(k + 1) x w: a frame at the start of a block
    // (weight 0) is its block's gain alone, one at the end (weight 127/128
    // on a linear contour) shares it with the next block's.
    struct Case {
        std::uint64_t position;
        float weight;
        std::set<std::uint64_t> blocks;
    };
    const Case cases[] = {
        {0, 0.0F, {10}},
        {127, 127.0F / 128.0F, {10, 11}},
        {64, 0.5F, {10, 11}},
        {127, 1.0F, {11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(blocks_reached(c.position, c.weight), c.blocks);
    }
}

TEST(TruePeakHistory, ThePhaseSumsAreTheEntryByEntrySumsToTheBit) {
    // The sums the processor's kernel gives (built for its vector unit where
    // it has one) against the plain loop, on a run of awkward values.
    const auto& table = reconstruction_table();
    std::array<PeakEntry, 129> window{};
    std::uint32_t seed = 12345;
    for (PeakEntry& e : window) {
        for (float& value : e) {
            seed = seed * 1664525U + 1013904223U;
            value = (static_cast<float>(seed >> 8) / 16777216.0F - 0.5F) * 3.0F;
        }
    }
    for (const std::size_t length : {129U, 100U, 1U, 0U}) {
        SCOPED_TRACE(length);
        const auto sums = TruePeakHistory::accumulate(std::span(window).first(length),
                                                      std::span(table).first(length));
        std::array<std::array<float, 8>, 4> plain{};
        for (std::size_t j = 0; j < length; ++j) {
            const PeakEntry& e = window[j];
            for (std::size_t p = 0; p < reconstruction_phases; ++p) {
                plain[0][p] += table[j][p] * e[2];
                plain[1][p] += table[j][p] * e[3];
                plain[2][p] += table[j][p] * (e[0] - e[2]);
                plain[3][p] += table[j][p] * (e[1] - e[3]);
            }
        }
        for (std::size_t signal = 0; signal < 4; ++signal) {
            for (std::size_t p = 0; p < reconstruction_phases; ++p) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(sums.sums[signal][p]),
                          std::bit_cast<std::uint32_t>(plain[signal][p]))
                    << signal << " " << p;
            }
        }
    }
}

TEST(ScalePair, NonFiniteBecomesZeroAndTheRestIsHeldToAMillion) {
    struct Case {
        std::array<float, 2> in;
        float gain;
        std::array<float, 2> out;
    };
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{0.5F, -0.25F}, 2.0F, {1.0F, -0.5F}}, {{nan, 0.5F}, 1.0F, {0.0F, 0.5F}},
        {{inf, -inf}, 1.0F, {0.0F, 0.0F}},     {{0.5F, 0.5F}, nan, {0.0F, 0.0F}},
        {{3e6F, -3e6F}, 1.0F, {1e6F, -1e6F}},  {{3e38F, 1.0F}, 10.0F, {0.0F, 10.0F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in[0]);
        EXPECT_EQ(fx_core::scale_pair(c.in, c.gain), c.out);
    }
}

} // namespace
} // namespace loudness_reconstruction_test
