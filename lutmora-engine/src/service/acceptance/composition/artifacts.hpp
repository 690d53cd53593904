// The two physical transformations told apart: a slide moves only the
// pressed notes of a shape along the neck, a transposition moves every
// sounding string, open ones included. A whole-progression transposition
// keeps a rootless target rootless, leaves the instrument and the library
// alone and is one undo; one that would need a fret below the nut is
// refused without touching the project or its history.
#pragma once

#include "service/acceptance/support/artifacts.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>
#include <lutmora_engine/domain/transform/preview.hpp>
#include <lutmora_engine/infra/json/value.hpp>
#include <lutmora_engine/service/export/export_options.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora_engine::acceptance {

inline constexpr std::string_view slide_lost_shape_text = "Slide preview lost its shape";
inline constexpr std::string_view transpose_lost_shape_text = "Transpose preview lost its shape";
inline constexpr std::string_view slide_moved_wrong_text =
    "Slide changed an open/muted string or failed to move a pressed note";
inline constexpr std::string_view open_string_undistinguished_text =
    "The two operations did not distinguish an open string";
inline constexpr std::string_view stale_voice_targets_text =
    "Physical slide kept stale voice targets";
inline constexpr std::string_view slide_pins_wrong_text =
    "Slide changed a fixed open string or failed to move a pressed pin";
inline constexpr std::string_view slide_not_one_undo_text = "Slide is not one undoable transaction";
inline constexpr std::string_view source_unresolved_text = "Source step is unresolved";
inline constexpr std::string_view transposed_unresolved_text = "Transposed step is unresolved";
inline constexpr std::string_view rootless_reinterpreted_text =
    "Full transposition reinterpreted a rootless harmonic target";
inline constexpr std::string_view context_changed_text =
    "Full transposition changed an instrument or saved-library context";
inline constexpr std::string_view transposition_not_one_undo_text =
    "Whole-progression transposition is not one undo";
inline constexpr std::string_view below_nut_succeeded_text =
    "Open-string transposition below the nut unexpectedly succeeded";
inline constexpr std::string_view partial_transpose_text =
    "A failed transpose partially edited the project/history";

// Every transformation moves by two (frets for the slide, semitones for the
// transpositions); the refused one goes down a semitone.
inline constexpr std::int8_t transform_amount = 2;
inline constexpr std::int8_t below_nut_amount = -1;

// C major on x 3 2 0 1 0 in the composition tuning.
inline constexpr Frets slide_frets{StringFret::mute(),     StringFret::fretted(3),
                                   StringFret::fretted(2), StringFret::open(),
                                   StringFret::fretted(1), StringFret::open()};

// The second string held at 3 and the fourth open; E4 on top, C in the
// bass; the shape kept.
[[nodiscard]] VoicingIntent slide_intent();

// A new model in the composition tuning, x 3 2 0 1 0 chosen, the slide
// intent set and the shape chosen again; the first refusal's sentence.
[[nodiscard]] Outcome<Document> build_slide_fixture();

// What the two previews of `fixture` must show, first failure in order:
// both drafts realized; the slide moves the pressed notes by two and
// leaves open and muted strings; the transposition moves every string a
// whole tone; the open fourth string stays open under the slide and is
// fretted at 2 after the transposition; the slide clears the melody note
// and the bass, moves the pressed pin to 5 and keeps the open pin.
[[nodiscard]] Outcome<void> check_previews(const Document& fixture,
                                           const TransformationPreview& slide,
                                           const TransformationPreview& transposed);

// The whole progression of the composition fixture transposed up a whole
// tone, and the refusal of the semitone down that followed its undo.
struct ProgressionTransposition {
    Document result;
    std::string below_nut_refusal;
};

// On a fresh model of `composition`: the transposition up two, checked step
// by step, on the draft's rootless target and on the instrument and
// library; one undo back to the fixture; then the transposition down one,
// refused with the document and history unchanged.
[[nodiscard]] Outcome<ProgressionTransposition>
check_progression_transposition(const Document& composition);

// The project files the transformations leave, in the order written.
inline constexpr std::array<std::string_view, 4> transform_files{
    "slide-before", "slide-pressed-only", "transpose-all-strings", "transpose-progression"};

// The whole check: the slide fixture and its two previews, the slide as one
// undo, the whole-progression transpositions, the four project files in
// `output_dir`, and the transforms record.
[[nodiscard]] Outcome<json_value::Value> check_transforms(const std::string& output_dir,
                                                          const Document& composition);

// ---- the exported MIDI and WAV files read back (artifacts_exports.cpp) ----

inline constexpr std::string_view midi_track_lost_text = "MIDI export lost a physical string track";
inline constexpr std::string_view midi_no_source_step_text =
    "Scheduled MIDI note has no source step";
inline constexpr std::string_view midi_shape_unresolved_text = "MIDI source shape unresolved";
inline constexpr std::string_view midi_register_changed_text =
    "MIDI schedule differs from the source physical string/register";
inline constexpr std::string_view midi_note_count_text =
    "MIDI decoded note count differs from finite source repeats";
inline constexpr std::string_view midi_routing_text =
    "MIDI physical-string routing or guitar program changed";
inline constexpr std::string_view midi_pitch_velocity_text =
    "MIDI pitch or attack velocity changed";
inline constexpr std::string_view midi_timing_text =
    "Decoded MIDI timing exceeds the 0.1-ms delivery tolerance";
inline constexpr std::string_view midi_tracks_disagree_text =
    "MIDI physical tracks disagree on complete file duration";
