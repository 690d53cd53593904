// The graph return of patches under the legacy return law: the effect
// graph's down path (`Oversampler`) once per channel. While the left and
// right sub-samples stay equal bit for bit only the left decimator runs;
// the first frame where they differ (+0 against −0 counts) hands the left
// decimator's whole state to the right one and leaves the mono state for
// good. At factor 1 the decimators are not used.
#pragma once

#include <fx_core/graph/nodes/processor_io.hpp>
#include <fx_core/oversample/oversampler.hpp>

#include <cstdint>
#include <span>

namespace synth_core::modular {

class StereoHistory {
public:
    // Both decimators for oversampling mode 0, 1 or 2 (factor 1, 2, 4;
    // another is a program fault) with a `final_taps`-tap final design.
    StereoHistory(std::uint8_t mode, std::uint32_t final_taps) noexcept;

    // One frame from `factor` sub-samples per channel, times `gain`.
    [[nodiscard]] fx_core::StereoFrame process(std::span<const float> left,
                                               std::span<const float> right, float gain) noexcept;

    // Rings and positions zero (the coefficients stay), mono again.
    void reset() noexcept;
    // A twin's decimator states, factor and mono state.
    void copy_state_from(const StereoHistory& other) noexcept;

    [[nodiscard]] std::uint64_t factor() const noexcept { return factor_; }
    [[nodiscard]] bool mono() const noexcept { return mono_; }
    [[nodiscard]] const fx_core::oversample::Oversampler& left() const noexcept { return left_; }
    [[nodiscard]] const fx_core::oversample::Oversampler& right() const noexcept { return right_; }

private:
    fx_core::oversample::Oversampler left_;
    fx_core::oversample::Oversampler right_;
    std::uint64_t factor_ = 1;
    bool mono_ = true;
};

} // namespace synth_core::modular
