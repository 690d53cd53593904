// The stereo compressor core: a sidechain detector and three gain computers
// (linked, left, right) blended by a stereo link.
//
// The detector filters each channel with the low cut and high cut of a
// tone filter pair and reads its level as the magnitude moved towards the
// RMS of a one-pole mean square by the RMS blend,
//     level = |s| + (sqrt(ms) - |s|) blend,   ms <- ms + (s^2 - ms) c,
// so 0 is a peak detector and 1 a pure RMS one. The linked computer hears
// the louder channel; the channel computers each hear their own. With link
// G the reduction of a channel is r + (r_linked - r) G: fully linked, both
// channels get one gain and the image stays put; unlinked, each channel is
// compressed alone. When the link first loosens from 1 the channel
// computers take over the linked one's envelope, so nothing jumps. The
// link (16 ms), the listen amount (8 ms) and the detector settings glide,
// except on the first configuration, which applies at once. The compressor
// kind runs one core on its stereo input; the multiband compressor one on
// each band.
#pragma once

#include <fx_core/dynamics/gain_computer.hpp>
#include <fx_core/smoothing/parameter_smoother.hpp>
#include <fx_core/tone/tone_filter_pair.hpp>

#include <array>
#include <cstddef>

namespace fx_core {

// What a core's detector, cap and hold, link and listen are set from.
struct DetectorSettings {
    float low_cut_hz = 0.0F;  // 0 = off
    float high_cut_hz = 0.0F; // 0 = off
    float rms_ms = 12.0F;
    float rms_blend = 0.0F;
    float limit_db = 0.0F; // the reduction cap, 0 = none
    float hold_ms = 0.0F;
    float program = 0.0F; // program-dependent release share
    float link = 1.0F;
    bool listen = false;

    friend bool operator==(const DetectorSettings&, const DetectorSettings&) = default;
};

// The sidechain filters and level detector of both channels, binary64.
class CompressorDetector {
public:
    // The RMS time's bounds; one that is not finite is 12 ms.
    static constexpr double shortest_rms_ms = 1.0;
    static constexpr double longest_rms_ms = 80.0;
    // A mean square below this is stored as 0.
    static constexpr double mean_square_floor = 1e-24;

    struct Frame {
        std::array<double, 2> sidechain; // the filtered signal, left and right
        std::array<double, 2> level;
    };

    // Both filters off, the RMS coefficient at its 12 ms value, blend 0.
    explicit CompressorDetector(float sample_rate) noexcept;

    // The filters aimed at the two cuts (0 = off); the RMS coefficient
    // (1 - exp(-1000 / (t x rate)), t the RMS time held to 1 ..= 80 ms) and
    // the blend (0 ..= 1, not finite -> 0) become targets. With `snap` all
    // of it applies at once.
    void set(float low_cut_hz, float high_cut_hz, float rms_ms, float rms_blend,
             bool snap) noexcept;

    // One frame of detector input (a value that is not finite counts as 0).
    [[nodiscard]] Frame process(double left, double right) noexcept;

    // Filter states and mean squares 0; filters and smoothers at their
    // targets.
    void reset() noexcept;

    [[nodiscard]] const ToneFilterPair& filters() const noexcept { return filters_; }
    [[nodiscard]] const std::array<double, 2>& mean_squares() const noexcept {
        return mean_square_;
    }
    [[nodiscard]] const smoothing::ParameterSmoother& rms_coefficient() const noexcept {
        return rms_coefficient_;
    }

private:
    ToneFilterPair filters_;
    std::array<double, 2> mean_square_{};
    double sample_rate_;
    smoothing::ParameterSmoother rms_coefficient_;
    smoothing::ParameterSmoother rms_blend_;
};

// One frame of a core: the linear gain of each channel, the filtered
// sidechain and the listen amount (0 ..= 1).
struct BandCompressorFrame {
    float left_gain = 1.0F;
    float right_gain = 1.0F;
    std::array<double, 2> sidechain;
    double listen = 0.0;
};

class BandCompressor {
public:
    // A listen amount gliding to 0 snaps to it below this.
    static constexpr double listen_floor = 1e-8;
    // A link that falls below this from 1 hands the linked envelope on.
    static constexpr double loosened_link = 0.99999997;

    // A core at `sample_rate` (48000 when not finite, 8000 ..= 384000): the
    // three computers built from `settings`, the detector off, link 1 and
    // listen 0. The first set_detector applies at once.
    BandCompressor(const GainSettings& settings, float sample_rate) noexcept;

    // When any of the six values differs from the last ones handed on,
    // configures all three computers, keeping their envelopes.
    void set_gain(const GainSettings& settings) noexcept;

    // The detector, the cap and hold of every computer
    // (GainHoldSettings::configure at the core's rate), the link (0 ..= 1,
    // not finite -> 1) and the listen target. Nothing happens when the
    // settings equal the last ones and the core was configured before.
    void set_detector(const DetectorSettings& settings) noexcept;

    [[nodiscard]] BandCompressorFrame process(float left, float right) noexcept;

    // Every computer's envelope 0, the detector cleared, the link and
    // listen smoothers at their targets.
    void reset() noexcept;

    [[nodiscard]] const CompressorDetector& detector() const noexcept { return detector_; }
    // 0 the linked computer, 1 the left, 2 the right.
    [[nodiscard]] const GainComputer& computer(std::size_t index) const noexcept {
        return computers_[index];
    }
    [[nodiscard]] const smoothing::ParameterSmoother& link() const noexcept { return link_; }
    [[nodiscard]] const smoothing::ParameterSmoother& listen() const noexcept { return listen_; }
    [[nodiscard]] float last_linked_reduction() const noexcept { return last_linked_reduction_; }
    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] const DetectorSettings& detector_settings() const noexcept { return cached_; }

private:
    float sample_rate_;
    CompressorDetector detector_;
    std::array<GainComputer, 3> computers_;
    smoothing::ParameterSmoother link_;
    smoothing::ParameterSmoother listen_;
    GainSettings handed_gain_;
    DetectorSettings cached_;
    float last_linked_reduction_ = 0.0F;
    bool configured_ = false;
};

} // namespace fx_core
