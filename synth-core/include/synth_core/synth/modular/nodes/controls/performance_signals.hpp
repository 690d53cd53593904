// The four performance lanes of a voice (lane 0 a pitch offset in
// semitones, lanes 1 to 3 in 0 … 1), smoothed before they reach the voice
// context, with the bookkeeping of note starts: three groups of binary64
// lane smoothers (A the lane bases, following the stored lane values; B the
// note's own lane values; C a third source, cleared at every note start),
// the stored values, binary32 lane smoothers for binary32 graphs and three
// flags. All sixteen smoothers glide with one 5 ms time constant. In the
// voice's terms group A holds the voice controls, group B the note's
// expression and group C the expression targets; the first flag says the
// expression targets are present, the second that the note carries
// expression. The render dispatcher advances one lane at a time.
#pragma once

#include <synth_core/synth/modular/parameters/smoother_storage.hpp>

#include <array>
#include <cstddef>
#include <optional>

namespace synth_core::modular {

struct PerformanceSignals {
    static constexpr std::size_t lane_count = 4;
    static constexpr float smoothing_ms = 5.0f;

    using Lanes = std::array<float, lane_count>;

    std::array<Binary64Smoother, lane_count> bases;  // group A
    std::array<Binary64Smoother, lane_count> notes;  // group B
    std::array<Binary64Smoother, lane_count> others; // group C
    Lanes stored{};                                  // what group A follows
    std::array<Binary32Smoother, lane_count> lanes32{};
    // Cleared at every note start; the lane advance reads it.
    bool lanes_fresh = false;
    // Set by every note start that carries lane values.
    bool note_started = false;
    // Set by the runtime; read only here.
    bool runtime_latch = false;

    // Every lane at 0, every smoother's coefficient for 5 ms at `sample_rate`
    // (frames = 0.005 × max(rate, 1); 1 when that is at most 2^-52 frames,
    // 2^-23 in binary32, or the rate is not finite).
    explicit PerformanceSignals(float sample_rate) noexcept;

    // Clears the first two flags and groups B and C; unless `keep`, each
    // lane with a finite stored value puts its binary32 smoother and its
    // group A smoother there.
    void reset(bool keep) noexcept;

    // A note start: the first flag and group C cleared; without lane values
    // a reset keeping the lanes when legato. With lane values: a legato note
    // (while neither the second nor the third flag is set) starts group A
    // where the binary32 lanes stand and lets it glide to the stored
    // values; any other note puts the binary32 lanes and group A on the
    // stored values; then the second flag is set and each finite lane value
    // becomes its group B value.
    // `legato` is the voice's continuing flag: a legato retarget, or a note
    // start on a voice that is still sounding.
    void start_note(bool legato, const std::optional<Lanes>& lanes) noexcept;

    // One graph sample of lane `lane` (0 … 3, another is a program fault)
    // for binary32 graphs: groups A and B stepped and summed, group C added
    // while the expression targets are present, the sum rounded to binary32.
    // Lane 0 is returned as it is, lanes 1 to 3 clamped to 0 … 1 (a NaN
    // passes the clamp as NaN: the nodes sanitise their inputs).
    [[nodiscard]] float advance_binary32(std::size_t lane) noexcept;

    // The same for the wide graphs: without expression only group A steps
    // and is the lane; with it the three terms (group C's 0 while absent)
    // are summed carrying every rounding error, unless all three are 0.
    [[nodiscard]] double advance_binary64(std::size_t lane) noexcept;
};

} // namespace synth_core::modular
