// The fingering search options the user keeps in the preferences: the hand
// window on the neck, the largest stretch, barres and open strings.
#pragma once

#include <cstdint>

namespace lutmora_engine {

// The highest fret a hand window may reach.
inline constexpr std::uint8_t max_search_fret = 24;
// The largest fret stretch inside one fingering.
inline constexpr std::uint8_t max_search_span = 5;

// A default-constructed value is the default: the whole neck (0 to 24), a
// stretch of 4, barres allowed, open strings preferred. Checked as part of
// `AppPreferences::validate`.
struct SearchOptions {
    std::uint8_t first = 0;              // lowest fret of the hand window
    std::uint8_t last = max_search_fret; // highest fret of the hand window
    std::uint8_t span = 4;               // largest fret stretch within one fingering
    bool barre = true;                   // barre fingerings allowed
    bool open_first = true;              // prefer open strings

    friend bool operator==(const SearchOptions&, const SearchOptions&) = default;
};

} // namespace lutmora_engine
