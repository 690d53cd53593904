// The export model checked and encoded: the conductor track, the source
// tracks and the file.
#include <midi_core/files/write/smf_export.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <bit>

namespace midi_core::files {
namespace {

constexpr std::array<std::uint8_t, 5> conductor_name{'T', 'e', 'm', 'p', 'o'};

// The work record of a source track: a channel event at its absolute tick,
// ordered at one tick by its key.
struct SmfTimedEvent {
    std::uint64_t tick = 0;
    std::int32_t order = 0; // 0 note-off, 1 control, 2 note-on
    ChannelEvent event{};
};

// A note-off goes first, so a pitch that ends and restarts at one tick is released before it is
// struck again. In the other order, `extract_track_notes` would end the new note at once with zero
// length. Controls come before note-ons, so a new note starts with their values in force.
constexpr std::int32_t order_note_off = 0;
constexpr std::int32_t order_control = 1;
constexpr std::int32_t order_note_on = 2;

[[nodiscard]] std::unexpected<SmfExportError> refuse(SmfInvalidReason reason) {
    return std::unexpected(SmfExportError::invalid(reason));
}

[[nodiscard]] bool tempo_fits(std::uint32_t tempo) noexcept {
    return tempo >= 1 && tempo <= largest_smf_tempo;
}

// The end must lie after the start, so notes of zero length are refused; ending exactly on
// `end_tick` is fine. Velocity 0 is refused because a reader would take that note-on for a
// note-off.
[[nodiscard]] bool note_fits(const SmfNote& note, std::uint64_t end_tick) noexcept {
    return note.start_tick < note.end_tick && note.end_tick <= end_tick && note.pitch < 128 &&
           note.velocity >= 1 && note.velocity < 128;
}

// For a power of two, the count of trailing zero bits is its exponent: 8 gives 3, 4 gives 2.
// Callers test `is_representable` first.
[[nodiscard]] TimeSignatureEvent time_signature(Meter meter) noexcept {
    return {meter.numerator, static_cast<std::uint8_t>(std::countr_zero(meter.denominator)), 24, 8};
}

// Checks what `encode_conductor_track` relies on. Points beyond `end_tick` are refused because the
// end-of-track event is appended there and ticks may not go back.
[[nodiscard]] std::expected<void, SmfExportError>
check_conductor(const SmfExportHeader& header, const SmfConductor& conductor,
                std::span<const MeterPoint> meters) {
    const auto& points = conductor.tempo_points;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!tempo_fits(points[i].tempo)) {
            return refuse(SmfInvalidReason::TempoPointTempo);
        }
        if (points[i].tick > header.end_tick) {
            return refuse(SmfInvalidReason::TempoPastEnd);
        }
        // Ticks must strictly rise, so two tempos at one tick are refused here, although
        // `build_tempo_map` accepts them when reading.
        if (i > 0 && points[i].tick <= points[i - 1].tick) {
            return refuse(SmfInvalidReason::TempoOrder);
        }
    }
    // The first tempo is written at the start of the track without looking at its tick, so it has
    // to be 0. An empty list is fine: `header.tempo` is used then.
    if (!points.empty() && points.front().tick != 0) {
        return refuse(SmfInvalidReason::TempoOpening);
    }
    for (const MeterPoint& meter : meters) {
        // A meter that cannot be represented is left out by the encoder, so its tick does not
        // matter here.
        if (is_representable(Meter{meter.numerator, meter.denominator}) &&
            meter.tick > header.end_tick) {
            return refuse(SmfInvalidReason::MeterPastEnd);
        }
    }
    return {};
}

} // namespace

