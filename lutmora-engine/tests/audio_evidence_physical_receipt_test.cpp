// The physical guitar PCM receipt: its case grid, the release rendered in
// blocks with its silent-by bound, the measures' windows, the checks with
// their sentence, and real cases of the string model.
#include "infra/audio/physical_evidence/receipt.hpp"

#include "json_members.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {
namespace audio_evidence_physical_receipt_test {

using namespace lutmora_engine::physical_evidence;
using acceptance_test::compact;
using acceptance_test::integer;
using acceptance_test::member;

// Takes the receipt stage by stage, from the list of cases to the recorded value. A PhysicalCase
// becomes a guitar config, its held and release planes are reduced to CaseMeasures, and
// case_failure turns those into either nothing or a sentence. The middle stages run on a counting
// model, hand-filled planes and hand-set measures, so a broken stage shows by itself;
// run_physical_case then goes through the real string model. Both tests of the failure sentence
// start from passing_measures, so its values are shared between them.
TEST(PhysicalGuitarReceipt, RunsTheGridRateThenPitchThenContact) {
    const std::vector<PhysicalCase> cases = physical_cases();
    ASSERT_EQ(cases.size(), 81U);
    // Contact changes fastest, then pitch, then rate. Nine pitches with three contacts make 27
    // cases per rate, so case 27 is the first at 48 kHz and case 80 the last at 96 kHz.
    EXPECT_EQ(cases[0], (PhysicalCase{44'100, 36, Contact::NutOpen, 0}));
    EXPECT_EQ(cases[1], (PhysicalCase{44'100, 36, Contact::CapoOpen, 1}));
    EXPECT_EQ(cases[2], (PhysicalCase{44'100, 36, Contact::Fretted, 2}));
    EXPECT_EQ(cases[3], (PhysicalCase{44'100, 40, Contact::NutOpen, 3}));
    EXPECT_EQ(cases[27], (PhysicalCase{48'000, 36, Contact::NutOpen, 3}));
    EXPECT_EQ(cases[80], (PhysicalCase{96'000, 88, Contact::Fretted, 2}));
    for (std::size_t k = 0; k < cases.size(); ++k) {
        // The string follows the case number through the whole grid and does not restart with a
        // new rate: case 27 gets string 3.
        EXPECT_EQ(cases[k].string_index, k % 6);
    }

    struct Row {
        Contact contact;
        std::uint8_t open_note;
        std::uint8_t capo;
    };
    // The same sounding note 50 is reached three ways: open at 50, open at 48 with the capo adding
    // 2, and open at 45 stopped at fret 5.
    for (const Row& row : {Row{Contact::NutOpen, 50, 0}, Row{Contact::CapoOpen, 48, 2},
                           Row{Contact::Fretted, 45, 0}}) {
        SCOPED_TRACE(contact_row(row.contact).name);
        const auto config = case_config({48'000, 50, row.contact, 4});
        EXPECT_EQ(config.open_note, row.open_note);
        EXPECT_EQ(config.capo, row.capo);
        EXPECT_EQ(config.string_index, 4);
        // Decay and seed must stay those of a default GuitarConfig, so a case varies only where
        // and how the string is played.
        EXPECT_EQ(config.decay_s, synth_core::GuitarConfig{}.decay_s);
        EXPECT_EQ(config.seed, synth_core::GuitarConfig{}.seed);
        // Asking the config where it would play the note ties it to the contact table: the
        // position found must be the one the contact requested.
        EXPECT_EQ(config.string_position(50), contact_row(row.contact).requested);
    }
}

// A model that records its render calls and falls silent once it has
// rendered `silent_after` frames.
class CountingModel final : public synth_core::InstrumentModel {
public:
    explicit CountingModel(std::optional<std::size_t> silent_after) : silent_after_(silent_after) {}

    std::vector<std::size_t> blocks;

    void note_on(std::uint8_t, float, float) noexcept override {}
    void note_off(std::uint8_t) noexcept override {}
    void release_all() noexcept override {}
    void silence_all() noexcept override {}
    void set_parameters(const synth_core::InstrumentParameters&) noexcept override {}
    // The planes are left unwritten because only the block lengths and the running frame count
    // matter to these cases.
    void render(std::span<float> left, std::span<float> right) noexcept override {
        EXPECT_EQ(left.size(), right.size());
        blocks.push_back(left.size());
        rendered_ += left.size();
    }
    // Silence depends on the frames rendered so far, so a caller asking between blocks sees it
    // only at a block's end.
    [[nodiscard]] bool is_silent() const noexcept override {
        return silent_after_ && rendered_ >= *silent_after_;
    }
    [[nodiscard]] std::uint64_t active_voice_count() const noexcept override { return 0; }
    [[nodiscard]] bool is_key_active(std::uint8_t) const noexcept override { return false; }
    void reset() noexcept override {}

private:
    // Empty means the model never reports silence; zero means it is silent before its first block.
    std::optional<std::size_t> silent_after_;
    std::size_t rendered_ = 0;
};

TEST(PhysicalGuitarReceipt, RendersTheReleaseInBlocksAndBoundsItsSilence) {
    struct Row {
        const char* name;
        std::size_t frames;
        std::optional<std::size_t> silent_after;
        std::optional<std::uint64_t> silent_by;
    };
    // The bound is the end of the block in which silence was reached. 1000 frames fall in the
    // fourth block, which ends at 1024; 44050 falls in the short block from 44032 to 44100. A
    // bound of 0 requires asking the model before the first render.
    const Row rows[] = {
        {"already silent", 44'100, 0, 0},
        {"silent inside a block", 44'100, 1'000, 1'024},
        {"silent on a block edge", 48'000, 512, 512},
        {"silent in the short last block", 44'100, 44'050, 44'100},
        {"never silent", 96'000, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CountingModel model(row.silent_after);
        std::vector<float> left(row.frames);
        std::vector<float> right(row.frames);
        EXPECT_EQ(render_release(model, left, right), row.silent_by);
        std::size_t total = 0;
        for (std::size_t i = 0; i < model.blocks.size(); ++i) {
            total += model.blocks[i];
            // Only the last block may be shorter than 256 frames.
            if (i + 1 < model.blocks.size()) {
                EXPECT_EQ(model.blocks[i], 256U);
            }
        }
        // Rendering goes on after silence is found, so even the model that is silent from the
        // start is asked for the full plane.
        EXPECT_EQ(total, row.frames);
    }
    CountingModel model(std::nullopt);
    std::vector<float> left(44'100);
    std::vector<float> right(44'100);
    (void)render_release(model, left, right);
    ASSERT_EQ(model.blocks.size(), 173U); // 172 × 256 + 68
    EXPECT_EQ(model.blocks.back(), 68U);
}

TEST(PhysicalGuitarReceipt, MeasuresItsWindowsAtTheCaseRate) {
    // At 44.1 kHz: attack [0, 441), early [2205, 8820), late [35280, 44100);
    // release first [0, 4410), late [22050, 44100). Each window holds its own
    // constant so a shifted window shows.
    const std::uint32_t rate = 44'100;
    std::vector<float> held(rate, 0.0f);
    std::vector<float> release(rate, 0.0f);
    std::fill(held.begin(), held.begin() + 441, 0.5f);
    std::fill(held.begin() + 2'205, held.begin() + 8'820, 0.25f);
    std::fill(held.begin() + 35'280, held.end(), 0.125f);
    std::fill(release.begin(), release.begin() + 4'410, 0.0625f);
    std::fill(release.begin() + 22'050, release.end(), 0.03125f);
    std::vector<float> right(rate, 0.0f);
    // Clearing six frames after the fill leaves 435 of the 441 attack frames at 0.5, hence the
    // root of 435/441 below. It also keeps the left channel quiet until frame 6, so the right one
    // can be heard first at frame 5.
    std::fill(held.begin(), held.begin() + 6, 0.0f);
    right[3] = -1e-6f; // at the threshold, not above it
    right[5] = -2e-6f; // the right channel speaks first

    const CaseMeasures measures = measure_planes(rate, held, right, release, right);
    // The level comes from the left plane alone: averaging in the nearly silent right plane would
    // lower it.
    EXPECT_DOUBLE_EQ(measures.first_10ms_rms, 0.5 * std::sqrt(435.0 / 441.0));
    EXPECT_EQ(measures.first_audible_frame, 5U);
    // The window constants are powers of two, so their squares and sums are exact and the root
    // gives the constant back.
    EXPECT_DOUBLE_EQ(measures.early_rms, 0.25);
    EXPECT_DOUBLE_EQ(measures.late_rms, 0.125);
    EXPECT_DOUBLE_EQ(measures.release_first_100ms_rms, 0.0625);
    EXPECT_DOUBLE_EQ(measures.release_late_rms, 0.03125);
    EXPECT_EQ(measures.peak, 0.5f);
    EXPECT_EQ(measures.clipped, 0U);

    // Full scale in either sign counts in any plane.
    release[100] = -1.0f;
    right[7] = 1.5f;
    const CaseMeasures clipped = measure_planes(rate, held, right, release, right);
    // One sample in the release's left plane and one in the right plane, which serves both held
    // and release, make 1 + 2.
    EXPECT_EQ(clipped.clipped, 3U); // right is given twice
    // The peak is the largest magnitude and is not capped at full scale.
    EXPECT_EQ(clipped.peak, 1.5f);

    // An empty window has no mean, so it yields NaN and cannot be mistaken for a silent one, which
    // would give 0.
    EXPECT_TRUE(std::isnan(window_rms(held, 10, 10)));
}

// Each value must pass its check at 48 kHz, since the failing rows change one field at a time. The
// values also appear in the expected sentences, so a change here has to be carried over to those
// texts.
CaseMeasures passing_measures() {
    CaseMeasures measures;
    measures.cents = 0.25;
    measures.first_10ms_rms = 0.05;
    measures.first_audible_frame = 3;
    measures.early_rms = 0.1;
    measures.late_rms = 0.02;
    measures.release_first_100ms_rms = 0.01;
    measures.release_late_rms = 1e-7;
    // 25 blocks of 256 frames, a bound that render_release can return.
    measures.silent_by_frame = 6'400;
    measures.silent_after_release = true;
    measures.peak = 0.4f;
    measures.clipped = 0;
    return measures;
}

TEST(PhysicalGuitarReceipt, FailsACaseThatMissesAnyThreshold) {
    const PhysicalCase physical_case{48'000, 40, Contact::Fretted, 1};
    // If the baseline itself failed, the rows below would fail whatever they changed and prove
    // nothing.
    ASSERT_EQ(case_failure(physical_case, passing_measures()), std::nullopt);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        std::function<void(CaseMeasures&)> change;
    };
    // Rows with a numeric threshold set the measure exactly on it, so they pin that the limit
    // itself already fails.
    const Row rows[] = {
        {"5 cents sharp",
         [](CaseMeasures& m) {
             m.cents = 5.0;
         }},
        {"5 cents flat",
         [](CaseMeasures& m) {
             m.cents = -5.0;
         }},
        {"cents not a number",
         [nan](CaseMeasures& m) {
             // Comparisons of order with NaN are false, so the check has to demand a deviation
             // below 5 cents; rejecting only deviations of 5 or more would let NaN pass.
             m.cents = nan;
         }},
        {"attack at the floor",
         [](CaseMeasures& m) {
             m.first_10ms_rms = 1e-4;
         }},
        {"never audible",
         [](CaseMeasures& m) {
             m.first_audible_frame.reset();
         }},
        {"audible at 10 ms",
         [](CaseMeasures& m) {
             // 10 ms at 48 kHz is 480 frames, numbered 0 to 479, so frame 480 is the first one too
             // late.
             m.first_audible_frame = 480;
         }},
        {"no decay",
         [](CaseMeasures& m) {
             // The late level must be strictly below the early one; equal levels count as no
             // decay.
             m.late_rms = m.early_rms;
         }},
        {"release rings on",
         [](CaseMeasures& m) {
             m.release_late_rms = 1e-5;
         }},
        {"never silent",
         [](CaseMeasures& m) {
             // The flag for silence after the release stays true here, so the missing bound must
             // fail by itself; the next row does the reverse.
             m.silent_by_frame.reset();
         }},
        {"sounding after the release",
         [](CaseMeasures& m) {
             m.silent_after_release = false;
         }},
        {"a sample at full scale",
         [](CaseMeasures& m) {
             // The peak stays at 0.4, so the clipped count is checked independently of it, just as
             // the next row checks the peak with a count of 0.
             m.clipped = 1;
         }},
        {"peak of exactly 1",
         [](CaseMeasures& m) {
             m.peak = 1.0f;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CaseMeasures measures = passing_measures();
        row.change(measures);
        const auto failure = case_failure(physical_case, measures);
        ASSERT_TRUE(failure);
        // Only the part naming the case is compared, because the measures after it differ from row
        // to row.
        EXPECT_TRUE(failure->starts_with("Physical string rate=48000 MIDI=40 contact=Fretted "
                                         "{ fret: 5 }: cents="))
            << *failure;
    }
    // Nothing audible within the window only just passes at frame 479.
    CaseMeasures last_frame = passing_measures();
    last_frame.first_audible_frame = 479;
    EXPECT_EQ(case_failure(physical_case, last_frame), std::nullopt);
}

TEST(PhysicalGuitarReceipt, ShowsEveryMeasureInTheFailureSentence) {
    CaseMeasures measures = passing_measures();
    // Cents are printed with five decimals, so this rounds to -5.12346 and 7.0 below becomes
    // 7.00000.
    measures.cents = -5.123456;
    measures.first_audible_frame.reset();
    // A binary32 peak must print as 0.98; widened to binary64 first, it would show extra digits.
    measures.peak = 0.98f;
    // Small levels are written out in decimal, without an exponent: 0.00000015.
    measures.release_late_rms = 1.5e-7;
    EXPECT_EQ(*case_failure({44'100, 64, Contact::CapoOpen, 2}, measures),
              "Physical string rate=44100 MIDI=64 contact=CapoOpen: cents=-5.12346, "
              "firstAudible=None, attackRms=0.05, earlyRms=0.1, lateRms=0.02, "
              "releaseLateRms=0.00000015, silentBy=Some(6400), silent=true, peak=0.98, clipped=0");
    // The second sentence swaps which optional is filled and flips the flag, so both forms of each
    // get printed.
    measures.cents = 7.0;
    measures.first_audible_frame = 12;
    measures.silent_by_frame.reset();
    measures.silent_after_release = false;
    EXPECT_EQ(*case_failure({96'000, 36, Contact::NutOpen, 0}, measures),
              "Physical string rate=96000 MIDI=36 contact=NutOpen: cents=7.00000, "
              "firstAudible=Some(12), attackRms=0.05, earlyRms=0.1, lateRms=0.02, "
              "releaseLateRms=0.00000015, silentBy=None, silent=false, peak=0.98, clipped=0");
}

TEST(PhysicalGuitarReceipt, RecordsARealCaseAsTheModelStoredIt) {
    struct Row {
        PhysicalCase physical_case;
        std::uint64_t base_open;
        std::uint64_t capo;
        std::uint64_t relative_fret;
        std::uint64_t stopping_fret;
    };
    // Open note, capo and relative fret add up to the sounding note, as in 62 + 2 + 0 = 64 and 83
    // + 0 + 5 = 88. The stopping fret counts from the nut, so it is the capo plus the relative
    // fret.
    const Row rows[] = {
        {{44'100, 36, Contact::NutOpen, 0}, 36, 0, 0, 0},
        {{48'000, 64, Contact::CapoOpen, 1}, 62, 2, 0, 2},
        {{96'000, 88, Contact::Fretted, 2}, 83, 0, 5, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(contact_row(row.physical_case.contact).name);
        const auto result = run_physical_case(row.physical_case);
        ASSERT_TRUE(result) << result.error();
        const auto& value = result->value;
        EXPECT_EQ(integer(value, "baseOpenMidi"), row.base_open);
        EXPECT_EQ(integer(value, "capo"), row.capo);
        EXPECT_EQ(integer(value, "relativeFret"), row.relative_fret);
        EXPECT_EQ(integer(value, "physicalStoppingFret"), row.stopping_fret);
        EXPECT_EQ(integer(value, "stringIndex"), row.physical_case.string_index);
        // Held and release parts each last one second, so their frame counts equal the rate.
        EXPECT_EQ(integer(value, "heldFrames"), row.physical_case.rate);
        EXPECT_EQ(integer(value, "releaseFrames"), row.physical_case.rate);
        EXPECT_EQ(compact(member(value, "contact")),
                  "\"" + std::string(contact_row(row.physical_case.contact).name) + "\"");
        // This is 4.2 as a binary32 value widened to binary64: the record shows the number the
        // model holds, not the decimal it was written as.
        EXPECT_EQ(compact(member(member(value, "tone"), "decaySeconds")), "4.199999809265137");
        EXPECT_EQ(integer(member(value, "tone"), "seed"), synth_core::default_guitar_seed);
        EXPECT_LT(std::fabs(result->measures.cents), 5.0);
        // A hundredth of the rate is 10 ms, for example 441 frames at 44.1 kHz.
        EXPECT_LT(*result->measures.first_audible_frame, row.physical_case.rate / 100);
        // Member order is part of the record; the first and last names pin its two ends.
        EXPECT_EQ(value.as_object()->begin()->name, "baseOpenMidi");
        EXPECT_EQ((value.as_object()->end() - 1)->name, "tone");
    }
}

TEST(PhysicalGuitarReceipt, RefusesACaseTheStringCannotPlay) {
    // An open note below 24 cannot be stopped at fret 5; at 8 kHz the model
    // refuses E6 although the string reaches it.
    const auto unrealized = run_physical_case({44'100, 28, Contact::Fretted, 0});
    // Note 28 less five frets would need an open note of 23, one below the lowest.
    ASSERT_FALSE(unrealized);
    EXPECT_EQ(unrealized.error(), contact_not_realized_text);
    // Played open, the string itself is tuned to 88, so the contact is realized and the refusal
    // comes from the model, with its own sentence.
    const auto rejected = run_physical_case({8'000, 88, Contact::NutOpen, 0});
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error(), "Physical source rejected MIDI 88 at 8000 Hz");
}

} // namespace audio_evidence_physical_receipt_test
} // namespace
