// A file read back: header checks, timing points, notes per channel, and
// their conversion into seconds.
#include <midi_core/files/parse/smf_import.hpp>

#include <base_core/message_table.hpp>
#include <base_core/overloaded.hpp>
#include <base_core/saturating.hpp>
#include <base_core/utf8.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

namespace midi_core::files {
namespace {

// One brace per value the kind carries.
constexpr std::array<base_core::MessageRow<SmfImportErrorKind>, 5> import_sentences{{
    {SmfImportErrorKind::Data, "invalid SMF data: {}"},
    {SmfImportErrorKind::Sequential,
     "SMF format 2 (sequential independent tracks) is not supported; re-export as format 0 or 1"},
    {SmfImportErrorKind::Timecode,
     "SMPTE timecode division ({}, {} subframes) is not supported; only metrical "
     "ticks-per-beat files can be imported"},
    {SmfImportErrorKind::ZeroTicks, "metrical division declares zero ticks per beat"},
    {SmfImportErrorKind::TempoMap, "{}"},
}};
static_assert(base_core::rows_in_order(import_sentences));

constexpr std::array<base_core::MessageRow<TimecodeFps>, 4> fps_names{{
    {TimecodeFps::Fps24, "Fps24"},
    {TimecodeFps::Fps25, "Fps25"},
    {TimecodeFps::Fps29, "Fps29"},
    {TimecodeFps::Fps30, "Fps30"},
}};
static_assert(base_core::rows_in_order(fps_names));

constexpr std::size_t channels = 16;
constexpr std::size_t keys = 128;
// The highest exponent whose denominator still fits an 8-bit field: 1 << 7 is 128, while 1 << 8 is
// 256 and would be cut to 0.
constexpr std::uint8_t largest_denominator_exponent = 7;

// The default cause serves the kinds whose sentence has no brace. For Data, Timecode and TempoMap
// the caller must pass the matching cause, because `reason` reads it back by type.
[[nodiscard]] std::unexpected<SmfImportError> refuse(SmfImportErrorKind kind,
                                                     SmfImportError::Cause cause = {}) {
    return std::unexpected(SmfImportError{kind, std::move(cause)});
}

// Calls `visit(tick, event)` for every event of a track at its absolute tick
// and gives the track's last tick.
template <typename Visit>
std::uint64_t walk_track(std::span<const TrackEvent> events, Visit visit) {
    std::uint64_t tick = 0;
    for (const TrackEvent& event : events) {
        // The sum saturates instead of wrapping, so ticks don't fall within a track. The closing
        // of notes and the sorted timing points depend on that.
        tick = base_core::saturating_add(tick, std::uint64_t{event.delta});
        visit(tick, event.event);
    }
    // An empty track gives 0.
    return tick;
}

struct TimingPoints {
    std::vector<TempoPoint> tempo;
    std::vector<MeterPoint> meter;
};

// Tempo and meter events count for the whole file whichever track holds them, so the points of all
// tracks are merged here. What `build_tempo_map` would refuse (zero tempos, odd meters, ticks out
// of order) is dropped, replaced or sorted first.
[[nodiscard]] TimingPoints collect_timing_points(std::span<const TrackEvents> tracks) {
    TimingPoints points;
    for (const TrackEvents& track : tracks) {
        walk_track(track, [&](std::uint64_t tick, const SmfEvent& event) {
            if (const auto* tempo = std::get_if<TempoEvent>(&event)) {
                // A zero tempo is skipped, so the tempo before it stays in force. Passed on, it
                // would make `build_tempo_map` refuse the whole file.
                if (tempo->microseconds_per_quarter != 0) {
                    points.tempo.push_back(TempoPoint{tick, tempo->microseconds_per_quarter});
                }
            } else if (const auto* meter = std::get_if<TimeSignatureEvent>(&event)) {
                // The file stores the denominator as a power of two: exponent 3 gives 8. An
                // exponent of 9 is lowered to 7 and gives 128.
                const auto exponent =
                    std::min(meter->denominator_exponent, largest_denominator_exponent);
                // A zero numerator becomes 4/4 instead of being dropped, so it still ends the
                // meter before it: after 3/4, a 0/8 event switches to 4/4.
                points.meter.push_back(meter->numerator == 0
                                           ? MeterPoint{tick, 4, 4}
                                           : MeterPoint{tick, meter->numerator,
                                                        static_cast<std::uint8_t>(1U << exponent)});
            }
        });
    }
    // The points were gathered track by track, so ticks can step back where a new track begins.
    // The sort must be stable: at one tick the last point wins in the map, which is then the one
    // from the later track or the later event.
    std::ranges::stable_sort(points.tempo, {}, &TempoPoint::tick);
    std::ranges::stable_sort(points.meter, {}, &MeterPoint::tick);
    return points;
}

// One key of one channel while it sounds.
struct OpenNote {
    bool open = false;
    std::uint64_t start_tick = 0;
    std::uint8_t velocity = 0;
};

// The per-track work of `extract_track_notes`: the flat open-note table
// indexed by channel × 128 + key (made at the track's first note-on, so a
// track without notes costs nothing), and what each channel gathered.
class TrackNotes {
public:
    // Starts a note; `velocity` is above 0 here because the caller sends zero velocities to
    // `close`. The channel must be below 16 and the key below 128, as both index fixed-size
    // tables.
    void note_on(std::uint64_t tick, std::uint8_t channel, std::uint8_t key,
                 std::uint8_t velocity) {
        if (slots_.empty()) {
            slots_.resize(channels * keys);
        }
        // A key struck again while it sounds ends its first note here, before the slot is
        // overwritten. Note-ons at ticks 0 and 480 and a note-off at 960 give the notes 0-480 and
        // 480-960. Without this the first note would be lost and `open_` would stay one too high.
        close(tick, channel, key);
        slots_[slot(channel, key)] = OpenNote{true, tick, velocity};
        ++open_;
        // The first note of a channel fixes its place in the result. The list holds at most 16
        // channels, so a linear search is enough.
        if (std::ranges::find(order_, channel) == order_.end()) {
            order_.push_back(channel);
        }
    }

