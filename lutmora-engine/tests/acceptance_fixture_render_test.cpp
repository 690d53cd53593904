// Fixture renders: the measures, the acceptance thresholds and their
// sentence, the render length of a progression and of a chord preview, the
// two files and the render record.
#include "service/acceptance/render/fixture.hpp"

#include "json_members.hpp"
#include "performance_fixtures.hpp"
#include "service/acceptance/performance/render.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace acceptance_fixture_render_test {

using namespace acceptance_test;
using namespace performance_test;
using namespace lutmora_engine::acceptance;
using json_value::Value;
using test_support::TempDir;

// Interleaved frames of a left and a right value.
std::vector<float> frames_of(float left, float right, std::size_t count) {
    std::vector<float> pcm;
    // Frame i ends up at samples 2i and 2i + 1, so the vector holds twice `count` samples.
    for (std::size_t i = 0; i < count; ++i) {
        pcm.push_back(left);
        pcm.push_back(right);
    }
    return pcm;
}

// Alternating signs: no dc, rms and peak both `level`.
std::vector<float> alternating(float level, std::size_t frames) {
    return frames_of(level, -level, frames);
}

TEST(MeasurePcm, OverAllInterleavedSamples) {
    // The four squares sum to 0.625, so the mean square is 0.15625; the plain sum is 0.5, so the
    // mean is 0.125. The stereo measure works per frame instead: the differences are 1 and 0, and
    // their mean square over two frames is 0.5.
    const PcmMeasures measured = measure_pcm(std::vector<float>{0.5f, -0.5f, 0.25f, 0.25f});
    EXPECT_TRUE(measured.finite);
    EXPECT_EQ(measured.peak, 0.5f);
    EXPECT_DOUBLE_EQ(measured.rms, std::sqrt(0.15625));
    EXPECT_DOUBLE_EQ(measured.dc_mean, 0.125);
    EXPECT_DOUBLE_EQ(measured.stereo_difference_rms, std::sqrt(0.5));
    EXPECT_EQ(measured.clipped_samples, 0U);

    // Full scale itself counts as clipped, on either side: 1, -1 and 1.5 make three, while 0.999
    // stays out. The peak is not capped at 1.
    const PcmMeasures clipped = measure_pcm(std::vector<float>{1.0f, -1.0f, 0.999f, 1.5f});
    EXPECT_EQ(clipped.clipped_samples, 3U);
    EXPECT_EQ(clipped.peak, 1.5f);

    const PcmMeasures broken =
        measure_pcm(std::vector<float>{0.1f, std::numeric_limits<float>::quiet_NaN()});
    EXPECT_FALSE(broken.finite);
}

