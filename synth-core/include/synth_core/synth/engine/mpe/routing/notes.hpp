// The MPE note table: which identified note each sounding MIDI note became,
// so that a note-off, a channel's expression, an All Notes Off or a channel
// reset reaches the right notes; and, per channel and pitch, how many
// note-offs are still owed to notes that never sounded or that the
// instrument dropped on its own, so that note-offs stay paired with
// note-ons, newest first.
//
// Fixed storage: 128 slots and a history of 2048 counters (16 channels ×
// 128 pitches), scanned linearly; nothing allocates after construction.
#pragma once

#include <synth_core/synth/engine/budget/note_routing.hpp>
#include <synth_core/synth/mpe/expression_values.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace synth_core {

// The zone a note belongs to, or a vacant slot.
enum class NoteZone : std::uint8_t {
    Lower = 0,
    Upper = 1,
    Vacant = 2,
};

// One slot: an identified note, the track that took it, its channel and
// pitch, and the note-offs owed from before it started.
struct NoteEntry {
    std::uint64_t id = 0;
    std::uint64_t pending = 0;
    std::uint8_t track = 0;
    std::uint8_t channel = 0;
    std::uint8_t pitch = 0;
    NoteZone zone = NoteZone::Vacant;

    [[nodiscard]] bool occupied() const noexcept { return zone != NoteZone::Vacant; }
    friend bool operator==(const NoteEntry&, const NoteEntry&) = default;
};

// What a MIDI note-off matched.
struct NoteOffMatch {
    enum class Kind : std::uint8_t {
        Found,     // the note `id` ended
        Swallowed, // owed to a note that never sounded or vanished
        NotFound,
    };
    Kind kind = Kind::NotFound;
    std::uint64_t id = 0;

    friend bool operator==(const NoteOffMatch&, const NoteOffMatch&) = default;
};

class MpeNoteTable {
public:
    static constexpr std::size_t slot_count = 128;
    static constexpr std::size_t channel_count = 16;
    static constexpr std::size_t pitch_count = 128;
    static constexpr std::size_t history_length = channel_count * pitch_count;
    // A saturated counter: every later note-off of its channel and pitch is
    // swallowed.
    static constexpr std::uint64_t blocked = UINT64_MAX;

    // Every slot vacant and a zeroed history of `history` counters; any
    // length but 2048 is the program fault "MIDI channel/pitch history has
    // a fixed shape". Allocates the history.
    explicit MpeNoteTable(std::size_t history);

    // Puts `note` (its zone Lower or Upper) into the first vacant slot with
    // the history of its channel and pitch as its pending count, and zeroes
    // that counter; false, changing nothing, when no slot is vacant.
    bool insert(const NoteEntry& note) noexcept;

    // A counter at `blocked` swallows; a non-zero one counts down and
    // swallows; else the occupied slot of the channel and pitch with the
    // largest id (equal ids: the later slot) is vacated, the counter takes
    // its pending count and its id is found; with none, not found.
    NoteOffMatch take_note_off(std::uint8_t channel, std::uint8_t pitch) noexcept;

    // Asks, in slot order, each occupied slot's track (through its current
    // source) whether its note is still present; a track beyond the
    // engine's counts as absent. An absent note's slot is vacated and its
    // pending count + 1 goes (saturating) to the next newer note of its
    // channel and pitch (the smallest id above its own; equal ids: the
    // earlier slot), or to the counter when there is none.
    void prune(ReplacementHandle& tracks) noexcept;

    // Per-note values applied at once (kind 2, the slot's id and `values`)
    // to every occupied slot of `channel`, in slot order, each on its track.
    void send_channel_expression(std::uint8_t channel, const ExpressionValues& values,
                                 ReplacementHandle& tracks) noexcept;

    // An identified note-off (kind 1) to every occupied slot of `channel`,
    // vacated; then the channel's 128 counters are zeroed.
    void release_channel(std::uint8_t channel, ReplacementHandle& tracks) noexcept;

    // An identified note-off to every slot of `zone`, vacated, in slot
    // order; the history is kept.
    void release_zone(NoteZone zone, ReplacementHandle& tracks) noexcept;

    // Vacates every slot of `zone` (or every slot) without a note-off.
    void vacate_zone(NoteZone zone) noexcept;
    void vacate_all() noexcept;

    // The counter of `channel` (below 16) and `pitch` (below 128).
    [[nodiscard]] std::uint64_t history(std::uint8_t channel, std::uint8_t pitch) const noexcept {
        return history_[index_of(channel, pitch)];
    }
    void set_history(std::uint8_t channel, std::uint8_t pitch, std::uint64_t value) noexcept {
        history_[index_of(channel, pitch)] = value;
    }
    // Adds 1, saturating at `blocked`.
    void count_owed(std::uint8_t channel, std::uint8_t pitch) noexcept;
    void clear_channel_history(std::uint8_t channel) noexcept;
    void clear_history() noexcept;

    [[nodiscard]] std::span<const NoteEntry, slot_count> entries() const noexcept {
        return entries_;
    }
    [[nodiscard]] std::size_t occupied_count() const noexcept;

private:
    [[nodiscard]] static std::size_t index_of(std::uint8_t channel, std::uint8_t pitch) noexcept {
        return std::size_t{channel} * pitch_count + pitch;
    }

    std::array<NoteEntry, slot_count> entries_{};
    std::vector<std::uint64_t> history_;
};

} // namespace synth_core
