// The composition delivery suite: the fixture through its round trip, its
// context and transformation checks, every MIDI and WAV export read back,
// the printed charts and a silent rest, and the receipt of it all.
#include "service/acceptance/composition/delivery.hpp"

#include "service/acceptance/composition/artifacts.hpp"
#include "service/acceptance/composition/basis.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/file/system_error.hpp>
#include <lutmora_engine/service/export/publish_export.hpp>

#include <base_core/file/posix.hpp>

#include <sys/stat.h>

#include <array>
#include <cerrno>

namespace lutmora_engine::acceptance {
namespace {

using json_value::Array;
using json_value::Object;
using json_value::Value;

// The count of six comes from `export_scopes` times `export_styles`, 2 x 3, once per format. A row
// added to either table makes this text wrong, so change them together.
constexpr std::string_view exports_scope =
    "Finite small fixtures only; all six MIDI deliveries independently decoded, all six WAV "
    "deliveries plus a rest inspected as actual PCM. No audio devices or subjective listening.";
// Goes at the top level of the receipt and bounds the whole suite, while `exports_scope` is nested
// under `exports` and speaks for the files alone.
constexpr std::string_view receipt_scope =
    "Offline bounded composition, actual selected-key labels/constraints, physical "
    "transformations and file-delivery evidence. No device, subjective sound quality, host "
    "integration or cross-platform acceptance.";

// Pairs an export scope with the first half of its file stem. Prefixes must differ, or two scopes
// would address the same paths.
struct ScopeRow {
    std::string_view prefix;
    ExportScope scope;
};
// Row order is the outer order of the entries in the receipt's file list.
constexpr std::array<ScopeRow, 2> export_scopes{{
    {"current", ExportScope::Current},
    {"progression", ExportScope::Progression},
}};
struct StyleRow {
    std::string_view name;
    PlayingStyle style;
};
// Walked in full for each scope, so the list runs through the three styles of `current` before the
// first of `progression`.
constexpr std::array<StyleRow, 3> export_styles{{
    {"together", PlayingStyle::Together},
    {"strum", PlayingStyle::Strum},
    {"arpeggio", PlayingStyle::Arpeggio},
}};

struct PrintedRow {
    std::string_view file;
    ExportFormat format;
};
// Each format must match its file's extension by hand, as nothing derives one from the other.
constexpr std::array<PrintedRow, 2> printed_charts{{
    {"practice.svg", ExportFormat::Svg},
    {"practice.html", ExportFormat::Html},
}};

// Takes the file name from the path the export reported. `verification` is taken by value so that
// callers can move their check's record in without copying it.
Value export_entry(const ExportSummary& summary, Value verification) {
    return Value::object(Object::from_members({
        {"file", Value::string(file_name_text(summary.path))},
        {"metadata", summary.serialize()},
        {"verification", std::move(verification)},
    }));
}

// What a WAV export must hold: two repeats of the music at the export's
// rate, then the release window.
std::uint64_t expected_wav_frames(const Document& fixture, const ExportOptions& options) {
    // The same constant fills `current_beats` in `composition_export_options`, so the expectation
    // and the export agree on the length of the current shape.
    std::uint64_t beats = composition_current_beats;
    if (options.scope == ExportScope::Progression) {
        // A progression lasts as long as its steps together, so the current shape's beats are
        // dropped before summing. With no steps only the release window would remain.
        beats = 0;
        for (const Step& step : fixture.steps) {
            beats += step.beats;
        }
    }
    const std::uint64_t rate = options.sample_rate;
    // Multiplying before dividing keeps the fraction of a beat until the end, and the 64-bit
    // operands carry the large product. At 48,000 frames a second and 180 BPM, two beats played
    // twice give 48,000 x 2 x 60 x 2 / 180 = 64,000 frames before the tail. The tail is added
    // once, not per repeat, and each division rounds down on its own. The tempo must not be zero.
    return rate * beats * 60 * composition_repeats / fixture.bpm + rate * options.tail_ms / 1'000;
}

// One combination of scope and style: its MIDI entry, then its WAV entry.
Outcome<void> deliver_combination(const std::string& directory, const Document& fixture,
                                  const ScopeRow& scope, const StyleRow& style, Array& files) {
    // For example `current-strum`, shared by the `.mid` and the `.wav` of one combination.
    const std::string stem = std::string(scope.prefix) + "-" + std::string(style.name);
    const ExportOptions midi =
        composition_export_options(scope.scope, style.style, ExportFormat::Midi);
    const std::string midi_path = base_core::posix::join_path(directory, stem + ".mid");
    auto midi_summary = publish_export(fixture, midi, midi_path, false);
    if (!midi_summary) {
        return std::unexpected(std::move(midi_summary.error()));
    }
    // Has to follow the publishing, since it works on the file at `midi_path`. It gets the same
    // options, so the file is held to what was asked for.
    auto midi_check = check_midi_delivery(fixture, midi, midi_path);
    if (!midi_check) {
        return std::unexpected(std::move(midi_check.error()));
    }
    // An entry is added only once its file has passed, so the list never names an export that
    // failed its check.
    files.push_back(export_entry(*midi_summary, std::move(*midi_check)));

    const ExportOptions wav =
        composition_export_options(scope.scope, style.style, ExportFormat::Wav);
    const std::string wav_path = base_core::posix::join_path(directory, stem + ".wav");
    auto wav_summary = publish_export(fixture, wav, wav_path, false);
    if (!wav_summary) {
        return std::unexpected(std::move(wav_summary.error()));
    }
    // Worked out from the fixture and the options, not from the summary, so the export cannot
    // confirm its own figure. The one number then tests both the reported metadata and the written
    // file.
    const std::uint64_t frames = expected_wav_frames(fixture, wav);
    if (wav_summary->rendered_frames != frames) {
        return fail(wav_metadata_duration_text);
    }
    auto wav_check = verify_wav_export(wav_path, frames, wav.sample_rate, false);
    if (!wav_check) {
        return std::unexpected(std::move(wav_check.error()));
    }
    files.push_back(export_entry(*wav_summary, std::move(*wav_check)));
    return {};
}

// The silent rest as MIDI, then as WAV: nothing may sound in either.
Outcome<void> deliver_rest(const std::string& directory, const Document& fixture, Array& files) {
    auto model = fresh_model(fixture);
    if (!model) {
        return std::unexpected(std::move(model.error()));
    }
    // `rest_document` works on a copy, so the fixture the caller holds stays as it was.
    const Document rest = rest_document(model->document());
    // Checked before exporting, so an invalid rest is reported as such and not as an export
    // failure.
    if (auto valid = settled(rest.validate()); !valid) {
        return valid;
    }
    for (const ExportFormat format : {ExportFormat::Midi, ExportFormat::Wav}) {
        // Fresh options on each pass, so nothing carries over from MIDI to WAV. The title, style
        // and rate keep their defaults.
        ExportOptions options;
        options.format = format;
        options.scope = ExportScope::Current;
        options.repeats = 1;
        options.current_beats = rest_current_beats;
        const std::string path = base_core::posix::join_path(
            directory, format == ExportFormat::Midi ? "silent-rest.mid" : "silent-rest.wav");
        auto summary = publish_export(rest, options, path, false);
        if (!summary) {
            return std::unexpected(std::move(summary.error()));
        }
        // Both signs are required: a note count of zero without the all-rest mark fails, and so
        // does the mark with notes present.
        if (summary->note_count != 0 || !summary->all_rest) {
            return fail(rest_fabricated_attack_text);
        }
        // `rest_frames` is fixed, not computed: 48,000 x 3 x 60 / 180 = 48,000, with no tail
        // added. It holds only while the fixture's tempo is 180 BPM, which the rest inherits, so a
        // new tempo needs a new constant.
        auto verified = format == ExportFormat::Midi
                            ? check_midi_delivery(rest, options, path)
                            : verify_wav_export(path, rest_frames, default_export_rate, true);
        if (!verified) {
            return std::unexpected(std::move(verified.error()));
        }
        files.push_back(export_entry(*summary, std::move(*verified)));
    }
    return {};
}

// The parent must already exist and the child must not; the result is the child's path, which
// every later step writes into.
Outcome<std::string> create_composition_directory(const std::string& output_dir) {
    struct stat status {};
    // `stat` follows symbolic links, so a link to a directory is accepted. A missing path and a
    // plain file give the same message.
    if (::stat(output_dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return fail(composition_needs_directory_text);
    }
    std::string directory =
        base_core::posix::join_path(output_dir, std::string(composition_directory));
    // `mkdir` fails on an existing entry, which keeps files of an earlier run from mixing with
    // this one. The process umask narrows the mode.
    if (::mkdir(directory.c_str(), 0777) != 0) {
        return std::unexpected(std::string(composition_directory_failed_text) +
                               system_error_text(errno));
    }
    return directory;
}

} // namespace

// Rate and release window stay at the defaults of `ExportOptions`; `expected_wav_frames` reads
// them back from the options, so it follows if those change.
ExportOptions composition_export_options(ExportScope scope, PlayingStyle style,
                                         ExportFormat format) {
    ExportOptions options;
    options.title = std::string(composition_title);
    options.scope = scope;
    options.style = style;
    options.format = format;
    options.repeats = composition_repeats;
    options.current_beats = composition_current_beats;
    return options;
}

// Tempo and steps are carried over from the fixture. The tempo matters, because the expected
// length of the silent WAV depends on it.
Document rest_document(const Document& fixture) {
    Document rest = fixture;
    rest.cursor.reset();
    rest.draft.chord.reset();
    rest.draft.authored_fingering.reset();
    rest.draft.frets = Frets{StringFret::mute(), StringFret::mute(), StringFret::mute(),
                             StringFret::mute(), StringFret::mute(), StringFret::mute()};
    rest.draft_intent = VoicingIntent{};
    return rest;
}

// The search is for exact, case-sensitive text, so a change of spacing or quoting in the chart's
// markup fails here even if the page looks the same.
Outcome<void> check_printed_text(std::string_view text) {
    for (const std::string_view required : printed_required_texts) {
        if (text.find(required) == std::string_view::npos) {
            return std::unexpected(std::string(printed_lacks_text) + std::string(required));
        }
    }
    // Any "<script" counts, a commented one too: nothing a browser could
    // run belongs in a practice sheet.
    return ensure(text.find("<script") == std::string_view::npos &&
                      text.find("data-step=\"4\"") != std::string_view::npos,
                  printed_step_or_script_text);
}

Outcome<Value> check_printed_chart(const std::string& directory, std::string_view file,
                                   ExportFormat format, const Document& fixture) {
    ExportOptions options;
    options.format = format;
    options.title = std::string(printed_title);
    const std::string path = base_core::posix::join_path(directory, std::string(file));
    auto summary = publish_export(fixture, options, path, false);
    if (!summary) {
        return std::unexpected(std::move(summary.error()));
    }
    // The check reads the file back from disk, so it judges what was delivered and not what the
    // exporter held in memory.
    auto text = read_exported_file(path);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    if (auto shown = check_printed_text(*text); !shown) {
        return std::unexpected(std::move(shown.error()));
    }
    // The `true` is a constant because this point is reached only after `check_printed_text` has
    // passed.
    return Value::object(Object::from_members({
        {"file", Value::string(file_name_text(summary->path))},
        {"metadata", summary->serialize()},
        {"printedConstraintsAndActualRegistersVerified", Value::boolean(true)},
    }));
}

// Runs its stages in a fixed order and stops at the first error. Since the new directory is left
// behind on failure, a second run into the same `output_dir` fails until that directory is removed
// or renamed.
Outcome<Value> deliver_composition(const std::string& output_dir) {
    auto directory = create_composition_directory(output_dir);
    if (!directory) {
        return std::unexpected(std::move(directory.error()));
    }
    // Comes before the other checks because all of them take this document as their reference.
    auto fixture = check_fixture_registers();
    if (!fixture) {
        return std::unexpected(std::move(fixture.error()));
    }
    auto source = check_project_roundtrip(*directory, "context-before", *fixture);
    if (!source) {
        return std::unexpected(std::move(source.error()));
    }
    auto context = check_context_placement(*directory, *fixture);
    if (!context) {
        return std::unexpected(std::move(context.error()));
    }
    auto transforms = check_transforms(*directory, *fixture);
    if (!transforms) {
        return std::unexpected(std::move(transforms.error()));
    }
    // Collects 16 entries in order: twelve from the combinations, two printed charts and two
    // rests.
    Array files;
    for (const ScopeRow& scope : export_scopes) {
        for (const StyleRow& style : export_styles) {
            if (auto delivered = deliver_combination(*directory, *fixture, scope, style, files);
                !delivered) {
                return std::unexpected(std::move(delivered.error()));
            }
        }
    }
    for (const PrintedRow& printed : printed_charts) {
        auto entry = check_printed_chart(*directory, printed.file, printed.format, *fixture);
        if (!entry) {
            return std::unexpected(std::move(entry.error()));
        }
        files.push_back(std::move(*entry));
    }
    if (auto rest = deliver_rest(*directory, *fixture, files); !rest) {
        return std::unexpected(std::move(rest.error()));
    }
    // The records are moved into the receipt and must not be used afterwards. `fixture` is only
    // read, by `build_basis`. Keys stand in alphabetical order at both levels.
    Value receipt = Value::object(Object::from_members({
        {"context", std::move(*context)},
        {"exports", Value::object(Object::from_members({
                        {"files", Value::array(std::move(files))},
                        {"scope", Value::string(std::string(exports_scope))},
                    }))},
        {"schema", Value::string(std::string(composition_schema))},
        {"scope", Value::string(std::string(receipt_scope))},
        {"source", std::move(*source)},
        {"sourcePhysicalState", build_basis(*fixture)},
        {"transforms", std::move(*transforms)},
    }));
    // Written last, so a receipt appears in the directory only when every check before it has
    // passed. If the write itself fails, the caller gets the error and no receipt value.
    if (auto written = write_json_artifact(
            base_core::posix::join_path(*directory, std::string(composition_receipt_file)),
            receipt);
        !written) {
        return std::unexpected(std::move(written.error()));
    }
    return receipt;
}

} // namespace lutmora_engine::acceptance
