// The per-frame facts of a voice that node adapters read, in the precision
// of the graph that reads them: built by the render dispatcher once per
// frame; a binary32 graph gets the binary32 form, and a binary32 adapter in
// a binary64 graph the binary64 form with each value rounded.
#pragma once

#include <synth_core/synth/common/transport_clock.hpp>

#include <array>
#include <cstddef>

namespace synth_core::modular {

template <typename T>
struct VoiceContext {
    T frequency{}; // Hz, after note, glide, lane 0 and tuning
    T note{};      // the key plus its per-note bend in semitones
    T gate{};      // 1 while the gate is open, else 0
    T velocity{};  // 0 … 1
    // The performance lanes: 0 a pitch offset in semitones, 1 to 3 in 0 … 1.
    std::array<T, 4> lanes{};
    // The host's transport the musical clock reads, or none (the clock then
    // reads a stopped transport at the start).
    const TransportClock* transport = nullptr;

    static constexpr std::size_t value_count = 8;

    // The eight values in order: frequency, note, gate, velocity, lanes 0
    // to 3.
    [[nodiscard]] constexpr std::array<T, value_count> values() const noexcept {
        return {frequency, note, gate, velocity, lanes[0], lanes[1], lanes[2], lanes[3]};
    }

    friend constexpr bool operator==(const VoiceContext&, const VoiceContext&) = default;
};

// Each value rounded to binary32.
[[nodiscard]] constexpr VoiceContext<float> narrowed(const VoiceContext<double>& context) noexcept {
    const auto n = [](double value) {
        return static_cast<float>(value);
    };
    return VoiceContext<float>{
        n(context.frequency),
        n(context.note),
        n(context.gate),
        n(context.velocity),
        {n(context.lanes[0]), n(context.lanes[1]), n(context.lanes[2]), n(context.lanes[3])},
        context.transport};
}

} // namespace synth_core::modular
