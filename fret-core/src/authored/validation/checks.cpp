// Authored-hand validation and the two carry-over operations.
#include <fret_core/authored/validation/checks.hpp>

#include <cstddef>

namespace fret_core::checks {
namespace {

using Failure = std::unexpected<AuthoredHandError>;

// Reports the first bad string in index order, so the lowest-pitched one wins when several are
// wrong. The fret byte of a muted or open string is not looked at.
std::expected<void, AuthoredHandError> check_shape_frets(const StringStates& states,
                                                         std::uint8_t last) {
    // The neck may end below max_fret but not beyond it. A last of 0 passes here, and every
    // fretted string then fails in the loop.
    if (last > max_fret) {
        return Failure(AuthoredHandError::invalid_neck_range());
    }
    for (std::size_t index = 0; index < string_count; ++index) {
        const StringState state = states[index];
        if (state.is_fretted() && (state.fret == 0 || state.fret > last)) {
            return Failure(AuthoredHandError::invalid_shape_fret(string_number(index), state.fret));
        }
    }
    return {};
}

// Compares barre j only with the barres before it, so the caller has to check indices in ascending
// order for every pair to be covered.
std::expected<void, AuthoredHandError> check_barre(const AuthoredFingering& hand,
                                                   const StringStates& states, std::uint8_t last,
                                                   std::size_t j) {
    const AuthoredBarre& barre = hand.barres[j];
    // String numbers count from the high string, so from_string is the lower-pitched end and a
    // barre covers at least two strings. From 6 to 2 covers indices 0 to 4. This has to come
    // before the loop below, because string_index treats a number outside 1..6 as a program fault.
    const bool strings_valid = barre.to_string >= 1 && barre.from_string <= string_count &&
                               barre.from_string > barre.to_string;
    if (!strings_valid) {
        return Failure(AuthoredHandError::invalid_barre_range(j));
    }
    if (barre.fret < 1 || barre.fret > last) {
        return Failure(AuthoredHandError::invalid_barre_fret(j));
    }
    for (std::size_t k = 0; k < j; ++k) {
        if (hand.barres[k] == barre) {
            return Failure(AuthoredHandError::duplicate_barre(k, j));
        }
    }
    // Covered strings may be muted, or fretted at or above the barre. With a barre at fret 3, a
    // string at 3 or 5 passes and one at 2 is refused.
    for (std::uint8_t s = barre.to_string; s <= barre.from_string; ++s) {
        const StringState state = states[string_index(s)];
        if (state.is_open()) {
            return Failure(AuthoredHandError::barre_over_open(j, s));
        }
        if (state.is_fretted() && state.fret < barre.fret) {
            return Failure(AuthoredHandError::barre_above_sounding_fret(j, s));
        }
    }
    return {};
}

// Clears the finger of string `index` and records it as released.
void release(AuthoredFingering& hand, std::vector<std::uint8_t>& released, std::size_t index) {
    // A string without a finger is not recorded, so released names only strings that really lost
    // an assignment.
    if (hand.fingers[index] == Finger::unknown) {
        return;
    }
    hand.fingers[index] = Finger::unknown;
    released.push_back(string_number(index));
}

// The common start of both carry-overs: the hand fits the old shape, the neck
// range is valid and the new shape's frets lie on it.
std::expected<void, AuthoredHandError> check_carry_inputs(const AuthoredFingering& hand,
                                                          const StringStates& old_states,
                                                          const StringStates& new_states,
                                                          std::uint8_t last) {
    if (auto valid = validate_authored_hand(hand, old_states, last); !valid) {
        return valid;
    }
    return check_shape_frets(new_states, last);
}

// Whether string state `after` follows `before` along a slide by `shift`,
// releasing or recording the string in `rebased` as it goes.
bool follows_slide(RebasedHand& rebased, std::size_t index, StringState before, StringState after,
                   int shift) {
    switch (before.tag) {
    case StringState::Tag::Muted:
        return after.is_muted();
    case StringState::Tag::Open:
        if (after.is_open()) {
            release(rebased.hand, rebased.released, index);
            return true;
        }
        // An open string counts as fret 0, so a slide by 3 must stop it at fret 3. A negative
        // shift matches no fret.
        if (after.is_fretted() && after.fret == shift) {
            rebased.newly_stopped.push_back(string_number(index));
            return true;
        }
        return false;
    case StringState::Tag::Fretted: {
        // Computed as int so that it can go below zero. Fret 5 with shift -5 gives 0 and must have
        // become open; fret 3 with shift -5 gives -2, which matches no state.
        const int moved = before.fret + shift;
        if (moved == 0 && after.is_open()) {
            release(rebased.hand, rebased.released, index);
            return true;
        }
        return after.is_fretted() && after.fret == moved;
    }
    }
    return false;
}

} // namespace

// Stops at the first failure: frets, then fingers on open strings, then the number of barres, then
// each barre in order. A finger on a muted string is accepted.
std::expected<void, AuthoredHandError> validate_authored_hand(const AuthoredFingering& hand,
                                                              const StringStates& states,
                                                              std::uint8_t last) {
    if (auto frets = check_shape_frets(states, last); !frets) {
        return frets;
    }
    for (std::size_t index = 0; index < string_count; ++index) {
        if (states[index].is_open() && hand.fingers[index] != Finger::unknown) {
            return Failure(AuthoredHandError::finger_on_open_string(string_number(index)));
        }
    }
    if (hand.barres.size() > max_authored_barres) {
        return Failure(AuthoredHandError::too_many_barres());
    }
    for (std::size_t j = 0; j < hand.barres.size(); ++j) {
        if (auto barre = check_barre(hand, states, last, j); !barre) {
            return barre;
        }
    }
    return {};
}

std::expected<AdjustedHand, AuthoredHandError> adjust_hand_for_frets(const AuthoredFingering& hand,
                                                                     const StringStates& old_states,
                                                                     const StringStates& new_states,
                                                                     std::uint8_t last) {
    if (auto inputs = check_carry_inputs(hand, old_states, new_states, last); !inputs) {
        return Failure(inputs.error());
    }
    AdjustedHand adjusted{hand, {}, {}};
    // Fingers on open strings must go before any barre is tried, since validation would otherwise
    // fail on the finger and every barre would be removed.
    for (std::size_t index = 0; index < string_count; ++index) {
        if (new_states[index].is_open()) {
            release(adjusted.hand, adjusted.released, index);
        }
    }
    // Each barre is tried together with the barres kept before it.
    adjusted.hand.barres.clear();
    for (const AuthoredBarre& barre : hand.barres) {
        adjusted.hand.barres.push_back(barre);
        if (validate_authored_hand(adjusted.hand, new_states, last)) {
            continue;
        }
        adjusted.hand.barres.pop_back();
        adjusted.removed.push_back(barre);
    }
    // Also covers a hand without barres, for which the loop above validates nothing.
    if (auto valid = validate_authored_hand(adjusted.hand, new_states, last); !valid) {
        return Failure(valid.error());
    }
    return adjusted;
}

// All strings must follow the same shift, and the first one that does not ends the call. Strings
// that stay stopped keep their fingers.
std::expected<RebasedHand, AuthoredHandError> rebase_hand(const AuthoredFingering& hand,
                                                          const StringStates& old_states,
                                                          const StringStates& new_states,
                                                          std::int8_t shift, std::uint8_t last) {
    if (auto inputs = check_carry_inputs(hand, old_states, new_states, last); !inputs) {
        return Failure(inputs.error());
    }
    RebasedHand rebased{hand, {}, {}, {}};
    for (std::size_t index = 0; index < string_count; ++index) {
        if (!follows_slide(rebased, index, old_states[index], new_states[index], shift)) {
            return Failure(AuthoredHandError::inconsistent_shift(string_number(index)));
        }
    }
    // Barres move by the same shift as the strings, so a covered fret stays at or above its barre:
    // barre 3 under fret 5, shifted by 2, becomes 5 under 7.
    rebased.hand.barres.clear();
    for (const AuthoredBarre& barre : hand.barres) {
        const int moved = barre.fret + shift;
        // The range is tested on the int before the narrowing cast below. A barre that leaves
        // frets 1..last is recorded with its old fret.
        if (moved <= 0 || moved > last) {
            rebased.removed.push_back(barre);
            continue;
        }
        AuthoredBarre kept = barre;
        kept.fret = static_cast<std::uint8_t>(moved);
        rebased.hand.barres.push_back(kept);
    }
    if (auto valid = validate_authored_hand(rebased.hand, new_states, last); !valid) {
        return Failure(valid.error());
    }
    return rebased;
}

} // namespace fret_core::checks
