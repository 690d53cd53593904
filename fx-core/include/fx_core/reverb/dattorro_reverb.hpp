// The plate reverb: the input summed to mono, predelayed, smeared by four
// input allpasses and fed into a tank of four damped delay lines, each
// followed by a slowly modulated allpass, mixed back through a Householder
// feedback matrix; two output allpass chains form the left and right wet
// signals, which pass the wet tone stage and are blended with the dry input.
//
// Every allpass reads r from its line and, with input x and coefficient g,
// outputs y = r - g x and writes x + g y. Tank line i feeds, after the
// damping low-pass a and the 25 Hz tracker b that removes its lowest band
// (x = a - b), its allpass (coefficient 0.618 x tank diffusion, delay swept
// by a sine LFO between base and base + depth); with the allpass outputs h
// and s = (h0 + h1 + h2 + h3) / 2 each line takes decay x (s - h_i), the
// Householder reflection that mixes all four lines without changing the
// tank's energy, plus the diffused input for lines 0 and 2. The left wet
// signal is 0.7 (h0 + h1) through two allpasses, the right 0.7 (h2 + h3)
// through two more. Binary32 throughout; every buffer write and the damping
// and tracker states store subnormal results as 0, so an impulse's tail ends
// in the exact silence `is_silent` looks for. Allocates only at construction.
#pragma once

#include <fx_core/history/history_buffer.hpp>
#include <fx_core/reverb/dattorro_layout.hpp>
#include <fx_core/tone/wet_tone_stage.hpp>

#include <dsp_core/memory/storage.hpp>

#include <array>
#include <cstdint>
#include <expected>

namespace fx_core {

class DattorroReverb {
public:
    // The longest predelay, in ms.
    static constexpr float maximum_predelay_ms = 200.0F;
    static constexpr float maximum_decay = 0.999F;
    static constexpr float maximum_damping = 0.999F;

    // The buffer lengths at `sample_rate` (48000 when not finite, clamped to
    // 8000 ..= 384000), or Layout CapacityOverflow when a total overflows.
    [[nodiscard]] static std::expected<DattorroLayout, dsp_core::StorageLayoutError>
    layout(float sample_rate) noexcept;
    // The layout's storage; a layout that cannot be made is the program
    // fault "reverb histories must have addressable storage layouts".
    [[nodiscard]] static dsp_core::StorageSize history_storage(float sample_rate) noexcept;

    // Zeroed buffers of `layout`'s lengths; decay 0.8, damping 0.4, mix 0.3,
    // predelay 20 ms, both diffusions 1, the wet tone stage off. Allocates
    // the 17 buffers.
    explicit DattorroReverb(const DattorroLayout& layout);

    // Decay (clamped to 0 ..= 0.999), damping (set_damping), mix
    // (0 ..= 1) and predelay (0 ..= 200 ms); a value that is not finite
    // leaves its setting unchanged.
    void apply_parameters(double decay, double damping, double mix, double predelay_ms) noexcept;
    // The damping low-pass at (1 - amount) x 9500 + 1500 Hz, the amount
    // clamped to 0 ..= 0.999; not finite changes nothing.
    void set_damping(double amount) noexcept;
    // The diffusion targets, each clamped to 0 ..= 1 (not finite changes
    // nothing); they glide over 18 ms, or take effect at once before the
    // first frame.
    void set_diffusion(double input, double tank) noexcept;
    // The wet tone stage's low cut, high cut and width.
    void set_wet_tone(double low_cut_hz, double high_cut_hz, double width) noexcept;

    [[nodiscard]] std::array<float, 2> process_frame(float left, float right) noexcept;

    // Diffusions take their targets, the wet stage is reset, every buffer
    // and state is zeroed and the LFOs return to their start phases;
    // settings stay.
    void reset() noexcept;
    // Every buffer holds only zeros and every filter state is exactly 0.
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] const DattorroLayout& lengths() const noexcept { return layout_; }
    [[nodiscard]] float decay() const noexcept { return decay_; }
    [[nodiscard]] float damping() const noexcept { return damping_; }
    [[nodiscard]] float damping_coefficient() const noexcept { return damping_coefficient_; }
    [[nodiscard]] float mix() const noexcept { return mix_; }
    [[nodiscard]] float predelay_ms() const noexcept { return predelay_ms_; }
    [[nodiscard]] float input_diffusion() const noexcept { return input_diffusion_; }
    [[nodiscard]] float input_diffusion_target() const noexcept { return input_diffusion_target_; }
    [[nodiscard]] float tank_diffusion() const noexcept { return tank_diffusion_; }
    [[nodiscard]] float tank_diffusion_target() const noexcept { return tank_diffusion_target_; }
    [[nodiscard]] const WetToneStage& wet_stage() const noexcept { return wet_; }

private:
    struct Allpass {
        HistoryBuffer line;
        float coefficient = 0.0F;
    };
    struct TankAllpass {
        HistoryBuffer line;
        std::uint64_t base = 0;
        float coefficient = 0.0F;
    };

    // Inlined into the frame: twelve run in series on every frame.
    [[nodiscard, gnu::always_inline]] static float allpass(HistoryBuffer& line, std::uint64_t delay,
                                                           float x, float g) noexcept;

    DattorroLayout layout_;
    HistoryBuffer predelay_;
    std::array<Allpass, 4> input_;
    std::array<HistoryBuffer, 4> tank_;
    std::array<float, 4> damped_{};
    std::array<float, 4> tracked_{};
    std::array<TankAllpass, 4> tank_allpasses_;
    std::array<float, 4> phases_{};
    std::array<Allpass, 4> output_;
    WetToneStage wet_;
    float damping_coefficient_ = 0.0F;
    float tracker_coefficient_;
    float input_diffusion_ = 1.0F;
    float input_diffusion_target_ = 1.0F;
    float tank_diffusion_ = 1.0F;
    float tank_diffusion_target_ = 1.0F;
    float diffusion_smoothing_;
    float decay_ = 0.8F;
    float damping_ = 0.4F;
    float mix_ = 0.3F;
    float predelay_ms_ = 20.0F;
    float sample_rate_;
    bool ran_ = false;
};

} // namespace fx_core
