// A note event addressed to one track: identified notes, plain notes, pedal.
#pragma once

#include <cstdint>

namespace synth_core {

// A kind byte and its payload. Kinds 0 to 6 are identified-note events, 7 to
// 11 plain note, pedal, release and silence events; the per-kind payloads
// arrive with MPE routing.
struct TrackNoteEvent {
    std::uint8_t kind = 0;

    friend bool operator==(const TrackNoteEvent&, const TrackNoteEvent&) = default;
};

} // namespace synth_core
