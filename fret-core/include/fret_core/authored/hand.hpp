// The hand a user authors for a shape: a finger per string and barres.
#pragma once

#include <fret_core/pitch/class/string_state.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace fret_core {

// Only `unknown` (no annotation) versus any other finger matters to the
// checks; the names are also the words written into project files.
enum class Finger : std::uint8_t { unknown, thumb, index, middle, ring, little };

// A barre at `fret` (counted from the capo) from the higher string number
// `from_string` down to `to_string`, both included.
struct AuthoredBarre {
    std::uint8_t fret = 0;
    std::uint8_t from_string = 0;
    std::uint8_t to_string = 0;
    Finger finger = Finger::unknown;
    friend bool operator==(const AuthoredBarre&, const AuthoredBarre&) = default;
};

struct AuthoredFingering {
    // Lowest-pitched string first.
    std::array<Finger, string_count> fingers{};
    std::vector<AuthoredBarre> barres;
    friend bool operator==(const AuthoredFingering&, const AuthoredFingering&) = default;
};

} // namespace fret_core
