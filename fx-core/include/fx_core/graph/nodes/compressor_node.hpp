// The compressor node: one compressor core on the stereo input, a parallel
// dry/wet mix and a switch that plays the sidechain.
//
// Its 16 values, in descriptor order, held as binary32: threshold, ratio,
// attack, release, knee, makeup (the core's gain settings), the parallel
// mix, then the sidechain low cut and high cut, the RMS average, the
// peak/RMS blend, the reduction limit, the gain hold, the program release,
// the stereo link and the listen flag (on at 0.5 and above), the core's
// detector settings. With the core's gains gL, gR and mix m a channel is
//     x (1 - m) + gL x m,
// exactly x at m = 0 and exactly gL x at m = 1 (a parallel compressor keeps
// the dry transients under the compressed body); the listen amount then
// crossfades the result to the filtered sidechain. Unchanged values cost a
// comparison, never a recalculation.
#pragma once

#include <fx_core/dynamics/band_compressor.hpp>
#include <fx_core/graph/nodes/node_state_shape.hpp>
#include <fx_core/graph/nodes/processor_io.hpp>

#include <array>
#include <span>

namespace fx_core {

class CompressorNode {
public:
    static constexpr std::size_t parameter_count = 16;
    // The parallel mix's slot; the gain settings come before it, the
    // detector settings after.
    static constexpr std::size_t mix_slot = 6;

    // The core built from `values` (exactly 16; another count is a program
    // fault) at `sample_rate`.
    CompressorNode(std::span<const double> values, float sample_rate) noexcept;

    [[nodiscard]] StereoSample process_frame(StereoFrame in) noexcept;

    // Takes the 16 slots as binary32: the core's gain settings when one of
    // the first six differs from the stored ones, its detector when one of
    // the last nine differs bit for bit; the mix always.
    void set_parameters(const ParameterSlots& slots) noexcept;

    void reset() noexcept { core_.reset(); }
    // At rest while not listening (no tail of its own), or while the
    // sidechain filters hold only zeros.
    [[nodiscard]] bool is_silent() const noexcept;

    // Code 3 with the core's sample rate.
    [[nodiscard]] NodeStateShape state_shape() const noexcept;

    [[nodiscard]] const BandCompressor& core() const noexcept { return core_; }
    [[nodiscard]] float mix() const noexcept { return values_[mix_slot]; }

private:
    using Values = std::array<float, parameter_count>;

    [[nodiscard]] static Values narrowed(std::span<const double> values) noexcept;
    [[nodiscard]] static GainSettings gain_settings(const Values& values) noexcept;
    [[nodiscard]] static DetectorSettings detector_settings(const Values& values) noexcept;

    Values values_;
    BandCompressor core_;
};

} // namespace fx_core
