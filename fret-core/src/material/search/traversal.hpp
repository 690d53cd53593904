// Working state and recursive step of one material search.
#pragma once

#include <fret_core/material/search/entry.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace fret_core::traversal {

// A set of pitch classes 0..11 as bits; values above 11 are never members.
class PitchClassSet {
public:
    void insert(unsigned value) noexcept {
        if (value < harmony_core::pitch_class_count) {
            bits_ = static_cast<std::uint16_t>(bits_ | (1u << value));
        }
    }
    [[nodiscard]] bool contains(unsigned value) const noexcept {
        return value < harmony_core::pitch_class_count && (bits_ & (1u << value)) != 0;
    }

private:
    std::uint16_t bits_ = 0;
};

[[nodiscard]] PitchClassSet material_set(const material::MaterialRequest& request);

// Owned by one search from entry to return.
struct SearchState {
    const material::MaterialRequest& request;
    CancellationTest cancellation;
    PitchClassSet material;
    std::array<std::vector<StringState>, string_count> options;
    // A max-heap under `MaterialCandidate::compare` (the worst on top), never
    // more than `limit` + 1 entries.
    std::vector<MaterialCandidate> kept;
    std::uint64_t visited = 0;
    std::uint64_t evaluated = 0;
    bool exhausted = false;
    bool cancelled = false;
};

// Visits every assignment of the strings' options in depth-first order,
// from string index 0 with nothing placed, pruning by span, inner mutes and
// the fewest sounding strings, and records the results into `state`.
void descend(SearchState& state);

} // namespace fret_core::traversal
