// The MIDI export: the model of the compiled performance, encoded and
// written.
#include <lutmora_engine/service/export/midi/midi_export.hpp>

#include "service/export/midi/midi_model.hpp"

#include <base_core/file/temp_file.hpp>
#include <base_core/invariant.hpp>

#include <harmony_core/note/note_name.hpp>
#include <harmony_core/note/pitch_class.hpp>

#include <sequencer_core/string_performance/entry/compile.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace lutmora_engine::midi {
namespace {

// Turns a checked export input into a Standard MIDI File on an open descriptor. build_midi_model
// takes the compiled performance, whose times are sample frames, and makes one track for each
// string and a list of choke controls, timed in ticks at the single tempo the document's BPM
// gives. export_midi encodes that model in memory and writes only once encoding has succeeded.
// Notes, chokes and the total length go through frames_to_ticks with the same rate and tempo,
// which keeps them aligned; the 128-bit type holds its products.
__extension__ typedef unsigned __int128 WideTicks;

constexpr std::uint64_t microsecond_ticks_per_quarter =
    static_cast<std::uint64_t>(export_ppq) * 1'000'000;

} // namespace

std::uint32_t tempo_of_bpm(std::uint16_t bpm) noexcept {
    LUTMORA_INVARIANT(bpm > 0, "an exported tempo has beats");
    // Adding half the divisor turns truncation into rounding: at 7 BPM, (60,000,000 + 3) ÷ 7 gives
    // 8,571,429, where plain division would give 8,571,428.
    return (60'000'000U + bpm / 2U) / bpm;
}

std::uint64_t frames_to_ticks(std::uint64_t frames, std::uint32_t sample_rate,
                              std::uint32_t tempo) noexcept {
    LUTMORA_INVARIANT(sample_rate > 0 && tempo > 0, "frames convert at a rate and a tempo");
    const WideTicks divisor = WideTicks{sample_rate} * tempo;
    // One second at 48,000 Hz and 120 BPM is 48,000 × 32,760,000,000 ÷ (48,000 × 500,000) = 65,520
    // ticks, two quarter notes. In 64 bits the product would overflow past about 563 million
    // frames, some 3.3 hours at that rate.
    const WideTicks scaled = WideTicks{frames} * microsecond_ticks_per_quarter + divisor / 2;
    return static_cast<std::uint64_t>(scaled / divisor);
}

std::string string_track_name(std::size_t string, std::uint8_t open_pitch) {
    const auto name = harmony_core::pitch_name(harmony_core::pitch_class_of(open_pitch));
    const int octave = open_pitch / 12 - 1;
    return fmt::format("String {} \u00B7 open {}{} \u00B7 MIDI {}", string_count - string, name,
                       octave, open_pitch);
}

std::expected<MidiExportModel, std::string> build_midi_model(const ExportInput& input) {
    const auto notes = sequencer_core::midi_notes(input.performance.compiled.events);
    if (!notes) {
        return std::unexpected(notes.error().message());
    }
    const std::uint32_t tempo = tempo_of_bpm(input.document.bpm);
    const auto ticks = [&](std::uint64_t frames) {
        return frames_to_ticks(frames, input.sample_rate, tempo);
    };
    const OpenPitches open = input.document.sounding_open_pitches();

    MidiExportModel model{{ticks(input.musical_frames), tempo, export_ppq}, {}, {}};
    model.tracks.reserve(string_count);
    for (std::size_t s = 0; s < string_count; ++s) {
        midi_core::files::SmfTrack track{
            string_track_name(s, open[s]), {}, string_program, static_cast<std::uint8_t>(s)};
        track.notes.reserve((*notes)[s].size());
        for (const sequencer_core::MidiFrameNote& note : (*notes)[s]) {
            const std::uint64_t start = ticks(note.start);
            // Both ends of a short note can round to one tick: at 48,000 Hz and 60 BPM a frame is
            // 0.6825 ticks, so frames 1 and 2 both land on tick 1 and the note is stretched to end
            // on tick 2.
            track.notes.push_back(midi_core::files::SmfNote{
                start, std::max(start + 1, ticks(note.end)), note.pitch, note.velocity});
        }
        model.tracks.push_back(std::move(track));
    }
    for (const sequencer_core::ChokeCommand& choke : input.performance.compiled.chokes) {
        model.controls.push_back(
            midi_core::files::SmfControl{choke.string, ticks(choke.frame), choke_controller, 0});
    }
    return model;
}

std::expected<void, std::string> export_midi(const ExportInput& input, int destination) {
    const auto model = build_midi_model(input);
    if (!model) {
        return std::unexpected(model.error());
    }
    const auto bytes =
        midi_core::files::export_smf(model->header, model->tracks, model->controls, {}, {});
    if (!bytes) {
        return std::unexpected(bytes.error().message());
    }
    return base_core::temp_file::write_all(
        destination, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

} // namespace lutmora_engine::midi
