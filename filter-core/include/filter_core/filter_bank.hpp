// A bank of fourteen binary32 band filters fed by one input: a low-pass band
// at the low edge, twelve band-pass bands at movable centres and a high-pass
// band at the high edge, each band two cascaded state-variable stages.
//
// The band-pass bands run two identical stages at Q' = 0.64359426 x quality:
// sqrt(sqrt(2) - 1) is the factor that makes the -3 dB bandwidth of two
// cascaded identical resonators (narrow bands) equal that of one resonator at
// `quality`, so
// the shared quality value means the same sharpness a single section would
// have. Each stage's band output is scaled by 1/Q' (its peak gain is Q'), so
// every band has unity gain at its centre. The edge bands are the two
// sections (Q 0.5411961 and 1.306563) of a fourth-order Butterworth response.
#pragma once

#include <filter_core/svf.hpp>

#include <array>
#include <cstddef>

namespace filter_core {

inline constexpr std::size_t filter_bank_centre_count = 12;
inline constexpr std::size_t filter_bank_band_count = 14;

// The bank's controls. Non-finite values take the defaults below; centres and
// edges are clamped to 20 ... 0.45 x rate, the shift to -192 ... +192
// semitones, quality to 0.5 ... 32 and spacing to 0.25 ... 4.
struct FilterBankParams {
    std::array<float, filter_bank_centre_count> centre_hz{125.0f,  175.0f,  250.0f,  350.0f,
                                                          500.0f,  700.0f,  1000.0f, 1400.0f,
                                                          2000.0f, 2800.0f, 4000.0f, 5600.0f};
    float shift_semitones = 0.0f;
    float quality = 7.0f;
    float spacing = 1.0f;
    float low_cutoff_hz = 100.0f;
    float high_cutoff_hz = 7500.0f;

    friend bool operator==(const FilterBankParams&, const FilterBankParams&) = default;
};

// One band: two stages, each taken at its own `response` (the same for both).
struct FilterBand {
    float gain = 1.0f; // scales each stage's band-pass output
    Svf32 stage_a;
    Svf32 stage_b;
};

// A sample rate handed to a bank: non-finite becomes 48000, then clamped.
inline constexpr float filter_bank_default_sample_rate = 48000.0f;
inline constexpr float filter_bank_minimum_sample_rate = 8000.0f;
inline constexpr float filter_bank_maximum_sample_rate = 1536000.0f;

class FilterBank {
public:
    using Outputs = std::array<float, filter_bank_band_count>;

    // Band 0 low-pass at `low_cutoff_hz`, bands 1 ... 12 band-pass at the
    // centres, band 13 high-pass at `high_cutoff_hz`, tuned to the defaults.
    explicit FilterBank(float sample_rate) noexcept;

    // Returns at once when `params` equals the stored values, or when its
    // sanitised form does. Otherwise retunes only what changed: a band whose
    // own frequency changed, every band when the shift or spacing changed,
    // and the band-pass bands when the quality changed. A band's actual
    // frequency is f, or 1000 (f/1000)^spacing when spacing is not 1, times
    // 2^(shift/12), clamped to 20 ... 0.45 x rate.
    void set_params(const FilterBankParams& params) noexcept;

    // One sample in (non-finite -> 0, clamped to +-1e6), fourteen band
    // outputs out in band order, each non-finite -> 0 and clamped to +-1e6.
    [[nodiscard]] Outputs process(float x) noexcept;

    // Clears every integrator state; the tuning stays.
    void reset() noexcept;

    [[nodiscard]] const std::array<FilterBand, filter_bank_band_count>& bands() const noexcept {
        return bands_;
    }
    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] const FilterBankParams& params() const noexcept { return params_; }
    // The frequencies the bands are tuned to, in band order.
    [[nodiscard]] const std::array<float, filter_bank_band_count>& frequencies() const noexcept {
        return frequencies_;
    }

private:
    void update_bands(const FilterBankParams& next, bool forced) noexcept;

    std::array<FilterBand, filter_bank_band_count> bands_;
    float sample_rate_;
    FilterBankParams params_;
    std::array<float, filter_bank_band_count> frequencies_{};
};

} // namespace filter_core
