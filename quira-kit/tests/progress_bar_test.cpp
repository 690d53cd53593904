// The progress bar: the percentage text by language, the fill's linear
// glide and its jump under reduced motion, the indeterminate sweep, the
// round cap of a small fill, when the sheen shows, the cycle starts
// forgotten when a cycle stops, and a long title cut before the value.
#include <quira_kit/components/progress_bar.hpp>

#include "kit_area.hpp"

#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/i18n/active_language.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace quira_kit {
namespace {
namespace progress_bar_test {

constexpr std::uint64_t salt = 7;

// show() runs one frame, and the helpers read what that frame recorded. The records are found by
// the widget id "bar", while the bar's memory hangs on id_salt. A test can therefore give the bar
// a new salt to start without history and still find it by the same name.
class ProgressBars : public KitArea {
protected:
    ProgressBars() {
        bar.id_salt = salt;
        bar.widget_id = "bar";
    }

    void show() {
        frame([&](Host& h) { bar.ui(h); });
    }
    // Needs a show() before it, since the record is dereferenced.
    const WidgetInfo& widget() const {
        const WidgetInfo* found = host.widgets().find_by_id("bar");
        EXPECT_NE(found, nullptr);
        return *found;
    }
    // The fill: the one rectangle in the fill colour.
    std::optional<Rect> fill() const {
        // Empty when no fill was painted. The geometry holds the left, top, right and bottom edges
        // in that order.
        std::optional<Rect> found;
        for (const PaintRecord& r : of_op(painted("bar"), PaintOp::FillRect)) {
            if (r.colour == theme.accent) {
                EXPECT_FALSE(found) << "one fill";
                found = Rect{ImVec2(r.geometry[0], r.geometry[1]),
                             ImVec2(r.geometry[2], r.geometry[3])};
            }
        }
        return found;
    }
    // The painted width as a share of the track, so tests compare what is on screen and not the
    // requested fraction.
    float fill_fraction() const {
        const std::optional<Rect> f = fill();
        return f ? f->width() / widget().rect.width() : 0.0f;
    }
    // Recognises the sheen by its colour alone: white at an alpha of 64 of 255 in the dark theme
    // and 96 in the light one, with equal channels because the colour is premultiplied.
    bool sheen() const {
        const Color white = theme.dark ? Color::premultiplied(64, 64, 64, 64)
                                       : Color::premultiplied(96, 96, 96, 96);
        for (const PaintRecord& r : painted("bar")) {
            if (r.colour == white) {
                return true;
            }
        }
        return false;
    }
    // The id the bar's memory entries are derived from. It uses the constant salt, so it fits only
    // tests that leave bar.id_salt alone.
    Id bar_id() const { return Id::of("area").with_salt(salt); }

