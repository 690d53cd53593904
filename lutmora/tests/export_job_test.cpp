// The export job: the extension compared in either ASCII case, what is not a
// regular file preserved, a typed destination never replaced and a chosen
// one replaced, cancellation and non-finite audio leaving nothing behind,
// and a progression's WAV and MIDI read back by outside tools.
#include "state/export_job.hpp"

#include "export_readback.hpp"
#include "performance_fixtures.hpp"

#include <base_core/file/system_error.hpp>
#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace export_job_test {

using namespace performance_test;
using export_test::output_of;
using export_test::stat_value;
using lutmora::state::CancelFlags;
using lutmora::views::ExportJobSeams;
using lutmora::views::run_export_job;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Leaves every other option at its default. The tail matters for WAV length, so the read-back test
// passes its own value.
ExportOptions options_for(ExportFormat format, std::uint16_t tail_ms = 1'000) {
    ExportOptions options;
    options.format = format;
    options.tail_ms = tail_ms;
    return options;
}

// Folds success and failure into one string, so a single comparison checks the outcome and, on
// failure, the exact message.
std::string said(const std::expected<ExportSummary, std::string>& result) {
    return result ? "ok" : result.error();
}

// Flags that the test itself raises.
struct Flags {
    // Shared pointers let the job's copy and the test look at the same atomics, so a flag raised
    // after the job has started is seen there.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> shutdown = std::make_shared<std::atomic<bool>>(false);
    // The returned value shares ownership of both atomics, which is why `Flags{}.flags()` works on
    // a temporary: the atomics outlive the `Flags` object.
    [[nodiscard]] CancelFlags flags() const { return {cancel, shutdown}; }
};

// A constant block render, counting its calls; `on_block` may change a block.
struct CountingRender {
    int blocks = 0;
    std::function<void(int, std::span<float>, std::span<float>)> on_block;

    BlockRender seam() {
        // Captures `this`, so the `CountingRender` must stay alive and in place for as long as the
        // returned function may be called.
        return [this](std::span<float> left, std::span<float> right) {
            // Counted before the callback runs, so `on_block` sees 1 for the first block.
            ++blocks;
            std::ranges::fill(left, 0.25f);
            std::ranges::fill(right, -0.25f);
            // Runs after the fill, so whatever the callback writes into the block is what the job
            // receives.
            if (on_block) {
                on_block(blocks, left, right);
            }
            return std::expected<void, std::string>{};
        };
    }
};

