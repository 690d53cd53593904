// The WAV export: its length with and without a tail, the RIFF limit before
// anything is written, all-rest silence without a render, the tail's
// silence, non-finite samples, and the file read back by sox.
#include <lutmora_engine/service/export/export_scope.hpp>
#include <lutmora_engine/service/export/wav/wav_export.hpp>

#include "audition_notation.hpp"
#include "export_readback.hpp"
#include "performance_fixtures.hpp"
#include "service/export/wav/wav_blocks.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace {
namespace export_wav_test {

using namespace performance_test;
using audition_test::said;
using export_test::NewFile;
using export_test::output_of;
using export_test::stat_value;
using test_support::TempDir;

// The interleaved samples after the 68-byte header.
std::vector<float> samples_of(const std::string& bytes) {
    std::vector<float> samples;
    // The loop stops at the last whole sample, so a file cut off in the middle of one yields the
    // samples before it, and a file shorter than the header yields none.
    for (std::size_t at = 68; at + 4 <= bytes.size(); at += 4) {
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // The bytes are put together lowest first, whatever the byte order of the machine: 00
            // 00 00 3F becomes 0x3F000000, which is 0.5. The cast to unsigned char keeps a byte of
            // 0x80 or more from being sign-extended over the others.
            bits |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
        }
        samples.push_back(std::bit_cast<float>(bits));
    }
    return samples;
}

// One beat of E major at 240 BPM: 12000 frames of music at 48 kHz.
Document one_beat() {
    Document document = progression(0, 4, 240);
    document.steps = {Step{shape("E", e_major), 1, {}, {}}};
    return document;
}

ExportInput input_for(const Document& document, const ExportOptions& options = {}) {
    auto input = check_export_scope(document, options);
    if (!input) {
        // ASSERT macros need a function that returns void, so this helper throws, and GoogleTest
        // reports the exception as a failure of the calling test.
        throw std::runtime_error(input.error());
    }
    return std::move(*input);
}

