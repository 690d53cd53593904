// Publishing an export atomically, and its summary.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/export/publish_export.hpp>

#include <lutmora_engine/infra/file/system_error.hpp>
#include <lutmora_engine/service/export/charts/practice_sheet.hpp>
#include <lutmora_engine/service/export/export_scope.hpp>
#include <lutmora_engine/service/export/midi/midi_export.hpp>
#include <lutmora_engine/service/export/wav/wav_export.hpp>

#include "infra/file/posix.hpp"
#include "service/export/export_refusal.hpp"

#include <base_core/file/temp_file.hpp>
#include <base_core/utf8.hpp>

#include <fmt/format.h>

#include <cerrno>
#include <sys/stat.h>

namespace lutmora_engine {
namespace {

using export_refusal::Refusal;

// The extension of the destination's last component, as a path library
// reads it: after the last ".", none for a name without one or whose only
// "." leads it (a hidden file), and none when not valid UTF-8.
[[nodiscard]] std::optional<std::string_view> extension_of(std::string_view path) noexcept {
    // Trailing slashes are dropped, so "take.mid/" reads as "take.mid". A path of just "/" keeps
    // its slash, and its empty name is turned away below.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "..") {
        return std::nullopt;
    }
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    // A name ending in a dot, such as "take.", gives an empty extension and not a missing one; it
    // still matches no format. The view points into `path`, which destination_for_format relies on
    // to find its offset.
    const std::string_view extension = name.substr(dot + 1);
    if (!base_core::is_valid_utf8(extension)) {
        return std::nullopt;
    }
    return extension;
}

[[nodiscard]] bool same_extension(std::string_view found, std::string_view wanted,
                                  ExtensionCase extension_case) noexcept {
    if (extension_case == ExtensionCase::Exact) {
        return found == wanted;
    }
    // Only ASCII letters are folded, so "MID" matches "mid" while other characters must agree byte
    // for byte.
    return base_core::ascii_iequals(found, wanted);
}

[[nodiscard]] bool extension_fits(ExportFormat format, std::string_view path,
                                  ExtensionCase extension_case) noexcept {
    const auto extension = extension_of(path);
    if (!extension) {
        return false;
    }
    // MIDI has two accepted spellings, "mid" and "midi"; export_extension gives the first, so that
    // is the one written into new names and messages.
    return same_extension(*extension, export_extension(format), extension_case) ||
           (format == ExportFormat::Midi && same_extension(*extension, "midi", extension_case));
}

// What the format's writer adds to the summary: the WAV's frames and peak.
struct Written {
    std::optional<wav::WavExport> wav;
};

// Sends the chosen format's bytes to the open descriptor and leaves syncing and naming the file to
// publish_export. Only the WAV branch receives `control`; during the others a cancellation goes
// unnoticed until the caller's next check.
[[nodiscard]] std::expected<Written, std::string>
write_export(const Document& document, const ExportOptions& options, const ExportInput& input,
             int descriptor, const ExportControl& control) {
    switch (options.format) {
    case ExportFormat::Svg:
    case ExportFormat::Html: {
        // The chart is drawn from the project itself, not the exported copy.
        auto chart = charts::render_practice_sheet(document, options);
        if (!chart) {
            return std::unexpected(std::move(chart.error()));
        }
        if (auto written = base_core::temp_file::write_all(descriptor, *chart); !written) {
            return std::unexpected(std::move(written.error()));
        }
        return Written{};
    }
    case ExportFormat::Wav: {
        auto wav = wav::export_wav(input, options, descriptor, control);
        if (!wav) {
            return std::unexpected(std::move(wav.error()));
        }
        return Written{*wav};
    }
    case ExportFormat::Midi:
        if (auto written = midi::export_midi(input, descriptor); !written) {
            return std::unexpected(std::move(written.error()));
        }
        return Written{};
    }
    // Reached only by a value that none of the cases names.
    return std::unexpected(std::string("unknown export format"));
}

[[nodiscard]] double seconds(std::uint64_t frames, std::uint32_t sample_rate) noexcept {
    // Dividing as doubles keeps the fraction: 66,150 frames at 44,100 Hz are 1.5 seconds.
    return static_cast<double>(frames) / static_cast<double>(sample_rate);
}

// An empty optional becomes a default-constructed Value, so its member is still listed in the
// summary. Integers go out as unsigned, so T should not be a type that carries negative numbers.
template <typename T>
[[nodiscard]] json_value::Value optional_number(const std::optional<T>& value) {
    if (!value) {
        return {};
    }
    if constexpr (std::is_floating_point_v<T>) {
        return json_value::Value::binary64(static_cast<double>(*value));
    } else {
        return json_value::Value::unsigned_integer(*value);
    }
}

} // namespace