    void close(std::uint64_t tick, std::uint8_t channel, std::uint8_t key) {
        // This also covers a note-off before the first note-on, when `slots_` is still empty and
        // must not be indexed.
        if (open_ == 0) {
            return;
        }
        OpenNote& note = slots_[slot(channel, key)];
        if (!note.open) {
            return;
        }
        // A note is stored when it ends, so the list is in order of end ticks until `finish` sorts
        // it. Start and end may be the same tick, which gives a note of zero length.
        notes_[channel].push_back(TickNote{note.start_tick, tick, key, note.velocity});
        note.open = false;
        --open_;
    }

    void program(std::uint8_t channel, std::uint8_t program) {
        // The first program change of a channel wins; later ones leave it as it is.
        if (!programs_[channel]) {
            programs_[channel] = program;
        }
    }

    // Closes what still sounds, in slot order.
    void close_all(std::uint64_t tick) {
        // The division and remainder undo `slot`: index 1340 is channel 10, key 60. The loop ends
        // as soon as no note is open.
        for (std::size_t i = 0; open_ > 0 && i < slots_.size(); ++i) {
            close(tick, static_cast<std::uint8_t>(i / keys), static_cast<std::uint8_t>(i % keys));
        }
    }

    // Gives one entry per channel that had a note. It moves the note lists out, so it is to be
    // called once, after `close_all`; a note still open would be missing.
    [[nodiscard]] std::vector<TickTrack> finish(const std::optional<std::string>& name) {
        // A track without notes still gives one entry, so its name survives. Channel and program
        // stay empty even if a program change was seen.
        if (order_.empty()) {
            return {TickTrack{{}, name, std::nullopt, std::nullopt, false}};
        }
        std::vector<TickTrack> tracks;
        tracks.reserve(order_.size());
        for (const std::uint8_t channel : order_) {
            std::vector<TickNote>& notes = notes_[channel];
            // Back to order of start: a note 0-960 is stored after a note 480-600 because it ends
            // later. Notes that start together go by key.
            std::ranges::stable_sort(notes, [](const TickNote& a, const TickNote& b) {
                return a.start_tick != b.start_tick ? a.start_tick < b.start_tick : a.key < b.key;
            });
            // A track that plays on several channels is split, and every part carries the same
            // name.
            tracks.push_back(TickTrack{std::move(notes), name, channel, programs_[channel],
                                       channel == percussion_channel});
        }
        return tracks;
    }

private:
    [[nodiscard]] static std::size_t slot(std::uint8_t channel, std::uint8_t key) noexcept {
        return std::size_t{channel} * keys + key;
    }

