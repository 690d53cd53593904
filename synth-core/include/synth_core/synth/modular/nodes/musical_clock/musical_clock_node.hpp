// The `musical_clock` node: the voice's transport turned into a
// tempo-locked phase, a gate and a quadrature pair.
//
//   controls 0 "Cycles / quarter" (rate), 1 "Phase offset", 2 "Pulse duty"
//   outputs  0 phase (0 ≤ phase < 1), 1 gate, 2 sine, 3 cosine, 4 quarter
//            notes per second (tempo / 60), 5 playing (1 or 0)
// The node has no inputs: it reads the transport its voice hands it. The
// gate is 1 while the transport plays and the duty (0.5 when not finite,
// clamped to 0 … 1) lies above the phase. Sine and cosine of 2π × phase
// are computed only when the node was built with its quadrature flag (the
// compiler sets it when either output is read); otherwise they stay 0.
#pragma once

#include <synth_core/synth/common/transport_clock.hpp>

#include <cstddef>
#include <span>

namespace synth_core::modular {

class MusicalClockNode {
public:
    static constexpr std::size_t control_count = 3;
    static constexpr std::size_t output_count = 6;

    // The cache invalid and the last phase 0.
    explicit MusicalClockNode(bool quadrature) noexcept { state_.quadrature = quadrature; }

    // One frame at the transport's current frame; at least three controls
    // and six outputs (the compiled node has them), outputs already at 0.
    void process(const TransportClock& transport, std::span<const float> controls,
                 std::span<float> outputs) noexcept;

    // The cache invalid and the last phase 0 (a voice reset; a note start
    // leaves the clock alone).
    void restart() noexcept;
    // The cache and the last phase, from a checkpoint twin built from the
    // same row (so with the same quadrature flag).
    void copy_from(const MusicalClockNode& other) noexcept;

    [[nodiscard]] const MusicalClockState& state() const noexcept { return state_; }

    friend constexpr bool operator==(const MusicalClockNode&, const MusicalClockNode&) = default;

private:
    MusicalClockState state_{};
};

} // namespace synth_core::modular
