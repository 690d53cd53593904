// Publishing an export: the destination's extension and type, the rename
// that replaces only when allowed, the directory flush that only warns,
// no temporary file left behind, and the summary of each format as JSON.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/export/charts/practice_sheet.hpp>
#include <lutmora_engine/service/export/export_scope.hpp>
#include <lutmora_engine/service/export/publish_export.hpp>

#include "export_readback.hpp"
#include "performance_fixtures.hpp"

#include <base_core/file/system_error.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace {
namespace export_publish_test {

using namespace performance_test;
using export_test::output_of;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Two one-beat steps at 240 BPM: half a second of music.
Document short_song() {
    return progression(2, 1, 240);
}

// The five-second tail is long enough for the strings to fall silent, which the WAV writer insists
// on. It also enters the WAV arithmetic below: 5 s at 44100 Hz adds 220500 frames.
ExportOptions options_for(ExportFormat format) {
    ExportOptions options;
    options.format = format;
    options.tail_ms = 5'000;
    return options;
}

// Folds success and failure into one string, so a table can hold either outcome in a single column
// and a mismatch prints the actual error.
std::string said(const std::expected<ExportSummary, std::string>& result) {
    return result ? "ok" : result.error();
}

TEST(PublishExport, EachFormatNeedsItsOwnExtensionByteForByte) {
    const TempDir dir;
    struct Case {
        ExportFormat format;
        const char* name;
        const char* outcome;
    };
    // The comparison is exact, so a change of case, a trailing dot or a stray byte is enough to
    // refuse. A bare .mid is refused too, since a leading dot starts a file name and not an
    // extension. In the last name the hex escape ends at the h, which is no hex digit, leaving the
    // single byte FF before html.
    const Case cases[] = {
        {ExportFormat::Midi, "song.mid", "ok"},
        {ExportFormat::Midi, "song.midi", "ok"},
        {ExportFormat::Midi, "song.MID", "Choose a .mid destination for this export"},
        {ExportFormat::Midi, "song.wav", "Choose a .mid destination for this export"},
        {ExportFormat::Midi, ".mid", "Choose a .mid destination for this export"},
        {ExportFormat::Wav, "song.wav", "ok"},
        {ExportFormat::Wav, "song", "Choose a .wav destination for this export"},
        {ExportFormat::Wav, "song.Wav", "Choose a .wav destination for this export"},
        {ExportFormat::Svg, "song.svg", "ok"},
        {ExportFormat::Svg, "song.svg.", "Choose a .svg destination for this export"},
        {ExportFormat::Html, "song.html", "ok"},
        {ExportFormat::Html, "song.htm", "Choose a .html destination for this export"},
        {ExportFormat::Html, "song.\xFFhtml", "Choose a .html destination for this export"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path(c.name);
        // Replacing is off, so each accepted name must still be free. song.wav appears twice, but
        // the MIDI attempt is refused and leaves nothing behind, which lets the later WAV attempt
        // publish there.
        EXPECT_EQ(said(publish_export(short_song(), options_for(c.format), path, false)),
                  c.outcome);
        // This needs a file system that tells case apart: song.MID must not resolve to the
        // song.mid published two cases earlier.
        EXPECT_EQ(std::filesystem::exists(path), std::string(c.outcome) == "ok");
    }
    // Five cases expect ok: song.mid, song.midi, song.wav, song.svg and song.html.
    EXPECT_EQ(dir.entries().size(), 5U); // only what was published, no temporary file
}

// A destination typed for one format follows a change of format when its
// extension is that format's, as the publisher compares it; any other text
// stays as typed.
TEST(DestinationForFormat, TheOldFormatsExtensionBecomesTheNewOnes) {
    using F = ExportFormat;
    struct Case {
        const char* typed;
        F from;
        F to;
        ExtensionCase extension_case;
        const char* expected;
    };
    // Only the extension of the last path component counts, so the dot in v1.2 is left alone. Both
    // .mid and .midi belong to MIDI and are replaced whole. A .mid path stays as typed when the
    // old format is WAV, and so do a name without an extension, a bare .wav and an empty text.
    // Changing a format to itself alters nothing.
    const Case cases[] = {
        {"/tmp/take.wav", F::Wav, F::Midi, ExtensionCase::Exact, "/tmp/take.mid"},
        {"/tmp/take.mid", F::Midi, F::Html, ExtensionCase::Exact, "/tmp/take.html"},
        {"/tmp/take.midi", F::Midi, F::Svg, ExtensionCase::Exact, "/tmp/take.svg"},
        {"/tmp/take.html", F::Html, F::Wav, ExtensionCase::Exact, "/tmp/take.wav"},
        {"/tmp/take.WAV", F::Wav, F::Midi, ExtensionCase::IgnoreAscii, "/tmp/take.mid"},
        {"/tmp/take.WAV", F::Wav, F::Midi, ExtensionCase::Exact, "/tmp/take.WAV"},
        {"/tmp/v1.2/take.wav", F::Wav, F::Svg, ExtensionCase::Exact, "/tmp/v1.2/take.svg"},
        {"/tmp/take.ogg", F::Wav, F::Midi, ExtensionCase::Exact, "/tmp/take.ogg"},
        {"/tmp/take.mid", F::Wav, F::Svg, ExtensionCase::Exact, "/tmp/take.mid"},
        {"/tmp/take", F::Wav, F::Midi, ExtensionCase::Exact, "/tmp/take"},
        {"/tmp/.wav", F::Wav, F::Midi, ExtensionCase::Exact, "/tmp/.wav"},
        {"", F::Wav, F::Midi, ExtensionCase::Exact, ""},
        {"/tmp/take.wav", F::Wav, F::Wav, ExtensionCase::Exact, "/tmp/take.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(destination_for_format(c.typed, c.from, c.to, c.extension_case), c.expected);
    }
}

// Both inputs are wrong here: the document has no steps, and a.txt does not suit SVG. The error
// speaks of the steps, which proves the order of the two checks.
TEST(PublishExport, TheScopeIsCheckedBeforeTheDestination) {
    const TempDir dir;
    Document empty;
    EXPECT_EQ(said(publish_export(empty, options_for(ExportFormat::Svg), dir.path("a.txt"), false)),
              "Add progression steps or choose Current shape export scope");
    EXPECT_TRUE(dir.entries().empty());
}

TEST(PublishExport, WhatIsNotARegularFileIsPreserved) {
    const TempDir dir;
    const std::string target = dir.path("kept.svg");
    write_file(target, "kept");
    // This link leads to a regular file, so a check that followed links would accept it and put
    // kept.svg at risk.
    ASSERT_EQ(::symlink(target.c_str(), dir.path("link.svg").c_str()), 0);
    // The target of this link does not exist. Following it would make the destination look free
    // and could create nowhere.svg.
    ASSERT_EQ(::symlink(dir.path("nowhere.svg").c_str(), dir.path("dangling.svg").c_str()), 0);
    std::filesystem::create_directory(dir.path("folder.svg"));
    // Opening a pipe for writing normally blocks until a reader appears, so the refusal has to
    // come without such an open or the test would hang.
    ASSERT_EQ(::mkfifo(dir.path("pipe.svg").c_str(), 0600), 0);

    for (const char* name : {"link.svg", "dangling.svg", "folder.svg", "pipe.svg"}) {
        // Permission to replace covers regular files only, so both settings must give the same
        // refusal.
        for (const bool may_replace : {false, true}) {
            SCOPED_TRACE(std::string(name) + (may_replace ? " replacing" : ""));
            EXPECT_EQ(said(publish_export(short_song(), options_for(ExportFormat::Svg),
                                          dir.path(name), may_replace)),
                      "The export destination is not a regular file; it was preserved");
        }
    }
    struct stat status {};
    // lstat describes the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(::lstat(dir.path("link.svg").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(read_file(target), "kept");
    EXPECT_FALSE(std::filesystem::exists(dir.path("nowhere.svg")));
    // The five entries are kept.svg and the four destinations; a leftover temporary file would
    // make six.
    EXPECT_EQ(dir.entries().size(), 5U);
}

TEST(PublishExport, AnExistingFileIsReplacedOnlyWhenAllowed) {
    const TempDir dir;
    const std::string path = dir.path("song.html");
    write_file(path, "an earlier sheet");

    // The error is EEXIST from putting the temporary file in place, so the sheet has already been
    // written when the existing name stops it. The old content must survive and the temporary file
    // must be gone, which the next checks confirm.
    const auto refused = publish_export(short_song(), options_for(ExportFormat::Html), path, false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "failed to persist temporary file: " + base_core::system_error_text(EEXIST));
    EXPECT_EQ(read_file(path), "an earlier sheet");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.html"});

    const auto replaced = publish_export(short_song(), options_for(ExportFormat::Html), path, true);
    ASSERT_TRUE(replaced.has_value()) << replaced.error();
    const std::string sheet = read_file(path);
    EXPECT_TRUE(sheet.starts_with("<!doctype html>"));
    // The summary's byte count has to match the new sheet on disk, not the shorter text it
    // replaced.
    EXPECT_EQ(replaced->bytes, sheet.size());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.html"});
}

TEST(PublishExport, AFailedWriteLeavesNoTemporaryFile) {
    const TempDir dir;
    // A tail too short for the strings to fall silent fails inside the WAV
    // writer.
    ExportOptions short_tail = options_for(ExportFormat::Wav);
    // With no tail the render would end together with the last beat, while the strings are still
    // sounding.
    short_tail.tail_ms = 0;
    EXPECT_EQ(said(publish_export(short_song(), short_tail, dir.path("a.wav"), false)),
              "The selected WAV tail window ends before release is silent; increase tail "
              "milliseconds");
    EXPECT_TRUE(dir.entries().empty());

    // The folder "no" was never created. Publishing reports ENOENT instead of creating it, and
    // only the system's own text is looked for within the message.
    const auto missing_folder =
        publish_export(short_song(), options_for(ExportFormat::Svg), dir.path("no/a.svg"), false);
    ASSERT_FALSE(missing_folder.has_value());
    EXPECT_NE(missing_folder.error().find(base_core::system_error_text(ENOENT)), std::string::npos)
        << missing_folder.error();
}

// Stands in for the directory flush. It fails with an errno value, which the publisher turns into
// the system's text for the warning.
std::expected<void, int> failing_sync(std::string_view) {
    return std::unexpected(EIO);
}

TEST(PublishExport, AnUnconfirmedDirectoryFlushStillPublishesWithOneWarning) {
    const TempDir dir;
    const std::string path = dir.path("song.mid");
    // The file already has its final name when the flush fails, so the result is still a success,
    // and the doubt about durability travels in the summary's warnings. Returning an error here
    // would tell the caller that nothing was published.
    const auto published =
        publish_export(short_song(), options_for(ExportFormat::Midi), path, false, &failing_sync);
    ASSERT_TRUE(published.has_value()) << published.error();
    EXPECT_EQ(published->warnings,
              std::vector<std::string>{
                  "Export published, but directory durability could not be confirmed: " +
                  base_core::system_error_text(EIO)});
    EXPECT_EQ(std::filesystem::file_size(path), published->bytes);
}

TEST(PublishExport, AMidiSummaryHasNoAudioMembers) {
    const TempDir dir;
    const std::string path = dir.path("song.midi");
    const auto summary = publish_export(short_song(), options_for(ExportFormat::Midi), path, false);
    ASSERT_TRUE(summary.has_value()) << summary.error();
    EXPECT_EQ(summary->bytes, std::filesystem::file_size(path));
    // MThd is the tag of the header chunk that opens a standard MIDI file.
    EXPECT_EQ(read_file(path).substr(0, 4), "MThd");
    const std::string json = json_value::to_text(summary->serialize(), json::Layout::Compact);
    // Sample rate, frames and peak are present as null, not left out, so readers find the same
    // members for every format. Both durations are 0.5 although the options carry a five-second
    // tail, because the tail does not lengthen a MIDI file. The path is pasted in as it stands, so
    // the temporary directory's name must hold nothing that JSON would escape.
    EXPECT_EQ(json, R"({"all_rest":false,"beats":2,"bytes":)" + std::to_string(summary->bytes) +
                        R"(,"duration_seconds":0.5,"format":"Midi",)"
                        R"("musical_duration_seconds":0.5,"note_count":11,"path":")" +
                        path +
                        R"(","peak":null,"rendered_frames":null,"repeats":1,)"
                        R"("sample_rate":null,"warnings":[]})");
}

TEST(PublishExport, AWavSummaryCarriesItsRateFramesAndPeak) {
    const TempDir dir;
    const std::string path = dir.path("song.wav");
    ExportOptions options = options_for(ExportFormat::Wav);
    options.sample_rate = 44'100;
    const auto summary = publish_export(short_song(), options, path, false);
    ASSERT_TRUE(summary.has_value()) << summary.error();
    EXPECT_EQ(summary->format, ExportFormat::Wav);
    EXPECT_EQ(summary->sample_rate, std::optional<std::uint32_t>{44'100});
    // Half a second of music gives 0.5 x 44100 = 22050 frames and the tail 5 x 44100 = 220500,
    // together 242550.
    EXPECT_EQ(summary->rendered_frames, std::optional<std::uint64_t>{22'050 + 220'500});
    EXPECT_DOUBLE_EQ(summary->musical_duration_seconds, 0.5);
    // Unlike MIDI, the WAV duration includes the tail: 0.5 + 5 = 5.5 seconds, while the musical
    // duration stays at 0.5.
    EXPECT_DOUBLE_EQ(summary->duration_seconds, 5.5);
    ASSERT_TRUE(summary->peak.has_value());
    // The lower bound catches a silent render, the upper one a peak beyond full scale.
    EXPECT_GT(*summary->peak, 0.01f);
    EXPECT_LE(*summary->peak, 1.0f);
    // The file has 68 bytes besides the frames and 8 bytes for each frame: 68 + 8 x 242550 =
    // 1940468. A change to the header or the sample layout has to change this sum.
    EXPECT_EQ(summary->bytes, 68U + 8U * 242'550U);
    EXPECT_EQ(std::filesystem::file_size(path), summary->bytes);
    // An outside program reads the rate back from the file, so the header is checked independently
    // of the code that wrote it. The test needs sox to be installed.
    EXPECT_EQ(output_of("sox --i -r " + path), "44100\n");

    const json_value::Value value = summary->serialize();
    const json_value::Object& members = *value.as_object();
    std::vector<std::string> names;
    for (const auto& member : members) {
        names.push_back(member.name);
    }
    // The names and their alphabetical order match the MIDI summary; only the values differ by
    // format.
    EXPECT_EQ(names,
              (std::vector<std::string>{"all_rest", "beats", "bytes", "duration_seconds", "format",
                                        "musical_duration_seconds", "note_count", "path", "peak",
                                        "rendered_frames", "repeats", "sample_rate", "warnings"}));
    EXPECT_EQ(*members.find("sample_rate"), json_value::Value::unsigned_integer(44'100));
    // The peak is a float and JSON holds a double. Widening is exact, so equality can be tested
    // without a tolerance.
    EXPECT_EQ(*members.find("peak"), json_value::Value::binary64(*summary->peak));
}

TEST(PublishExport, ACurrentChartPlaysTheDraftsTieReplucked) {
    const TempDir dir;
    Document document = progression(2, 4, 120);
    // Both steps get the same shape, so the tie on the second joins equal notes.
    document.steps[1] = document.steps[0];
    // Connections are indexed from the sixth string: 0 is S6 and 3 is S3, the fourth entry of the
    // attribute checked below.
    document.steps[1].performance[3] = StringConnection::Tie;
    // Selecting comes after the edits, so the current shape that gets exported is the one with the
    // tie.
    document.select_step(1);
    ExportOptions options = options_for(ExportFormat::Svg);
    options.scope = ExportScope::Current;

    // The scope check is called directly because its result holds the compiled performance, where
    // a struck note can be told from a continued one.
    const auto input = check_export_scope(document, options);
    ASSERT_TRUE(input.has_value()) << input.error();
    // Exported alone, the step has no earlier note to continue, so the tied string gets an event
    // of its own.
    EXPECT_EQ(input->performance.compiled.events[3].size(), 1U); // struck, not continued

    const std::string path = dir.path("current.svg");
    const auto summary = publish_export(document, options, path, false);
    ASSERT_TRUE(summary.has_value()) << summary.error();
    // Six notes means one for each string, the tied one included.
    EXPECT_EQ(summary->note_count, 6U);
    const std::string svg = read_file(path);
    // The chart still shows the tie as written in the document, even though the exported
    // performance strikes the string again.
    EXPECT_NE(
        svg.find(R"(data-performance-s6-to-s1="repluck,repluck,repluck,tie,repluck,repluck")"),
        std::string::npos);
    EXPECT_NE(svg.find("S3: Tie from step 1; no new attack, natural decay."), std::string::npos);
    // The published file must equal the renderer's output byte for byte, so publishing may add or
    // change nothing.
    EXPECT_EQ(svg, *charts::render_practice_sheet(document, options));
}

// These strings are what the JSON summary carries, as in "format":"Midi" above. They are
// capitalised names, not file extensions, and renaming one changes the output for whoever reads
// it.
TEST(ExportScopeValue, ScopesAndFormatsByTheirNames) {
    EXPECT_EQ(to_value(ExportScope::Current), json_value::Value::string("Current"));
    EXPECT_EQ(to_value(ExportScope::Progression), json_value::Value::string("Progression"));
    const std::pair<ExportFormat, const char*> formats[] = {{ExportFormat::Midi, "Midi"},
                                                            {ExportFormat::Wav, "Wav"},
                                                            {ExportFormat::Svg, "Svg"},
                                                            {ExportFormat::Html, "Html"}};
    for (const auto& [format, name] : formats) {
        EXPECT_EQ(to_value(format), json_value::Value::string(name));
    }
}

} // namespace export_publish_test
} // namespace
