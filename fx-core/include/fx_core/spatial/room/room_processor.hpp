// The algorithmic room reverb behind the room and the acoustic room.
//
// Per channel the input passes a wet low cut and a predelay, then feeds a
// four-tap early-reflection line and a three-stage all-pass diffuser (each
// stage w = v + g a, v <- a - g w on a short line). The diffused pair is
// injected into an eight-line feedback delay network: each line is read
// (its length modulated by two slow quadrature LFOs, so the modes do not
// ring), damped by a one-pole at the decay crossover and given the gain that
// takes it 60 dB down in the decay time (the high band in that time times
// the high-band ratio), mixed by an 8-point Hadamard transform scaled by
// 1/sqrt 8 (orthonormal: the network neither gains nor loses energy but by
// its decay gains) and written back with the injection, the sum of the
// channels into lines 0, 2, 5, 7 and their difference into 1, 3, 4, 6. The
// late pair is the plain and the signed sum of the reads; the early/late
// balance blends it with the early taps, a one-pole high cut tames it, and
// the wet width and mix finish it. A mix of exactly 0 returns the input
// while the network keeps running.
//
// The acoustic room runs the same network with its own parameter routing:
// its predelay and room size jump through 24 ms smoothstep crossfades
// instead of sliding, its network lines are read at whole frames and
// through the extension's three-band decay, and the extension adds modelled
// early reflections, reflection and tail widths and ducking.
//
// Decay coefficients are computed again every floor(fs / 2000) frames, and
// only when one of their inputs changed. Binary64 arithmetic over binary32
// lines and states; every state and line write stores subnormal results as
// 0, so a tail ends in exact silence. Allocates nothing after build.
#pragma once

#include <fx_core/spatial/acoustic/acoustic_room_extension.hpp>
#include <fx_core/spatial/delay_crossfade.hpp>
#include <fx_core/spatial/room/room_layout.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fx_core {

class RoomProcessor {
public:
    static constexpr std::size_t room_parameter_count = 13;
    static constexpr std::size_t acoustic_parameter_count = 18;
    static constexpr double crossfade_seconds = 0.024;

    // The room_reverb values in descriptor order: mix, predelay ms, decay
    // time (RT60, s), room size, diffusion, early/late balance, high-band
    // decay ratio, decay crossover Hz, wet low cut Hz, wet high cut Hz, wet
    // width, modulation rate Hz, modulation depth ms. This is also the
    // order of the processor's own parameter block.
    using RoomValues = std::span<const double, room_parameter_count>;
    // The acoustic_room values in descriptor order: mix, mid decay, predelay,
    // size, reflection width, early/late balance, diffusion, tail width,
    // modulation rate and depth, bass decay ratio, bass crossover, treble
    // decay ratio, treble crossover, wet low cut, wet high cut, ducking depth
    // dB, ducking recovery ms.
    using AcousticValues = std::span<const double, acoustic_parameter_count>;

    // A room over `lines` with `values` applied: the current predelay and
    // size at their values, every state zero, the coefficients computed.
    [[nodiscard]] static RoomProcessor new_room(RoomLines lines, float sample_rate,
                                                RoomValues values) noexcept;
    // An acoustic room: the routed values as above, its crossfades settled,
    // the extension built from its five values.
    [[nodiscard]] static RoomProcessor new_acoustic(RoomLines lines, float sample_rate,
                                                    AcousticValues values) noexcept;

    // The room's values into the block; the coefficients follow at the next
    // refresh. Handing them to an acoustic room is the program fault "plain
    // room".
    void update(RoomValues values) noexcept;
    // The acoustic values: the routed ones into the block, the five others
    // to the extension. Handing them to a plain room is the program fault
    // "acoustic room".
    void update(AcousticValues values) noexcept;

    [[nodiscard]] std::array<float, 2> process(float left, float right) noexcept;

    // Empties the lines and the states, rewinds the LFOs, puts the predelay
    // and the size at their values (the acoustic room's fades settled there)
    // and makes the next frame refresh the coefficients.
    void reset() noexcept;
    // Every line holds only zeros and the twelve filter states (two low
    // cuts, two high cuts, eight damping) and the extension's are exactly 0.
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] bool is_acoustic() const noexcept { return acoustic_; }
    [[nodiscard]] double sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] const RoomLines& lines() const noexcept { return lines_; }
    [[nodiscard]] double current_predelay() const noexcept { return predelay_frames_; }
    [[nodiscard]] double current_size() const noexcept { return size_; }
    [[nodiscard]] const DelayCrossfade<double>& predelay_fade() const noexcept {
        return predelay_fade_;
    }
    [[nodiscard]] const DelayCrossfade<double>& size_fade() const noexcept { return size_fade_; }
    // Line i's (A - B, B): the two-band decay gains.
    [[nodiscard]] std::array<float, 2> decay_gains(std::size_t line) const noexcept {
        return {damped_gain_[line], plain_gain_[line]};
    }
    [[nodiscard]] std::uint64_t refresh_period() const noexcept { return refresh_period_; }
    [[nodiscard]] const AcousticRoomExtension& extension() const noexcept { return extension_; }
    [[nodiscard]] const std::array<double, room_parameter_count>& block() const noexcept {
        return block_;
    }

private:
    RoomProcessor(RoomLines lines, float sample_rate, bool acoustic,
                  const std::array<double, room_parameter_count>& block,
                  const AcousticSettings& settings) noexcept;

    // The predelay and size for this frame: slid (room) or crossfaded.
    struct Motion {
        Crossfade<double> predelay;
        Crossfade<double> size;
    };
    [[nodiscard]] Motion move() noexcept;
    // The decay, cut and crossover coefficients, when an input changed.
    void refresh() noexcept;
    // One channel's wet low cut, predelay, early taps and diffuser:
    // returns (early, diffused).
    [[nodiscard]] std::array<double, 2> channel(std::size_t c, float input,
                                                const Motion& motion) noexcept;
    // Line i's read for this frame at modulation `offset` frames.
    [[nodiscard]] double network_read(std::size_t line, const Crossfade<double>& size,
                                      double offset) noexcept;
    void settle() noexcept;

    RoomLines lines_;
    double sample_rate_;
    double samples_per_ms_;
    bool acoustic_;
    DelayCrossfade<double> predelay_fade_;
    DelayCrossfade<double> size_fade_;
    std::array<double, 6> diffuser_frames_{};
    std::array<double, room_network_lines> network_frames_{};
    double phase_one_ = 0.0;
    double phase_two_ = 0.0;
    std::array<float, 2> low_cut_state_{};
    std::array<float, 2> high_cut_state_{};
    std::array<float, room_network_lines> damping_state_{};
    double predelay_frames_ = 0.0;
    double size_ = 1.0;
    std::array<float, room_network_lines> damped_gain_{};
    std::array<float, room_network_lines> plain_gain_{};
    std::uint64_t refresh_counter_ = 0;
    std::uint64_t refresh_period_;
    std::array<double, room_parameter_count> block_{};
    std::array<double, 8> computed_from_{};
    float low_cut_ = 0.0F;
    float high_cut_ = 1.0F;
    float crossover_ = 1.0F;
    AcousticRoomExtension extension_;
};

} // namespace fx_core