TEST(ExportJob, TheExtensionIsComparedInEitherAsciiCase) {
    const TempDir dir;
    struct Case {
        ExportFormat format;
        const char* name;
        const char* outcome;
    };
    // The last extension decides, so song.midi.txt is refused. A bare ".wav" is a name that starts
    // with a dot and has no extension. MIDI accepts both .mid and .midi, while .htm does not pass
    // for .html. The \xff byte checks that a character outside ASCII is merely a mismatch.
    const Case cases[] = {
        {ExportFormat::Midi, "song.MIDI", "ok"},
        {ExportFormat::Midi, "song.Mid", "ok"},
        {ExportFormat::Midi, "song.midi.txt", "Choose a .mid destination for this export"},
        {ExportFormat::Wav, "take.mp3", "Choose a .wav destination for this export"},
        {ExportFormat::Wav, ".wav", "Choose a .wav destination for this export"},
        {ExportFormat::Svg, "chart", "Choose a .svg destination for this export"},
        {ExportFormat::Svg, "chart.SVG", "ok"},
        {ExportFormat::Html, "sheet.htm", "Choose a .html destination for this export"},
        {ExportFormat::Html, "sheet.HtMl", "ok"},
        {ExportFormat::Html, "sheet.\xff", "Choose a .html destination for this export"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(said(run_export_job(progression(2, 1, 240), options_for(c.format),
                                      dir.path(c.name), false, Flags{}.flags())),
                  c.outcome);
    }
    // The accepted names are song.MIDI, song.Mid, chart.SVG and sheet.HtMl. A fifth entry would
    // mean that a refused export had created something.
    EXPECT_EQ(dir.entries().size(), 4U); // the four accepted, nothing else
}

TEST(ExportJob, WhatIsNotARegularFileIsPreserved) {
    const TempDir dir;
    ASSERT_EQ(::mkdir(dir.path("folder.svg").c_str(), 0700), 0);
    write_file(dir.path("target.txt"), "kept");
    // The link points to a regular file, so a check that followed it would find nothing wrong. The
    // job has to look at the link itself.
    ASSERT_EQ(::symlink(dir.path("target.txt").c_str(), dir.path("link.svg").c_str()), 0);
    for (const char* name : {"folder.svg", "link.svg"}) {
        // Choosing a path allows an ordinary file to be replaced, but it must not extend to
        // folders and links.
        for (const bool chosen : {false, true}) {
            SCOPED_TRACE(std::string(name) + (chosen ? " chosen" : " typed"));
            EXPECT_EQ(said(run_export_job(progression(2, 1, 240), options_for(ExportFormat::Svg),
                                          dir.path(name), chosen, Flags{}.flags())),
                      "The export destination is not a regular file; it was preserved");
        }
    }
    struct stat status {};
    // `lstat` does not follow the link, so this confirms that the link is still a link and was not
    // swapped for an exported file.
    ASSERT_EQ(::lstat(dir.path("link.svg").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(read_file(dir.path("target.txt")), "kept");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("folder.svg")));
    // The folder, the link and its target are the three entries; a temporary file left by a
    // refusal would be a fourth.
    EXPECT_EQ(dir.entries().size(), 3U);
}

TEST(ExportJob, ATypedFileIsNeverReplacedAndAChosenOneIs) {
    const TempDir dir;
    const std::string path = dir.path("song.mid");
    write_file(path, "an earlier take");

    const auto typed = run_export_job(progression(2, 1, 240), options_for(ExportFormat::Midi), path,
                                      false, Flags{}.flags());
    // The message comes from the last step, moving the finished temporary file to its name.
    // Refusing an existing name there with EEXIST also covers a file that appears while the export
    // is being written.
    EXPECT_EQ(said(typed),
              "failed to persist temporary file: " + base_core::system_error_text(EEXIST));
    EXPECT_EQ(read_file(path), "an earlier take");
    // The temporary file must be gone after the failure, not only the old content kept.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.mid"});

    // The same call with only the replace argument turned to true, so the different outcome is due
    // to that alone.
    const auto chosen = run_export_job(progression(2, 1, 240), options_for(ExportFormat::Midi),
                                       path, true, Flags{}.flags());
    ASSERT_TRUE(chosen.has_value()) << chosen.error();
    // "MThd" opens every standard MIDI file, so these four characters show that the old text was
    // replaced by a real export.
    EXPECT_EQ(read_file(path).substr(0, 4), "MThd");
    EXPECT_EQ(chosen->bytes, std::filesystem::file_size(path));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.mid"});
}

TEST(ExportJob, RaisedFlagsCancelBeforeAnythingIsChecked) {
    const TempDir dir;
    for (const bool by_shutdown : {false, true}) {
        SCOPED_TRACE(by_shutdown ? "shutdown" : "cancel");
        // Fresh flags in each round keep a flag raised earlier from hiding that the other one is
        // ignored.
        const Flags flags;
        (by_shutdown ? flags.shutdown : flags.cancel)->store(true);
        // Neither the empty progression nor the wrong extension is reached.
        Document empty = progression(0, 1, 240);
        // The empty progression and the .mp3 name are both unfit for a WAV export. Getting "Export
        // cancelled" instead of their errors shows that the flags are looked at first.
        EXPECT_EQ(said(run_export_job(empty, options_for(ExportFormat::Wav), dir.path("a.mp3"),
                                      false, flags.flags())),
                  "Export cancelled");
    }
    EXPECT_TRUE(dir.entries().empty());
}

TEST(ExportJob, ACancelDuringTheRenderStopsWithinABlockAndLeavesNothing) {
    const TempDir dir;
    const Flags flags;
    CountingRender render;
    render.on_block = [&](int block, std::span<float>, std::span<float>) {
        // The flag goes up while the third block is being rendered, so that block still completes
        // and the job has to notice before it asks for a fourth.
        if (block == 3) {
            flags.cancel->store(true);
        }
    };
    ExportJobSeams seams;
    seams.render = render.seam();
    const std::string path = dir.path("take.wav");
    EXPECT_EQ(said(run_export_job(progression(4, 4, 120), options_for(ExportFormat::Wav), path,
                                  false, flags.flags(), seams)),
              "Export cancelled");
    // A count of 3 shows that no further block was requested after the cancellation.
    EXPECT_EQ(render.blocks, 3);
    EXPECT_TRUE(dir.entries().empty());
}

TEST(ExportJob, OneNonfiniteSampleFailsTheExportAndLeavesNothing) {
    const TempDir dir;
    // An unrelated file in the same folder shows that cleaning up removes only what the export
    // itself made.
    write_file(dir.path("keep.txt"), "other");
    CountingRender render;
    render.on_block = [](int block, std::span<float>, std::span<float> right) {
        // One bad value in the last place of the right channel: a check that covered only the left
        // channel, or stopped short of the block's end, would miss it.
        if (block == 5) {
            right.back() = std::numeric_limits<float>::quiet_NaN();
        }
    };
    ExportJobSeams seams;
    seams.render = render.seam();
    EXPECT_EQ(said(run_export_job(progression(2, 1, 240), options_for(ExportFormat::Wav),
                                  dir.path("take.wav"), true, Flags{}.flags(), seams)),
              "Nonfinite PCM refused before publishing the WAV");
    // Rendering ends at the block with the bad sample and does not run on to the end of the piece.
    EXPECT_EQ(render.blocks, 5);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.txt"});
}

// Reports EIO as the result of flushing the directory, without touching the disk.
std::expected<void, int> unconfirmed_sync(std::string_view) {
    return std::unexpected(EIO);
}

TEST(ExportJob, AnUnconfirmedDirectoryFlushStillPublishesWithOneWarning) {
    const TempDir dir;
    ExportJobSeams seams;
    seams.sync_directory = &unconfirmed_sync;
    const auto summary = run_export_job(progression(2, 1, 240), options_for(ExportFormat::Html),
                                        dir.path("sheet.html"), false, Flags{}.flags(), seams);
    // The file already has its final name when the directory is flushed, so a failed flush cannot
    // undo the export. It becomes a warning on a successful result.
    ASSERT_TRUE(summary.has_value()) << summary.error();
    EXPECT_EQ(summary->warnings,
              std::vector<std::string>{
                  "Export published, but directory durability could not be confirmed: " +
                  base_core::system_error_text(EIO)});
    // A practice sheet holds no audio, so these three stay empty rather than being zero.
    EXPECT_FALSE(summary->sample_rate.has_value());
    EXPECT_FALSE(summary->rendered_frames.has_value());
    EXPECT_FALSE(summary->peak.has_value());
}

TEST(ExportJob, AFourStepProgressionReadBackBySoxAndMido) {
    const TempDir dir;
    const Document song = progression(4, 2, 120); // eight beats: four seconds
    const std::string wav_path = dir.path("song.WAV");
    const auto wav = run_export_job(song, options_for(ExportFormat::Wav, 2'000), wav_path, false,
                                    Flags{}.flags());
    ASSERT_TRUE(wav.has_value()) << wav.error();
    // All three optionals are checked here because the lines below read them without asking again.
    ASSERT_TRUE(wav->rendered_frames && wav->sample_rate && wav->peak);
    EXPECT_EQ(*wav->sample_rate, 48'000U);
    // Eight beats at 120 BPM last 4 seconds and the tail adds 2, which makes 6 × 48000 = 288000
    // frames. The musical duration leaves out the tail; the full duration includes it.
    EXPECT_EQ(*wav->rendered_frames, 4U * 48'000 + 2U * 48'000);
    EXPECT_DOUBLE_EQ(wav->musical_duration_seconds, 4.0);
    EXPECT_DOUBLE_EQ(wav->duration_seconds, 6.0);
    // A frame takes 8 bytes, two channels of 32-bit floats, and the rest of the file takes 68. For
    // 288000 frames that gives 2304068 bytes.
    EXPECT_EQ(wav->bytes, 68U + 8U * *wav->rendered_frames);

    EXPECT_EQ(output_of("sox --i -c " + wav_path), "2\n");
    EXPECT_EQ(output_of("sox --i -r " + wav_path), "48000\n");
    EXPECT_EQ(output_of("sox --i -s " + wav_path), std::to_string(*wav->rendered_frames) + "\n");
    EXPECT_EQ(output_of("sox --i -b " + wav_path), "32\n");
    EXPECT_EQ(output_of("sox --i -e " + wav_path), "Floating Point PCM\n");
    const std::string stat = output_of("sox " + wav_path + " -n stat", true);
    // Compares the peak reported by the job with one that sox measures from the written file, so a
    // scaling error between rendering and writing would show.
    EXPECT_NEAR(stat_value(stat, "Maximum amplitude"), *wav->peak, 1e-6) << stat;
    // Without this a silent file would pass, since both peaks would then agree at zero.
    EXPECT_GT(*wav->peak, 0.01f);

    const std::string midi_path = dir.path("song.MIDI");
    const auto midi =
        run_export_job(song, options_for(ExportFormat::Midi), midi_path, false, Flags{}.flags());
    ASSERT_TRUE(midi.has_value()) << midi.error();
    // Prints three lines: the number of tracks, the tempo events in the first track, and the later
    // tracks whose names start with "String". The expected 7, 1 and 6 follow from one tempo track
    // and six strings.
    const std::string tracks =
        output_of("/usr/bin/python3 -c \"import mido, sys\n"
                  "f = mido.MidiFile(sys.argv[1])\n"
                  "print(len(f.tracks))\n"
                  "print(sum(1 for m in f.tracks[0] if m.type == 'set_tempo'))\n"
                  "print(sum(1 for t in f.tracks[1:] if t.name.startswith('String')))\" " +
                      midi_path,
                  true);
    // The tempo track, then one track per string.
    EXPECT_EQ(tracks, "7\n1\n6\n");
}

} // namespace export_job_test
} // namespace
