// The `wavefolder` node: a triangle fold with first-order antiderivative
// anti-aliasing, a dry path aligned to the fold's half-frame delay, and a
// dry/folded mix.
//
// The fold F is the triangle wave of period 4 with F(u) = u on [−1, 1], of
// the normalised input u = (bias + drive x) / threshold. Rather than F(u),
// the node outputs h, the mean of F between the last two u: the integral of
// F over that step divided by its length. That is the first-order
// antiderivative method: it averages each step of the fold, so the corners
// the fold cuts into a fast input alias far less than the fold sampled
// point by point, at the cost of half a frame of delay, which the dry path
// matches with (previous x + x) / 2. Steps of 2 or more use the fold's
// antiderivative G over a period (G(v) = v²/2 for |v| ≤ 1, 1 − (|v| − 2)²/2
// up to 3, (|v| − 4)²/2 above); shorter steps cross at most one corner and
// are integrated piece by piece, exactly and without cancellation.
//
// Controls: 0 "Fold drive", 1 "Input bias", 2 "Fold threshold", 3 "Aligned
// dry / folded mix", 4 "Output gain", 5 "Output offset", 6 "Reset folding
// history on note". Inputs: 0 audio, 1 to 4 offsets of drive, bias,
// threshold and mix, 5 history reset trigger. Outputs: 0 offset + gain ×
// ((1 − mix) dry + mix × threshold × h), 1 threshold × h, 2 the aligned
// dry signal, 3 the fold's slope sign at u (+1 or −1).
#pragma once

#include <cstddef>
#include <span>

namespace synth_core::modular {

// The six settings of a frame.
struct WavefolderSettings {
    float drive = 2.0f;
    float bias = 0.0f;
    float threshold = 1.0f;
    float mix = 1.0f;
    float gain = 1.0f;
    float offset = 0.0f;

    // Controls 0 to 5 with inputs 1 to 4 added to drive, bias, threshold
    // and mix (no inputs: the controls alone).
    [[nodiscard]] static WavefolderSettings from_controls(std::span<const float> controls,
                                                          std::span<const float> inputs) noexcept;
    // Drive within [0, 32] (not finite: 2), bias [−8, 8] (0), threshold
    // [0.01, 4] (1), mix [0, 1] (1), gain [−4, 4] (1), offset [−4, 4] (0).
    [[nodiscard]] WavefolderSettings sanitized() const noexcept;

    friend constexpr bool operator==(const WavefolderSettings&,
                                     const WavefolderSettings&) = default;
};

class WavefolderNode {
public:
    static constexpr std::size_t control_count = 7;
    static constexpr std::size_t input_count = 6;
    static constexpr std::size_t output_count = 4;

    // The fold F(u) (0 when u is not finite) and the mean of F between u0
    // and u.
    [[nodiscard]] static double fold(double u) noexcept;
    [[nodiscard]] static double mean_fold(double u0, double u) noexcept;

    // From the initial controls, both histories 0.
    explicit WavefolderNode(std::span<const float> controls) noexcept;

    // One frame; exactly four outputs.
    void process(std::span<const float> inputs, std::span<const float> controls,
                 std::span<float> outputs) noexcept;

    // The previous input, the previous normalised input and the reset latch
    // cleared: a voice reset.
    void restart() noexcept;
    // A note start: `restart` while "Reset folding history on note" is at
    // least 0.5.
    void note_start(std::span<const float> controls) noexcept;
    // Everything rendering changes, from a twin.
    void copy_from(const WavefolderNode& other) noexcept { *this = other; }

    [[nodiscard]] const WavefolderSettings& settings() const noexcept { return settings_; }
    [[nodiscard]] double previous_input() const noexcept { return previous_; }
    [[nodiscard]] double previous_normalised() const noexcept { return previous_u_; }

private:
    WavefolderSettings settings_;
    double previous_ = 0.0;
    double previous_u_ = 0.0;
    bool reset_high_ = false;
};

} // namespace synth_core::modular
