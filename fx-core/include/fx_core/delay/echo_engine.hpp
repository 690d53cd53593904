// The echo: a stereo delay with a slewed delay time, a left/right time
// offset, a one-pole lowpass in the feedback path, a ping-pong mode, the wet
// tone stage on the delayed signal and a dry/wet mix.
//
// Per frame, with delayed samples y read D frames back by linear
// interpolation between the samples floor(D) and floor(D) + 1 frames ago:
//     s <- s + (y - s) a,            a = 1 - exp(-2 pi fc / fs)
//     line <- x + g s                (ping-pong: each side takes the other's s)
//     out  <- wet(y) m + x (1 - m),
// with feedback g and mix m gliding over 15 ms. While a delay time constant
// is in force the delay moves by at most half a frame a frame, and the offset
// by at most a quarter frame, so a change glides instead of jumping (which
// would click); before the first frame both take their values at once.
// Binary64 arithmetic over binary32 lines; the lowpass states store
// subnormal results as 0 so a tail reaches the exact silence `is_silent`
// looks for. Allocates only at construction.
#pragma once

#include <fx_core/history/history_buffer.hpp>
#include <fx_core/tone/wet_tone_stage.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace fx_core {

// The echo's settings, in the order the node hands them on.
struct EchoSettings {
    double delay_ms = 350.0;
    double feedback = 0.35;
    double mix = 0.25;
    double damping_hz = 4500.0; // the feedback lowpass
    double slew_ms = 80.0;      // the delay time constant
    bool ping_pong = false;

    friend bool operator==(const EchoSettings&, const EchoSettings&) = default;
};

class EchoEngine {
public:
    // The line length N for a capacity at a rate: max(12, ceil(max(1, ms) x
    // max(1000, fs) / 1000)) + 4 frames, the product taken in binary32;
    // nothing when that is not finite or beyond 2^60 frames.
    [[nodiscard]] static std::optional<std::uint64_t> history_frames(float capacity_ms,
                                                                     float sample_rate) noexcept;
    // The same length; one that cannot be laid out is the program fault
    // "echo histories must have an addressable storage layout".
    [[nodiscard]] static std::uint64_t history_layout(float capacity_ms,
                                                      float sample_rate) noexcept;

    // Two zeroed lines of `frames` samples (at least 4), at rest: delay 1
    // frame, feedback 0.35, mix 0.25, offset 0; then `settings` are applied
    // and the delay, feedback and mix start at their targets. Allocates the
    // lines.
    EchoEngine(std::uint64_t frames, float sample_rate, const EchoSettings& settings);

    // Delay (350 ms when not finite, at least 0, then 1 ..= N - 2 frames),
    // time constant (80 ms when not finite, 0 ..= 5000; 0 follows at once),
    // feedback lowpass (4500 Hz when not finite, 200 ..= 0.45 fs), feedback
    // (0.35 when not finite, 0 ..= 0.98), mix (0.25 when not finite,
    // 0 ..= 1) and the ping-pong flag. Before the first frame the delay
    // takes its target at once.
    void configure(const EchoSettings& settings) noexcept;

    // A finite offset in ms, clamped to -100 ..= 100 and turned into frames,
    // becomes the target (positive delays the right channel, negative the
    // left); before the first frame the offset takes it at once. A
    // non-finite value changes nothing.
    void set_offset_ms(double offset_ms) noexcept;

    // The wet stage's low cut, high cut and width (WetToneStage::set).
    void set_wet_tone(double low_cut_hz, double high_cut_hz, double width) noexcept;

    // Processes min(left.size(), right.size()) frames in place.
    void process(std::span<float> left, std::span<float> right) noexcept;

    // Delay, offset, feedback and mix take their targets, the wet stage is
    // reset, both lines and lowpass states are zeroed, and the engine counts
    // as not yet running.
    void reset() noexcept;

    // Both lines hold only zeros and the lowpass and wet stage states are
    // exactly 0 (a NaN is not silent).
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] std::uint64_t frames() const noexcept { return left_.length(); }
    [[nodiscard]] double sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] double samples_per_ms() const noexcept { return samples_per_ms_; }
    [[nodiscard]] double current_delay() const noexcept { return delay_; }
    [[nodiscard]] double target_delay() const noexcept { return delay_target_; }
    [[nodiscard]] double slew_coefficient() const noexcept { return slew_; }
    [[nodiscard]] double current_feedback() const noexcept { return feedback_; }
    [[nodiscard]] double target_feedback() const noexcept { return feedback_target_; }
    [[nodiscard]] double current_mix() const noexcept { return mix_; }
    [[nodiscard]] double target_mix() const noexcept { return mix_target_; }
    [[nodiscard]] double lowpass_coefficient() const noexcept { return lowpass_; }
    [[nodiscard]] std::array<double, 2> lowpass_states() const noexcept { return states_; }
    [[nodiscard]] double current_offset() const noexcept { return offset_; }
    [[nodiscard]] double target_offset() const noexcept { return offset_target_; }
    [[nodiscard]] bool ping_pong() const noexcept { return ping_pong_; }
    // Set by the first processed frame, cleared by reset.
    [[nodiscard]] bool running() const noexcept { return running_; }
    [[nodiscard]] const HistoryBuffer& line(std::size_t channel) const noexcept {
        return channel == 0 ? left_ : right_;
    }
    [[nodiscard]] const WetToneStage& wet_stage() const noexcept { return wet_; }

private:
    [[nodiscard]] double read(const HistoryBuffer& line, double delay) const noexcept;

    HistoryBuffer left_;
    HistoryBuffer right_;
    WetToneStage wet_;
    double sample_rate_;
    double samples_per_ms_;
    double delay_ = 1.0;
    double delay_target_ = 1.0;
    double slew_ = 1.0;
    double feedback_ = 0.35;
    double feedback_target_ = 0.35;
    double feedback_smoothing_;
    double mix_ = 0.25;
    double mix_target_ = 0.25;
    double mix_smoothing_;
    double lowpass_ = 0.0;
    std::array<double, 2> states_{};
    double offset_ = 0.0;
    double offset_target_ = 0.0;
    double offset_smoothing_;
    bool offset_active_ = false;
    bool ping_pong_ = false;
    bool running_ = false;
};

} // namespace fx_core
