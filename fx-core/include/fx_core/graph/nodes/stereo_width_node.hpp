// The stereo width node: the stereo image reshaped on its mid and side
// signals, m = (L + R) / 2 and s = (L - R) / 2.
//
// In order: the bass mono high-passes the side (a second-order Butterworth
// section A, or the fourth-order pair B and C, crossfaded by the slope), so
// the low end below the cutoff is mono; the mid trim scales m; the side
// shelf D, a state-variable high shelf of gain A^2 above its frequency
// (s + (A - 1) k band + (A^2 - 1) high, with g = sqrt(A) tan(pi f / rate)),
// brightens or darkens the side; the width scales s; the monitor picks
// stereo (m + s, m - s), mid only or side only; the output trim scales the
// result. Switching the bass mono or its slope and changing the monitor
// crossfade over 8 ms by linear ramps that land on their targets after
// exactly that many frames. The neutral setting (no bass mono, flat shelf,
// no trims, stereo monitor) takes a binary32 fast path that only scales the
// side; everything else runs in binary64. Filter states below 2^-126 are
// stored as 0, so the node's silence test can compare with zeros.
#pragma once

#include <fx_core/graph/nodes/node_state_shape.hpp>
#include <fx_core/graph/nodes/processor_io.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fx_core {

// The node's values, sanitised, in binary64.
struct StereoWidthSettings {
    double stereo_weight = 1.0;      // the monitor: 1 in stereo
    double side_listen_weight = 0.0; // 1 playing the side alone
    double width = 1.0;
    double bass_cutoff_hz = 0.0; // 0 = bass mono off
    double bass_slope = 0.0;     // 0 second order, 1 fourth
    double mid_trim_db = 0.0;
    double side_shelf_hz = 3500.0;
    double side_shelf_db = 0.0;
    double output_trim_db = 0.0;

    // The settings of `values` in descriptor order (width, image_bass_hz,
    // image_bass_slope, mid_trim_db, side_shelf_hz, side_shelf_db,
    // image_monitor, gain_db) at `sample_rate`; a value past the end of
    // `values` or not finite takes its default. The shelf frequency is held
    // to 500 ..= min(0.45 x rate, 12000) Hz.
    [[nodiscard]] static StereoWidthSettings of(std::span<const double> values,
                                                double sample_rate) noexcept;

    friend bool operator==(const StereoWidthSettings&, const StereoWidthSettings&) = default;
};

// One state-variable section of the node.
struct WidthSection {
    double s1 = 0.0;
    double s2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double a3 = 0.0;
    double k = 0.0;

    struct Outputs {
        double high;
        double band; // k x the band-pass
        double low;
    };
    // One step on `x`, the new states stored as 0 below 2^-126.
    [[nodiscard]] Outputs step(double x) noexcept;
    // The coefficients for g = tan(pi f / rate) (times sqrt A for a shelf)
    // and damping `damping`.
    void design(double g, double damping) noexcept;
    void clear() noexcept { s1 = s2 = 0.0; }
    [[nodiscard]] bool is_clear() const noexcept { return s1 == 0.0 && s2 == 0.0; }

    friend bool operator==(const WidthSection&, const WidthSection&) = default;
};

// N values that move linearly to their targets over a fixed number of
// frames.
template <std::size_t N>
struct LinearRamp {
    std::array<double, N> current{};
    std::array<double, N> target{};
    std::uint32_t remaining = 0;

    void restart(const std::array<double, N>& next, std::uint32_t frames) noexcept {
        target = next;
        remaining = frames;
    }
    // With r frames left: the value moves by a 1/r share of its distance,
    // landing exactly on the target on the last one.
    void step() noexcept {
        if (remaining == 0) {
            return;
        }
        if (remaining == 1) {
            current = target;
        } else {
            for (std::size_t i = 0; i < N; ++i) {
                current[i] += (target[i] - current[i]) / static_cast<double>(remaining);
            }
        }
        --remaining;
    }
    void snap() noexcept {
        current = target;
        remaining = 0;
    }

    friend bool operator==(const LinearRamp&, const LinearRamp&) = default;
};

class StereoWidthNode {
public:
    static constexpr std::size_t parameter_count = 8;

    // The node at `sample_rate` (48000 when not finite, 8000 ..= 384000)
    // with `values` applied, its filter states clear and no ramp running.
    StereoWidthNode(float sample_rate, std::span<const double> values) noexcept;

    // Sanitises `values` and acts on every setting that differs from the
    // last applied one: coefficients, gains and the targets of the ramps.
    // More than 16 values is a program fault.
    void set_parameters(std::span<const double> values) noexcept;
    void set_parameters(const ParameterSlots& slots) noexcept {
        set_parameters(std::span(slots.values).first(slots.count));
    }

    [[nodiscard]] std::array<float, 2> process(float left, float right) noexcept;
    [[nodiscard]] StereoSample process_frame(StereoFrame in) noexcept {
        const auto out = process(in.left, in.right);
        return {out[0], out[1]};
    }

    // Filter states 0, every ramp at its target.
    void reset() noexcept;
    // The eight states of the four sections are 0.
    [[nodiscard]] bool is_silent() const noexcept;

    // Code 1 with the node's sample rate.
    [[nodiscard]] NodeStateShape state_shape() const noexcept;

    [[nodiscard]] const StereoWidthSettings& settings() const noexcept { return settings_; }
    // The bass mono crossfade (0 off, 1 on) and the slope's (0 second
    // order, 1 fourth).
    [[nodiscard]] double bass_amount() const noexcept { return bass_.current[0]; }
    [[nodiscard]] double slope_amount() const noexcept { return slope_.current[0]; }
    [[nodiscard]] std::uint32_t ramp_frames() const noexcept { return ramp_frames_; }
    // The bass mono sections A, B and C and the side shelf D, in order.
    [[nodiscard]] const WidthSection& section(std::size_t index) const noexcept {
        return sections_[index];
    }
    [[nodiscard]] double shelf_amplitude() const noexcept { return shelf_a_; }

private:
    void apply(const StereoWidthSettings& next) noexcept;

    StereoWidthSettings settings_;
    std::array<WidthSection, 4> sections_{};
    LinearRamp<1> bass_;
    LinearRamp<1> slope_;
    LinearRamp<2> monitor_; // stereo weight, side-listen weight
    double mid_gain_ = 1.0;
    double output_gain_ = 1.0;
    double shelf_a_ = 1.0;
    float sample_rate_;
    std::uint32_t ramp_frames_;
    float width_ = 1.0F;
};

} // namespace fx_core