std::expected<void, SmfExportError> validate_smf_export(const SmfExportHeader& header,
                                                        std::span<const SmfTrack> tracks,
                                                        std::span<const SmfControl> controls) {
    // `export_smf` later casts `ppq` to an unsigned type, so zero and negative values have to stop
    // here.
    if (header.ppq <= 0 || !tempo_fits(header.tempo)) {
        return refuse(SmfInvalidReason::TempoOrPpq);
    }
    if (tracks.empty() || tracks.size() > most_smf_tracks ||
        header.end_tick > latest_smf_end_tick || controls.size() > most_smf_controls) {
        return std::unexpected(SmfExportError::size_bounds());
    }
    std::size_t notes = 0;
    for (const SmfTrack& track : tracks) {
        notes += track.notes.size();
        // The running total is tested before this track's notes are looked at, so an oversized
        // export is refused early.
        if (notes > most_smf_notes || track.name.size() > most_smf_name_bytes) {
            return std::unexpected(SmfExportError::size_bounds());
        }
        // The program is optional; a track without one gets no program change.
        if (track.channel > 15 || (track.program && *track.program >= 128)) {
            return refuse(SmfInvalidReason::ChannelOrProgram);
        }
        for (const SmfNote& note : track.notes) {
            if (!note_fits(note, header.end_tick)) {
                return refuse(SmfInvalidReason::Note);
            }
        }
    }
    for (const SmfControl& control : controls) {
        // `control.track` is an index into `tracks`. `export_smf` uses it to index its groups
        // without another check.
        if (control.track >= tracks.size() || control.tick > header.end_tick ||
            control.controller >= 128 || control.value >= 128) {
            return refuse(SmfInvalidReason::Control);
        }
    }
    return {};
}

// Turns an absolute tick into a delta and moves `previous_tick` on, so a track's events must all
// pass through one shared counter that starts at 0.
void push_at_tick(TrackEvents& events, std::uint64_t& previous_tick, std::uint64_t tick,
                  SmfEvent event) {
    // With a smaller tick the unsigned subtraction below would wrap to a huge gap.
    LUTMORA_INVARIANT(tick >= previous_tick, "track events are appended in tick order");
    std::uint64_t delta = tick - previous_tick;
    // A gap too wide for one delta is bridged with empty text events, which make no sound. A gap
    // of `largest_delta` + 10 gives one filler and then the event with delta 10. After the loop
    // the rest fits the 32-bit cast.
    while (delta > largest_delta) {
        events.push_back(TrackEvent{largest_delta, MetaEvent{meta_text, {}}});
        delta -= largest_delta;
    }
    events.push_back(TrackEvent{static_cast<std::uint32_t>(delta), std::move(event)});
    previous_tick = tick;
}

// Builds the track that holds the file's tempos and meters. It expects input that has passed
// `check_conductor`.
TrackEvents encode_conductor_track(const SmfExportHeader& header, const SmfConductor& conductor,
                                   std::span<const MeterPoint> meters) {
    const auto& points = conductor.tempo_points;
    TrackEvents events;
    events.push_back(TrackEvent{0, MetaEvent{meta_track_name, conductor_name}});
    // A list of tempo points takes precedence over `header.tempo`, which is used when the list is
    // empty.
    events.push_back(
        TrackEvent{0, TempoEvent{points.empty() ? header.tempo : points.front().tempo}});
    if (conductor.initial_meter && is_representable(*conductor.initial_meter)) {
        events.push_back(TrackEvent{0, time_signature(*conductor.initial_meter)});
    }

    struct Later {
        std::uint64_t tick;
        SmfEvent event;
    };
    std::vector<Later> later;
    // Starts at 1 because the first point was written above as the opening tempo.
    for (std::size_t i = 1; i < points.size(); ++i) {
        later.push_back(Later{points[i].tick, TempoEvent{points[i].tempo}});
    }
    for (const MeterPoint& point : meters) {
        const Meter meter{point.numerator, point.denominator};
        if (is_representable(meter)) {
            later.push_back(Later{point.tick, time_signature(meter)});
        }
    }
    // Tempos and meters were added as two runs, so they need merging by tick. The sort is stable:
    // at one tick the tempo comes before the meter, and meters keep the order they were given in.
    std::ranges::stable_sort(later, {}, &Later::tick);

    std::uint64_t previous = 0;
    for (Later& event : later) {
        push_at_tick(events, previous, event.tick, std::move(event.event));
    }
    // Every track ends at `end_tick`, even when its last event is earlier, so silence at the end
    // of the piece is kept.
    push_at_tick(events, previous, header.end_tick, EndOfTrackEvent{});
    return events;
}