TEST(ExportFrames, TheMusicAndItsTailWithinTheRiffLimit) {
    // The exporter's full sentence, kept word for word because said() is compared with it exactly.
    const std::string riff =
        "This WAV exceeds the classic RIFF 4-GiB limit; choose fewer repeats or a lower sample "
        "rate";
    struct Case {
        std::string name;
        std::uint64_t musical;
        bool all_rest;
        std::uint32_t rate;
        std::uint16_t tail_ms;
        std::string outcome;
        // The frames expected of an accepted case; a refused one carries 0 here, which is not
        // compared.
        std::uint64_t frames;
    };
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // The tail is rate * tail_ms / 1000 in whole frames: 44100 * 1 / 1000 is 44, and 100 + 44 =
    // 144. The case past the limit adds 48000 to 536822896 and lands on 536870896, the first count
    // refused. The sum that wraps has its own sentence, since a wrapped total could look small
    // enough to pass.
    const Case cases[] = {
        {"1000 ms at 48 kHz", 12'000, false, 48'000, 1'000, "ok", 60'000},
        {"1 ms at 44.1 kHz, rounded down", 100, false, 44'100, 1, "ok", 144},
        {"no tail when all rest", 12'000, true, 48'000, 1'000, "ok", 12'000},
        {"536870895 frames", 536'870'895, true, 48'000, 1'000, "ok", 536'870'895},
        {"536870896 frames", 536'870'896, true, 48'000, 1'000, riff, 0},
        {"a tail past the limit", 536'822'896, false, 48'000, 1'000, riff, 0},
        {"a sum past 64 bits", most, false, 48'000, 1, "WAV duration overflow", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frames = wav::export_frames(c.musical, c.all_rest, c.rate, c.tail_ms);
        EXPECT_EQ(said(frames), c.outcome);
        if (frames) {
            EXPECT_EQ(*frames, c.frames);
        }
    }
}

TEST(WavExport, OneBeatWithTheDefaultsReadBackBySox) {
    TempDir dir;
    // NewFile creates with O_EXCL, so each path can be made only once. Being declared after the
    // directory, it is closed before the directory object is destroyed.
    NewFile file(dir.path("one-beat.wav"));
    const ExportInput input = input_for(one_beat());
    EXPECT_EQ(input.musical_frames, 12'000U);
    const auto exported = wav::export_wav(input, ExportOptions{}, file.descriptor());
    ASSERT_TRUE(exported.has_value()) << exported.error();
    // The beat and the default 1000 ms tail.
    EXPECT_EQ(exported->frames, 60'000U);
    const std::string bytes = file.bytes();
    // A frame is two channels of four bytes, hence 8 bytes for each of the 60000 frames after the
    // header.
    ASSERT_EQ(bytes.size(), 68U + 60'000 * 8);

    const std::vector<float> samples = samples_of(bytes);
    float peak = 0.0f;
    for (const float sample : samples) {
        peak = std::max(peak, std::fabs(sample));
    }
    // Compared exactly: the samples are stored as the floats they were, so the largest magnitude
    // in the file, over both channels, has to be the reported peak itself.
    EXPECT_EQ(exported->peak, peak);
    // Keeps a silent render from passing the comparison above with a peak of zero on both sides.
    EXPECT_GT(peak, 0.01f);
    // The release has ended well before the tail does: its last 100 ms are
    // exact silence.
    EXPECT_TRUE(std::all_of(samples.end() - 2 * 4'800, samples.end(),
                            [](float sample) { return sample == 0.0f; }));

    // sox warns that the 40-byte extensible format chunk lacks a trailing
    // extension size, which that chunk never has: only standard output is
    // compared.
    const std::string path = file.path();
    EXPECT_EQ(output_of("sox --i -r " + path), "48000\n");
    EXPECT_EQ(output_of("sox --i -c " + path), "2\n");
    EXPECT_EQ(output_of("sox --i -b " + path), "32\n");
    EXPECT_EQ(output_of("sox --i -e " + path), "Floating Point PCM\n");
    EXPECT_EQ(output_of("sox --i -s " + path), "60000\n");
    // sox prints its statistics on standard error, so this call has to merge the two streams where
    // the ones above drop it.
    const std::string stat = output_of("sox " + path + " -n stat", true);
    // The minimum is a negative number, negated here so that the larger swing of the two is
    // compared with the peak, which is a magnitude. The tolerance allows for the decimals that sox
    // prints.
    const double largest =
        std::max(stat_value(stat, "Maximum amplitude"), -stat_value(stat, "Minimum amplitude"));
    EXPECT_NEAR(largest, exported->peak, 1e-6);
}

TEST(WavExport, TheRiffLimitIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    NewFile file(dir.path("long.wav"));
    ExportInput input = input_for(one_beat());
    // Only the count is changed; the timeline still holds one beat. The refusal thus comes from
    // the arithmetic alone, and the empty file shows that not even the header went out.
    input.musical_frames = 536'822'896; // with the 48000-frame tail: one frame too many
    const auto exported = wav::export_wav(input, ExportOptions{}, file.descriptor());
    EXPECT_EQ(said(exported),
              "This WAV exceeds the classic RIFF 4-GiB limit; choose fewer repeats or a lower "
              "sample rate");
    EXPECT_EQ(file.bytes(), "");
}

TEST(WavExport, AnAllRestExportIsExactSilenceWithoutARender) {
    Document document = progression(0, 4, 120);
    document.steps = {Step{shape("", rest), 4, {}, {}}, Step{shape("", rest), 2, {}, {}}};
    ExportInput input = input_for(document);
    ASSERT_TRUE(input.all_rest);
    // A timeline no render could play: more commands at one frame than a
    // block takes. The export never asks for it.
    std::vector<synth_core::TimedEvent> crowded(300);
    auto unplayable = EngineTimeline::single(input.musical_frames, crowded, {});
    ASSERT_TRUE(unplayable.has_value());
    // If the all-rest path did start a render, this timeline would make the export fail, so its
    // success is the proof that none was started.
    input.performance.frame_timeline = std::move(*unplayable);

    TempDir dir;
    NewFile file(dir.path("rest.wav"));
    const auto exported = wav::export_wav(input, ExportOptions{}, file.descriptor());
    ASSERT_TRUE(exported.has_value()) << exported.error();
    // Six beats at 120 BPM and no tail.
    EXPECT_EQ(*exported, (wav::WavExport{144'000, 0.0f}));
    const std::vector<float> samples = samples_of(file.bytes());
    ASSERT_EQ(samples.size(), 2U * 144'000);
    // Compared by bits and not by value: a negative zero equals 0.0f but has its sign bit set and
    // would fail here.
    EXPECT_TRUE(std::ranges::all_of(
        samples, [](float sample) { return std::bit_cast<std::uint32_t>(sample) == 0; }));

    // The same timeline under a sounding export is refused at its first block.
    ExportInput sounding = input_for(one_beat());
    // The counterpart to the first half: it shows that the timeline really cannot be rendered,
    // without which the success above would prove nothing.
    sounding.performance.frame_timeline = input.performance.frame_timeline;
    NewFile other(dir.path("sounding.wav"));
    EXPECT_EQ(said(wav::export_wav(sounding, ExportOptions{}, other.descriptor())),
              "event output/budget cannot contain the whole preview; no state advanced");
}

TEST(WavExport, ATailThatEndsBeforeTheReleaseIsRefused) {
    const ExportInput input = input_for(one_beat());
    TempDir dir;
    // A tail of 20 ms is 960 frames at 48 kHz, too few for this release to die away, and 0 leaves
    // no room at all. The export must refuse instead of cutting the sound off.
    for (const std::uint16_t tail_ms : {0, 20}) {
        SCOPED_TRACE(tail_ms);
        NewFile file(dir.path("short-tail-" + std::to_string(tail_ms) + ".wav"));
        ExportOptions options;
        options.tail_ms = tail_ms;
        EXPECT_EQ(said(wav::export_wav(input, options, file.descriptor())),
                  "The selected WAV tail window ends before release is silent; increase tail "
                  "milliseconds");
    }
}

TEST(WavExport, NonfiniteSamplesAreRefusedBeforeTheyAreWritten) {
    struct Case {
        std::string name;
        bool left;
        float value;
    };
    // The cases put a bad value in either channel and use both kinds, so a check that looks at one
    // channel only, or for NaN only, fails one of them.
    const Case cases[] = {
        {"a NaN on the right", false, std::numeric_limits<float>::quiet_NaN()},
        {"an infinity on the left", true, -std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        NewFile file(dir.path("nonfinite.wav"));
        auto writer = wav::create_float_writer(wav::BufferedFileOutput(file.descriptor()), 48'000);
        ASSERT_TRUE(writer.has_value());
        int block = 0;
        // 3000 frames make blocks of 1024, 1024 and 952. The empty second argument means that
        // there is no cancel test.
        const auto peak = wav::detail::write_blocks(
            3'000, {},
            [&](std::span<float> left, std::span<float> right) -> std::expected<void, std::string> {
                std::ranges::fill(left, 0.25f);
                std::ranges::fill(right, -0.5f);
                // Only the second block is spoilt, at its fourth frame. The count at the end has
                // to be the 1024 frames of the first block: the three good frames before the bad
                // one are held back with the rest of their block.
                if (++block == 2) {
                    (c.left ? left : right)[3] = c.value;
                }
                return {};
            },
            *writer);
        EXPECT_EQ(said(peak), "Nonfinite PCM refused before publishing the WAV");
        EXPECT_EQ(writer->frames_written(), 1'024U);
    }
}

// A render that continues one ramp over the spans it is handed, so that
// every frame's samples tell where the frame lies; `refuse_at` (when above
// 0) is the call that refuses, `nonfinite_at` the frame that is NaN.
struct RampRender {
    std::uint64_t refuse_at = 0;
    std::uint64_t nonfinite_at = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t calls = 0;
    std::uint64_t frame = 0;

    std::expected<void, std::string> operator()(std::span<float> left, std::span<float> right) {
        // The count is raised before it is compared, so the first call is 1 and a refuse_at of 0
        // matches no call.
        if (++calls == refuse_at) {
            return std::unexpected(std::string("the render refused"));
        }
        for (std::size_t i = 0; i < left.size(); ++i, ++frame) {
            // The ramp repeats every 1000 frames while a block has 1024, so neighbouring blocks
            // start 24 steps apart. Blocks written twice, dropped or swapped therefore change the
            // file. The largest value is 0.999, on the left, as the right channel has half the
            // size.
            left[i] = frame == nonfinite_at ? std::numeric_limits<float>::quiet_NaN()
                                            : static_cast<float>(frame % 1000) / 1000.0f;
            right[i] = -left[i] / 2.0f;
        }
        return {};
    }
};

TEST(WavExport, RenderingAheadWritesWhatTheBlockLoopWrites) {
    // 20 blocks and a short one: more than one batch of the thread that
    // renders ahead, the last one short.
    constexpr std::uint64_t frames = 20 * 1024 + 300;
    struct Case {
        std::string name;
        RampRender render;
        std::uint64_t cancel_at_call; // 0: never
        std::string refusal;          // empty: the export completes
        std::uint64_t written;        // frames written when it stops
        std::uint64_t asked;          // calls of the cancel test
        bool as_the_loop;             // the block loop writes the same file
    };
    // The cancel test is asked once before each block, so a run stopped at block 11, counted from
    // 0, has asked 12 times and written 11 blocks. The refusing render counts calls, and a call
    // covers one block in the loop but up to sixteen when rendering ahead; the two files would
    // differ, so that case is not compared.
    const Case cases[] = {
        {"every block", RampRender{}, 0, "", frames, 21, true},
        {"a NaN in block 11", RampRender{0, 11 * 1024 + 5}, 0,
         "Nonfinite PCM refused before publishing the WAV", 11 * 1024, 12, true},
        {"cancelled before block 3", RampRender{}, 3, "Export cancelled", 2 * 1024, 3, true},
        // The render is asked for sixteen blocks at a time: its second call
        // renders blocks 16 to 20, and its refusal stands at block 16.
        {"a render that refuses its second batch", RampRender{2}, 0, "the render refused",
         16 * 1024, 17, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        struct Written {
            std::string outcome;
            std::uint64_t frames = 0;
            std::uint64_t asked = 0;
            std::string bytes;
        };
        // Runs one case through either writer and gathers all that can be seen from outside: the
        // outcome, the frames, the questions asked and the bytes. The two runs need different file
        // names because NewFile refuses an existing one.
        const auto write = [&](bool ahead) {
            NewFile file(dir.path(ahead ? "ahead.wav" : "loop.wav"));
            auto writer =
                wav::create_float_writer(wav::BufferedFileOutput(file.descriptor()), 48'000);
            EXPECT_TRUE(writer.has_value());
            Written out;
            const CancelTest cancelled = [&] {
                // Asked before it is compared, as in RampRender: the first question is 1, so a
                // cancel_at_call of 0 lets the export run to its end.
                return ++out.asked == c.cancel_at_call;
            };
            // A copy, so that both runs start with the ramp and the call count at zero. It is
            // passed by std::ref to keep that state in one object even if the writer copies its
            // callable. It lives in this call only, so the thread that renders ahead must be done
            // with it before write_blocks_ahead returns.
            RampRender render = c.render;
            const auto peak =
                ahead
                    ? wav::detail::write_blocks_ahead(frames, cancelled, std::ref(render), *writer)
                    : wav::detail::write_blocks(frames, cancelled, std::ref(render), *writer);
            out.outcome = peak ? std::to_string(*peak) : peak.error();
            out.frames = writer->frames_written();
            // The output is buffered and the file is read back through its path, so what is still
            // in memory has to be flushed first, after a refusal as well.
            EXPECT_TRUE(writer->output().flush().has_value());
            out.bytes = file.bytes();
            return out;
        };
        const Written ahead = write(true);
        EXPECT_EQ(ahead.outcome, c.refusal.empty() ? std::to_string(0.999f) : c.refusal);
        EXPECT_EQ(ahead.frames, c.written);
        EXPECT_EQ(ahead.asked, c.asked);
        // Two samples per frame: the file must hold just the frames the writer counted, with
        // nothing of the blocks rendered ahead but not accepted.
        EXPECT_EQ(samples_of(ahead.bytes).size(), 2 * c.written);
        if (c.as_the_loop) {
            const Written loop = write(false);
            EXPECT_EQ(ahead.outcome, loop.outcome);
            EXPECT_EQ(ahead.asked, loop.asked);
            EXPECT_EQ(ahead.bytes, loop.bytes);
        }
    }
}

TEST(WavExport, AnEmptyAllRestPlanIsTheBareHeader) {
    Document document = progression(0, 4, 120);
    document.steps = {Step{shape("", rest), 1, {}, {}}};
    ExportInput input = input_for(document);
    ASSERT_TRUE(input.all_rest);
    // Set by hand, as the one-beat rest would otherwise give frames. With no tail for a rest, the
    // file has no samples at all.
    input.musical_frames = 0;
    TempDir dir;
    NewFile file(dir.path("empty.wav"));
    const auto exported = wav::export_wav(input, ExportOptions{}, file.descriptor());
    ASSERT_TRUE(exported.has_value()) << exported.error();
    EXPECT_EQ(*exported, (wav::WavExport{0, 0.0f}));
    const std::string bytes = file.bytes();
    ASSERT_EQ(bytes.size(), 68U);
    const auto u32_at = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
        }
        return value;
    };
    // The RIFF size leaves out the first 8 bytes of the file, so a bare header of 68 bytes gives
    // 60. The data size is the header's last field, at 64 to 67.
    EXPECT_EQ(u32_at(4), 60U); // RIFF size
    EXPECT_EQ(u32_at(64), 0U); // data size
    // The length is given because the text contains zero bytes, and the constructor without it
    // would stop at the first of them.
    const std::string guid("\x03\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
    EXPECT_EQ(bytes.substr(44, 16), guid);
}

TEST(WavExport, ACancelTestStopsTheRenderBeforeTheNextBlock) {
    const ExportInput input = input_for(one_beat()); // 60000 frames with the tail: 59 blocks
    struct Case {
        std::string name;
        int cancel_at_call; // the cancel test's call that says stop
        int rendered;       // the blocks rendered before it
    };
    // 58 full blocks cover 59392 of the 60000 frames, and the 59th holds the last 608. A stop at
    // question n must leave n - 1 blocks rendered.
    const Case cases[] = {
        {"before the first block", 1, 0},
        {"before the third block", 3, 2},
        {"before the last block", 59, 58},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        NewFile file(dir.path("cancelled.wav"));
        int asked = 0;
        int rendered = 0;
        ExportControl control;
        control.cancelled = [&] {
            // It goes on saying stop once it has begun, so the exact count checked below shows
            // that the export did not ask again after the first yes.
            return ++asked >= c.cancel_at_call;
        };
        // Stands in for the engine and counts its calls. The count has to match block for block,
        // so a render supplied this way may not be called ahead of the cancel test.
        control.render = [&](std::span<float> left, std::span<float> right) {
            ++rendered;
            std::ranges::fill(left, 0.125f);
            std::ranges::fill(right, -0.125f);
            return std::expected<void, std::string>{};
        };
        EXPECT_EQ(said(wav::export_wav(input, ExportOptions{}, file.descriptor(), control)),
                  "Export cancelled");
        EXPECT_EQ(asked, c.cancel_at_call);
        EXPECT_EQ(rendered, c.rendered);
    }
}

TEST(WavExport, ADestinationThatCannotBeWritten) {
    TempDir dir;
    test_support::write_file(dir.path("read-only.wav"), "");
    // The file exists already, so the default flags with O_EXCL would fail to open it. Writing to
    // a descriptor opened for reading gives error 9 even for root, which permission bits would not
    // stop.
    NewFile file(dir.path("read-only.wav"), O_RDONLY);
    EXPECT_EQ(said(wav::export_wav(input_for(one_beat()), ExportOptions{}, file.descriptor())),
              "encode failed: Bad file descriptor (os error 9)");
}

} // namespace export_wav_test
} // namespace
