// The reverb node: a DattorroReverb and the nine values last handed to it.
//
// The values, in descriptor order: decay, damping, mix, predelay_ms,
// diffusion, tank_diffusion, low_cut_hz, high_cut_hz, width. They are
// re-applied in three groups, each only when one of its values changed bit
// for bit: decay to predelay, the two diffusions, and the wet tone stage.
#pragma once

#include <fx_core/graph/nodes/processor_io.hpp>
#include <fx_core/reverb/dattorro_reverb.hpp>

#include <array>
#include <span>

namespace fx_core {

class ReverbNode {
public:
    static constexpr std::size_t parameter_count = 9;

    // A reverb of `layout`'s buffers with every group applied from
    // `values`. Fewer than nine values is a program fault. Allocates the
    // buffers.
    ReverbNode(const DattorroLayout& layout, std::span<const double> values);

    [[nodiscard]] StereoSample process_frame(StereoFrame in) noexcept {
        const auto [left, right] = reverb_.process_frame(in.left, in.right);
        return {left, right};
    }

    void set_parameters(const ParameterSlots& slots) noexcept;

    void reset() noexcept { reverb_.reset(); }
    [[nodiscard]] bool is_silent() const noexcept { return reverb_.is_silent(); }

    [[nodiscard]] const DattorroReverb& reverb() const noexcept { return reverb_; }

private:
    void apply(std::span<const double> values, bool force) noexcept;

    DattorroReverb reverb_;
    std::array<double, parameter_count> handed_{};
};

} // namespace fx_core
