// The multiband compressor's bands, parameter hand-off and frame.
#include <fx_core/multiband/multiband_compressor.hpp>

#include <algorithm>
#include <cmath>

namespace fx_core {
namespace {

namespace multiband_slot {
enum BandSlot : std::size_t {
    Threshold = 0,
    Ratio,
    Attack,
    Release,
    Knee,
    Cap,
    Makeup,
    RmsBlend,
    RmsMs,
};

enum Slot : std::size_t { LowSplit = 0, HighSplit, Mix, Link, Solo };
} // namespace multiband_slot

float multiband_f32(double x) noexcept {
    return static_cast<float>(x);
}

GainSettings multiband_gain_settings(MultibandCompressor::BandValues v) noexcept {
    // A band without a cap never compresses.
    const double ratio = v[multiband_slot::Cap] == 0.0 ? 1.0 : v[multiband_slot::Ratio];
    return {multiband_f32(v[multiband_slot::Threshold]), multiband_f32(ratio),
            multiband_f32(v[multiband_slot::Attack]),    multiband_f32(v[multiband_slot::Release]),
            multiband_f32(v[multiband_slot::Knee]),      multiband_f32(v[multiband_slot::Makeup])};
}

DetectorSettings multiband_detector_settings(MultibandCompressor::BandValues v,
                                             double link) noexcept {
    return {0.0F,
            0.0F,
            multiband_f32(v[multiband_slot::RmsMs]),
            multiband_f32(v[multiband_slot::RmsBlend]),
            multiband_f32(v[multiband_slot::Cap]),
            0.0F,
            0.0F,
            multiband_f32(link),
            false};
}

float multiband_floor_of(float makeup_db, float cap_db) noexcept {
    return std::pow(10.0F, (makeup_db - cap_db) / 20.0F);
}

// The solo index as a saturating 8-bit conversion.
std::uint8_t multiband_solo_index(double value) noexcept {
    if (!(value > 0.0)) {
        return 0;
    }
    return static_cast<std::uint8_t>(std::min(value, 255.0));
}

bool multiband_same(std::span<const double> a, std::span<const double> b) noexcept {
    return std::ranges::equal(a, b);
}

} // namespace

std::array<double, MultibandCompressor::band_count>
MultibandCompressor::solo_targets(std::uint8_t solo) noexcept {
    return {solo == 0 || solo == 1 ? 1.0 : 0.0, solo == 0 || solo == 2 ? 1.0 : 0.0,
            solo == 0 || solo == 3 ? 1.0 : 0.0};
}

MultibandCompressor::Band MultibandCompressor::new_band(BandValues values, double link,
                                                        float sample_rate) noexcept {
    Band band{BandCompressor(multiband_gain_settings(values), sample_rate), 1.0F,
              multiband_f32(values[multiband_slot::Cap]),
              multiband_f32(values[multiband_slot::Makeup])};
    band.core.set_detector(multiband_detector_settings(values, link));
    band.floor = multiband_floor_of(band.makeup_db, band.cap_db);
    return band;
}

MultibandCompressor::MultibandCompressor(Values values, float sample_rate) noexcept
    : sample_rate_(sample_rate),
      split_(BandSplitCrossover::frequencies(sample_rate, values[multiband_slot::LowSplit],
                                             values[multiband_slot::HighSplit])),
      crossovers_{BandSplitCrossover(sample_rate, split_), BandSplitCrossover(sample_rate, split_)},
      bands_{new_band(band_values(values, 0), values[multiband_slot::Link], sample_rate),
             new_band(band_values(values, 1), values[multiband_slot::Link], sample_rate),
             new_band(band_values(values, 2), values[multiband_slot::Link], sample_rate)},
      mix_(multiband_f32(values[multiband_slot::Mix])),
      solo_(multiband_solo_index(values[multiband_slot::Solo])),
      solo_weights_{
          smoothing::ParameterSmoother(solo_targets(solo_)[0], solo_smoothing_ms, sample_rate),
          smoothing::ParameterSmoother(solo_targets(solo_)[1], solo_smoothing_ms, sample_rate),
          smoothing::ParameterSmoother(solo_targets(solo_)[2], solo_smoothing_ms, sample_rate)} {
    std::ranges::copy(values, cache_.begin());
}

void MultibandCompressor::aim_band(std::size_t index, BandValues values, double link) noexcept {
    Band& band = bands_[index];
    band.core.set_gain(multiband_gain_settings(values));
    band.core.set_detector(multiband_detector_settings(values, link));
    const float cap = multiband_f32(values[multiband_slot::Cap]);
    const float makeup = multiband_f32(values[multiband_slot::Makeup]);
    if (cap != band.cap_db || makeup != band.makeup_db) {
        band.cap_db = cap;
        band.makeup_db = makeup;
        band.floor = multiband_floor_of(makeup, cap);
    }
}

void MultibandCompressor::set_parameters(Values values) noexcept {
    const Values cached(cache_);
    if (values[multiband_slot::LowSplit] != cached[multiband_slot::LowSplit] ||
        values[multiband_slot::HighSplit] != cached[multiband_slot::HighSplit]) {
        const SplitFrequencies designed = BandSplitCrossover::frequencies(
            sample_rate_, values[multiband_slot::LowSplit], values[multiband_slot::HighSplit]);
        if (designed != split_) {
            split_ = designed;
            for (BandSplitCrossover& crossover : crossovers_) {
                crossover.set(split_);
            }
        }
    }
    const std::uint8_t solo = multiband_solo_index(values[multiband_slot::Solo]);
    if (solo != solo_) {
        solo_ = solo;
        const auto targets = solo_targets(solo);
        for (std::size_t b = 0; b < band_count; ++b) {
            (void)solo_weights_[b].set_target(targets[b]);
        }
    }
    const bool link_changed = values[multiband_slot::Link] != cached[multiband_slot::Link];
    for (std::size_t b = 0; b < band_count; ++b) {
        if (link_changed || !multiband_same(band_values(values, b), band_values(cached, b))) {
            aim_band(b, band_values(values, b), values[multiband_slot::Link]);
        }
    }
    mix_ = multiband_f32(values[multiband_slot::Mix]);
    std::ranges::copy(values, cache_.begin());
}

std::array<float, 2> MultibandCompressor::process_frame(float left, float right) noexcept {
    const ThreeBands l = crossovers_[0].split(left);
    const ThreeBands r = crossovers_[1].split(right);
    const std::array<float, band_count> lefts{multiband_f32(l.low), multiband_f32(l.mid),
                                              multiband_f32(l.high)};
    const std::array<float, band_count> rights{multiband_f32(r.low), multiband_f32(r.mid),
                                               multiband_f32(r.high)};
    std::array<float, 2> out{0.0F, 0.0F};
    for (std::size_t b = 0; b < band_count; ++b) {
        Band& band = bands_[b];
        const BandCompressorFrame frame = band.core.process(lefts[b], rights[b]);
        const float weight = solo_weights_[b].step_snapped();
        const float gl = std::max(frame.left_gain, band.floor);
        const float gr = std::max(frame.right_gain, band.floor);
        out[0] += lefts[b] * ((gl - 1.0F) * mix_ + 1.0F) * weight;
        out[1] += rights[b] * ((gr - 1.0F) * mix_ + 1.0F) * weight;
    }
    return out;
}

void MultibandCompressor::reset() noexcept {
    for (BandSplitCrossover& crossover : crossovers_) {
        crossover.reset();
    }
    for (Band& band : bands_) {
        band.core.reset();
    }
    for (smoothing::ParameterSmoother& weight : solo_weights_) {
        weight.settle();
    }
}

bool MultibandCompressor::is_silent() const noexcept {
    return crossovers_[0].is_silent() && crossovers_[1].is_silent();
}

} // namespace fx_core
