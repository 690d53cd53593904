// Expression values of a channel, the global-expression push and the
// receiver's controls: pushing a channel and controller 121.
#include <synth_core/synth/engine/mpe/receiver/controls.hpp>

#include <synth_core/synth/engine/engine_track.hpp>
#include <synth_core/synth/instrument/contract/instrument_model.hpp>

#include <algorithm>

namespace synth_core {

// Converts a channel's raw controller values into expression values and delivers them. A manager
// channel's values go to the whole track as global expression, a member channel's to the notes on
// that channel. Resetting a zone renews each channel's record and sends it along the same path, so
// the sound follows the stored state.
ExpressionValues expression_values(const ChannelExpression& controls, std::uint8_t range) noexcept {
    const double offset = static_cast<double>(controls.bend) - 8192.0;
    // The centre 8192 has 8192 steps below it but 8191 above, so each side gets its own divisor
    // and both ends reach the full range. With range 48, bend 0 gives -48 and bend 16383 gives
    // 8191 / 8191 * 48 = 48.
    const double side = controls.bend >= 8192 ? 8191.0 : 8192.0;
    return ExpressionValues{
        static_cast<float>(offset / side * static_cast<double>(range)),
        static_cast<float>(controls.pressure) / 127.0f,
        static_cast<float>(controls.modulation) / 127.0f,
        static_cast<float>(controls.timbre) / 127.0f,
    };
}

void push_global_expression(ReplacementHandle& tracks, std::uint8_t track,
                            const ExpressionValues& values) noexcept {
    const std::span<EngineTrack> engine_tracks = tracks.tracks();
    if (track >= engine_tracks.size()) {
        return;
    }
    EngineTrack& target = engine_tracks[track];
    // The track remembers the values only when its source returns true for them.
    if (target.source->global_expression(values)) {
        target.global_expression = values;
    }
}

void MpeReceiverControls::apply(MpeReceiver& r, std::uint8_t channel, NoteZone zone, bool manager,
                                ReplacementHandle& tracks) noexcept {
    const ExpressionValues values =
        expression_values(r.channels_[channel], r.bend_range(zone, manager));
    if (manager) {
        push_global_expression(tracks, r.track_of(zone), values);
        return;
    }
    r.notes_.send_channel_expression(channel, values, tracks);
}

void MpeReceiverControls::reset_zone(MpeReceiver& r, NoteZone zone,
                                     ReplacementHandle& tracks) noexcept {
    // The pedal is lifted before the zone's size is looked at, so this happens for a zone without
    // members too.
    tracks.route_note_event(r.track_of(zone), TrackNoteEvent::sustain(false));
    const auto renew = [&](std::uint8_t channel, bool manager) {
        r.selection_[channel] = ParameterSelection{};
        // The record must be renewed before apply(), which computes the values it sends from it.
        r.channels_[channel] = r.reset_record(channel);
        apply(r, channel, zone, manager, tracks);
    };
    if (zone == NoteZone::Lower) {
        if (r.lower_members_ == 0) {
            return;
        }
        renew(0, true);
        const std::uint8_t last = std::min<std::uint8_t>(r.lower_members_, 15);
        for (std::uint8_t channel = 1; channel <= last; ++channel) {
            renew(channel, false);
        }
        return;
    }
    for (std::uint8_t channel = 0; channel < 15; ++channel) {
        const ChannelPlace place = r.place_of(channel);
        // Upper members are found by their place, so a channel that the lower zone claims is
        // passed over.
        if (place.zone == NoteZone::Upper && !place.manager) {
            renew(channel, false);
        }
    }
    // Channel 15 manages the upper zone only while the lower zone does not reach it; with 15 lower
    // members it is one of them.
    if (r.lower_members_ <= 14 && r.upper_members_ >= 1 && r.upper_members_ <= 15) {
        renew(15, true);
    }
}

} // namespace synth_core
