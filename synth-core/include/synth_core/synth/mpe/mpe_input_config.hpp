// The configuration of one MIDI input of an engine: its MPE zones and the
// tracks they feed.
#pragma once

#include <cstdint>

namespace synth_core {

// Five bytes in this order. A zone with 0 members is absent; channels are
// 0 to 15, the lower zone managed on channel 0, the upper on channel 15.
struct MpeInputConfig {
    std::uint8_t lower_members = 0;
    std::uint8_t upper_members = 0;
    std::uint8_t input = 0;       // 0 to 15: the input's index and receiver slot
    std::uint8_t lower_track = 0; // the track that plays the lower zone
    std::uint8_t upper_track = 0; // the track that plays the upper zone

    friend bool operator==(const MpeInputConfig&, const MpeInputConfig&) = default;
};

// The highest MIDI input index.
inline constexpr std::uint8_t highest_midi_input = 15;

} // namespace synth_core
