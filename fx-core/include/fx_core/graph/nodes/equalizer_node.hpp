// The equalizer node: one stereo biquad section in binary64.
//
// Per channel, with the section's normalised coefficients (a0 = 1),
//     y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2,
// evaluated left to right in binary64 from the binary32 input, each channel
// with its own history; the output is y rounded to binary32. The section
// is designed by filter-core's Biquad, which redesigns only when a handed-on
// request differs from its last, so a settled parameter costs nothing. The
// cutoff shapes (lowpass, highpass) have no gain parameter and are designed
// with 0 dB.
#pragma once

#include <fx_core/graph/effect_kind.hpp>
#include <fx_core/graph/nodes/processor_io.hpp>

#include <filter_core/biquad.hpp>

#include <array>
#include <cstddef>
#include <span>

namespace fx_core {

class EqualizerNode {
public:
    // A section for `shape` designed from `values`, the node's bound
    // parameters in descriptor order: frequency, gain_db and q, or frequency
    // and q for the cutoff shapes. Fewer values than the shape has
    // parameters is a program fault.
    EqualizerNode(FilterBandShape shape, std::span<const double> values,
                  float sample_rate) noexcept;

    [[nodiscard]] StereoSample process_frame(StereoFrame in) noexcept {
        const auto& c = stage_.coefficients;
        const double left = filter_core::biquad::step(c, stage_.channels[0], in.left);
        const double right = filter_core::biquad::step(c, stage_.channels[1], in.right);
        return {static_cast<float>(left), static_cast<float>(right)};
    }

    // Hands on the current parameter values: the section is redesigned when
    // the request they form differs from the last one. Values equal bit for
    // bit to the last ones handed on cost one comparison. More than 16
    // slots, or fewer than the shape needs, is a program fault.
    void set_parameters(const ParameterSlots& slots) noexcept;

    // Clears the eight history values; the design stays.
    void reset() noexcept;

    // True when every history value is exactly zero.
    [[nodiscard]] bool is_silent() const noexcept { return stage_.is_all_zero(); }

    [[nodiscard]] FilterBandShape shape() const noexcept { return shape_; }
    [[nodiscard]] const filter_core::Biquad& stage() const noexcept { return stage_; }
    [[nodiscard]] filter_core::Biquad& stage() noexcept { return stage_; }

private:
    FilterBandShape shape_;
    filter_core::Biquad stage_;
    std::array<double, 3> handed_{}; // the values last handed on
    std::size_t handed_count_ = 0;
};

} // namespace fx_core
