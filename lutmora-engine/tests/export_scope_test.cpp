// Export options and the prepared export: the defaults and bounds, the two
// scopes, the rate of each format, the ten-hour limit and what the export
// input counts.
#include <lutmora_engine/service/export/export_options.hpp>
#include <lutmora_engine/service/export/export_scope.hpp>

#include "audition_notation.hpp"
#include "performance_fixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
namespace export_scope_test {

using namespace performance_test;
using audition_test::said;

// One sentence covers the title, repeats, current beats, sample rate and tail alike, so a refusal
// tells that a bound was broken but not which one. The tone settings answer with sentences of
// their own.
const std::string out_of_bounds = "Export options exceed their supported bounds";

// `count` copies of `character`.
std::string repeated(std::string_view character, std::size_t count) {
    std::string text;
    // The view is appended whole, so a character of several bytes counts once: 160 times "音" gives
    // 480 bytes. That lets the title bound be shown to count characters and not bytes.
    for (std::size_t i = 0; i < count; ++i) {
        text += character;
    }
    return text;
}

TEST(ExportOptions, Defaults) {
    const ExportOptions options;
    EXPECT_EQ(options.title, "Lutmora practice");
    EXPECT_EQ(options.sound, SoundSettings{});
    EXPECT_EQ(options.sample_rate, 48'000U);
    EXPECT_EQ(options.tail_ms, 1'000U);
    EXPECT_EQ(options.scope, ExportScope::Progression);
    EXPECT_EQ(options.style, PlayingStyle::Strum);
    EXPECT_EQ(options.format, ExportFormat::Wav);
    EXPECT_EQ(options.repeats, 1U);
    EXPECT_EQ(options.current_beats, 4U);
    // The defaults have to pass their own check, since other tests export with an untouched
    // ExportOptions and expect no refusal.
    EXPECT_TRUE(options.validate().has_value());
}

TEST(ExportOptions, Bounds) {
    // A case changes one field of otherwise valid options. Most bounds come as a pair of
    // neighbours, the last value accepted and the first refused, so moving a limit by one breaks a
    // case.
    struct Case {
        std::string name;
        std::function<void(ExportOptions&)> change;
        std::string outcome;
    };
    const Case cases[] = {
        // 160 characters of three bytes each.
        {"a title of 160 characters", [](ExportOptions& o) { o.title = repeated("音", 160); },
         "ok"},
        {"a title of 161 characters", [](ExportOptions& o) { o.title = repeated("a", 161); },
         out_of_bounds},
        {"no repeat", [](ExportOptions& o) { o.repeats = 0; }, out_of_bounds},
        {"16 repeats", [](ExportOptions& o) { o.repeats = 16; }, "ok"},
        {"17 repeats", [](ExportOptions& o) { o.repeats = 17; }, out_of_bounds},
        {"no current beat", [](ExportOptions& o) { o.current_beats = 0; }, out_of_bounds},
        {"17 current beats", [](ExportOptions& o) { o.current_beats = 17; }, out_of_bounds},
        {"7999 Hz", [](ExportOptions& o) { o.sample_rate = 7'999; }, out_of_bounds},
        {"8000 Hz", [](ExportOptions& o) { o.sample_rate = 8'000; }, "ok"},
        {"384000 Hz", [](ExportOptions& o) { o.sample_rate = 384'000; }, "ok"},
        {"384001 Hz", [](ExportOptions& o) { o.sample_rate = 384'001; }, out_of_bounds},
        {"a tail of 5000 ms", [](ExportOptions& o) { o.tail_ms = 5'000; }, "ok"},
        {"a tail of 5001 ms", [](ExportOptions& o) { o.tail_ms = 5'001; }, out_of_bounds},
        {"the tone's own sentence first",
         [](ExportOptions& o) {
             // Two faults at once: the repeats alone would give the general bounds sentence.
             // Getting the release's sentence instead shows that the sound settings are checked
             // before the other fields.
             o.repeats = 0;
             o.sound.release_ms = 500.0f;
         },
         "Audition release is outside its supported range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh options for each case, so that a change made by one cannot reach the next.
        ExportOptions options;
        c.change(options);
        EXPECT_EQ(said(options.validate()), c.outcome);
    }
}

TEST(CheckExportScope, RefusalsInTheirOrder) {
    struct Case {
        std::string name;
        std::function<void(Document&, ExportOptions&)> change;
        std::string outcome;
    };
    // The first two cases carry two faults each, and the sentence that comes back tells which
    // check ran first: document, then options, then the need for steps. A change of that order
    // changes what the user reads.
    const Case cases[] = {
        {"the document first",
         [](Document& d, ExportOptions& o) {
             d.bpm = 20;
             o.repeats = 0;
         },
         "Invalid capo or tempo"},
        {"then the options",
         [](Document& d, ExportOptions& o) {
             // The missing steps would be refused too, with the sentence about adding steps; the
             // bad repeat count has to win.
             d.steps.clear();
             o.repeats = 0;
         },
         out_of_bounds},
        {"a progression without steps", [](Document& d, ExportOptions&) { d.steps.clear(); },
         "Add progression steps or choose Current shape export scope"},
        {"the draft needs no steps",
         [](Document& d, ExportOptions& o) {
             // The same empty progression as in the case before, accepted now because the Current
             // scope takes its single step from the draft.
             d.steps.clear();
             o.scope = ExportScope::Current;
         },
         "ok"},
        {"the renderer's sentence",
         [](Document& d, ExportOptions&) { d.steps[0].shape.frets.reset(); },
         "Choose a shape for E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two steps of four beats at 120 BPM, valid until the case changes them, so a refusal can
        // only come from that change.
        Document document = progression(2, 4, 120);
        ExportOptions options;
        c.change(document, options);
        EXPECT_EQ(said(check_export_scope(document, options)), c.outcome);
    }
}

TEST(CheckExportScope, AProgressionWithItsRepeatsAtTheFormatsRate) {
    const Document document = progression(3, 2, 120);
    ExportOptions options;
    options.repeats = 2;
    options.style = PlayingStyle::Together;
    for (const ExportFormat format :
         {ExportFormat::Wav, ExportFormat::Midi, ExportFormat::Svg, ExportFormat::Html}) {
        SCOPED_TRACE(static_cast<int>(format));
        options.format = format;
        const auto input = check_export_scope(document, options);
        ASSERT_TRUE(input.has_value()) << input.error();
        // Only the WAV keeps the 48000 Hz of the options; the other three formats are timed at
        // 384000 Hz whatever the options say. Code that turns frames into seconds must therefore
        // use the input's rate and not the one in the options.
        const std::uint64_t rate = format == ExportFormat::Wav ? 48'000 : 384'000;
        EXPECT_EQ(input->sample_rate, rate);
        EXPECT_EQ(input->performance.sample_rate, rate);
        // The repeats show in the frames, beats and notes but not in the document, which still
        // holds its three steps once.
        EXPECT_EQ(input->document, document);
        // Six beats at 120 BPM, twice.
        EXPECT_EQ(input->musical_frames, 6 * rate);
        EXPECT_EQ(input->beats, 12U);
        // E major, A minor, E major: 6 + 5 + 6 strings, struck twice.
        EXPECT_EQ(input->note_count, 34U);
        EXPECT_FALSE(input->all_rest);
    }
}

TEST(CheckExportScope, TheCurrentScopeExportsTheDraftAsOneStep) {
    Document document = progression(2, 4, 120);
    // E major sounds all six strings, so the tie and the choke set next each fall on a string that
    // would otherwise be struck.
    document.steps[1] = Step{shape("E", e_major), 4, {}, {}};
    document.steps[1].performance[3] = StringConnection::Tie;
    document.steps[1].performance[5] = StringConnection::Choke;
    // Selecting the step loads it into the draft, which is what the Current scope exports. The
    // selected step's four beats play no part, since the length comes from current_beats.
    document.select_step(1);
    ExportOptions options;
    options.scope = ExportScope::Current;
    options.current_beats = 2;
    options.repeats = 3;

    const auto input = check_export_scope(document, options);
    ASSERT_TRUE(input.has_value()) << input.error();
    // The exported document is rebuilt around the draft: one step, the cursor on it at index 0,
    // and no connections or wrapped ties left over from the two-step progression. It has to pass
    // validation like any other document.
    ASSERT_EQ(input->document.steps.size(), 1U);
    const Step& step = input->document.steps[0];
    EXPECT_EQ(step.shape, document.draft);
    EXPECT_EQ(step.intent, document.draft_intent);
    EXPECT_EQ(step.beats, 2U);
    EXPECT_EQ(step.performance, Performance{});
    EXPECT_EQ(input->document.cursor, std::optional<std::uint64_t>{0});
    EXPECT_EQ(input->document.draft_performance, Performance{});
    EXPECT_EQ(input->document.wrap_ties, (std::array<bool, 6>{}));
    EXPECT_TRUE(input->document.validate().has_value());
    // Two beats at 120 BPM last one second, and three passes make three seconds: 3 * 48000 =
    // 144000 frames.
    EXPECT_EQ(input->musical_frames, 144'000U);
    EXPECT_EQ(input->beats, 6U);
    // Every pass strikes the draft afresh, its tied string too; the choked
    // one is damped instead.
    EXPECT_EQ(input->note_count, 15U);
    // One strike of the tied string per pass. Were the tie honoured, there would be fewer than
    // three events here.
    EXPECT_EQ(input->performance.compiled.events[3].size(), 3U);
    EXPECT_EQ(input->performance.compiled.chokes.size(), 3U);

    // A chart of the draft replucks its tie but keeps its choke.
    options.format = ExportFormat::Svg;
    const auto chart = check_export_scope(document, options);
    ASSERT_TRUE(chart.has_value()) << chart.error();
    EXPECT_EQ(chart->performance.compiled.events[3].size(), 3U);
    EXPECT_TRUE(chart->performance.compiled.events[5].empty());
    EXPECT_EQ(chart->performance.compiled.chokes.size(), 3U);
}

TEST(CheckExportScope, NothingSoundingIsAllRest) {
    Document document = progression(0, 4, 120);
    // The shapes rest but their beats still count: 4 + 2 beats at 120 BPM last three seconds, or
    // 144000 frames at 48 kHz. A piece of rests is accepted as an export, and the flag marks it.
    document.steps = {Step{shape("", rest), 4, {}, {}}, Step{shape("", rest), 2, {}, {}}};
    const auto input = check_export_scope(document, ExportOptions{});
    ASSERT_TRUE(input.has_value()) << input.error();
    EXPECT_TRUE(input->all_rest);
    EXPECT_EQ(input->note_count, 0U);
    EXPECT_EQ(input->musical_frames, 144'000U);
}

TEST(CheckExportDuration, AtMostTenHoursOfMusic) {
    // No document lasts that long (64 steps of 16 beats, 16 times over at
    // 30 BPM, are 9.1 hours), so the bound is shown on the check itself.
    EXPECT_EQ(said(check_export_duration(288'000'000, 8'000)), "ok");
    EXPECT_EQ(said(check_export_duration(288'000'001, 8'000)),
              "Export duration exceeds the explicit ten-hour limit");
    // The same ten hours at the highest rate come to more frames than 32 bits can hold, so the
    // check has to count in 64 bits.
    EXPECT_EQ(said(check_export_duration(13'824'000'000, 384'000)), "ok");
}

} // namespace export_scope_test
} // namespace