inline constexpr std::string_view midi_duration_text =
    "MIDI EndOfTrack truncated or extended authored duration/rests";

inline constexpr std::string_view smf_no_header_text = "Export lacks a MIDI header";
inline constexpr std::string_view smf_truncated_header_text = "Truncated MIDI header";
inline constexpr std::string_view smf_track_missing_text = "MIDI track header missing";
inline constexpr std::string_view smf_truncated_track_header_text = "Truncated MIDI track header";
inline constexpr std::string_view smf_track_length_text = "Invalid MIDI track length";
inline constexpr std::string_view smf_truncated_event_text = "Truncated MIDI event";
inline constexpr std::string_view smf_truncated_meta_text = "Truncated MIDI meta event";
inline constexpr std::string_view smf_truncated_meta_payload_text = "Truncated MIDI meta payload";
inline constexpr std::string_view smf_after_end_of_track_text = "MIDI data follows EndOfTrack";
inline constexpr std::string_view smf_unexpected_event_text =
    "Unexpected event in product MIDI export";
inline constexpr std::string_view smf_event_exceeds_track_text = "MIDI event exceeds its track";
inline constexpr std::string_view smf_no_end_of_track_text =
    "MIDI track omits its complete EndOfTrack";
inline constexpr std::string_view smf_trailing_bytes_text =
    "Unexpected bytes after product MIDI tracks";
inline constexpr std::string_view smf_truncated_delta_text = "Truncated MIDI delta";
inline constexpr std::string_view smf_long_delta_text =
    "MIDI delta exceeded the four-byte SMF limit";

inline constexpr std::string_view wav_not_riff_wave_text = "WAV lacks RIFF/WAVE headers";
inline constexpr std::string_view wav_length_differs_text =
    "WAV RIFF length differs from the published file";
inline constexpr std::string_view wav_data_missing_text = "WAV data chunk missing";
inline constexpr std::string_view export_wav_truncated_chunk_text = "Truncated WAV chunk";
inline constexpr std::string_view export_wav_truncated_format_text = "Truncated WAV format";
inline constexpr std::string_view wav_not_float_text = "WAV export is not IEEE float PCM";
inline constexpr std::string_view wav_not_stereo_float32_text = "WAV export is not stereo float32";
inline constexpr std::string_view wav_partial_frame_text =
    "WAV data ends in an incomplete stereo frame";
inline constexpr std::string_view wav_duration_changed_text =
    "WAV rate/frame count changed the complete chosen duration";
inline constexpr std::string_view export_wav_nonfinite_text = "WAV contains nonfinite PCM";
inline constexpr std::string_view wav_clips_text = "Composition WAV clips";
inline constexpr std::string_view wav_wrong_state_text =
    "Composition WAV has the wrong silent/sounding state";
inline constexpr std::string_view wav_release_not_silent_text =
    "Composition WAV does not end in a complete silent release";

inline constexpr std::string_view midi_decoder_name = "midi_core::files::parse_midi";
inline constexpr std::string_view wav_reader_name = "independent RIFF chunks and float32 PCM";

// The MIDI files are checked against a schedule rendered at this rate,
// the finest the renderer offers, so a frame is well inside the tolerance.
inline constexpr std::uint32_t midi_check_rate = 384'000;
inline constexpr double midi_tolerance_seconds = 0.0001;
inline constexpr std::uint8_t guitar_program = 24;

// The whole of an exported file, or the system's text.
[[nodiscard]] Outcome<std::string> read_exported_file(const std::string& path);

// One variable-length value (a delta or a meta length) at `at`, most
// significant seven bits first, in at most four bytes; `at` moves past it.
// "Truncated MIDI delta" when the bytes run out, the four-byte sentence
// when the fourth byte still continues.
[[nodiscard]] Outcome<std::uint32_t> read_smf_delta(std::span<const std::uint8_t> bytes,
                                                    std::size_t& at);

// A structural walk of an exported Standard MIDI File that knows only the
// chunk and event grammar of what the product writes (no SysEx), without
// the product's reader: every declared track must end in a complete
// EndOfTrack and nothing may follow the last one. Each track's end tick,
// in file order, or the first fault's sentence.
[[nodiscard]] Outcome<std::vector<std::uint64_t>>
verify_smf_export(std::span<const std::uint8_t> bytes);

// Reads back the MIDI file `path` exported from `exported` with `options`:
// seven tracks, each string on its own channel with the guitar program,
// every note where a fresh rendering of the same music puts it (within
// 0.1 ms, velocity and register kept), complete tracks of equal length
// and exactly the music's duration. The verification record, or the first
// failure.
[[nodiscard]] Outcome<json_value::Value> check_midi_delivery(const Document& exported,
                                                             const ExportOptions& options,
                                                             const std::string& path);

// Little-endian IEEE binary32 samples, four bytes each (a shorter rest is
// ignored).
[[nodiscard]] std::vector<float> decode_f32_chunks(std::span<const std::uint8_t> bytes);

// Walks the RIFF chunks of the WAV file `path` and decodes its float
// samples on its own: exact length, stereo float32 at `sample_rate`,
// exactly `frames` frames, finite, unclipped, silent throughout when
// `all_rest` and sounding otherwise, and its last 100 ms exactly zero. The
// verification record, or the first failure.
[[nodiscard]] Outcome<json_value::Value> verify_wav_export(const std::string& path,
                                                           std::uint64_t frames,
                                                           std::uint32_t sample_rate,
                                                           bool all_rest);

} // namespace lutmora_engine::acceptance
