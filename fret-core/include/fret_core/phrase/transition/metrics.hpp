// Measurement of one move between two candidate shapes and its weighted
// movement cost.
#pragma once

#include <fret_core/phrase/alignment/matching.hpp>
#include <fret_core/phrase/plan/weights.hpp>
#include <fret_core/phrase/transition/profile.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fret_core::phrase {

// How a move from shape A (earlier) to shape B (later) changes the hand and
// the outer voices. Motions are B minus A.
struct TransitionMetrics {
    // Both shapes sound at least one string.
    bool bass_present = false;
    std::int16_t bass_motion = 0;
    bool top_present = false;
    std::int16_t top_motion = 0;
    // Both shapes press at least one string.
    bool hand_present = false;
    std::int16_t hand_motion = 0;
    // Sum of the fret differences of strings `Fretted` in both shapes.
    std::uint16_t pressed_fret_movement = 0;
    // Strings `Fretted` in both shapes at the same fret.
    std::uint8_t kept_presses = 0;
    // Strings `Fretted` in A that are not kept.
    std::uint8_t released_presses = 0;
    // Strings `Fretted` in B that are not kept.
    std::uint8_t new_presses = 0;
    // Strings whose state or sounding pitch changes.
    std::uint8_t changed_strings = 0;

    friend bool operator==(const TransitionMetrics&, const TransitionMetrics&) = default;
};

// The weighted terms of a move, in this order: voice motion, voices in and
// out, bass motion, top motion, hand motion, pressed-fret movement, changed
// press positions, changed strings. The move costs their sum.
inline constexpr std::size_t transition_term_count = 8;
using TransitionTerms = std::array<std::uint64_t, transition_term_count>;

// The sum of the terms.
[[nodiscard]] std::uint64_t term_sum(const TransitionTerms& terms) noexcept;

namespace transition {

// Per string: held from A to B when both sound it at the same pitch with the
// same state (both `Open`, or both `Fretted` at the same fret).
[[nodiscard]] HeldMask per_string_array(const CandidateProfile& a,
                                        const CandidateProfile& b) noexcept;

[[nodiscard]] TransitionMetrics measure(const CandidateProfile& a,
                                        const CandidateProfile& b) noexcept;

// Everything a move is costed from.
struct Measurement {
    HeldMask held{};
    AlignmentTable alignment;
    TransitionMetrics metrics;
    TransitionTerms terms{};
};

// The held mask, the voice alignment, the metrics and the weighted terms of
// the move from `a` to `b`. Allocates nothing.
[[nodiscard]] Measurement measure_move(const CandidateProfile& a, const CandidateProfile& b,
                                       const Weights& weights);

// The cost of the move from `a` to `b`: the sum of its weighted terms.
[[nodiscard]] std::uint64_t movement_cost(const CandidateProfile& a, const CandidateProfile& b,
                                          const Weights& weights);

// What a move's cost reads of one candidate, packed into a few bytes so the
// edge tables cost every pair of neighbouring candidates without filling an
// alignment table: the sum of the voice terms is the cheapest alignment's
// cost, whichever of the equally cheap alignments the table would pick.
struct MoveProfile {
    // Per string: its sounding pitch (0 when silent, else pitch + 1), its tag
    // and its fret when `Fretted`. Equal keys mean an unchanged string, and
    // an equal key of a sounding string a held one.
    std::array<std::uint32_t, string_count> string_keys{};
    // Per string: the fret when `Fretted`, else 0.
    std::array<std::uint8_t, string_count> frets{};
    // Bit s set when string s is `Fretted`.
    std::uint8_t fretted = 0;
    std::uint8_t fretted_count = 0;
    // The voices by pitch and then string index, as in the profile.
    std::uint8_t voice_count = 0;
    std::array<std::uint8_t, string_count> voice_pitches{};
    std::array<std::uint8_t, string_count> voice_strings{};
    bool hand_present = false;
    std::uint8_t hand_position = 0;

    [[nodiscard]] static MoveProfile of(const CandidateProfile& profile) noexcept;
};

// Equals `movement_cost` of the profiles `a` and `b` were packed from.
// Allocates nothing.
[[nodiscard]] std::uint64_t movement_cost(const MoveProfile& a, const MoveProfile& b,
                                          const Weights& weights) noexcept;

// Moves costed side by side, one column of an edge table a lane.
inline constexpr std::size_t move_lanes = 8;

// Eight neighbouring columns' packed profiles laid out lane by lane (lane l
// is column l of the group), so a row reads them as they are instead of
// gathering them again for every row. Unused voice slots hold 0.
struct ColumnLanes {
    using Lanes = std::array<std::int16_t, move_lanes>;
    // Per voice slot: its pitch, and the bit of its string (1 << string).
    std::array<Lanes, string_count> voice_pitches{};
    std::array<Lanes, string_count> voice_bits{};
    Lanes voice_counts{};
    // The most voices of any lane.
    std::size_t widest = 0;
    // Per string: the key's pitch and tag bits (its low 11 bits), and the
    // fret when `Fretted`, else 0; together the whole key.
    std::array<Lanes, string_count> sounding_keys{};
    std::array<Lanes, string_count> frets{};
    // Per string: all bits set when `Fretted`.
    std::array<Lanes, string_count> fretted{};
    Lanes fretted_counts{};
    // The lowest and the highest voice's pitch, all bits set in `voiced`
    // when there is a voice.
    Lanes bass{};
    Lanes top{};
    Lanes voiced{};
    // All bits set when the hand is present, and its position.
    Lanes hand_present{};
    Lanes hand_positions{};
};

// The candidates of one step as the columns of edge tables, packed once for
// every row that moves to them.
class MoveColumns {
public:
    explicit MoveColumns(std::span<const MoveProfile> profiles);

    [[nodiscard]] std::span<const MoveProfile> profiles() const noexcept { return profiles_; }
    // One group per whole eight columns, in column order; the columns after
    // the last whole group have none.
    [[nodiscard]] std::span<const ColumnLanes> groups() const noexcept { return groups_; }
    [[nodiscard]] std::size_t size() const noexcept { return profiles_.size(); }

private:
    std::vector<MoveProfile> profiles_;
    std::vector<ColumnLanes> groups_;
};

// costs[c] = movement_cost(a, to.profiles()[c], weights) for every c; `costs`
// holds at least `to.size()` entries. Allocates nothing.
void movement_costs(const MoveProfile& a, const MoveColumns& to, const Weights& weights,
                    std::span<std::uint64_t> costs) noexcept;

} // namespace transition

namespace weights {

// Each term is its weight times a non-negative count: voice_semitone x
// semitones, voice_entry_exit x (entered + departed), bass_semitone x |bass|,
// top_semitone x |top|, hand_fret x |hand| (absent motions count 0),
// pressed_fret x pressed-fret movement, press_coordinate x (released + new),
// changed_string x changed strings.
[[nodiscard]] TransitionTerms weighted_terms(const AlignmentCell& alignment,
                                             const TransitionMetrics& metrics,
                                             const Weights& weights) noexcept;

} // namespace weights
} // namespace fret_core::phrase