TEST(CheckFixturePcm, TheThresholdsAndTheirSentence) {
    struct Case {
        std::string name;
        std::vector<float> pcm;
        std::string expected;
    };
    // These are 480,000 samples, not frames. One sample of 0.5 gives an rms of sqrt(0.25 /
    // 480,000), about 0.00072, and a mean of 0.5 / 480,000, so the peak looks healthy while the
    // rms falls far short of 0.01.
    std::vector<float> one_click(480'000, 0.0f);
    one_click[100] = 0.5f;
    // Pairs of neighbouring levels pin both limits: 0.98 is refused and the value just under it
    // passes, 0.01 passes and the value just under it is refused. The offset case has an
    // acceptable level and fails on its mean. In the sentence the peak prints as a float and the
    // rms as a double, which is why the same 0.98 reads 0.9800000190734863 the second time.
    const Case cases[] = {
        {"strum", std::vector<float>(1'000, 0.0f),
         "strum PCM failed: finite=true peak=0 rms=0 dc=0"},
        {"loud", alternating(0.98f, 100),
         "loud PCM failed: finite=true peak=0.98 rms=0.9800000190734863 dc=0"},
        {"just below clipping", alternating(0.97999996f, 100), "ok"},
        {"soft", alternating(0.01f, 100), "ok"},
        {"softer", alternating(std::nextafter(0.01f, 0.0f), 100),
         "softer PCM failed: finite=true peak=0.009999999 rms=0.009999998845159981 dc=0"},
        // A single click passes the peak test but is quiet everywhere.
        {"click", one_click,
         "click PCM failed: finite=true peak=0.5 rms=0.0007216878364870322 "
         "dc=0.0000010416666666666667"},
        {"offset", frames_of(0.3f, 0.3f, 100),
         "offset PCM failed: finite=true peak=0.3 rms=0.30000001192092896 dc=0.30000001192092896"},
        {"broken",
         {0.5f, std::numeric_limits<float>::infinity()},
         "broken PCM failed: finite=false peak=inf rms=inf dc=inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = check_fixture_pcm(c.name, measure_pcm(c.pcm));
        // Success carries no text, so it is turned into "ok" to let one table hold both outcomes.
        EXPECT_EQ(checked ? "ok" : checked.error(), c.expected);
    }
}

TEST(RenderFixture, AProgressionRendersItsMusicAnd500Milliseconds) {
    const TempDir dir;
    const Document document = progression(2, 1, 240);
    const auto record = render_fixture(dir.path(), "strum", document, true, PlayingStyle::Strum);
    ASSERT_TRUE(record) << record.error();
    // The same document is prepared again here, so the record is held against the schedule itself
    // and not against copied numbers.
    const PreparedPerformance performance =
        prepared(document, request(PerformanceMode::Progression));
    EXPECT_EQ(integer(*record, "sequenceFrames"), performance.total_frames);
    // The extra 24,000 frames are 500 milliseconds at 48,000 frames a second. They are added after
    // the music, so `sequenceFrames` must stay without them.
    EXPECT_EQ(integer(*record, "frames"), performance.total_frames + 24'000);
    // The second step starts at 12,000, a quarter of a second, which is one beat at 240 beats a
    // minute.
    EXPECT_EQ(compact(member(*record, "stepFrames")), "[0,12000]");
    EXPECT_EQ(compact(member(*record, "baseOpenMidi")), "[40,45,50,55,59,64]");
    EXPECT_EQ(compact(member(*record, "physicalStrings")), "[0,1,2,3,4,5]");
    EXPECT_EQ(compact(member(*record, "style")), "\"strum\"");
    EXPECT_EQ(compact(member(*record, "actualTraceFile")), "\"strum.trace.json\"");
    EXPECT_EQ(integer(*record, "clippedSamples"), 0U);
    EXPECT_EQ(member(*record, "finite"), Value::boolean(true));

    // Keys in byte order, `actualTraceFile` first.
    const auto& object = *record->as_object();
    // The exact count makes a key that is added to or dropped from the record fail here; the two
    // checks below look at the ends of the order alone.
    ASSERT_EQ(object.size(), 20U);
    EXPECT_EQ(object.begin()->name, "actualTraceFile");
    EXPECT_EQ((object.end() - 1)->name, "wavEncoding");

    // Eleven notes (A minor mutes the low string), string by string, each as
    // the performance schedules it.
    const auto& notes = *member(*record, "scheduledNotes").as_array();
    ASSERT_EQ(notes.size(), 11U);
    // `i` runs on across the strings, because the record is one flat list: all notes of string 0,
    // then those of string 1, and so on.
    std::size_t i = 0;
    for (std::size_t s = 0; s < string_count; ++s) {
        for (const sequencer_core::StringEvent& note : performance.compiled.events[s]) {
            SCOPED_TRACE(i);
            EXPECT_EQ(integer(notes[i], "string"), s);
            EXPECT_EQ(integer(notes[i], "startFrame"), note.start);
            // `end` is the frame after the note, so the length is a plain difference with nothing
            // added.
            EXPECT_EQ(integer(notes[i], "durationFrames"), note.end - note.start);
            EXPECT_EQ(integer(notes[i], "midi"), note.pitch);
            // A float widens to a double exactly, so this equality needs no tolerance. Rounding
            // the velocity for the record would break it.
            EXPECT_EQ(member(notes[i], "velocity"),
                      Value::binary64(static_cast<double>(note.velocity)));
            ++i;
        }
    }

    // The WAV holds every rendered frame; the trace file the fixture form.
    const auto wav = decode_wav_evidence(dir.path("strum.wav"));
    ASSERT_TRUE(wav) << wav.error();
    EXPECT_EQ(wav->frames(), performance.total_frames + 24'000);
    // The peak is measured again from the samples read back out of the file. It must equal the
    // recorded peak bit for bit in value, so the file may not lose precision on that sample.
    EXPECT_EQ(Value::binary64(static_cast<double>(measure_pcm(wav->pcm).peak)),
              member(*record, "peak"));
    const auto trace =
        json_value::from_slice(test_support::read_file(dir.path("strum.trace.json")));
    ASSERT_TRUE(trace);
    EXPECT_EQ(integer(*trace, "frames"), performance.total_frames + 24'000);
    EXPECT_EQ(integer(*trace, "sampleRate"), 48'000U);
    EXPECT_EQ(compact(member(*trace, "source")), "\"PerformanceRenderer::render_observed\"");
    EXPECT_EQ(compact(member(*trace, "schema")), "\"lutmora.applied-performance-trace.v1\"");
    // Eleven scheduled notes with an attack and a release each make 22 events.
    EXPECT_EQ(member(*trace, "events").as_array()->size(), 22U);
    EXPECT_EQ(trace->as_object()->size(), 5U);
}

TEST(RenderFixture, AChordPreviewRendersExactlyItsPreparedFrames) {
    const TempDir dir;
    const Document document = progression(2, 1, 240);
    // The `false` asks for the chord preview in place of the progression, although the document
    // has two steps.
    const auto record =
        render_fixture(dir.path(), "pinned-open-drone", document, false, PlayingStyle::Together);
    ASSERT_TRUE(record) << record.error();
    const PreparedPerformance preview =
        prepared(document, request(PerformanceMode::ShapeAudition), PlayingStyle::Together);
    // Both counts equal the prepared length: the 24,000 extra frames of a progression are not
    // added to a preview.
    EXPECT_EQ(integer(*record, "frames"), preview.total_frames);
    EXPECT_EQ(integer(*record, "sequenceFrames"), preview.total_frames);
    EXPECT_EQ(compact(member(*record, "style")), "\"together\"");
}

TEST(RenderFixture, RefusedAudioWritesNothing) {
    const TempDir dir;
    Document silent = progression(2, 1, 240);
    // Every step gets a shape that rests, so the render succeeds but holds nothing except zeros,
    // and the refusal has to come from the measures.
    for (Step& step : silent.steps) {
        step.shape = shape("", rest);
    }
    const auto record = render_fixture(dir.path(), "quiet", silent, true, PlayingStyle::Strum);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), "quiet PCM failed: finite=true peak=0 rms=0 dc=0");
    // An empty directory shows that the measures are checked before either file is written.
    // Writing first and checking later would leave a refused WAV behind.
    EXPECT_TRUE(dir.entries().empty());
}

TEST(RenderFixture, AFailedTraceFileLeavesTheWav) {
    const TempDir dir;
    // A directory already holds the trace file's name, so opening that path for writing fails with
    // the system's error 21, even for a user who may write anywhere.
    std::filesystem::create_directory(dir.path("strum.trace.json"));
    const auto record =
        render_fixture(dir.path(), "strum", progression(2, 1, 240), true, PlayingStyle::Strum);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), "Is a directory (os error 21)");
    // The WAV is written before the trace and is not taken back when the trace fails, so a caller
    // that gets an error can still find a complete, readable WAV.
    EXPECT_TRUE(decode_wav_evidence(dir.path("strum.wav")));
}

TEST(RenderFixture, ThePreparationsRefusalPassesThrough) {
    const TempDir dir;
    Document invalid = progression(1, 1, 240);
    invalid.bpm = 10;
    // The expected sentence is taken from the renderer itself, called with the same document and
    // settings. Its wording can change without touching this test; what is fixed is that the
    // fixture adds nothing to it.
    const auto expected = render_performance(invalid, request(PerformanceMode::Progression),
                                             PlayingStyle::Strum, 48'000, SoundSettings{});
    ASSERT_FALSE(expected);
    const auto record = render_fixture(dir.path(), "strum", invalid, true, PlayingStyle::Strum);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), expected.error());
}

} // namespace acceptance_fixture_render_test
} // namespace