// The extension comes without its dot, since extension_of also returns the part after it and the
// two are compared directly.
std::string_view export_extension(ExportFormat format) noexcept {
    switch (format) {
    case ExportFormat::Midi:
        return "mid";
    case ExportFormat::Wav:
        return "wav";
    case ExportFormat::Svg:
        return "svg";
    case ExportFormat::Html:
        return "html";
    }
    return "";
}

// Replaces the extension only if it belongs to `from`: going from Midi to Wav, "take.midi" becomes
// "take.wav", while "take.txt" or a name with no extension comes back unchanged.
std::string destination_for_format(std::string_view destination, ExportFormat from, ExportFormat to,
                                   ExtensionCase extension_case) {
    std::string result(destination);
    const std::optional<std::string_view> extension = extension_of(destination);
    if (from == to || !extension || !extension_fits(from, destination, extension_case)) {
        return result;
    }
    // The extension is a view into `destination`, so the pointer difference is its offset. In
    // "a/take.midi" it starts at 7, and the four characters from there are replaced. The same
    // offset holds in `result`, a plain copy.
    const auto at = static_cast<std::size_t>(extension->data() - destination.data());
    return result.replace(at, extension->size(), export_extension(to));
}

json_value::Value to_value(ExportScope scope) {
    switch (scope) {
    case ExportScope::Current:
        return json_value::Value::string("Current");
    case ExportScope::Progression:
        return json_value::Value::string("Progression");
    }
    return {};
}

json_value::Value to_value(ExportFormat format) {
    switch (format) {
    case ExportFormat::Midi:
        return json_value::Value::string("Midi");
    case ExportFormat::Wav:
        return json_value::Value::string("Wav");
    case ExportFormat::Svg:
        return json_value::Value::string("Svg");
    case ExportFormat::Html:
        return json_value::Value::string("Html");
    }
    return {};
}

// Lists the same members for every format. sample_rate, rendered_frames and peak are set by
// publish_export for WAV alone, so the other formats send them as empty values.
json_value::Value ExportSummary::serialize() const {
    using json_value::Value;
    json_value::Array warning_values;
    for (const std::string& warning : warnings) {
        warning_values.push_back(Value::string(warning));
    }
    return Value::object(json_value::Object::from_members({
        {"path", Value::string(path)},
        {"format", to_value(format)},
        {"bytes", Value::unsigned_integer(bytes)},
        {"note_count", Value::unsigned_integer(note_count)},
        {"beats", Value::unsigned_integer(beats)},
        {"repeats", Value::unsigned_integer(repeats)},
        {"musical_duration_seconds", Value::binary64(musical_duration_seconds)},
        {"duration_seconds", Value::binary64(duration_seconds)},
        {"sample_rate", optional_number(sample_rate)},
        {"rendered_frames", optional_number(rendered_frames)},
        {"peak", optional_number(peak)},
        {"all_rest", Value::boolean(all_rest)},
        {"warnings", Value::array(std::move(warning_values))},
    }));
}

// Shorthand that sets two rules and leaves the others, among them the cancel control and the
// extension case, at the defaults of PublishRules.
std::expected<ExportSummary, std::string>
publish_export(const Document& document, const ExportOptions& options, std::string_view destination,
               bool may_replace, DirectorySync sync_directory) {
    PublishRules rules;
    rules.may_replace = may_replace;
    rules.sync_directory = sync_directory;
    return publish_export(document, options, destination, rules);
}

