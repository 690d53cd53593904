// One channel of the phaser: a cascade of second-order all-pass sections
// whose common centre frequency a sine LFO sweeps between 200 and 2000 Hz.
//
// With s = sin(angle), the centre is f = 200 + 1800 ((0.5 s + 0.5) depth +
// 0.5 (1 - depth)) Hz (1100 Hz at depth 0); w = 2 pi f / fs, alpha =
// 0.5 sin w, m = 1 / (1 + alpha), and each section (quality 1, direct form I)
//     y = (1 - alpha) m (v - y2) - 2 cos w m (x1 - y1) + x2
// passes every frequency at unit gain and turns the phase through 360
// degrees around f; mixed with the dry signal the phase turns become the
// sweeping notches of the effect. The feedback setting adds 0.3 x feedback
// of the dry input to the all-pass output (nothing is fed back, so the
// cascade cannot ring). Binary32 throughout, one sine and one sine-and-cosine
// a sample; section outputs that become subnormal are stored as 0 (with a
// silent input the sections would otherwise keep cycling through subnormal
// values for ever and never report silence). Allocates only its sections.
#pragma once

#include <cstdint>
#include <vector>

namespace fx_core {

class PhaserLine {
public:
    static constexpr std::uint32_t min_stages = 2;
    static constexpr std::uint32_t max_stages = 12;

    // One section's last two inputs and outputs.
    struct Section {
        float x1 = 0.0F;
        float x2 = 0.0F;
        float y1 = 0.0F;
        float y2 = 0.0F;

        friend bool operator==(const Section&, const Section&) = default;
    };

    // `stages` zeroed sections (2 ..= 12, else a program fault) at rate 0.3
    // Hz, depth 0.8, feedback 0.5, mix 0.6. Allocates the sections.
    PhaserLine(std::uint32_t stages, float sample_rate);

    // The rate is stored as given; depth is clamped to 0 ..= 1, feedback to
    // -0.95 ..= 0.95, mix to 0 ..= 1.
    void update(float rate_hz, float depth, float feedback, float mix) noexcept;

    // The sections' coefficients for the frame about to run: they depend on
    // the LFO angle, the depth and the sample rate alone.
    struct Sweep {
        float forward = 0.0F; // (1 - alpha) m
        float cross = 0.0F;   // 2 cos w m
    };
    [[nodiscard]] Sweep sweep() const noexcept;
    // Whether `other`'s next frame has this line's sweep: the same angle,
    // depth and sample rate, bit for bit (two lines updated and reset
    // together always do).
    [[nodiscard]] bool sweeps_with(const PhaserLine& other) const noexcept;

    [[nodiscard]] float process(float x) noexcept { return process(x, sweep()); }
    // One frame with `sweep`, which must be this line's own (sweep(), or the
    // sweep of a line it sweeps with).
    [[nodiscard]] float process(float x, const Sweep& sweep) noexcept;

    // Zeroes every section and the LFO angle; the settings stay.
    void reset() noexcept;
    // Every section holds exactly 0.0 (a NaN is not silent).
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] std::uint32_t stages() const noexcept {
        return static_cast<std::uint32_t>(sections_.size());
    }
    [[nodiscard]] float rate_hz() const noexcept { return rate_; }
    [[nodiscard]] float depth() const noexcept { return depth_; }
    [[nodiscard]] float feedback() const noexcept { return feedback_; }
    [[nodiscard]] float mix() const noexcept { return mix_; }
    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] float angle() const noexcept { return angle_; }

private:
    std::vector<Section> sections_;
    float angle_ = 0.0F;
    float rate_ = 0.3F;
    float depth_ = 0.8F;
    float feedback_ = 0.5F;
    float mix_ = 0.6F;
    float sample_rate_;
};

} // namespace fx_core
