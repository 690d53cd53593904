// Voice alignment: the cheapest matching of the sounding notes of two shapes,
// which keeps every held string matched with itself.
#pragma once

#include <fret_core/phrase/plan/weights.hpp>
#include <fret_core/pitch/class/string_state.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace fret_core::phrase {

// One sounding string of a shape.
struct Voice {
    std::uint64_t string_index = 0;
    std::uint8_t pitch = 0;
    friend bool operator==(const Voice&, const Voice&) = default;
};

// Per string index: the string sounds the same pitch with the same state in
// both shapes of a move.
using HeldMask = std::array<bool, string_count>;

enum class AlignmentStep : std::uint8_t {
    // The origin, and every unreachable cell.
    None = 0,
    Match = 1,
    Departure = 2,
    Entry = 3,
};

// The cheapest alignment of the first i voices of A with the first j of B.
struct AlignmentCell {
    // Absent while the cell is unreachable.
    std::optional<std::uint64_t> cost;
    // Sum of the absolute pitch differences of the matched pairs.
    std::uint16_t semitones = 0;
    // Voices of B taken without a partner.
    std::uint8_t entered = 0;
    // Voices of A taken without a partner.
    std::uint8_t departed = 0;
    AlignmentStep step = AlignmentStep::None;
    friend bool operator==(const AlignmentCell&, const AlignmentCell&) = default;
};

// The filled (|A| + 1) x (|B| + 1) table, kept in a fixed 7 x 7 array.
struct AlignmentTable {
    static constexpr std::size_t max_voices = string_count;

    std::array<std::array<AlignmentCell, max_voices + 1>, max_voices + 1> cells{};
    std::size_t from_count = 0;
    std::size_t to_count = 0;

    // Cell (|A|, |B|): the alignment of both whole lists.
    [[nodiscard]] const AlignmentCell& result() const noexcept {
        return cells[from_count][to_count];
    }
};

// One alignment entry: a match has both voices and the motion (B's pitch
// minus A's), a departure only `from`, an entry only `to`.
struct VoiceMatch {
    std::optional<Voice> from;
    std::optional<Voice> to;
    std::optional<std::int16_t> motion;
    friend bool operator==(const VoiceMatch&, const VoiceMatch&) = default;
};

namespace matching {

// Aligns voices `a` (earlier shape) with `b` (later shape), each sorted by
// pitch and then string index. A match costs `voice_semitone` per semitone of
// pitch difference, a departure or an entry `voice_entry_exit`; on equal
// costs a match wins over a departure and a departure over an entry. The k-th
// held voice of A is always matched with the k-th held voice of B. More than
// six voices, a string index above 5, or a held mask under which the lists do
// not hold the same held voices are program faults. Never allocates.
[[nodiscard]] AlignmentTable align(std::span<const Voice> a, std::span<const Voice> b,
                                   const HeldMask& held, const Weights& weights);

// The entries of the alignment in `table`, from the lowest voices upward.
// `a` and `b` must be the lists the table was filled from.
[[nodiscard]] std::vector<VoiceMatch> entries(const AlignmentTable& table, std::span<const Voice> a,
                                              std::span<const Voice> b);

} // namespace matching
} // namespace fret_core::phrase
