// The string context suite: its four fixtures as the model builds them, the
// checks of each delivery and of the variants against the reference, and
// the whole suite with its files, read back by sox as well.
#include "service/acceptance/support/string_context/suite.hpp"

#include "export_readback.hpp"
#include "json_members.hpp"

#include <lutmora_engine/infra/settings/sound_settings.hpp>

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace acceptance_string_context_test {

using namespace acceptance_test;
using namespace lutmora_engine;
using namespace lutmora_engine::acceptance;
using namespace lutmora_engine::acceptance::string_context;

using Midi = std::vector<std::uint8_t>;

// One pitch per string, in string order. The first three fixtures reach these notes in different
// ways, so their sound can be compared at equal MIDI.
const Midi same_pitches{40, 45, 50, 55, 59, 64};

TEST(StringContextFixtures, OneStepOfOneBeatBuiltThroughTheModel) {
    // A sounding note is the open pitch plus capo plus fret: the D-standard fixtures give 38 + 2 =
    // 40 on the first string, by fret or by capo, and the last fixture gives 64 + 3 = 67. The
    // notes stay in string order and are not sorted.
    const Midi sounding[] = {same_pitches, same_pitches, same_pitches, {67, 43, 58, 58, 62, 67}};
    for (std::size_t i = 0; i < fixture_rows.size(); ++i) {
        const FixtureRow& row = fixture_rows[i];
        SCOPED_TRACE(row.name);
        const auto fixture = build_fixture(row.custom_open, row.capo, row.position);
        ASSERT_TRUE(fixture) << fixture.error();
        EXPECT_EQ(fixture->custom_tuning, row.custom_open);
        // The label reads the same even where custom_open replaces the pitches, so it does not
        // tell which tuning sounds; custom_tuning does.
        EXPECT_EQ(fixture->tuning, "E Standard");
        EXPECT_EQ(fixture->capo, row.capo);
        // At 240 beats a minute one beat lasts 0.25 s, which is 12'000 frames at 48 kHz, the
        // musical length that the delivery checks expect.
        EXPECT_EQ(fixture->bpm, 240U);
        // All six strings take the same position, so the fixtures vary only in tuning, capo and
        // that one position.
        const Shape shape{std::nullopt,
                          Frets{row.position, row.position, row.position, row.position,
                                row.position, row.position},
                          std::nullopt};
        ASSERT_EQ(fixture->steps.size(), 1U);
        EXPECT_EQ(fixture->steps[0].shape, shape);
        EXPECT_EQ(fixture->steps[0].beats, 1U);
        EXPECT_EQ(fixture->draft, shape);
        const auto midi = expected_midi(*fixture);
        EXPECT_EQ(Midi(midi.begin(), midi.end()), sounding[i]);
    }
}

TEST(StringContextFixtures, TheModelsRefusalIsTheSentence) {
    struct Case {
        const char* name;
        std::optional<OpenPitches> custom_open;
        std::uint8_t capo;
        StringFret position;
        std::string_view text;
    };
    // Each row breaks one rule and leaves the other inputs valid, so the refusal has one possible
    // cause. In the first, 20 alone lies below the allowed pitches. The texts are compared whole
    // because build_fixture hands on the model's own words.
    const Case cases[] = {
        {"open strings below C1", OpenPitches{20, 43, 48, 53, 57, 62}, 0, StringFret::open(),
         "Open-string pitches must be between C1 and C7"},
        {"capo 13", std::nullopt, 13, StringFret::open(), "Invalid capo or tempo"},
        {"fret 25", std::nullopt, 0, StringFret::fretted(25),
         "A shape contains an unplayable fret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fixture = build_fixture(c.custom_open, c.capo, c.position);
        ASSERT_FALSE(fixture);
        EXPECT_EQ(fixture.error(), c.text);
    }
}

TEST(StringContextChecks, TheDeliveryKeepsItsNotesAndItsOneBeat) {
    const std::string changed = "x changed actual MIDI or one-beat delivery timing";
    struct Case {
        const char* name;
        Midi actual;
        std::uint64_t performance_frames;
        std::optional<std::uint64_t> exported_frames;
        bool kept;
    };
    // The accepted row is one beat of 12'000 frames plus a tail of 48'000, one second at 48 kHz.
    // The others miss it by one note, one frame or the order of two strings. A missing frame count
    // is refused too, not taken as correct.
    const Case cases[] = {
        {"as expected", same_pitches, 12'000, 60'000, true},
        {"a note missing", {40, 45, 50, 55, 59}, 12'000, 60'000, false},
        {"a note more", {40, 45, 50, 55, 59, 64, 64}, 12'000, 60'000, false},
        {"two strings swapped", {45, 40, 50, 55, 59, 64}, 12'000, 60'000, false},
        {"a longer beat", same_pitches, 12'001, 60'000, false},
        {"a shorter tail", same_pitches, 12'000, 59'999, false},
        {"no frames reported", same_pitches, 12'000, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto timing = check_delivery_timing("x", same_pitches, c.actual, c.performance_frames,
                                                  c.exported_frames);
        EXPECT_EQ(timing ? "kept" : timing.error(), c.kept ? "kept" : changed);
    }
}

TEST(StringContextChecks, EverySourceMustBeThePhysicalStringModel) {
    // This fixture has equal open pitches on strings 0 and 5 and again on strings 2 and 3, so
    // pitch alone cannot identify a string and the index has to.
    const FixtureRow& row = fixture_rows[3];
    const auto fixture = build_fixture(row.custom_open, row.capo, row.position);
    ASSERT_TRUE(fixture) << fixture.error();
    auto performance = render_performance(
        *fixture, PerformanceOptions{PerformanceMode::Progression, false, 4, 1}.packed(),
        PlayingStyle::Together, 48'000, SoundSettings{});
    ASSERT_TRUE(performance) << performance.error();
    const auto strings = physical_strings(*performance);
    ASSERT_TRUE(strings) << strings.error();
    // baseOpenMidi leaves the capo out: string 0 reports 64 and capo 3 apart, though it sounds 67.
    // A base that already included the capo would count it twice.
    EXPECT_EQ(compact(*strings), R"([{"baseOpenMidi":64,"capo":3,"stringIndex":0},)"
                                 R"({"baseOpenMidi":40,"capo":3,"stringIndex":1},)"
                                 R"({"baseOpenMidi":55,"capo":3,"stringIndex":2},)"
                                 R"({"baseOpenMidi":55,"capo":3,"stringIndex":3},)"
                                 R"({"baseOpenMidi":59,"capo":3,"stringIndex":4},)"
                                 R"({"baseOpenMidi":64,"capo":3,"stringIndex":5}])");

    // One string played by the older pooled guitar instead.
    auto& track = performance->engine_description.tracks[2];
    // track is a reference into performance, so this changes the very description that is checked
    // next. One replaced track is enough to refuse the whole set.
    track.instrument = synth_core::InstrumentDescription{
        synth_core::InstrumentParameters::guitar_synth(synth_core::GuitarConfig{}), 1};
    const auto replaced = physical_strings(*performance);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), "Physical product instrument was replaced by a legacy instrument");
}

// A delivery-shaped PCM: a tone of `peak` through the beat, exact zeros
// from the release segment's end on.
std::vector<float> delivery_pcm(float peak) {
    // Samples are interleaved stereo, so 60'000 frames make 120'000 samples. The zeros set here
    // remain from sample 33'600 on, which is frame 16'800 or 0.35 s.
    std::vector<float> pcm(delivery_samples, 0.0f);
    for (std::size_t i = 0; i < 33'600; ++i) {
        pcm[i] = peak * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    }
    // The sine need not hit exactly 1 at these steps, so one sample is set to the peak itself. No
    // other exceeds it, and the measured peak can be compared without a tolerance.
    pcm[1'000] = peak;
    return pcm;
}

TEST(StringContextChecks, TheDeliveredPcmIsWholeFiniteAudibleAndUnclipped) {
    const std::string unfit = "x physical PCM is silent, nonfinite, clipped, or lacks release";
    struct Case {
        const char* name;
        std::vector<float> pcm;
        std::optional<float> peak; // none: refused
    };
    auto with = [](std::vector<float> pcm, std::size_t at, float value) {
        pcm[at] = value;
        return pcm;
    };
    std::vector<float> short_pcm = delivery_pcm(0.5f);
    // Two samples are one stereo frame, the smallest error in length that keeps the channels
    // paired.
    short_pcm.resize(delivery_samples - 2);
    std::vector<float> long_pcm = delivery_pcm(0.5f);
    long_pcm.resize(delivery_samples + 2);
    // The lower bound is inclusive and the upper one exclusive: 0.001 passes, 1 does not, and
    // 0.99999994 is the largest float below 1. The sign does not matter, so -1 is refused. The NaN
    // sits at 50'000, in the silent part, so the scan must cover more than the tone; a plain
    // maximum could pass over it, because ordering comparisons with NaN are false.
    const Case cases[] = {
        {"a tone", delivery_pcm(0.5f), 0.5f},
        {"a peak of exactly 0.001", delivery_pcm(0.001f), 0.001f},
        {"a peak just below 1", delivery_pcm(0.99999994f), 0.99999994f},
        {"silence", std::vector<float>(delivery_samples, 0.0f), std::nullopt},
        {"a peak below 0.001", delivery_pcm(0.00099f), std::nullopt},
        {"a peak of 1", delivery_pcm(1.0f), std::nullopt},
        {"a negative full-scale sample", with(delivery_pcm(0.5f), 7, -1.0f), std::nullopt},
        {"a NaN", with(delivery_pcm(0.5f), 50'000, std::nanf("")), std::nullopt},
        {"an infinity", with(delivery_pcm(0.5f), 3, std::numeric_limits<float>::infinity()),
         std::nullopt},
        {"one frame short", short_pcm, std::nullopt},
        {"one frame long", long_pcm, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto peak = check_delivered_pcm("x", c.pcm);
        if (c.peak) {
            ASSERT_TRUE(peak) << peak.error();
            EXPECT_EQ(*peak, *c.peak);
        } else {
            ASSERT_FALSE(peak);
            EXPECT_EQ(peak.error(), unfit);
        }
    }
}

TEST(StringContextChecks, TheWavIsTheAuditionAndEndsInSilence) {
    const std::string differs = "x WAV differs from the actual audition configuration/schedule";
    const std::vector<float> wav = delivery_pcm(0.5f);
    struct Case {
        const char* name;
        std::vector<float> wav;
        std::vector<float> audition;
        bool same;
    };
    auto with = [](std::vector<float> pcm, std::size_t at, float value) {
        pcm[at] = value;
        return pcm;
    };
    // An audition may be shorter than the WAV, which here goes on with silence. The reverse is
    // refused even though the extra frame in longer is silent too, since the WAV would then lack a
    // part of the audition.
    std::vector<float> prefix(wav.begin(), wav.begin() + 50'000);
    std::vector<float> longer = wav;
    longer.resize(delivery_samples + 2, 0.0f);
    // The last 100 ms carry one sample, in the WAV and the audition alike.
    const std::vector<float> late = with(wav, delivery_samples - 9'600, 1e-30f);
    // The two late rows give WAV and audition the same samples, so only the rule of silence can
    // refuse them. With 120'000 samples the last 9'600 begin at 110'400: a value there fails, one
    // at 110'399 passes. 1e-30 is far below hearing but not zero, so the silence must be exact.
    const Case cases[] = {
        {"equal", wav, wav, true},
        {"the audition a prefix", wav, prefix, true},
        {"one sample apart", wav, with(wav, 20'000, wav[20'000] + 1e-6f), false},
        {"the audition longer", wav, longer, false},
        {"a sample in the last 100 ms", late, late, false},
        {"a sample just before them", with(wav, delivery_samples - 9'601, 1e-30f),
         with(wav, delivery_samples - 9'601, 1e-30f), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto matched = check_audition_match("x", c.wav, c.audition);
        EXPECT_EQ(matched ? "same" : matched.error(), c.same ? "same" : differs);
    }
}

DeliveredFixture delivered(std::string name, std::vector<float> samples, Midi midi) {
    return DeliveredFixture{std::move(name), {}, std::move(samples), std::move(midi)};
}

TEST(StringContextChecks, AVariantKeepsTheMidiAndMovesEverySegment) {
    // Constant signals make the result exact: 0.75 - 0.25 = 0.5 in every sample, so the RMS is 0.5
    // in each segment whatever its length.
    const std::vector<float> reference(delivery_samples, 0.25f);
    std::vector<float> moved(delivery_samples, 0.75f);
    const auto good = compare_variant(delivered("standard-open", reference, same_pitches),
                                      delivered("v", moved, same_pitches));
    ASSERT_TRUE(good) << good.error();
    ASSERT_EQ(good->size(), 3U);
    const char* names[] = {"attack", "ring", "release"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(compact((*good)[i]), std::string(R"({"differenceRms":0.5,"other":"v",)") +
                                           R"("reference":"standard-open","segment":")" + names[i] +
                                           R"("})");
    }

    struct Case {
        const char* name;
        std::vector<float> samples;
        Midi midi;
        std::string text;
    };
    // Starts from moved, which differs everywhere, and puts one value into the half-open range of
    // a single segment. With 0.25 that segment equals the reference while the others still differ,
    // so the error must name exactly that one.
    auto with_segment = [&](std::size_t segment, float value) {
        std::vector<float> pcm = moved;
        std::fill(pcm.begin() + static_cast<std::ptrdiff_t>(segments[segment].begin),
                  pcm.begin() + static_cast<std::ptrdiff_t>(segments[segment].end), value);
        return pcm;
    };
    // Every sample 2^-24 (about 6e-8) apart: below the bound, so lost.
    std::vector<float> near(delivery_samples);
    // Floats just above 0.25 are 2^-25 apart, so adding 2^-24 is exact and rounding does not blur
    // the RMS.
    std::ranges::transform(reference, near.begin(), [](float s) { return s + 0x1p-24f; });
    // A NaN in the samples makes the difference NaN, and that must count as lost context, not as a
    // change. In the last row all three segments fall short, and the first of them, the attack, is
    // the one reported.
    const Case cases[] = {
        {"another note",
         moved,
         {40, 45, 50, 55, 59, 65},
         "Same-pitch physical-context fixtures changed musical MIDI"},
        {"one note fewer",
         moved,
         {40, 45, 50, 55, 59},
         "Same-pitch physical-context fixtures changed musical MIDI"},
        {"the attack identical", with_segment(0, 0.25f), same_pitches,
         "v lost physical context in attack PCM"},
        {"the ring identical", with_segment(1, 0.25f), same_pitches,
         "v lost physical context in ring PCM"},
        {"the release identical", with_segment(2, 0.25f), same_pitches,
         "v lost physical context in release PCM"},
        {"the attack only a NaN apart", with_segment(0, std::nanf("")), same_pitches,
         "v lost physical context in attack PCM"},
        {"every sample 2^-24 apart", near, same_pitches, "v lost physical context in attack PCM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto compared = compare_variant(delivered("standard-open", reference, same_pitches),
                                              delivered("v", c.samples, c.midi));
        ASSERT_FALSE(compared);
        EXPECT_EQ(compared.error(), c.text);
    }
}

std::vector<std::string> sorted_entries(const std::string& directory) {
    std::vector<std::string> entries = test_support::entries_of(directory);
    std::ranges::sort(entries);
    return entries;
}

TEST(StringContextSuite, FourDeliveriesTheirFilesAndTheReceipt) {
    const test_support::TempDir dir;
    const auto receipt = check_string_context(dir.path());
    ASSERT_TRUE(receipt) << receipt.error();

    std::vector<std::string> expected_files{"receipt.json"};
    // Three files for each of the four fixtures and the receipt make 13.
    for (const FixtureRow& row : fixture_rows) {
        for (const char* suffix : {".lutmora", ".wav", ".mid"}) {
            expected_files.push_back(std::string(row.name) + suffix);
        }
    }
    std::ranges::sort(expected_files);
    EXPECT_EQ(sorted_entries(dir.path("string-context")), expected_files);
    // The returned value and the saved receipt must give the same text, so a caller can use either
    // one.
    EXPECT_EQ(lutmora_engine::json_value::to_text(*receipt, lutmora_engine::json::Layout::Pretty),
              test_support::read_file(dir.path("string-context/receipt.json")));

    std::vector<std::string> members;
    for (const auto& m : *receipt->as_object()) {
        members.push_back(m.name);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"deviceOpened", "fixtures", "instrument",
                                                 "sameMidiSegmentDifferences", "sampleRate",
                                                 "schema", "scope", "subjectiveListening"}));
    EXPECT_EQ(compact(member(*receipt, "schema")), R"("lutmora.physical-string-context.v1")");
    EXPECT_EQ(compact(member(*receipt, "instrument")), R"("GuitarString")");
    EXPECT_EQ(integer(*receipt, "sampleRate"), 48'000U);
    EXPECT_EQ(member(*receipt, "deviceOpened"), Value::boolean(false));
    EXPECT_EQ(member(*receipt, "subjectiveListening"), Value::boolean(false));

    // The second and third fixtures agree in notes and in base pitches; in these fields only the
    // capo tells them apart, which is why it is checked for each fixture and again for each
    // string.
    const char* actual_midi[] = {"[40,45,50,55,59,64]", "[40,45,50,55,59,64]",
                                 "[40,45,50,55,59,64]", "[67,43,58,58,62,67]"};
    const char* base_open[] = {"[40,45,50,55,59,64]", "[38,43,48,53,57,62]", "[38,43,48,53,57,62]",
                               "[64,40,55,55,59,64]"};
    const auto& fixtures = *member(*receipt, "fixtures").as_array();
    ASSERT_EQ(fixtures.size(), 4U);
    for (std::size_t i = 0; i < fixtures.size(); ++i) {
        const Value& fixture = fixtures[i];
        const std::string name(fixture_rows[i].name);
        SCOPED_TRACE(name);
        EXPECT_EQ(*member(fixture, "name").as_string(), name);
        EXPECT_EQ(integer(fixture, "deliveryFrames"), 60'000U);
        EXPECT_EQ(integer(fixture, "musicalFrames"), 12'000U);
        EXPECT_EQ(compact(member(fixture, "actualMidi")), actual_midi[i]);
        EXPECT_EQ(compact(member(fixture, "baseOpenMidi")), base_open[i]);
        EXPECT_EQ(integer(fixture, "capo"), fixture_rows[i].capo);
        EXPECT_EQ(*member(fixture, "wav").as_string(), name + ".wav");
        EXPECT_EQ(*member(fixture, "midi").as_string(), name + ".mid");
        EXPECT_EQ(*member(fixture, "project").as_string(), name + ".lutmora");
        EXPECT_EQ(member(fixture, "wavMatchesAuditionPcm"), Value::boolean(true));
        const auto& strings = *member(fixture, "strings").as_array();
        ASSERT_EQ(strings.size(), 6U);
        // The strings must come in index order and repeat the fixture's own capo and base pitch,
        // so the list and the summary above it cannot disagree.
        for (std::size_t s = 0; s < strings.size(); ++s) {
            EXPECT_EQ(integer(strings[s], "stringIndex"), s);
            EXPECT_EQ(integer(strings[s], "capo"), fixture_rows[i].capo);
            EXPECT_EQ(member(strings[s], "baseOpenMidi"),
                      member(fixture, "baseOpenMidi").as_array()->at(s));
        }
        const double peak = member(fixture, "peak").as_number()->as_f64();
        EXPECT_GE(peak, 0.001);
        EXPECT_LT(peak, 1.0);
        // A loud attack alone could satisfy the peak limits; an RMS above zero in each segment
        // shows that the ring and the release sound as well.
        for (const char* rms : {"attackRms", "ringRms", "releaseRms"}) {
            EXPECT_GT(member(fixture, rms).as_number()->as_f64(), 0.0) << rms;
        }

        // sox reads each delivered WAV as one beat plus the tail.
        const std::string wav = dir.path("string-context/" + name + ".wav");
        // sox gives -s in samples per channel, so the answer is 60000 frames and not 120000. Its
        // output ends in a newline, which the expected texts include.
        EXPECT_EQ(export_test::output_of("sox --i -s " + wav), "60000\n");
        EXPECT_EQ(export_test::output_of("sox --i -r " + wav), "48000\n");
        EXPECT_EQ(export_test::output_of("sox --i -c " + wav), "2\n");
        EXPECT_EQ(export_test::output_of("sox --i -e " + wav), "Floating Point PCM\n");
    }

    const auto& differences = *member(*receipt, "sameMidiSegmentDifferences").as_array();
    // Two variants share the reference's notes and each has three segments, which gives six
    // entries, grouped by variant and then in time order. The reentrant fixture sounds other
    // notes, so it has no place in this comparison.
    ASSERT_EQ(differences.size(), 6U);
    const char* others[] = {"d-standard-fret2",      "d-standard-fret2",
                            "d-standard-fret2",      "d-standard-capo2-open",
                            "d-standard-capo2-open", "d-standard-capo2-open"};
    const char* segment_names[] = {"attack", "ring", "release", "attack", "ring", "release"};
    for (std::size_t i = 0; i < differences.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(*member(differences[i], "other").as_string(), others[i]);
        EXPECT_EQ(*member(differences[i], "reference").as_string(), "standard-open");
        EXPECT_EQ(*member(differences[i], "segment").as_string(), segment_names[i]);
        // This bound lies just above the 2^-24, about 6e-8, that the comparison test expects to be
        // refused, so a difference has to be more than rounding noise.
        EXPECT_GT(member(differences[i], "differenceRms").as_number()->as_f64(), 1e-7);
    }
    EXPECT_EQ(compact(member(*receipt, "sameMidiSegmentDifferences")).find("reentrant"),
              std::string::npos);

    // A second suite into the same output meets "string-context" and
    // writes nothing.
    const std::string before = test_support::read_file(dir.path("string-context/receipt.json"));
    // The directory must be new: a rerun fails with EEXIST, code 17, before it writes, so results
    // of two runs cannot mix.
    const auto again = check_string_context(dir.path());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "File exists (os error 17)");
    EXPECT_EQ(sorted_entries(dir.path("string-context")), expected_files);
    EXPECT_EQ(test_support::read_file(dir.path("string-context/receipt.json")), before);
}

TEST(StringContextSuite, AnOutputThatIsNoDirectoryGivesTheSystemsText) {
    const test_support::TempDir dir;
    test_support::write_file(dir.path("file"), "");
    const auto receipt = check_string_context(dir.path("file"));
    ASSERT_FALSE(receipt);
    // The path exists but is a file, so nothing can be created beneath it; the system's ENOTDIR,
    // code 20, comes back as text.
    EXPECT_EQ(receipt.error(), "Not a directory (os error 20)");
}

} // namespace acceptance_string_context_test
} // namespace