// `controls` must hold this track's controls alone: their `track` field is not read here, and they
// are all sent on the track's own channel.
TrackEvents encode_source_track(const SmfExportHeader& header, const SmfTrack& track,
                                std::span<const SmfControl> controls) {
    TrackEvents events;
    events.push_back(
        TrackEvent{0, MetaEvent{meta_track_name,
                                std::span(reinterpret_cast<const std::uint8_t*>(track.name.data()),
                                          track.name.size())}});
    // Written at delta 0 ahead of the timed events, so the program is set before a note at tick 0.
    if (track.program) {
        events.push_back(TrackEvent{
            0, ChannelEvent{ChannelMessageKind::ProgramChange, track.channel, *track.program, 0}});
    }

    std::vector<SmfTimedEvent> timed;
    // Each note takes two events, a note-on and a note-off.
    timed.reserve(controls.size() + 2 * track.notes.size());
    for (const SmfNote& note : track.notes) {
        timed.push_back(SmfTimedEvent{
            note.start_tick, order_note_on,
            ChannelEvent{ChannelMessageKind::NoteOn, track.channel, note.pitch, note.velocity}});
        timed.push_back(
            SmfTimedEvent{note.end_tick, order_note_off,
                          ChannelEvent{ChannelMessageKind::NoteOff, track.channel, note.pitch, 0}});
    }
    for (const SmfControl& control : controls) {
        timed.push_back(SmfTimedEvent{control.tick, order_control,
                                      ChannelEvent{ChannelMessageKind::Controller, track.channel,
                                                   control.controller, control.value}});
    }
    // Orders by tick and then by kind. Stability keeps controls at one tick in list order, so the
    // last value given for a controller is the one that stays.
    std::ranges::stable_sort(timed, [](const SmfTimedEvent& a, const SmfTimedEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });

    std::uint64_t previous = 0;
    // One more for the end-of-track event. Filler events for wide gaps may still go beyond this.
    events.reserve(events.size() + timed.size() + 1);
    for (const SmfTimedEvent& event : timed) {
        push_at_tick(events, previous, event.tick, event.event);
    }
    push_at_tick(events, previous, header.end_tick, EndOfTrackEvent{});
    return events;
}

// Both checks run before anything is built, because the encoding steps rely on sorted, bounded
// input and on valid track indexes.
std::expected<std::vector<std::uint8_t>, SmfExportError>
export_smf(const SmfExportHeader& header, std::span<const SmfTrack> tracks,
           std::span<const SmfControl> controls, SmfConductor conductor,
           std::span<const MeterPoint> meters) {
    if (auto valid = validate_smf_export(header, tracks, controls); !valid) {
        return std::unexpected(valid.error());
    }
    if (auto valid = check_conductor(header, conductor, meters); !valid) {
        return std::unexpected(valid.error());
    }

    // Each track's controls, in list order.
    std::vector<std::vector<SmfControl>> groups(tracks.size());
    for (const SmfControl& control : controls) {
        groups[control.track].push_back(control);
    }
    std::vector<TrackEvents> chunks;
    chunks.reserve(tracks.size() + 1);
    // The conductor track comes first, so source track i becomes chunk i + 1 in the file.
    chunks.push_back(encode_conductor_track(header, conductor, meters));
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        chunks.push_back(encode_source_track(header, tracks[i], groups[i]));
    }
    auto bytes = encode_smf(SmfFormat::Parallel,
                            MetricalDivision{static_cast<std::uint16_t>(header.ppq)}, chunks);
    // The encoder has limits of its own, such as the 32-bit chunk size, so it can still refuse
    // input that passed the checks above.
    if (!bytes) {
        return std::unexpected(SmfExportError::encoding(bytes.error()));
    }
    return std::move(*bytes);
}

} // namespace midi_core::files
