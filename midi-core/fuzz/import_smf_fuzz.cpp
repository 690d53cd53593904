// Feeds arbitrary bytes to the MIDI file reader. Nothing may crash or read
// outside the input; a refusal names a place inside it; whatever parses
// encodes and parses back to the same events; whatever imports has notes of
// finite, non-negative times and a grid within its limit.
#include <midi_core/files/parse/midi_parser.hpp>
#include <midi_core/files/parse/smf_import.hpp>
#include <midi_core/files/write/smf_encoder.hpp>

#include <base_core/invariant.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace {

using namespace midi_core::files;

// Round trip: parse, encode, parse again. Events are compared rather than bytes, since skipped
// chunks and bytes after the last declared track are not kept and the encoded file may differ from
// the input.
void check_parse(std::span<const std::uint8_t> input) {
    const auto parsed = parse_midi(input);
    if (!parsed) {
        // The offset may equal the size, because a file that ends too soon has its fault just past
        // the last byte.
        LUTMORA_INVARIANT(parsed.error().offset <= input.size(),
                          "a parse fault lies inside the input");
        LUTMORA_INVARIANT(!parsed.error().message().empty(), "every parse fault has a message");
        return;
    }
    const auto encoded = encode_smf(parsed->format, parsed->division, parsed->tracks);
    LUTMORA_INVARIANT(encoded.has_value(), "whatever parses can be encoded");
    // The parsed events borrow their payloads, the first set from `input` and the second from
    // `encoded`, so both buffers must outlive the comparison.
    const auto reparsed = parse_midi(*encoded);
    LUTMORA_INVARIANT(reparsed.has_value() && *reparsed == *parsed,
                      "an encoded file parses back to the same events");
}

void check_import(std::span<const std::uint8_t> input) {
    const auto imported = import_smf(input);
    if (!imported) {
        // Refusals of format 2, timecode division or zero ticks carry this prefix as well, not
        // just the parser's own faults.
        LUTMORA_INVARIANT(imported.error().message().starts_with("midi parse failed: "),
                          "every import refusal is a parse failure");
        return;
    }
    for (const SmfImportTrack& track : imported->tracks) {
        LUTMORA_INVARIANT(!track.channel || *track.channel < 16, "channels are 0 to 15");
        // An empty channel compares unequal to channel 9, so a track without a channel must not be
        // marked as percussion.
        LUTMORA_INVARIANT(track.percussion == (track.channel == percussion_channel),
                          "percussion is channel 9");
        for (const SmfImportNote& note : track.notes) {
            LUTMORA_INVARIANT(std::isfinite(note.start) && note.start >= 0.0,
                              "a note starts at a finite time");
            // Zero is allowed: a note may start and end on the same tick.
            LUTMORA_INVARIANT(std::isfinite(note.duration) && note.duration >= 0.0,
                              "a note lasts a finite, non-negative time");
            // A note-on of velocity 0 closes a note instead of starting one, so no imported note
            // may have it.
            LUTMORA_INVARIANT(note.key < 128 && note.velocity >= 1 && note.velocity < 128,
                              "a note has a MIDI key and a sounding velocity");
        }
    }
    const auto& bars = imported->grid.bars;
    // An empty grid is valid and skips the loop below.
    LUTMORA_INVARIANT(bars.size() <= most_grid_bars, "the grid keeps its bar limit");
    for (std::size_t i = 0; i < bars.size(); ++i) {
        LUTMORA_INVARIANT(bars[i].number == i + 1, "bars are numbered from 1");
        LUTMORA_INVARIANT(bars[i].end >= bars[i].start, "a bar ends after it starts");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    // Both checks run on every input, so bytes the parser refuses also exercise the refusal path
    // of the import.
    check_parse(input);
    check_import(input);
    return 0;
}