    std::vector<OpenNote> slots_;
    // The number of slots with `open` set. `note_on` and `close` keep it in step, and both early
    // exits rely on it.
    std::size_t open_ = 0;
    std::array<std::vector<TickNote>, channels> notes_{};
    std::array<std::optional<std::uint8_t>, channels> programs_{};
    std::vector<std::uint8_t> order_; // channels by their first sounding note
};

// Converts both ends and subtracts, so a tempo change inside the note counts. At 480 ticks per
// quarter, with tempo 500,000 from tick 0 and 1,000,000 from tick 480, a note 0-960 lasts 0.5 +
// 1.0 = 1.5 seconds.
[[nodiscard]] SmfImportNote in_seconds(const TickNote& note, const TempoMap& map) {
    const double start = seconds_at_tick(map, note.start_tick);
    return SmfImportNote{start, seconds_at_tick(map, note.end_tick) - start, note.key,
                         note.velocity};
}

} // namespace

std::string SmfImportError::reason() const {
    // The sentence is picked at run time, so fmt cannot check it while compiling. The arguments
    // below must match its braces in number and order.
    const auto sentence = fmt::runtime(base_core::sentence_of(kind, import_sentences));
    switch (kind) {
    case SmfImportErrorKind::Data:
        return fmt::format(sentence, base_core::cause_of<MidiParseError>(*this).message());
    case SmfImportErrorKind::Sequential:
    // These sentences have no braces and are returned as they stand after the switch.
    case SmfImportErrorKind::ZeroTicks:
        break;
    case SmfImportErrorKind::Timecode: {
        const auto& timecode = base_core::cause_of<TimecodeDivision>(*this);
        return fmt::format(sentence, base_core::sentence_of(timecode.fps, fps_names),
                           timecode.subframes);
    }
    case SmfImportErrorKind::TempoMap:
        return fmt::format(sentence, base_core::cause_of<TempoMapError>(*this).message());
    }
    return std::string(base_core::sentence_of(kind, import_sentences));
}

std::string SmfImportError::message() const {
    return "midi parse failed: " + reason();
}

// Pairs note-ons with note-offs in a single pass. Tempo and meter events fall through untouched
// here, since `collect_timing_points` reads them separately.
std::vector<TickTrack> extract_track_notes(std::span<const TrackEvent> events) {
    TrackNotes notes;
    std::optional<std::string> name;
    const std::uint64_t last_tick =
        walk_track(events, [&](std::uint64_t tick, const SmfEvent& event) {
            if (const auto* meta = std::get_if<MetaEvent>(&event)) {
                // The first track name wins, even an empty one, because `name` then holds a value.
                if (meta->type == meta_track_name && !name) {
                    name = base_core::replace_ill_formed_utf8(std::string_view(
                        reinterpret_cast<const char*>(meta->data.data()), meta->data.size()));
                }
                return;
            }
            const auto* message = std::get_if<ChannelEvent>(&event);
            if (message == nullptr) {
                return;
            }
            switch (message->kind) {
            case ChannelMessageKind::NoteOn:
                // In MIDI a note-on with velocity 0 means note-off.
                if (message->second > 0) {
                    notes.note_on(tick, message->channel, message->first, message->second);
                } else {
                    notes.close(tick, message->channel, message->first);
                }
                break;
            case ChannelMessageKind::NoteOff:
                notes.close(tick, message->channel, message->first);
                break;
            case ChannelMessageKind::ProgramChange:
                notes.program(message->channel, message->first);
                break;
            case ChannelMessageKind::KeyPressure:
            case ChannelMessageKind::Controller:
            case ChannelMessageKind::ChannelPressure:
            case ChannelMessageKind::PitchBend:
                break;
            }
        });
    // Notes without a note-off end at the track's last event. This has to come before `finish`,
    // which looks at closed notes.
    notes.close_all(last_tick);
    return notes.finish(name);
}

std::expected<SmfMeta, SmfImportError> read_smf_meta(std::span<const std::uint8_t> bytes) {
    auto parsed = parse_midi(bytes);
    if (!parsed) {
        return refuse(SmfImportErrorKind::Data, parsed.error());
    }
    if (parsed->format == SmfFormat::Sequential) {
        return refuse(SmfImportErrorKind::Sequential);
    }
    if (const auto* timecode = std::get_if<TimecodeDivision>(&parsed->division)) {
        return refuse(SmfImportErrorKind::Timecode, *timecode);
    }
    // The timecode case has returned above, so the division is metrical here.
    const std::uint16_t ticks = std::get<MetricalDivision>(parsed->division).ticks_per_quarter;
    // `build_tempo_map` would refuse 0 as well, but this check gives the error its own kind.
    if (ticks == 0) {
        return refuse(SmfImportErrorKind::ZeroTicks);
    }

    const TimingPoints points = collect_timing_points(parsed->tracks);
    // A metrical division has 15 bits, so it is a positive signed 16-bit value.
    auto map = build_tempo_map(static_cast<std::int16_t>(ticks), points.tempo, points.meter);
    if (!map) {
        return refuse(SmfImportErrorKind::TempoMap, map.error());
    }
    SmfMeta meta{std::move(*map), {}};
    // One file track can add several entries, so positions in `meta.tracks` need not match track
    // numbers in the file.
    for (const TrackEvents& track : parsed->tracks) {
        auto entries = extract_track_notes(track);
        std::ranges::move(entries, std::back_inserter(meta.tracks));
    }
    return meta;
}

// Reads the file in ticks first, then turns every note into seconds with the one tempo map shared
// by all tracks.
std::expected<SmfImport, SmfImportError> import_smf(std::span<const std::uint8_t> bytes) {
    auto meta = read_smf_meta(bytes);
    if (!meta) {
        return std::unexpected(std::move(meta.error()));
    }
    SmfImport imported;
    imported.tracks.reserve(meta->tracks.size());
    for (TickTrack& track : meta->tracks) {
        std::vector<SmfImportNote> notes;
        notes.reserve(track.notes.size());
        for (const TickNote& note : track.notes) {
            notes.push_back(in_seconds(note, meta->tempo_map));
        }
        imported.tracks.push_back(SmfImportTrack{std::move(notes), std::move(track.name),
                                                 track.channel, track.program, track.percussion});
    }
    // The grid is built from the converted notes, so the tracks must be complete by now.
    imported.grid = synthesize_beat_grid(imported.tracks, meta->tempo_map);
    return imported;
}

} // namespace midi_core::files
