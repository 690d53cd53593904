// The multiband compressor: each channel split into low, mid and high
// bands by a three-band crossover, each band pair compressed by its own
// compressor core, and the bands summed again.
//
// A band's gain is held at or above its floor 10^((makeup - cap) / 20), so
// the reduction never exceeds the band's cap; a cap of 0 turns the band's
// ratio to 1 (it never compresses but keeps its makeup). Per band b and
// channel the contribution is
//     band x ((g_b - 1) mix + 1) x w_b,
// the parallel mix blending the compressed band with the dry one, and w_b
// the band's solo weight: all 1 without a solo, else 1 for the soloed band
// and 0 for the others, faded over 4 ms (a weight within 1e-7 of its target
// lands on it, so a fade ends on exact 0 and 1). At mix 0 without a solo
// the output is the crossover's own sum of the bands, an all-pass of the
// input. The sum is binary32; the crossover binary64.
#pragma once

#include <fx_core/crossover/band_split_crossover.hpp>
#include <fx_core/dynamics/band_compressor.hpp>
#include <fx_core/smoothing/parameter_smoother.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fx_core {

class MultibandCompressor {
public:
    static constexpr std::size_t parameter_count = 32;
    static constexpr std::size_t band_count = 3;
    // Each band's nine values, in this order, from slot 5 on (low, mid,
    // high): threshold, ratio, attack, release, knee, reduction cap, makeup,
    // RMS blend and RMS time.
    static constexpr std::size_t band_value_count = 9;
    static constexpr std::size_t first_band_slot = 5;
    static constexpr double solo_smoothing_ms = 4.0;

    using Values = std::span<const double, parameter_count>;
    using BandValues = std::span<const double, band_value_count>;

    // One band: its core, and the floor derived from the cap and makeup it
    // holds.
    struct Band {
        BandCompressor core;
        float floor = 1.0F;
        float cap_db = 0.0F;
        float makeup_db = 0.0F;
    };

    // The crossovers at the designed pair of slots 0 and 1, the three bands
    // from their values and the link (slot 3), the mix (slot 2) and the solo
    // (slot 4, 0 none, 1 low, 2 mid, 3 high) with its weights at rest.
    MultibandCompressor(Values values, float sample_rate) noexcept;

    // A band's core from its nine values and `link`, set up and with its
    // floor.
    [[nodiscard]] static Band new_band(BandValues values, double link, float sample_rate) noexcept;

    // Acts on what differs from the cached values: the crossover design
    // (both crossovers re-set when the designed pair changed), the solo
    // targets, and each band whose values or the link changed.
    void set_parameters(Values values) noexcept;

    [[nodiscard]] std::array<float, 2> process_frame(float left, float right) noexcept;

    // Crossover states 0, the cores reset, the solo weights at their targets.
    void reset() noexcept;
    // Both crossovers hold only zeros.
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] const Band& band(std::size_t index) const noexcept { return bands_[index]; }
    [[nodiscard]] const BandSplitCrossover& crossover(std::size_t channel) const noexcept {
        return crossovers_[channel];
    }
    [[nodiscard]] SplitFrequencies split() const noexcept { return split_; }
    [[nodiscard]] double solo_weight(std::size_t index) const noexcept {
        return solo_weights_[index].current();
    }
    [[nodiscard]] float mix() const noexcept { return mix_; }
    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }

private:
    [[nodiscard]] static BandValues band_values(Values values, std::size_t band) noexcept {
        return values.subspan(first_band_slot + band * band_value_count).first<band_value_count>();
    }
    // The three weight targets of a solo index.
    static std::array<double, band_count> solo_targets(std::uint8_t solo) noexcept;
    void aim_band(std::size_t index, BandValues values, double link) noexcept;

    float sample_rate_;
    SplitFrequencies split_;
    std::array<BandSplitCrossover, 2> crossovers_;
    std::array<Band, band_count> bands_;
    float mix_ = 1.0F;
    std::uint8_t solo_ = 0;
    std::array<smoothing::ParameterSmoother, band_count> solo_weights_;
    std::array<double, parameter_count> cache_{};
};

} // namespace fx_core
