// Exports a project file through the engine's export service and prints the
// summary of what was published as JSON.
//
//   export-project PROJECT.lutmora DEST [--format midi|wav|svg|html]
//                  [--scope current|progression]
//                  [--style strum|arpeggio|together] [--rate HZ]
//                  [--repeats N] [--beats N] [--tail MS] [--title TEXT]
//                  [--replace]
//
// Every option left out keeps the export's default (WAV of the progression,
// strummed, 48000 Hz, once, 4 beats for the current shape, a 1000 ms tail,
// "Lutmora practice"). Without --replace the destination must not exist.
// Exit status: 0 published, 1 refused, 2 a command line that does not read.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/json/value.hpp>
#include <lutmora_engine/infra/project/project_file.hpp>
#include <lutmora_engine/service/export/publish_export.hpp>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace lutmora_engine;

// The literal gives data() a terminating zero byte, which fputs in main relies on.
constexpr std::string_view usage =
    "Usage: export-project PROJECT.lutmora DEST [--format midi|wav|svg|html] "
    "[--scope current|progression] [--style strum|arpeggio|together] [--rate HZ] "
    "[--repeats N] [--beats N] [--tail MS] [--title TEXT] [--replace]\n";

// The array is taken by reference so that its length is deduced, and a new row in a table needs no
// count changed. Matching is exact, case included.
template <typename Value, std::size_t N>
std::optional<Value> choice(std::string_view word,
                            const std::pair<std::string_view, Value> (&choices)[N]) {
    for (const auto& [name, value] : choices) {
        if (word == name) {
            return value;
        }
    }
    return std::nullopt;
}

// Reads into 64 bits first and compares with the target type's maximum before narrowing, so a
// large value is refused and does not wrap. For an 8-bit number "255" reads and "256" does not.
// Empty text, a minus sign and trailing characters, as in "48k", are refused too.
template <typename Number>
std::optional<Number> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() ||
        value > std::numeric_limits<Number>::max()) {
        return std::nullopt;
    }
    return static_cast<Number>(value);
}

constexpr std::pair<std::string_view, ExportFormat> formats[] = {{"midi", ExportFormat::Midi},
                                                                 {"wav", ExportFormat::Wav},
                                                                 {"svg", ExportFormat::Svg},
                                                                 {"html", ExportFormat::Html}};
constexpr std::pair<std::string_view, ExportScope> scopes[] = {
    {"current", ExportScope::Current}, {"progression", ExportScope::Progression}};
constexpr std::pair<std::string_view, PlayingStyle> styles[] = {
    {"strum", PlayingStyle::Strum},
    {"arpeggio", PlayingStyle::Arpeggio},
    {"together", PlayingStyle::Together}};

// `options` starts with the export's own defaults, and only the flags that are given overwrite
// them.
struct CommandLine {
    std::string project;
    std::string destination;
    ExportOptions options;
    bool may_replace = false;
};

// Reads `value` into the option `flag` names; false when it does not read.
bool read_option(std::string_view flag, std::string_view value, ExportOptions& options) {
    // Writes the field only when the reading succeeded, and passes that success on as the result.
    // Being generic, it serves the enumerations and the integers of different widths alike.
    const auto assign = [](auto read, auto& field) {
        if (!read) {
            return false;
        }
        field = *read;
        return true;
    };
    if (flag == "--format") {
        return assign(choice(value, formats), options.format);
    }
    if (flag == "--scope") {
        return assign(choice(value, scopes), options.scope);
    }
    if (flag == "--style") {
        return assign(choice(value, styles), options.style);
    }
    if (flag == "--rate") {
        return assign(number<std::uint32_t>(value), options.sample_rate);
    }
    // The type given here sets the largest value that reads: 255 for repeats and beats, 65535 for
    // the tail in milliseconds. Zero passes at this stage.
    if (flag == "--repeats") {
        return assign(number<std::uint8_t>(value), options.repeats);
    }
    if (flag == "--beats") {
        return assign(number<std::uint8_t>(value), options.current_beats);
    }
    if (flag == "--tail") {
        return assign(number<std::uint16_t>(value), options.tail_ms);
    }
    if (flag == "--title") {
        // Any text is accepted as a title, the empty one included, so this option cannot fail.
        options.title = std::string(value);
        return true;
    }
    // An unknown flag gives the same result as a bad value, so the caller refuses both in one
    // test.
    return false;
}

// The first plain word is the project and the second the destination, with options allowed before,
// between and after them. A third plain word, or fewer than two, refuses the line.
std::optional<CommandLine> read_command_line(int argc, char** argv) {
    CommandLine line;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        // Handled before the general case because it is the one flag without a value. Otherwise
        // the word after it would be consumed.
        if (word == "--replace") {
            line.may_replace = true;
        } else if (word.starts_with("--")) {
            // The test for a following argument must come first: argv[argc] is null, and a string
            // view must not be made from it. The value's index is skipped only after it has been
            // read.
            if (i + 1 >= argc || !read_option(word, argv[i + 1], line.options)) {
                return std::nullopt;
            }
            ++i;
        } else if (positional < 2) {
            (positional++ == 0 ? line.project : line.destination) = std::string(word);
        } else {
            return std::nullopt;
        }
    }
    if (positional != 2) {
        return std::nullopt;
    }
    return line;
}

} // namespace

int main(int argc, char** argv) {
    const auto line = read_command_line(argc, argv);
    if (!line) {
        std::fputs(usage.data(), stderr);
        return 2;
    }
    const auto document = project_file::open(line->project);
    if (!document) {
        std::fprintf(stderr, "export-project: %s\n", document.error().message().c_str());
        return 1;
    }
    const auto summary =
        publish_export(*document, line->options, line->destination, line->may_replace);
    if (!summary) {
        std::fprintf(stderr, "export-project: %s\n", summary.error().c_str());
        return 1;
    }
    // Only the summary goes to standard output, and only after publishing has succeeded. Messages
    // go to standard error, so a program reading the output gets JSON or nothing.
    const std::string json = json_value::to_text(summary->serialize(), json::Layout::Pretty);
    std::printf("%s\n", json.c_str());
    return 0;
}
