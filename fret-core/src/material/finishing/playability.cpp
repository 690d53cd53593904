// Filtering, ordering and thinning of a shape's fingerings.
#include <fret_core/material/finishing/playability.hpp>

#include "material/search/candidate_order.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>

namespace fret_core::playability {
namespace {

// Reduces fingerings to one per pattern of pressed frets and puts them in order. The pattern key
// records muted and open strings alike as 0, so shapes that differ only in which unpressed strings
// ring compete for one place. rank_candidates filters by bass, sorts and thins; sort_bass_first
// can then regroup the survivors by their lowest sounding note.
std::size_t sounding_strings(const StringStates& states) noexcept {
    return static_cast<std::size_t>(
        std::count_if(states.begin(), states.end(), [](StringState s) { return s.sounds(); }));
}

// Keeps one candidate per pressed-fret key, in place, in the order the first
// of each key appeared.
void keep_one_per_pattern(std::vector<MaterialCandidate>& candidates) {
    // Maps each key to its slot in the kept prefix. Since kept never passes read, writing to the
    // front cannot overwrite a candidate still to be read.
    std::unordered_map<PressedFretKey, std::size_t, PressedFretKeyHash> place_of;
    place_of.reserve(candidates.size());
    std::size_t kept = 0;
    for (std::size_t read = 0; read < candidates.size(); ++read) {
        const auto [entry, inserted] =
            place_of.try_emplace(pressed_fret_key(candidates[read].frets), kept);
        if (inserted) {
            // Skips moving an element onto itself, which happens until the first duplicate is met.
            if (read != kept) {
                candidates[kept] = std::move(candidates[read]);
            }
            ++kept;
            continue;
        }
        MaterialCandidate& occupant = candidates[entry->second];
        // Only a strictly fuller shape takes over the slot, so on a tie the earlier one stays. The
        // newcomer may have a worse score than its neighbours, which can leave the list out of
        // order.
        if (sounding_strings(candidates[read].frets) > sounding_strings(occupant.frets)) {
            occupant = std::move(candidates[read]);
        }
    }
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(kept), candidates.end());
}

} // namespace

// For example, x32010 and 032010 both give {0, 3, 2, 0, 1, 0}, as the sixth string is pressed in
// neither.
PressedFretKey pressed_fret_key(const StringStates& states) noexcept {
    PressedFretKey key{};
    for (std::size_t index = 0; index < string_count; ++index) {
        key[index] = states[index].is_fretted() ? states[index].fret : 0;
    }
    return key;
}

std::size_t PressedFretKeyHash::operator()(const PressedFretKey& key) const noexcept {
    // The six bytes packed into one integer: distinct keys never collide
    // before the standard hash mixes them.
    std::uint64_t packed = 0;
    for (const std::uint8_t byte : key) {
        packed = (packed << 8) | byte;
    }
    return std::hash<std::uint64_t>{}(packed);
}

std::uint8_t bass_pitch_class(const OpenPitches& sounding_open,
                              const StringStates& states) noexcept {
    // One above the highest valid pitch serves as "nothing found yet". Muted strings and pitches
    // beyond the range leave it untouched, and the method then returns no_pitch_class. An open
    // string at pitch 45 stopped at fret 3 sounds 48, which is pitch class 0.
    int lowest = max_midi_pitch + 1;
    for (std::size_t index = 0; index < string_count; ++index) {
        const StringState state = states[index];
        if (!state.sounds()) {
            continue;
        }
        const int pitch = sounding_open[index] + (state.is_fretted() ? state.fret : 0);
        if (pitch <= max_midi_pitch) {
            lowest = std::min(lowest, pitch);
        }
    }
    if (lowest > max_midi_pitch) {
        return harmony_core::no_pitch_class;
    }
    return static_cast<std::uint8_t>(lowest % harmony_core::pitch_class_count);
}

void rank_candidates(std::vector<MaterialCandidate>& candidates, const BassFilter& filter,
                     const OpenPitches& sounding_open) {
    if (!filter.patterns.empty()) {
        // Removes a shape with another bass only if its pressed frets are also known to work with
        // the preferred bass. Patterns without such an alternative stay.
        std::erase_if(candidates, [&](const MaterialCandidate& c) {
            return filter.patterns.contains(pressed_fret_key(c.frets)) &&
                   bass_pitch_class(sounding_open, c.frets) != filter.preferred_bass;
        });
    }
    // Sorting first makes the earliest entry of each key its best one, which the thinning relies
    // on for ties. The second sort repairs the order after fuller shapes have taken over slots.
    std::stable_sort(candidates.begin(), candidates.end(), candidate_less);
    keep_one_per_pattern(candidates);
    std::stable_sort(candidates.begin(), candidates.end(), candidate_less);
}

void sort_bass_first(std::vector<MaterialCandidate>& candidates, std::uint8_t preferred_bass,
                     const OpenPitches& sounding_open) {
    // Each candidate's group is found once, then the pairs are sorted and
    // the candidates moved back in their new order.
    std::vector<std::pair<bool, MaterialCandidate>> grouped;
    grouped.reserve(candidates.size());
    for (MaterialCandidate& candidate : candidates) {
        // The bass is read before the candidate is moved into the pair, as its frets may not be
        // used afterwards.
        const bool has_bass = bass_pitch_class(sounding_open, candidate.frets) == preferred_bass;
        grouped.emplace_back(has_bass, std::move(candidate));
    }
    std::stable_sort(grouped.begin(), grouped.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first;
        }
        return candidate_less(a.second, b.second);
    });
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        candidates[i] = std::move(grouped[i].second);
    }
}

} // namespace fret_core::playability
