// What the acoustic room adds to the room's network: modelled early
// reflections, a three-band decay per network line, reflection and tail
// widths (applied by the room) and ducking of the wet signal by the input.
//
// - Early reflections: two more taps of each channel's early line, at 7.9
//   and 15.6 ms (left) or 9.1 and 20.6 ms (right) times the room size,
//   weighed 0.24 and -0.12: a first reflection and a weaker, inverted
//   second one off the walls.
// - Decay: per line, delay = round(t x size x fs / 1000) frames and
//   m = ln(0.001) x delay / (fs x RT60); the mid gain exp(m) takes the line
//   down 60 dB in the mid decay time, exp(m / bass ratio) and
//   exp(m / treble ratio) in the bass and treble ones (RoomLane).
// - Ducking: the input level u = max(|l|, |r|), compressed to u / (0.125 + u),
//   drives an envelope (6 ms attack, the recovery coefficient); the wet pair
//   is multiplied by 1 / (envelope x (10^(depth / 20) - 1) + 1), so a loud
//   input pushes the tail down by up to the depth and it swells back.
// Its states (the lanes' and the envelope) store subnormal results as 0.
#pragma once

#include <fx_core/history/history_buffer.hpp>
#include <fx_core/spatial/acoustic/room_lane.hpp>
#include <fx_core/spatial/delay_crossfade.hpp>

#include <array>
#include <cstddef>
#include <span>

namespace fx_core {

// The acoustic settings the extension keeps, in the order the room hands
// them on.
struct AcousticSettings {
    double reflection_width = 1.0;
    double bass_ratio = 1.0;
    double bass_crossover_hz = 0.0;
    double duck_db = 0.0;
    double duck_release_ms = 0.0;
};

class AcousticRoomExtension {
public:
    static constexpr std::size_t lane_count = 8;
    static constexpr double attack_seconds = 0.006;

    // At `sample_rate` with `settings` applied.
    AcousticRoomExtension(float sample_rate, const AcousticSettings& settings) noexcept;

    // Stores the reflection width, bass ratio and bass crossover; computes
    // the ducking factor again when the depth changed and the recovery
    // coefficient when the recovery time did.
    void set_duck(const AcousticSettings& settings) noexcept;

    // The channel's modelled early reflections from its early line (before
    // this frame's write), the taps scaled by the crossfaded room size.
    [[nodiscard]] static double early_pair(const HistoryBuffer& early_line, std::size_t channel,
                                           const Crossfade<double>& size,
                                           double samples_per_ms) noexcept;

    // The lanes' coefficients at the bass and `treble_hz` crossovers, and
    // each lane's three gains for its line of `line_ms[i]` ms at `size`, the
    // mid decay `rt60_s` and the bass and `treble_ratio`s.
    void design_decay(std::span<const double, lane_count> line_ms, double size, double rt60_s,
                      double treble_ratio, double treble_hz) noexcept;

    // Line `lane`'s read through its three-band decay.
    [[nodiscard]] double filter_line(std::size_t lane, double x) noexcept {
        return lanes_[lane].process(x, coefficients_);
    }

    // `signal` ducked by the level of `input`; advances the envelope.
    [[nodiscard]] std::array<double, 2> duck(std::array<double, 2> input,
                                             std::array<double, 2> signal) noexcept;

    // Clears the lanes' states and the envelope.
    void reset() noexcept;
    // The lanes' states and the envelope are exactly 0.
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] double reflection_width() const noexcept { return settings_.reflection_width; }
    [[nodiscard]] const AcousticSettings& settings() const noexcept { return settings_; }
    [[nodiscard]] const RoomLane& lane(std::size_t index) const noexcept { return lanes_[index]; }
    [[nodiscard]] const LaneCoefficients& coefficients() const noexcept { return coefficients_; }
    [[nodiscard]] double duck_factor() const noexcept { return duck_factor_; }
    [[nodiscard]] double release_coefficient() const noexcept { return release_; }
    [[nodiscard]] double attack_coefficient() const noexcept { return attack_; }
    [[nodiscard]] float envelope() const noexcept { return envelope_; }

private:
    double sample_rate_;
    double attack_;
    AcousticSettings settings_;
    double duck_factor_ = 0.0;
    double release_ = 1.0;
    // Binary32, as the other ducking envelopes: a decay in binary64 would
    // hold off silence for minutes below any audible effect.
    float envelope_ = 0.0F;
    LaneCoefficients coefficients_;
    std::array<RoomLane, lane_count> lanes_{};
};

} // namespace fx_core
