// The binary64 forms of `state_variable_filter` and `ladder_filter`, which
// binary64 graphs run when the node's filter numerics is binary64: the
// controls, inputs, note and outputs of the binary32 forms
// (state_variable.hpp, ladder.hpp) in binary64 throughout.
//
//   PreciseStateVariableFilterNode  `Svf::set_cutoff_q` on binary64 cutoff
//       and Q; both gains sanitised (not finite → 0 dB, −96 … 24 dB) and
//       cached bit for bit; x = input gain × audio; every output, the mix
//       included, formed in binary64, times the output gain.
//   PreciseLadderFilterNode  `Ladder::set_params`, `Ladder::process` and
//       `ladder::slope_response` on the same record and outputs; unlike the
//       binary32 form it sanitises its output gain itself (not finite → 0 dB,
//       −36 … 12 dB) and compares it bit for bit.
#pragma once

#include <synth_core/synth/modular/nodes/filter/filter_laws.hpp>
#include <synth_core/synth/modular/patch/enumerations.hpp>

#include <filter_core/ladder/ladder.hpp>
#include <filter_core/svf.hpp>

#include <cstddef>
#include <span>

namespace synth_core::modular {

class PreciseStateVariableFilterNode {
public:
    static constexpr std::size_t control_count = 8;
    static constexpr std::size_t input_count = 4;
    static constexpr std::size_t output_count = 7;

    explicit PreciseStateVariableFilterNode(float sample_rate) noexcept;

    // Only as many outputs as the span holds are written.
    void process(std::span<const double> controls, std::span<const double> inputs,
                 std::span<double> outputs, double note) noexcept;

    // Both integrator states 0: a voice reset.
    void reset() noexcept;

    [[nodiscard]] const filter_core::Svf& core() const noexcept { return svf_; }
    [[nodiscard]] const PitchCache<double>& pitch() const noexcept { return pitch_; }
    [[nodiscard]] const DecibelCache<double>& input_gain() const noexcept { return input_gain_; }
    [[nodiscard]] const DecibelCache<double>& output_gain() const noexcept { return output_gain_; }

private:
    PitchCache<double> pitch_{};
    DecibelCache<double> input_gain_{};
    DecibelCache<double> output_gain_{};
    filter_core::Svf svf_;
};

class PreciseLadderFilterNode {
public:
    static constexpr std::size_t control_count = 8;
    static constexpr std::size_t input_count = 4;
    static constexpr std::size_t output_count = 8;
    static constexpr double lowest_gain_db = -36.0;
    static constexpr double highest_gain_db = 12.0;

    PreciseLadderFilterNode(float sample_rate, EdgeFilterMode mode) noexcept;

    // Writes all eight outputs.
    void process(std::span<const double> controls, std::span<const double> inputs,
                 std::span<double> outputs, double note) noexcept;

    // Every stage state and the solver's last solution 0, the parameters
    // kept: a voice reset.
    void reset() noexcept;

    [[nodiscard]] const filter_core::Ladder& core() const noexcept { return ladder_; }
    [[nodiscard]] const PitchCache<double>& pitch() const noexcept { return pitch_; }
    [[nodiscard]] const DecibelCache<double>& output_gain() const noexcept { return output_gain_; }
    [[nodiscard]] EdgeFilterMode mode() const noexcept { return mode_; }

private:
    filter_core::Ladder ladder_;
    PitchCache<double> pitch_{};
    DecibelCache<double> output_gain_{};
    EdgeFilterMode mode_;
};

} // namespace synth_core::modular
