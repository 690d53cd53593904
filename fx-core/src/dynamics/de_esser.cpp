// The de-esser's parameter hand-off and frame.
#include <fx_core/dynamics/de_esser.hpp>

#include <fx_core/crossover/flushed_svf.hpp>
#include <fx_core/history/subnormal.hpp>

#include "dynamics/clean_setting.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fx_core {
namespace {

// Each value's default and range: a value that is not finite takes its
// default, then every value is held to its range.
struct DeEsserRange {
    double fallback;
    double low;
    double high;
};
// Rows are matched to the parameters by position, so their order must follow the parameter
// indices. In the first row 500 is raised to 650, while an infinity becomes 7000.
constexpr std::array<DeEsserRange, DeEsser::parameter_count> de_esser_ranges{{
    {7000.0, 650.0, 172800.0},
    {1.8, 0.25, 10.0},
    {-25.0, -90.0, 0.0},
    {5.0, 1.0, 40.0},
    {10.0, 0.0, 36.0},
    {1.5, 0.1, 100.0},
    {60.0, 5.0, 1000.0},
    {6.0, 0.0, 24.0},
    {3.0, 0.3, 40.0},
    {1.0, 0.0, 1.0},
    {1.0, 0.0, 1.0},
    {1.0, 0.0, 1.0},
    {0.0, 0.0, 1.0},
}};

// Differs, a NaN on either side always.
bool de_esser_changed(double next, double last) noexcept {
    return !(next == last);
}

} // namespace

DeEsser::DeEsser(Values values, float sample_rate) noexcept
    : filters_{filter_core::Svf(sample_rate), filter_core::Svf(sample_rate)},
      computers_{GainComputer(GainSettings{}, sample_rate),
                 GainComputer(GainSettings{}, sample_rate)},
      sample_rate_(sample_rate) {
    // NaN differs from everything, so the call below computes every coefficient before the first
    // frame.
    applied_.fill(std::numeric_limits<double>::quiet_NaN());
    set_parameters(values);
}

void DeEsser::set_parameters(Values values) noexcept {
    std::array<double, parameter_count> v{};
    for (std::size_t i = 0; i < parameter_count; ++i) {
        const DeEsserRange& r = de_esser_ranges[i];
        // Cleaning comes before the comparison, so a NaN that is handed over repeatedly becomes
        // the same default and does not count as a change each time.
        v[i] = clean_setting(values[i], r.fallback, r.low, r.high);
    }
    const auto& a = applied_;
    if (de_esser_changed(v[Frequency], a[Frequency]) || de_esser_changed(v[Q], a[Q])) {
        for (filter_core::Svf& filter : filters_) {
            filter.set_cutoff_q(v[Frequency], v[Q]);
        }
    }
    bool gain_changed = false;
    // Relies on the indices from Threshold to Knee being contiguous. A change to one of them
    // configures both computers again.
    for (std::size_t i = Threshold; i <= Knee; ++i) {
        gain_changed = gain_changed || de_esser_changed(v[i], a[i]);
    }
    if (gain_changed) {
        const GainSettings settings{
            static_cast<float>(v[Threshold]), static_cast<float>(v[Ratio]),
            static_cast<float>(v[Attack]),    static_cast<float>(v[Release]),
            static_cast<float>(v[Knee]),      0.0F};
        for (GainComputer& computer : computers_) {
            computer.configure(settings);
        }
        // The lowest gain allowed: a range of 10 dB gives 10^-0.5, about 0.316.
        range_gain_ = std::pow(10.0F, -static_cast<float>(v[Range]) / 20.0F);
    }
    if (de_esser_changed(v[DetectorMs], a[DetectorMs])) {
        // 3 ms at 48000 Hz gives 1 - exp(-1000 / 144000), about 0.0069 per sample.
        rms_coefficient_ =
            1.0F - std::exp(-1000.0F / (static_cast<float>(v[DetectorMs]) * sample_rate_));
    }
    std::ranges::copy(v, applied_.begin());
}

std::array<double, 2> DeEsser::process_frame(float left, float right) noexcept {
    const std::array<double, 2> in{left, right};
    std::array<double, 2> band{};
    // Both channels are measured before either gain is computed, because linking needs the louder
    // of the two.
    for (std::size_t c = 0; c < 2; ++c) {
        filter_core::Svf& filter = filters_[c];
        band[c] = filter.k * flushed_step(filter, in[c]).band;
        const auto b = static_cast<float>(band[c]);
        mean_square_[c] =
            flush_subnormal(mean_square_[c] + (b * b - mean_square_[c]) * rms_coefficient_);
    }
    // The louder channel's; a NaN on the left gives the right.
    const float loudest = mean_square_[0] > mean_square_[1] ? mean_square_[0] : mean_square_[1];
    const auto link = static_cast<float>(applied_[Link]);
    const double split = applied_[Split];
    const double mix = applied_[Mix];
    const double listen = applied_[Listen];
    std::array<double, 2> out{};
    for (std::size_t c = 0; c < 2; ++c) {
        const float m = mean_square_[c];
        GainComputer& computer = computers_[c];
        // Linking blends mean squares, not levels: 0.01 against a loudest of 0.04 at a link of 0.5
        // gives 0.025, a level of about 0.158. The max keeps a negative value away from the square
        // root.
        computer.step(std::sqrt(std::max(m + link * (loudest - m), 0.0F)));
        // A NaN gain gives the floor.
        const float gain = std::max(range_gain_, std::pow(10.0F, computer.reduction_db() / 20.0F) *
                                                     computer.makeup_gain());
        const double x = in[c];
        const double b = band[c];
        // Split chooses what is turned down, from the whole signal at 0 to the band alone at 1.
        // With x = 1, b = 0.4, a gain of 0.5 and a full mix, split 0 gives 0.5 and split 1 gives
        // 0.8.
        const double y = x + (static_cast<double>(gain) - 1.0) * (x + split * (b - x)) * mix;
        out[c] = y + listen * (b - y);
    }
    return out;
}

// Parameters and their coefficients stay, so processing can go on without another hand-off.
void DeEsser::reset() noexcept {
    for (filter_core::Svf& filter : filters_) {
        clear(filter);
    }
    for (GainComputer& computer : computers_) {
        computer.reset();
    }
    mean_square_ = {};
}

bool DeEsser::is_silent() const noexcept {
    // The filters alone decide: with clear filters and zero input both x and the band are 0, so no
    // gain can make the output anything else.
    return is_clear(filters_[0]) && is_clear(filters_[1]);
}

} // namespace fx_core