// Runs in an order that keeps the destination untouched until the file is complete: scope,
// extension and destination type are checked first, then the export is written to a temporary
// file, synced and measured, and only then given its final name. An error returned before that
// last step leaves nothing at the destination. Cancellation is checked at the start, after the
// scope check and just before publishing.
std::expected<ExportSummary, std::string> publish_export(const Document& document,
                                                         const ExportOptions& options,
                                                         std::string_view destination,
                                                         const PublishRules& rules) {
    if (auto cancelled = cancelled_error(rules.control)) {
        return std::unexpected(std::move(*cancelled));
    }
    auto input = check_export_scope(document, options);
    if (!input) {
        return std::unexpected(std::move(input.error()));
    }
    if (auto cancelled = cancelled_error(rules.control)) {
        return std::unexpected(std::move(*cancelled));
    }
    if (!extension_fits(options.format, destination, rules.extension_case)) {
        return std::unexpected(fmt::format("Choose a .{} destination for this export",
                                           export_extension(options.format)));
    }
    const std::string target(destination);
    const std::string directory = atomic_file::directory_of(destination);
    // A link is judged as itself, never by what it points to.
    struct stat status {};
    // A failed lstat, as for a destination that does not exist yet, lets the export go on. An
    // existing regular file also passes here; whether it may be replaced is settled when
    // publishing. Links and directories are refused.
    if (::lstat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        return export_refusal::refuse(Refusal::NotRegularDestination);
    }

    // Sharing the destination's directory keeps both names on one file system, without which a
    // rename could not be atomic.
    auto temp = atomic_file::create_temp_in(directory);
    if (!temp) {
        return std::unexpected(temp.error().message());
    }
    // From here every early return drops `temp`, which removes the file.
    auto written = write_export(document, options, *input, temp->descriptor(), rules.control);
    if (!written) {
        return std::unexpected(std::move(written.error()));
    }
    // The contents are synced before the file gets its final name; otherwise a crash could leave
    // that name on a file whose data never reached the disk.
    if (const int error_number = posix::sync_descriptor(temp->descriptor()); error_number != 0) {
        return std::unexpected(system_error_text(error_number));
    }
    struct stat written_status {};
    // The size is read while the descriptor is still held, because `temp` is moved away when
    // publishing.
    if (::fstat(temp->descriptor(), &written_status) != 0) {
        return std::unexpected(system_error_text(errno));
    }
    // The last point at which a cancellation takes effect; past it the export is published and
    // reported as done.
    if (auto cancelled = cancelled_error(rules.control)) {
        return std::unexpected(std::move(*cancelled));
    }
    {
        // An export is the user's file: it opens like any other file of theirs.
        constexpr atomic_file::Audience user = atomic_file::Audience::User;
        // Without may_replace the no-clobber form is used, which covers a regular file that the
        // lstat check let through as well as one created since.
        auto published = rules.may_replace
                             ? atomic_file::persist(std::move(*temp), target, user)
                             : atomic_file::persist_no_clobber(std::move(*temp), target, user);
        if (!published) {
            return std::unexpected(std::string(atomic_file::persist_failure_prefix) +
                                   published.error().message());
        }
    } // the published file is closed here

    ExportSummary summary;
    summary.path = target;
    summary.format = options.format;
    summary.bytes = static_cast<std::uint64_t>(written_status.st_size);
    summary.note_count = input->note_count;
    summary.beats = input->beats;
    summary.repeats = options.repeats;
    summary.musical_duration_seconds = seconds(input->musical_frames, input->sample_rate);
    // The two durations differ only for WAV, where the second counts the frames rendered: at
    // 48,000 Hz, 96,000 musical frames and 120,000 rendered ones give 2.0 and 2.5 seconds.
    summary.duration_seconds = summary.musical_duration_seconds;
    if (written->wav) {
        summary.duration_seconds = seconds(written->wav->frames, input->sample_rate);
        summary.sample_rate = input->sample_rate;
        summary.rendered_frames = written->wav->frames;
        summary.peak = written->wav->peak;
    }
    summary.all_rest = input->all_rest;
    // The file already stands at its destination, so a failed directory sync becomes a warning; an
    // error would tell the caller that nothing had been exported.
    if (auto synced = rules.sync_directory(directory); !synced) {
        summary.warnings.push_back(std::string(export_durability_warning_prefix) +
                                   system_error_text(synced.error()));
    }
    return summary;
}

} // namespace lutmora_engine