    ProgressBar bar;
};

TEST(PercentText, ANoBreakSpaceBeforeThePercentSignInFourLanguages) {
    struct Row {
        float target;
        Language language;
        const char* text;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        {0.42f, Language::de, "42\u00A0%"}, {0.42f, Language::en, "42%"},
        {0.42f, Language::fr, "42\u00A0%"}, {0.42f, Language::es, "42\u00A0%"},
        {0.42f, Language::ru, "42\u00A0%"}, {0.42f, Language::ja, "42%"},
        {0.005f, Language::pt, "1%"},       {-0.3f, Language::en, "0%"},
        {nan, Language::de, "0\u00A0%"},    {1e12f, Language::en, "4294967295%"},
        {1.0f, Language::zh_cn, "100%"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Half a percent rounds up, so 0.005 gives 1%. Negative values and NaN give 0. Large
        // values are not held to 100 but stop at 4294967295, the largest 32-bit unsigned number.
        EXPECT_EQ(percent_text(row.target, row.language), row.text);
    }
}

TEST_F(ProgressBars, TheHeaderShowsThePercentageInTheActiveLanguageOrTheDetail) {
    bar.fraction = 0.42f;
    bar.show_percent = true;
    for (const Language language : {Language::de, Language::en}) {
        set_language(host, language);
        show();
        show();
        EXPECT_EQ(std::get<std::string>(*widget().value), percent_text(0.42f, language));
        const std::vector<PaintRecord> texts = of_op(painted("bar"), PaintOp::Text);
        // The bar has no label here, so the percentage is its only text.
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, percent_text(0.42f, language));
    }
    // show_percent is still set: a detail takes the percentage's place.
    bar.detail = "3.1 of 8 MB";
    show();
    EXPECT_EQ(of_op(painted("bar"), PaintOp::Text)[0].text, "3.1 of 8 MB");
    // Without this reset the detail would still be there, and the empty header below would say
    // nothing about the percentage.
    bar.detail.reset();
    bar.indeterminate = true;
    show();
    EXPECT_TRUE(of_op(painted("bar"), PaintOp::Text).empty()) << "no percentage while busy";
}

TEST_F(ProgressBars, FromTwoTenthsToEightTenthsTheFillMovesLinearlyOverAFifteenthOfASecond) {
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced);
        theme.reduced_motion = reduced;
        // A salt for each pass, so the second does not begin with the fill the first one left at
        // 0.8.
        bar.id_salt = reduced ? 8 : 9;
        bar.fraction = 0.2f;
        show();
        EXPECT_NEAR(fill_fraction(), 0.2f, 1e-4f) << "a first frame starts where it is";
        bar.fraction = 0.8f;
        // Read just before the frame that first sees the new target, which is where the glide
        // starts. That frame still shows 0.2, or 0.8 at once under reduced motion.
        const double start = driver.time();
        show();
        EXPECT_NEAR(fill_fraction(), reduced ? 0.8f : 0.2f, 1e-4f);
        if (!reduced) {
            for (const double wait : {0.02, 0.03}) {
                driver.advance(wait);
                // Measured on the driver's clock from the start of the glide, so the two waits add
                // up. The glide takes 0.14 s: after 0.05 s the fill stands at 0.2 + 0.6 * 0.05 /
                // 0.14, about 0.414.
                const auto elapsed = static_cast<float>(driver.time() - start);
                show();
                EXPECT_NEAR(fill_fraction(), 0.2f + 0.6f * elapsed / 0.14f, 1e-3f) << elapsed;
            }
            // Brings the total to at least 0.15 s, past the end of the glide, where the fill must
            // rest on its target and not overshoot.
            driver.advance(0.1);
            show();
            EXPECT_NEAR(fill_fraction(), 0.8f, 1e-4f);
        }
    }
}

TEST_F(ProgressBars, UnderReducedMotionTheSweepStandsStillFromThirtyFiveToSixtyFivePercent) {
    theme.reduced_motion = true;
    bar.indeterminate = true;
    bar.fraction = 0.9f; // ignored
    show();
    const std::optional<Rect> f = fill();
    ASSERT_TRUE(f);
    const Rect track = widget().rect;
    // The still segment covers 0.3 of the track, as much as the moving one shows in full.
    EXPECT_NEAR(f->min.x, track.min.x + 0.35f * track.width(), 1e-3f);
    EXPECT_NEAR(f->max.x, track.min.x + 0.65f * track.width(), 1e-3f);
}

TEST_F(ProgressBars, TheSweepStartsAtTheLeftAndItsStartIsForgottenWhenItStops) {
    bar.indeterminate = true;
    // The memory key under which a running sweep keeps its start time.
    const Id start = entry_id(KitEntry::Cycle, bar_id().with("busy"));
    show();
    EXPECT_FALSE(fill()) << "phase 0: the segment has not come in yet";
    EXPECT_TRUE(host.memory().get<double>(start));
    // Half of the 1.2 s period.
    driver.advance(0.6);
    show();
    ASSERT_TRUE(fill());
    EXPECT_NEAR(fill_fraction(), 0.3f, 2e-2f) << "half a period: the whole segment";
    // A single frame with a known fraction is enough to drop the stored start.
    bar.indeterminate = false;
    show();
    EXPECT_FALSE(host.memory().get<double>(start));
    bar.indeterminate = true;
    show();
    // Had the old start survived, the sweep would resume near the middle and a fill would be
    // painted here.
    EXPECT_FALSE(fill()) << "a new sweep begins at the left edge";
}

