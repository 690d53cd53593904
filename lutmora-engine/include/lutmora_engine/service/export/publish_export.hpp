// Publishing an export: the file written whole into a temporary sibling of
// the destination, flushed and moved over it by one rename, the directory
// flushed, and a summary of what was published.
#pragma once

#include <lutmora_engine/infra/file/atomic_file.hpp>
#include <lutmora_engine/infra/json/value.hpp>
#include <lutmora_engine/service/export/export_control.hpp>
#include <lutmora_engine/service/export/export_options.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora_engine {

struct Document;

inline constexpr std::string_view export_durability_warning_prefix =
    "Export published, but directory durability could not be confirmed: ";

// What one publication wrote. The WAV-only members are empty for the other
// formats.
struct ExportSummary {
    std::string path;
    ExportFormat format = ExportFormat::Wav;
    std::uint64_t bytes = 0; // the published file's size
    std::uint64_t note_count = 0;
    std::uint64_t beats = 0;
    std::uint8_t repeats = 1;
    double musical_duration_seconds = 0.0;
    double duration_seconds = 0.0; // WAV: with its tail; else the music's
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::uint64_t> rendered_frames; // the music and the tail
    std::optional<float> peak;                    // the largest absolute sample
    bool all_rest = false;
    std::vector<std::string> warnings; // empty, or the durability warning

    friend bool operator==(const ExportSummary&, const ExportSummary&) = default;

    // A JSON object whose members are written in byte order of their names;
    // `sample_rate`, `rendered_frames` and `peak` are null when empty.
    [[nodiscard]] json_value::Value serialize() const;
};

// "Current" or "Progression".
[[nodiscard]] json_value::Value to_value(ExportScope scope);
// "Midi", "Wav", "Svg" or "Html".
[[nodiscard]] json_value::Value to_value(ExportFormat format);

// The file extension each format's destination needs: "mid" (a MIDI export
// also takes "midi"), "wav", "svg", "html".
[[nodiscard]] std::string_view export_extension(ExportFormat format) noexcept;

// Flushes a directory to storage; the error number on failure.
using DirectorySync = std::expected<void, int> (*)(std::string_view directory);

// How a destination's extension is compared with its format's.
enum class ExtensionCase : std::uint8_t {
    Exact,       // byte for byte: "song.MID" is no MIDI destination
    IgnoreAscii, // ASCII letters in either case: "song.MIDI" is one
};

// `destination` for an export in `to` when it was typed for `from`: when
// its extension fits `from` (compared as `extension_case` says, "midi"
// fitting MIDI as well), that extension is replaced by `to`'s; any other
// text (no extension, another one, `to` equal to `from`) is kept as it is.
[[nodiscard]] std::string destination_for_format(std::string_view destination, ExportFormat from,
                                                 ExportFormat to, ExtensionCase extension_case);

struct PublishRules {
    bool may_replace = false; // an existing regular file may be replaced
    ExtensionCase extension_case = ExtensionCase::Exact;
    // Asked at the start, after the scope check, before each WAV block and
    // once more just before the rename; the WAV block render.
    ExportControl control;
    DirectorySync sync_directory = &atomic_file::sync_directory;
};

// Exports `document` with `options` to `destination` under `rules`: the
// steps and sentences below, with "Export cancelled" wherever `rules`'
// cancel test stops it (at the start, after `check_export_scope`, before a
// WAV block, before the rename) and the extension compared as `rules` says.
// A cancellation after the last check no longer stops the publication.
[[nodiscard]] std::expected<ExportSummary, std::string> publish_export(const Document& document,
                                                                       const ExportOptions& options,
                                                                       std::string_view destination,
                                                                       const PublishRules& rules);

// Exports `document` with `options` to `destination`. With `may_replace`
// an existing regular file there is replaced; without it the destination
// must not exist when the file is moved into place (an atomic no-replace
// rename, else a link and the temporary name's removal). Refused, first
// failure in order: `check_export_scope`'s sentence; "Choose a .mid
// destination for this export" (or .wav, .svg, .html) for another extension,
// compared byte for byte; "The export
// destination is not a regular file; it was preserved" when something else
// is there, a symbolic link included (not followed); the system's text when
// no temporary file can be made beside it; the writer's sentence (the chart,
// WAV or MIDI export); the system's text of a failed flush or size query;
// "failed to persist temporary file: " and the system's text when the
// rename is refused. The destination is never touched before the rename and
// every failure removes the temporary file. A directory that cannot be
// flushed afterwards (by `sync_directory`) still publishes, with the
// durability warning and the system's text in `warnings`.
[[nodiscard]] std::expected<ExportSummary, std::string>
publish_export(const Document& document, const ExportOptions& options, std::string_view destination,
               bool may_replace, DirectorySync sync_directory = &atomic_file::sync_directory);

} // namespace lutmora_engine
