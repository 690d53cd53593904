// Whether an authored hand fits a shape, and carrying a hand across string
// changes and slides.
#pragma once

#include <fret_core/authored/hand.hpp>
#include <fret_core/authored/validation/hand_error.hpp>
#include <fret_core/pitch/class/string_state.hpp>

#include <cstdint>
#include <expected>
#include <vector>

namespace fret_core {

struct AdjustedHand {
    AuthoredFingering hand;
    // String numbers whose finger annotation was cleared.
    std::vector<std::uint8_t> released;
    // Barres dropped, as they were.
    std::vector<AuthoredBarre> removed;
    friend bool operator==(const AdjustedHand&, const AdjustedHand&) = default;
};

struct RebasedHand {
    AuthoredFingering hand;
    std::vector<std::uint8_t> released;
    // String numbers that were open and are now stopped at the slide's fret.
    std::vector<std::uint8_t> newly_stopped;
    std::vector<AuthoredBarre> removed;
    friend bool operator==(const RebasedHand&, const RebasedHand&) = default;
};

namespace checks {

// The first failure, in this order: `last` above 24; a `Fretted` string at 0
// or above `last` (from string 6); a finger on an `Open` string; more than 32
// barres; then per barre in list order a bad string range, a fret outside
// 1..`last`, an equal earlier barre, and a covered string that is open or
// stopped below the barre's fret. Fingers and barres over muted strings are
// allowed. Never reports `InconsistentShift`.
[[nodiscard]] std::expected<void, AuthoredHandError>
validate_authored_hand(const AuthoredFingering& hand, const StringStates& states,
                       std::uint8_t last);

// Carries `hand` from `old_states` to `new_states` when single strings
// change: fingers on strings that became open are released, and each barre is
// kept only while it still fits together with the barres kept before it. The
// hand must fit the old states; the inputs are never changed.
[[nodiscard]] std::expected<AdjustedHand, AuthoredHandError>
adjust_hand_for_frets(const AuthoredFingering& hand, const StringStates& old_states,
                      const StringStates& new_states, std::uint8_t last);

// Carries `hand` along a slide of the whole shape by `shift` frets. Every
// string must follow the slide (`InconsistentShift` otherwise): muted stays
// muted, open stays open or is stopped at exactly `shift`, fret f becomes
// f + shift or open at 0. Barres move by `shift` and are dropped unmoved when
// they leave 1..`last`.
[[nodiscard]] std::expected<RebasedHand, AuthoredHandError>
rebase_hand(const AuthoredFingering& hand, const StringStates& old_states,
            const StringStates& new_states, std::int8_t shift, std::uint8_t last);

} // namespace checks
} // namespace fret_core