TEST_F(ProgressBars, ASmallFractionStillShowsAFullRoundCap) {
    // A track 612 wide: 0.001 of it is more than half a pixel, 0.0005 less.
    area_size = ImVec2(640, 100);
    struct Row {
        float fraction;
        float height;
        float width; // 0: no fill
    };
    // The track turns 0.001 into 0.612 pixels, which is widened to a full cap, and 0.0005 into
    // 0.306, which paints nothing. The cap is as wide as the bar is high, hence 8 and 12 for the
    // same fraction.
    for (const Row& row : {Row{0.001f, 8, 8}, Row{0.001f, 12, 12}, Row{0.0005f, 8, 0},
                           Row{0.0f, 8, 0}, Row{-1.0f, 8, 0}}) {
        SCOPED_TRACE(row.fraction);
        bar.height = row.height;
        bar.fraction = row.fraction;
        // Gives each row its own id, such as 800060 for the first and 800055 for the third. A bar
        // with a fresh id paints its fraction at once; with a shared id it would glide from the
        // previous row's value.
        bar.id_salt = static_cast<std::uint64_t>(row.height * 1e5f + row.fraction * 1e4f + 50);
        show();
        const std::optional<Rect> f = fill();
        EXPECT_EQ(f ? f->width() : 0.0f, row.width);
        EXPECT_EQ(widget().rect.height(), row.height);
    }
}

TEST_F(ProgressBars, TheSheenShowsOnlyWhileTheFillIsStillCatchingUp) {
    struct Row {
        const char* name;
        float from;
        float to;
        bool reduced;
        bool sheen;
    };
    // In the third row the fill has reached about 0.996 when it is checked, still more than 0.002
    // short of 1, so it is its nearness to the full bar that keeps the sheen away.
    const Row rows[] = {
        {"catching up", 0.2f, 0.8f, false, true},
        {"within 0.002 of the target", 0.5f, 0.5015f, false, false},
        {"at 99.5 %", 0.995f, 1.0f, false, false},
        {"arrived", 0.6f, 0.6f, false, false},
        {"reduced motion", 0.2f, 0.8f, true, false},
    };
    std::uint64_t next_salt = 100;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        theme.reduced_motion = row.reduced;
        // A new bar for each row, so its first frame settles on from without a glide.
        bar.id_salt = next_salt++;
        bar.fraction = row.from;
        show();
        bar.fraction = row.to;
        show();
        // Well inside the 0.14 s glide: from 0.2 to 0.8 the fill is then at about 0.33.
        driver.advance(0.03);
        show();
        EXPECT_EQ(sheen(), row.sheen);
        // The key is built from the row's own salt, as bar_id() knows only the constant one.
        EXPECT_EQ(host.memory()
                      .get<double>(entry_id(KitEntry::Cycle,
                                            Id::of("area").with_salt(bar.id_salt).with("sheen")))
                      .has_value(),
                  row.sheen)
            << "a sheen's cycle start lives only while it shows";
    }
}

TEST_F(ProgressBars, ALongTitleIsCutAndNeverPushesThePercentageOut) {
    // Too narrow for the whole title beside the percentage.
    area_size = ImVec2(200, 100);
    bar.label = "Downloading the complete voicing library for every tuning";
    bar.fraction = 0.5f;
    bar.show_percent = true;
    show();
    const Rect track = widget().rect;
    const std::vector<PaintRecord> texts = of_op(painted("bar"), PaintOp::Text);
    ASSERT_EQ(texts.size(), 2u);
    // The percentage is painted before the title, so it comes first in the records.
    const PaintRecord& percent = texts[0];
    const PaintRecord& title = texts[1];
    EXPECT_EQ(percent.text, "50%");
    EXPECT_TRUE(std::string_view(title.text).ends_with("\u2026"));
    // Sizes are in bytes, and the ellipsis takes three of them in UTF-8; the cut title must be
    // shorter even with it.
    EXPECT_LT(title.text.size(), bar.label->size());
    float title_width = 0;
    float percent_width = 0;
    // Measuring needs a host inside a frame. This frame does not draw the bar, so the track and
    // the texts were copied out beforehand. The sizes 12 and 11.5 must be those the bar draws
    // with, or the widths would not match its layout.
    frame([&](Host& h) {
        title_width = measure_text(h, TextFace::Proportional, 12, title.text).extent.x;
        percent_width = measure_text(h, TextFace::Proportional, 11.5f, percent.text).extent.x;
    });
    // The title ends at least 8 points before the percentage, with 0.01 allowed for rounding.
    EXPECT_LE(title.geometry[0] + title_width, percent.geometry[0] - 8 + 0.01f);
    EXPECT_FLOAT_EQ(percent.geometry[0] + percent_width, track.max.x) << "right-aligned";
}

} // namespace progress_bar_test
} // namespace
} // namespace quira_kit
