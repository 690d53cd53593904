// Voice alignment by an edit-distance table over the two pitch-sorted voice
// lists.
//
// Cell (i, j) holds the cheapest alignment of A's first i voices with B's
// first j voices:
//   cost(i, j) = min(cost(i-1, j-1) + voice_semitone * |a_i - b_j|,   match
//                    cost(i-1, j)   + voice_entry_exit,                departure
//                    cost(i, j-1)   + voice_entry_exit)                entry
// Both lists are sorted by pitch, so an order-preserving matching is the
// natural voice leading, and the table is at most 7 x 7. A cell is computed
// only where both prefixes contain the same number of held voices, which
// forces every held string to be matched with itself.
#include <fret_core/phrase/alignment/matching.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cstdlib>

namespace fret_core::phrase::matching {
namespace {

using HeldPrefix = std::array<std::uint8_t, AlignmentTable::max_voices + 1>;

void check_voices(std::span<const Voice> voices) {
    LUTMORA_INVARIANT(voices.size() <= AlignmentTable::max_voices,
                      "a shape has at most six voices");
    for (const Voice& voice : voices) {
        LUTMORA_INVARIANT(voice.string_index < string_count, "a voice's string index is 0..5");
    }
}

// held[i] = how many of the first i voices sound a held string.
HeldPrefix held_prefix(std::span<const Voice> voices, const HeldMask& held) {
    HeldPrefix prefix{};
    for (std::size_t i = 0; i < voices.size(); ++i) {
        prefix[i + 1] = static_cast<std::uint8_t>(prefix[i] + (held[voices[i].string_index]));
    }
    return prefix;
}

} // namespace

AlignmentTable align(std::span<const Voice> a, std::span<const Voice> b, const HeldMask& held,
                     const Weights& weights) {
    check_voices(a);
    check_voices(b);
    const HeldPrefix held_a = held_prefix(a, held);
    const HeldPrefix held_b = held_prefix(b, held);
    LUTMORA_INVARIANT(held_a[a.size()] == held_b[b.size()],
                      "both voice lists hold the same held voices");

    AlignmentTable table;
    table.from_count = a.size();
    table.to_count = b.size();
    table.cells[0][0].cost = 0;
    const std::uint64_t entry_exit = weights.voice_entry_exit;
    for (std::size_t i = 0; i <= a.size(); ++i) {
        for (std::size_t j = 0; j <= b.size(); ++j) {
            if ((i == 0 && j == 0) || held_a[i] != held_b[j]) {
                continue;
            }
            // Options in order match, departure, entry; a later one is kept
            // only when strictly cheaper. Costs are compared as scalars and
            // the cell is written once.
            const AlignmentCell* from = nullptr;
            AlignmentStep step = AlignmentStep::None;
            std::uint64_t cost = 0;
            std::uint16_t difference = 0;
            if (i > 0 && j > 0 && table.cells[i - 1][j - 1].cost) {
                from = &table.cells[i - 1][j - 1];
                difference =
                    static_cast<std::uint16_t>(std::abs(int{a[i - 1].pitch} - int{b[j - 1].pitch}));
                cost = *from->cost + std::uint64_t{weights.voice_semitone} * difference;
                step = AlignmentStep::Match;
            }
            if (i > 0 && table.cells[i - 1][j].cost) {
                const AlignmentCell& up = table.cells[i - 1][j];
                if (!from || *up.cost + entry_exit < cost) {
                    from = &up;
                    cost = *up.cost + entry_exit;
                    step = AlignmentStep::Departure;
                }
            }
            if (j > 0 && table.cells[i][j - 1].cost) {
                const AlignmentCell& left = table.cells[i][j - 1];
                if (!from || *left.cost + entry_exit < cost) {
                    from = &left;
                    cost = *left.cost + entry_exit;
                    step = AlignmentStep::Entry;
                }
            }
            if (!from) {
                continue;
            }
            AlignmentCell& cell = table.cells[i][j];
            cell.cost = cost;
            cell.semitones = static_cast<std::uint16_t>(
                from->semitones + (step == AlignmentStep::Match ? difference : 0));
            cell.entered =
                static_cast<std::uint8_t>(from->entered + (step == AlignmentStep::Entry ? 1 : 0));
            cell.departed = static_cast<std::uint8_t>(from->departed +
                                                      (step == AlignmentStep::Departure ? 1 : 0));
            cell.step = step;
        }
    }
    return table;
}

std::vector<VoiceMatch> entries(const AlignmentTable& table, std::span<const Voice> a,
                                std::span<const Voice> b) {
    LUTMORA_INVARIANT(table.from_count == a.size() && table.to_count == b.size(),
                      "alignment entries are read with the voice lists of their table");
    std::vector<VoiceMatch> list;
    std::size_t i = a.size();
    std::size_t j = b.size();
    while (i > 0 || j > 0) {
        switch (table.cells[i][j].step) {
        case AlignmentStep::None:
            LUTMORA_INVARIANT(false, "alignment boundary has a predecessor");
            break;
        case AlignmentStep::Match:
            list.push_back({a[i - 1], b[j - 1],
                            static_cast<std::int16_t>(int{b[j - 1].pitch} - int{a[i - 1].pitch})});
            --i;
            --j;
            break;
        case AlignmentStep::Departure:
            list.push_back({a[i - 1], std::nullopt, std::nullopt});
            --i;
            break;
        case AlignmentStep::Entry:
            list.push_back({std::nullopt, b[j - 1], std::nullopt});
            --j;
            break;
        }
    }
    std::reverse(list.begin(), list.end());
    return list;
}

} // namespace fret_core::phrase::matching
