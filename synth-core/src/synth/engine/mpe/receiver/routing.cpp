// The MPE receiver's construction, reset and summary, and the router's
// steps: parameter numbers, notes, controllers, pitch bend sensitivity, the
// MPE configuration and the full table's recovery.
#include <synth_core/synth/engine/mpe/receiver/routing.hpp>

#include <synth_core/synth/engine/mpe/receiver/controls.hpp>

#include <midi_core/message/channel_message.hpp>

#include <base_core/saturating.hpp>

#include <algorithm>

namespace synth_core {
namespace {

// Decodes packed MIDI words for one receiver and turns them into note events and expression on the
// tracks of its two zones. route_midi() deals with parameter selection and data entry first, then
// finds the channel's zone and passes the rest to the note steps or to MpeReceiverControls. All
// steps share the receiver's zone sizes, bend ranges, channel records and note table. Zone sizes
// must be set before channel records are reset, because a record depends on the channel's place.
// Construction, reset and table recovery all go through restore_layout().
constexpr std::uint8_t lowest_channel = 0;
constexpr std::uint8_t highest_channel = 15;
constexpr std::uint8_t most_members = 15;
constexpr std::uint8_t highest_bend_range = 96;
constexpr std::uint8_t member_timbre = 64;

// The controllers the router reads.
namespace controller {
constexpr std::uint8_t data_entry = 6;
constexpr std::uint8_t data_entry_fine = 38;
constexpr std::uint8_t modulation = 1;
constexpr std::uint8_t sustain = 64;
constexpr std::uint8_t timbre = 74;
constexpr std::uint8_t unregistered_fine = 98;
constexpr std::uint8_t unregistered_coarse = 99;
constexpr std::uint8_t registered_fine = 100;
constexpr std::uint8_t registered_coarse = 101;
constexpr std::uint8_t reset_all = 121;
constexpr std::uint8_t all_notes_off = 123;
} // namespace controller

// The registered parameters the router follows: pitch bend sensitivity and
// the MPE zone layout.
constexpr std::uint8_t pitch_bend_sensitivity = 0;
constexpr std::uint8_t mpe_configuration = 6;

// The counter stays at its maximum instead of wrapping to zero.
void count_one(std::uint64_t& counter) noexcept {
    counter = base_core::saturating_add(counter, std::uint64_t{1});
}

constexpr NoteZone zones[] = {NoteZone::Lower, NoteZone::Upper};

} // namespace

ChannelPlace ChannelPlace::of(std::uint8_t channel, std::uint8_t lower,
                              std::uint8_t upper) noexcept {
    // The lower zone is asked first and wins any overlap. Five lower members claim channels 0 to
    // 5, with 0 as manager. Three upper members claim 12 to 15, since 12 + 3 reaches 15 and 11 + 3
    // does not. A zone with no members claims nothing, not even its manager channel.
    if (lower != 0 && channel <= lower) {
        return ChannelPlace{NoteZone::Lower, channel == lowest_channel};
    }
    if (upper != 0 && channel + upper >= highest_channel) {
        return ChannelPlace{NoteZone::Upper, channel == highest_channel};
    }
    return ChannelPlace{};
}

MpeReceiver::MpeReceiver(std::size_t history, const MpeInputConfig& config)
    : notes_(history), config_(config) {
    restore_layout();
}

ChannelExpression MpeReceiver::reset_record(std::uint8_t channel) const noexcept {
    const ChannelPlace place = place_of(channel);
    ChannelExpression record;
    // Member channels start with timbre 64, which becomes 64 / 127 or about 0.504; managers and
    // channels outside both zones start at 0.
    record.timbre = place.zone && !place.manager ? member_timbre : 0;
    return record;
}

void MpeReceiver::restore_layout() noexcept {
    // The sizes come first because reset_record() below looks up each channel's place in them.
    lower_members_ = config_.lower_members;
    upper_members_ = config_.upper_members;
    notes_.vacate_all();
    notes_.clear_history();
    selection_.fill(ParameterSelection{});
    // Manager and member ranges alternate, one pair for each zone, in the order that range_index()
    // addresses.
    bend_ranges_ = {default_manager_range, default_member_range, default_manager_range,
                    default_member_range};
    for (std::uint8_t channel = 0; channel < channel_count; ++channel) {
        channels_[channel] = reset_record(channel);
    }
}

void MpeReceiver::reset(ReplacementHandle& tracks) noexcept {
    // Takes the tracks from the configuration and not from the current zones, so a track whose
    // zone was switched off at run time is silenced as well.
    for (const std::uint8_t track : {config_.lower_track, config_.upper_track}) {
        tracks.route_note_event(track, TrackNoteEvent::silence_all());
        push_global_expression(tracks, track, ExpressionValues{});
    }
    restore_layout();
    // The id counter and ids_exhausted_ are not touched: ids are not handed out again after a
    // reset, and a receiver that has run out stays so.
    suppressed_ = 0;
    unmatched_ = 0;
}

// The summary is filled by position, so this order must match its fields; both range pairs list
// the lower zone first.
MpeZoneSummary MpeReceiver::zone_summary() const noexcept {
    return MpeZoneSummary{
        suppressed_,
        unmatched_,
        lower_members_,
        upper_members_,
        {bend_range(NoteZone::Lower, false), bend_range(NoteZone::Upper, false)},
        {bend_range(NoteZone::Lower, true), bend_range(NoteZone::Upper, true)},
        static_cast<std::uint16_t>(notes_.occupied_count()),
        ids_exhausted_,
    };
}

void MpeRouter::route_midi(MpeReceiver& r, std::uint32_t word, ReplacementHandle& tracks) noexcept {
    using midi_core::ChannelMessageKind;
    if (!midi_core::packed_word_is_valid(midi_core::PackedChannelMessage{word})) {
        return;
    }
    // The lowest byte is the kind, the next holds the channel, then come the two data bytes. In a
    // word whose upper bytes are 0x64, 0x3C and 0x01, the channel is 1, the first value 60 and the
    // second 100.
    const auto kind = static_cast<ChannelMessageKind>(word & 0xFFU);
    const auto channel = static_cast<std::uint8_t>((word >> 8) & 0x0FU);
    const auto first = static_cast<std::uint8_t>((word >> 16) & 0xFFU);
    const auto second = static_cast<std::uint8_t>(word >> 24);

    // Parameter messages are handled before the zone lookup, because channel 0 or 15 has no place
    // while its zone is off and could otherwise never switch it on.
    if (kind == ChannelMessageKind::Controller) {
        ParameterSelection& selection = r.selection_[channel];
        switch (first) {
        case controller::registered_coarse:
            // Each half of the number is stored alone and the other half keeps its last value.
            selection.msb = second;
            selection.registered = 1;
            return;
        case controller::registered_fine:
            selection.lsb = second;
            selection.registered = 1;
            return;
        case controller::unregistered_coarse:
        case controller::unregistered_fine:
            // Only the flag is cleared, which makes data entry do nothing until a registered
            // number is selected again.
            selection.registered = 0;
            return;
        case controller::data_entry_fine:
            return;
        case controller::data_entry:
            // Controllers 101 = 0, 100 = 6 and then 6 = 5 on channel 0 give the lower zone five
            // members.
            if (selection.registered == 1 && selection.msb == 0) {
                if (selection.lsb == pitch_bend_sensitivity) {
                    bend_sensitivity(r, channel, second, tracks);
                } else if (selection.lsb == mpe_configuration) {
                    configure_zones(r, channel, second, tracks);
                }
            }
            return;
        default:
            break;
        }
    }

    const ChannelPlace place = r.place_of(channel);
    if (!place.zone) {
        return;
    }
    const NoteZone zone = *place.zone;
    ChannelExpression& controls = r.channels_[channel];
    switch (kind) {
    case ChannelMessageKind::NoteOn:
        // A note-on with velocity 0 is a note-off in MIDI.
        if (second > 0) {
            note_on(r, channel, place, first, second, tracks);
            return;
        }
        note_off(r, channel, zone, first, tracks);
        return;
    case ChannelMessageKind::NoteOff:
        note_off(r, channel, zone, first, tracks);
        return;
    case ChannelMessageKind::ChannelPressure:
        controls.pressure = first;
        MpeReceiverControls::apply(r, channel, zone, place.manager, tracks);
        return;
    case ChannelMessageKind::PitchBend:
        // The bend is one 14-bit number across both data bytes, not two 7-bit halves; 0x2000 there
        // is the centre, 8192.
        controls.bend = static_cast<std::uint16_t>((word >> 16) & 0x3FFFU);
        MpeReceiverControls::apply(r, channel, zone, place.manager, tracks);
        return;
    case ChannelMessageKind::Controller:
        switch (first) {
        case controller::modulation:
            // Modulation counts only from the manager channel; from a member it is ignored and its
            // record stays unchanged.
            if (place.manager) {
                controls.modulation = second;
                MpeReceiverControls::apply(r, channel, zone, true, tracks);
            }
            return;
        case controller::sustain:
            if (place.manager) {
                // Values from 64 up press the pedal, lower ones lift it, for the whole track of
                // the zone.
                tracks.route_note_event(r.track_of(zone), TrackNoteEvent::sustain(second >= 64));
            }
            return;
        case controller::timbre:
            controls.timbre = second;
            MpeReceiverControls::apply(r, channel, zone, place.manager, tracks);
            return;
        case controller::reset_all:
            if (place.manager) {
                MpeReceiverControls::reset_zone(r, zone, tracks);
            }
            return;
        case controller::all_notes_off:
            // Unlike sustain and controller 121, this one also works on a member channel, where it
            // releases that channel alone.
            all_notes_off(r, channel, place, tracks);
            return;
        default:
            return;
        }
    case ChannelMessageKind::KeyPressure:
    case ChannelMessageKind::ProgramChange:
        return;
    }
}

void MpeRouter::note_on(MpeReceiver& r, std::uint8_t channel, const ChannelPlace& place,
                        std::uint8_t key, std::uint8_t velocity,
                        ReplacementHandle& tracks) noexcept {
    MpeNoteTable& notes = r.notes_;
    // Running out of ids is permanent: the flag stays set and each later note-on is suppressed.
    // The owed note-off is recorded, so that its arrival is not mistaken for an unmatched one.
    if (r.ids_exhausted_ || r.next_note_id_ >= MpeReceiver::note_counter_end) {
        r.ids_exhausted_ = true;
        count_one(r.suppressed_);
        notes.count_owed(channel, key);
        return;
    }
    // A blocked key is suppressed without another count_owed(), so its history keeps the blocked
    // mark.
    if (notes.history(channel, key) == MpeNoteTable::blocked) {
        count_one(r.suppressed_);
        return;
    }
    const NoteZone zone = *place.zone;
    // The top byte comes from the input number and the low 56 bits from the counter, which keeps
    // ids of different inputs apart. Input 2 with counter 5 gives 0x8200000000000005. A counter
    // beyond 56 bits would spill into the input's byte.
    const std::uint64_t id =
        (std::uint64_t{static_cast<std::uint8_t>(r.config_.input ^ 0x80U)} << 56) | r.next_note_id_;
    ++r.next_note_id_;
    // A manager channel's values already reach the track as global expression, so its own notes
    // start from the defaults. A member's note starts with the bend, pressure and timbre its
    // channel holds now.
    const ExpressionValues values =
        place.manager ? ExpressionValues{}
                      : expression_values(r.channels_[channel], r.bend_range(zone, false));
    const std::uint8_t track = r.track_of(zone);
    const TrackNoteEvent start =
        TrackNoteEvent::identified_note_on(id, key, static_cast<float>(velocity) / 127.0f, values);
    if (!tracks.route_note_event(track, start)) {
        // The id is spent; the note's note-off is owed to nothing.
        count_one(r.suppressed_);
        notes.count_owed(channel, key);
        return;
    }
    // Pruning comes before the insert so that the entries it drops make room for this note.
    notes.prune(tracks);
    // The track has already accepted the note here. Without an entry its note-off could not find
    // the id, so a failed insert leads to the full recovery.
    if (!notes.insert(NoteEntry{id, 0, track, channel, key, zone})) {
        recover_full_table(r, channel, key, tracks);
    }
}

void MpeRouter::note_off(MpeReceiver& r, std::uint8_t channel, NoteZone zone, std::uint8_t key,
                         ReplacementHandle& tracks) noexcept {
    const NoteOffMatch match = r.notes_.take_note_off(channel, key);
    switch (match.kind) {
    case NoteOffMatch::Kind::Found:
        // The note is ended by its id and not by its key, so another note on the same key keeps
        // sounding.
        tracks.route_note_event(r.track_of(zone), TrackNoteEvent::identified_note_off(match.id));
        return;
    case NoteOffMatch::Kind::NotFound:
        count_one(r.unmatched_);
        return;
    // This note-off belongs to a note-on that was suppressed, so it neither reaches the track nor
    // counts as unmatched.
    case NoteOffMatch::Kind::Swallowed:
        return;
    }
}

void MpeRouter::all_notes_off(MpeReceiver& r, std::uint8_t channel, const ChannelPlace& place,
                              ReplacementHandle& tracks) noexcept {
    if (!place.manager) {
        r.notes_.release_channel(channel, tracks);
        return;
    }
    // The manager ends the notes of the whole zone, and the history of each channel in it is
    // cleared, so no owed note-offs remain there.
    r.notes_.release_zone(*place.zone, tracks);
    for (std::uint8_t other = 0; other < MpeReceiver::channel_count; ++other) {
        if (r.place_of(other).zone == place.zone) {
            r.notes_.clear_channel_history(other);
        }
    }
}

void MpeRouter::bend_sensitivity(MpeReceiver& r, std::uint8_t channel, std::uint8_t semitones,
                                 ReplacementHandle& tracks) noexcept {
    const ChannelPlace place = r.place_of(channel);
    // A range above 96, or a channel outside both zones, leaves the present range as it is.
    if (semitones > highest_bend_range || !place.zone) {
        return;
    }
    const NoteZone zone = *place.zone;
    r.bend_ranges_[MpeReceiver::range_index(zone, place.manager)] = semitones;
    // The held bend is evaluated again with the new range, so the pitch moves at once: with the
    // wheel at 16383, a change from 2 to 12 takes the track from 2 to 12 semitones.
    if (place.manager) {
        push_global_expression(tracks, r.track_of(zone),
                               expression_values(r.channels_[channel], semitones));
        return;
    }
    // One member range per zone: every member channel's notes follow it.
    for (std::uint8_t member = 0; member < MpeReceiver::channel_count; ++member) {
        const ChannelPlace other = r.place_of(member);
        if (other.zone == zone && !other.manager) {
            r.notes_.send_channel_expression(
                member, expression_values(r.channels_[member], semitones), tracks);
        }
    }
}

void MpeRouter::configure_zones(MpeReceiver& r, std::uint8_t channel, std::uint8_t members,
                                ReplacementHandle& tracks) noexcept {
    // Only the two manager channels can set a zone's size, and a count above 15 is ignored as a
    // whole.
    if ((channel != lowest_channel && channel != highest_channel) || members > most_members) {
        return;
    }
    const NoteZone configured = channel == lowest_channel ? NoteZone::Lower : NoteZone::Upper;
    const std::uint8_t old_lower = r.lower_members_;
    const std::uint8_t old_upper = r.upper_members_;
    // The other zone gives way so that the member channels never overlap.
    const auto other_of = [members](std::uint8_t other) -> std::uint8_t {
        // Switching a zone off leaves the other as it is, and an absent zone is not brought back.
        if (members == 0 || other == 0) {
            return other;
        }
        // Two managers leave 14 channels for members. With 10 asked for and 7 in the other zone,
        // the other shrinks to min(7, 14 - 10) = 4. The count 15 is handled apart because 14 - 15
        // would wrap to 255 as a byte and leave the other zone unshrunk.
        return members == most_members ? 0 : std::min<std::uint8_t>(other, 14 - members);
    };
    const std::uint8_t new_lower = configured == NoteZone::Lower ? members : other_of(old_lower);
    const std::uint8_t new_upper = configured == NoteZone::Upper ? members : other_of(old_upper);

    for (const NoteZone zone : zones) {
        const bool changed =
            zone == NoteZone::Lower ? new_lower != old_lower : new_upper != old_upper;
        // The configured zone is cleared even when its size stays the same; the other one only
        // when it had to shrink.
        if (zone != configured && !changed) {
            continue;
        }
        // The track is silenced before its entries are dropped, because vacate_zone() gets no
        // tracks through which it could send note-offs.
        tracks.route_note_event(r.track_of(zone), TrackNoteEvent::silence_all());
        r.notes_.vacate_zone(zone);
        r.bend_ranges_[MpeReceiver::range_index(zone, true)] = MpeReceiver::default_manager_range;
        r.bend_ranges_[MpeReceiver::range_index(zone, false)] = MpeReceiver::default_member_range;
        for (std::uint8_t c = 0; c < MpeReceiver::channel_count; ++c) {
            // Covers the channels of the old and the new extent, so neither a channel that leaves
            // the zone nor one that joins it keeps old history.
            if (ChannelPlace::of(c, old_lower, old_upper).zone == zone ||
                ChannelPlace::of(c, new_lower, new_upper).zone == zone) {
                r.notes_.clear_channel_history(c);
            }
        }
    }
    r.lower_members_ = new_lower;
    r.upper_members_ = new_upper;
    for (std::uint8_t c = 0; c < MpeReceiver::channel_count; ++c) {
        // Runs after the new sizes are stored, as place_of() and reset_record() read them.
        // Channels whose place is unchanged keep their values: when the lower zone goes from 10
        // members to 4, channels 1 to 4 keep theirs and channels that changed place start afresh.
        if (ChannelPlace::of(c, old_lower, old_upper) != r.place_of(c)) {
            r.channels_[c] = r.reset_record(c);
        }
    }
    const auto manager_values = [&r](NoteZone zone, std::uint8_t manager, std::uint8_t count) {
        // A zone that is now off sends default values, so its track does not hold on to the last
        // bend or pressure of a manager that no longer exists.
        return count != 0 ? expression_values(r.channels_[manager], r.bend_range(zone, true))
                          : ExpressionValues{};
    };
    // The lower track is skipped only when the upper zone was configured and the lower kept its
    // size; the test below mirrors this for the upper track.
    if (!(configured == NoteZone::Upper && new_lower == old_lower)) {
        push_global_expression(tracks, r.config_.lower_track,
                               manager_values(NoteZone::Lower, lowest_channel, new_lower));
    }
    if (!(configured == NoteZone::Lower && new_upper == old_upper)) {
        push_global_expression(tracks, r.config_.upper_track,
                               manager_values(NoteZone::Upper, highest_channel, new_upper));
    }
}

void MpeRouter::recover_full_table(MpeReceiver& r, std::uint8_t channel, std::uint8_t key,
                                   ReplacementHandle& tracks) noexcept {
    // Both tracks are silenced because the table that links their sounding notes to note-offs is
    // about to be emptied.
    tracks.route_note_event(r.config_.lower_track, TrackNoteEvent::silence_all());
    tracks.route_note_event(r.config_.upper_track, TrackNoteEvent::silence_all());
    // This also returns the zones to their configured sizes and the bend ranges to their defaults,
    // so a layout set by MIDI messages is lost.
    r.restore_layout();
    r.unmatched_ = 0;
    // The counters start over, with the note that found no room as the one suppressed so far.
    r.suppressed_ = 1;
    // This note's own note-off is then swallowed.
    r.notes_.set_history(channel, key, 1);
}

} // namespace synth_core
