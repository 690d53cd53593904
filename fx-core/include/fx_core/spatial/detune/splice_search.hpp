// Where the stereo detune's pitch-shifting read splices back.
//
// A read position that moves at a pitch ratio drifts away from its base
// delay and must jump back; jumping to a point where the signal looks like
// it does under the read keeps the splice inaudible. The search takes a
// template of 32 points spread over 8 ms from the current read position
// (each point the channel's cubic read blended towards the other channel by
// the link amount) and scores candidate positions g by their normalised
// correlation with it,
//     score(g) = 2 sum t_j x_j(g) / (sum x_j(g)^2 + E) - 0.002 |g - e| / (hi - lo),
// E = sum t_j^2, less a small penalty for straying from the expected
// position e. A coarse pass scores e and 49 evenly spaced positions over
// [lo, hi]; a fine pass 15 positions h = (hi - lo) / 384 apart around the
// best; a parabola through the best and its two neighbours places the
// result between them. A silent template (E < 1e-8) gives e.
#pragma once

#include <fx_core/history/history_buffer.hpp>

namespace fx_core {

struct SpliceSearch {
    const HistoryBuffer& line;      // the channel the voice reads
    const HistoryBuffer& other;     // the other input channel
    double link = 0.0;              // 0: the channel alone, 1: the other channel
    double template_position = 0.0; // the current read delay, frames
    double low = 0.0;               // the search range, frames; low <= high
    double high = 0.0;
    double expected = 0.0; // where the splice would land without a search
    double sample_rate = 48000.0;
};

// The best splice delay in frames. A range with low above high is a program
// fault. The reads need every position searched, plus 8 ms, inside the
// lines.
[[nodiscard]] double find_splice(const SpliceSearch& search) noexcept;

} // namespace fx_core
