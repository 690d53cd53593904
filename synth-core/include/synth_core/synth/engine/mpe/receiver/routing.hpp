// The MPE receiver of one MIDI input and the router that applies its
// messages: MIDI channel messages become identified-note events for the
// engine's tracks, by the MPE zone model. A lower zone is managed on
// channel 0 with members 1, 2, … upwards, an upper zone on channel 15 with
// members 14, 13, … downwards; each zone feeds one track. A note on a member
// channel is one identified note whose bend, pressure and timbre (controller
// 74) follow its channel; the same on the manager channel, and modulation
// (controller 1), are the zone's global expression. Sustain (64), reset all
// controllers (121), all notes off (123), pitch bend sensitivity (RPN 0) and
// the MPE configuration (RPN 6) are honoured; everything else is ignored.
//
// Nothing is reported to the sender: losses are counted. A receiver is an
// owned record of fixed size and never allocates after construction; it is
// touched only by the thread that applies engine commands.
#pragma once

#include <synth_core/synth/engine/budget/note_routing.hpp>
#include <synth_core/synth/engine/mpe/routing/notes.hpp>
#include <synth_core/synth/mpe/mpe_input_config.hpp>
#include <synth_core/synth/mpe/zone_summary.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace synth_core {

// The parameter number a channel has selected: registered or not, and the
// registered number's two bytes. Reset: registered, 127, 127 (the null
// parameter).
struct ParameterSelection {
    std::uint8_t registered = 1;
    std::uint8_t msb = 127;
    std::uint8_t lsb = 127;

    friend bool operator==(const ParameterSelection&, const ParameterSelection&) = default;
};

// A channel's controls: the 14-bit bend (8192 at rest), channel pressure,
// modulation and timbre. Reset: bend 8192, the rest 0, timbre 64 on a member
// channel.
struct ChannelExpression {
    std::uint16_t bend = 8192;
    std::uint8_t pressure = 0;
    std::uint8_t modulation = 0;
    std::uint8_t timbre = 0;

    friend bool operator==(const ChannelExpression&, const ChannelExpression&) = default;
};

// Where a channel stands under given member counts: its zone (none outside
// both) and whether it manages it.
struct ChannelPlace {
    std::optional<NoteZone> zone;
    bool manager = false;

    // Lower when `lower` is not 0 and channel ≤ lower (0 manages it); else
    // upper when `upper` is not 0 and channel ≥ 15 − upper (15 manages
    // it); else none. The lower zone wins where both would hold.
    [[nodiscard]] static ChannelPlace of(std::uint8_t channel, std::uint8_t lower,
                                         std::uint8_t upper) noexcept;

    friend bool operator==(const ChannelPlace&, const ChannelPlace&) = default;
};

class MpeReceiver {
public:
    static constexpr std::size_t channel_count = MpeNoteTable::channel_count;
    // Note ids take a 56-bit counter below the input's byte; it is spent
    // for good once it reaches 2^56.
    static constexpr std::uint64_t note_counter_end = std::uint64_t{1} << 56;
    static constexpr std::uint8_t default_manager_range = 2;
    static constexpr std::uint8_t default_member_range = 48;

    // A receiver for `config`: null selections, vacant notes, a zeroed
    // history of `history` counters (any length but 2048 is a program
    // fault), channel records reset for the configured zones, counters 0,
    // the note counter at 1, bend ranges 2 / 48 / 2 / 48. Allocates the
    // history.
    MpeReceiver(std::size_t history, const MpeInputConfig& config);

    // Silences the lower and then the upper track (kind 11) and gives each
    // track inside the table four zeros as global expression; then the
    // configured layout, vacant notes, a cleared history, null selections,
    // default bend ranges, reset channel records and both counters 0. The
    // note counter and its exhaustion stay.
    void reset(ReplacementHandle& tracks) noexcept;

    [[nodiscard]] MpeZoneSummary zone_summary() const noexcept;

    [[nodiscard]] const MpeInputConfig& config() const noexcept { return config_; }
    [[nodiscard]] std::uint8_t lower_members() const noexcept { return lower_members_; }
    [[nodiscard]] std::uint8_t upper_members() const noexcept { return upper_members_; }
    [[nodiscard]] ChannelPlace place_of(std::uint8_t channel) const noexcept {
        return ChannelPlace::of(channel, lower_members_, upper_members_);
    }
    [[nodiscard]] const ChannelExpression& channel(std::uint8_t channel) const noexcept {
        return channels_[channel];
    }
    [[nodiscard]] const ParameterSelection& selection(std::uint8_t channel) const noexcept {
        return selection_[channel];
    }
    // The semitones of a zone's manager or member channels.
    [[nodiscard]] std::uint8_t bend_range(NoteZone zone, bool manager) const noexcept {
        return bend_ranges_[range_index(zone, manager)];
    }
    [[nodiscard]] const MpeNoteTable& notes() const noexcept { return notes_; }
    [[nodiscard]] std::uint64_t next_note_id() const noexcept { return next_note_id_; }
    [[nodiscard]] std::uint64_t suppressed_note_ons() const noexcept { return suppressed_; }
    [[nodiscard]] std::uint64_t unmatched_note_offs() const noexcept { return unmatched_; }
    [[nodiscard]] bool ids_exhausted() const noexcept { return ids_exhausted_; }

private:
    friend class MpeRouter;
    friend struct MpeReceiverControls;

    // Lower manager, lower member, upper manager, upper member.
    [[nodiscard]] static std::size_t range_index(NoteZone zone, bool manager) noexcept {
        return (zone == NoteZone::Upper ? 2 : 0) + (manager ? 0 : 1);
    }
    [[nodiscard]] std::uint8_t track_of(NoteZone zone) const noexcept {
        return zone == NoteZone::Upper ? config_.upper_track : config_.lower_track;
    }
    // A reset record for `channel` as it stands now.
    [[nodiscard]] ChannelExpression reset_record(std::uint8_t channel) const noexcept;
    // The configured layout with nothing sounding and nothing selected:
    // shared by reset and the full table's recovery.
    void restore_layout() noexcept;

    std::array<ParameterSelection, channel_count> selection_{};
    MpeNoteTable notes_;
    std::array<ChannelExpression, channel_count> channels_{};
    std::uint64_t next_note_id_ = 1;
    std::uint64_t suppressed_ = 0;
    std::uint64_t unmatched_ = 0;
    std::array<std::uint8_t, 4> bend_ranges_{};
    std::uint8_t lower_members_ = 0;
    std::uint8_t upper_members_ = 0;
    bool ids_exhausted_ = false;
    MpeInputConfig config_;
};

// Applies one packed channel message (midi-core's PackedChannelMessage word)
// to a receiver, routing what it starts, ends and moves to the engine's
// tracks.
class MpeRouter {
public:
    // Ignored when the word is not a valid channel message. Parameter
    // numbers are followed on every channel (controllers 101, 100 select a
    // registered one, 99, 98 a non-registered one, 38 is ignored, 6 enters
    // RPN 0 or RPN 6); then a channel of no zone is ignored, and by kind:
    // note-on (velocity 0: note-off), note-off, channel pressure, pitch
    // bend, controllers 1 and 64 (manager only), 74, 121 (manager only) and
    // 123; the rest is ignored.
    static void route_midi(MpeReceiver& receiver, std::uint32_t word,
                           ReplacementHandle& tracks) noexcept;

private:
    static void note_on(MpeReceiver& r, std::uint8_t channel, const ChannelPlace& place,
                        std::uint8_t key, std::uint8_t velocity,
                        ReplacementHandle& tracks) noexcept;
    static void note_off(MpeReceiver& r, std::uint8_t channel, NoteZone zone, std::uint8_t key,
                         ReplacementHandle& tracks) noexcept;
    static void all_notes_off(MpeReceiver& r, std::uint8_t channel, const ChannelPlace& place,
                              ReplacementHandle& tracks) noexcept;
    static void bend_sensitivity(MpeReceiver& r, std::uint8_t channel, std::uint8_t semitones,
                                 ReplacementHandle& tracks) noexcept;
    static void configure_zones(MpeReceiver& r, std::uint8_t channel, std::uint8_t members,
                                ReplacementHandle& tracks) noexcept;
    static void recover_full_table(MpeReceiver& r, std::uint8_t channel, std::uint8_t key,
                                   ReplacementHandle& tracks) noexcept;
};

} // namespace synth_core
