// The About dialog: its width, result codes and their order, a result
// decided in a discarded pass, the copied summary in two languages, the
// body's layout, the facts card and location row, the footer's rows and
// links, and the product tile and text fitting it is built from.
#include <quira_kit/dialogs/about.hpp>

#include <quira_kit/components/product_tile.hpp>
#include <quira_kit/components/text_fit.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/i18n/active_language.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include "frame_steps.hpp"
#include "kit_area.hpp"

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

namespace quira_kit {
namespace {
namespace about_dialog_test {

namespace fs = std::filesystem;

// The tests send Escape with this chord, which carries both the key code and the scan code and
// holds no modifier.
constexpr KeyChord escape{SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, Modifiers::none()};

// NaN and both infinities give 520, finite widths below 240 rise to 240, and 424 passes through
// unchanged.
TEST(AboutWidth, NotFiniteIsTheDefaultAndSmallIsRaised) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::array<std::pair<float, float>, 6> cases{{
        {std::numeric_limits<float>::quiet_NaN(), 520.0f},
        {inf, 520.0f},
        {-inf, 520.0f},
        {100.0f, 240.0f},
        {240.0f, 240.0f},
        {424.0f, 424.0f},
    }};
    for (const auto& [wanted, width] : cases) {
        EXPECT_EQ(about_sheet_width(wanted), width) << wanted;
    }
}

// Only a home folder at the very start of the path is replaced, and only when a slash follows the
// user's name. So /home/u stays as it is while /home/u/ becomes ~/, and the same folders deeper in
// a path are left alone.
TEST(AboutText, HomeFoldersAreRedacted) {
    const std::array<std::pair<std::string_view, std::string_view>, 6> cases{{
        {"/home/u/x", "~/x"},
        {"/Users/a/b/c", "~/b/c"},
        {"/home/u", "/home/u"},
        {"/home/u/", "~/"},
        {"/opt/home/u/x", "/opt/home/u/x"},
        {"relative/home/u", "relative/home/u"},
    }};
    for (const auto& [path, shown] : cases) {
        EXPECT_EQ(redact_home_path(path), shown) << path;
    }
}

// A widget's text value; empty when it has none.
std::string text_value(const WidgetInfo& widget) {
    // Two checks are needed: the value may be absent, and a value that is present may hold
    // something other than text.
    if (!widget.value) {
        return {};
    }
    const std::string* text = std::get_if<std::string>(&*widget.value);
    return text != nullptr ? *text : std::string();
}

// The base dialog for most tests, without facts, location or the two optional buttons, which a
// test adds itself. Its width matters to the tagline test: 424 less 22 on each side leaves 380.
AboutDialog app_about() {
    AboutDialog about;
    about.id = "lutmora-about";
    about.width = 424.0f;
    about.product_id = "lutmora";
    about.product_name = "Lutmora";
    about.version = "0.2.2";
    about.tagline = "Choose a chord, or place notes on the fretboard.";
    about.mark.icon = IconKind::Guitar;
    return about;
}

// The summary is plain lines without a final newline. Its labels follow the language, while the
// product name, version and platform stay the same.
TEST(AboutText, TheSummaryInTheDialogsLanguage) {
#if defined(__linux__) && defined(__x86_64__)
    // The literal holds for this one platform only; the checks below take the text from the
    // function, so they hold elsewhere too.
    EXPECT_EQ(about_platform_text(), "Linux \u00B7 x86_64");
#endif
    const std::string platform(about_platform_text());
    AboutDialog about = app_about();
    EXPECT_EQ(diagnostics_text(about, dialog_texts(Language::en)),
              "Lutmora v0.2.2\nBuild: Official Direct Release\nPlatform: " + platform);
    EXPECT_EQ(diagnostics_text(about, dialog_texts(Language::ja)),
              "Lutmora v0.2.2\n\u30D3\u30EB\u30C9: \u516C\u5F0F\u76F4\u63A5\u914D\u5E03\u7248\n"
              "\u30D7\u30E9\u30C3\u30C8\u30D5\u30A9\u30FC\u30E0: " +
                  platform);

    const std::array<AboutFact, 1> facts{{{"Engine", "String model  ", false}}};
    about.facts = facts;
    // The white space after the path is there to be trimmed. The spaces after the fact's value are
    // inside the summary and stay, and the path is not shortened to ~ as it is in the dialog.
    about.location = AboutLocation{"Settings", "/home/ada/.config/x \n"};
    EXPECT_EQ(diagnostics_text(about, dialog_texts(Language::en)),
              "Lutmora v0.2.2\nBuild: Official Direct Release\nPlatform: " + platform +
                  "\nEngine: String model  \nSettings: /home/ada/.config/x")
        << "the full path; only the end's white space goes";
}

// Sides of 20 and 90 reach the limits of 8 and 16. The radius is a whole number even for a
// fractional side: 41.6 gives 9.
TEST(ProductTile, RadiusIsAQuarterOfTheSideWithinEightAndSixteen) {
    const std::array<std::pair<float, float>, 5> cases{
        {{66, 15}, {38, 9}, {20, 8}, {90, 16}, {41.6f, 9}}};
    for (const auto& [side, radius] : cases) {
        EXPECT_EQ(product_tile_radius(side), radius) << side;
    }
}

// KitArea supplies the host, the theme and the frame; its content starts at 20, 20, as the
// expected square below shows.
class Tiles : public KitArea {};

// The inset of 6 applies on each side: the mark starts at 20 + 6 = 26 and is 66 - 12 = 54 wide.
TEST_F(Tiles, TheMarkDrawsInsideTheSquareLessSix) {
    Rect inner;
    Rect square;
    TileContent content;
    // The callback runs while the frame is built, so the rectangle is saved and checked after the
    // frame.
    content.mark = [&](const Painter&, const Rect& rect) {
        inner = rect;
    };
    frame([&](Host& h) { square = product_tile(h, theme, content, TextRole::Accent, 66); });
    EXPECT_EQ(square, Rect::from_size({20, 20}, {66, 66}));
    EXPECT_EQ(inner, Rect::from_size({26, 26}, {54, 54}));
    const std::vector<PaintRecord> fill = of_op(painted("product-tile"), PaintOp::FillRect);
    // An assertion that stops the test, because front() on an empty list is undefined.
    ASSERT_FALSE(fill.empty());
    EXPECT_EQ(fill.front().colour, mix_color(theme.surface, theme.accent_text, 0.18f));
}

class TextFit : public KitArea {};

// The shortened text must be the longest start of the string that still fits together with the
// ellipsis.
TEST_F(TextFit, ElidingKeepsTheLongestHeadThatFits) {
    frame([&](Host& h) {
        // The limits are measured with the same host, face and size as the call under test, so the
        // cases do not depend on the metrics of a particular font.
        const float head = text_width(h, TextFace::Proportional, 13, "abc\u2026");
        const float whole = text_width(h, TextFace::Proportional, 13, "abcdef");
        const float ellipsis = text_width(h, TextFace::Proportional, 13, "\u2026");
        struct Case {
            float max_width;
            std::string_view text;
            bool shortened;
        };
        // A width equal to the shortened text is enough, and 0.2 more changes nothing. Half a
        // pixel too little for the whole text still keeps it whole. When not even the ellipsis
        // fits, the text comes back unchanged and is not marked as shortened.
        const Case cases[] = {
            {head, "abc\u2026", true},          {head + 0.2f, "abc\u2026", true},
            {whole - 0.5f, "abcdef", false},    {whole, "abcdef", false},
            {ellipsis - 0.5f, "abcdef", false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.max_width);
            const ElidedText fitted =
                elide_text(h, TextFace::Proportional, 13, "abcdef", c.max_width);
            EXPECT_EQ(fitted.text, c.text);
            EXPECT_EQ(fitted.shortened, c.shortened);
        }
        // Each of these letters takes two bytes in UTF-8, so a cut made by bytes could split one.
        EXPECT_EQ(elide_text(h, TextFace::Proportional, 13, "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9",
                             text_width(h, TextFace::Proportional, 13, "\u00E9\u00E9\u2026"))
                      .text,
                  "\u00E9\u00E9\u2026")
            << "whole characters";
    });
}

// A writable opener that appends each address it is given to a file.
class FakeOpener {
public:
    // The process id and the test's name go into the directory name, so tests running side by side
    // do not share a log. The name is read from the running test, so an opener can only be made
    // while one runs.
    FakeOpener()
        : directory_(fs::temp_directory_path() /
                     ("quira-about-" + std::to_string(::getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        fs::create_directories(directory_);
        std::ofstream script(program());
        // The log's path is written into the script as text, and the quotes around the argument
        // keep an address on one line.
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << log().string() << "\"\n";
        // The file must be closed before it is run: the text has to reach the disk, and Linux
        // refuses to execute a file that is open for writing.
        script.close();
        // A new file has no execute permission, which the host needs to start it.
        fs::permissions(program(), fs::perms::owner_all);
    }
    ~FakeOpener() { fs::remove_all(directory_); }
    // A copy would delete the same directory a second time, and the first of the two to go would
    // take it from the other.
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    [[nodiscard]] fs::path program() const { return directory_ / "open"; }
    // The file does not exist until the script first runs, and opened() waits for exactly that.
    [[nodiscard]] fs::path log() const { return directory_ / "opened"; }
    // The addresses opened, once one arrived or 20 s passed.
    [[nodiscard]] std::string opened() const {
        // The script runs as a separate process and may finish after the click's frame, so the log
        // is polled every 5 ms. The steady clock keeps the limit correct if the system time
        // changes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(log()) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // If nothing arrived in time the file cannot be opened and the result is empty, so the
        // caller's comparison fails.
        std::ifstream file(log());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    fs::path directory_;
};

// A 900 x 600 window showing the About dialog in every frame.
class AboutFrames : public ::testing::Test {
protected:
    // Recording is switched on before the first frame, because texts_of and several tests read the
    // paint records.
    AboutFrames() {
        host.set_paint_recording(true);
        theme.reduced_motion = true;
    }

    // The lambda can run more than once in a frame when a pass is discarded. Each pass overwrites
    // the result, so the return value is that of the last pass, while passes keeps them all. The
    // optional callback runs before the dialog in each pass and can change what the dialog sees.
    AboutResult frame(const std::function<void(Host&)>& before = {}) {
        AboutResult result = AboutResult::Nothing;
        last = driver.frame([&](Host& h) {
            Theme::install(h, theme);
            if (before) {
                before(h);
            }
            result = about.show(h);
            passes.push_back(result);
        });
        return result;
    }
    // Frames run until the last outcome counts as idle. Tests call this before they read
    // rectangles, and again after they change the dialog.
    void settle() {
        frames_until_idle([&] {
            frame();
            return last;
        });
    }
    // A missing widget fails the test but does not stop it, so an empty widget is returned in its
    // place.
    const WidgetInfo& widget(std::string_view id) const {
        const WidgetInfo* found = host.widgets().find_by_id(id);
        EXPECT_NE(found, nullptr) << id;
        // Static, because the function returns a reference that must outlive the call.
        static const WidgetInfo none;
        return found != nullptr ? *found : none;
    }
    // The target is the centre of the widget's last known rectangle, so the dialog must already
    // have been shown with that widget in it.
    AboutResult click(std::string_view id) {
        return click_over_frames(driver, widget(id).rect.centre(), [&] { return frame(); });
    }
    // Records keep the order in which they were painted, which the tests rely on when they index
    // lines from the first to the last.
    std::vector<PaintRecord> texts_of(std::string_view owner) const {
        std::vector<PaintRecord> found;
        for (const PaintRecord& record : host.paint_records()) {
            if (record.owner == owner && record.op == PaintOp::Text) {
                found.push_back(record);
            }
        }
        return found;
    }

    // The order of these members matters. The opener must exist before the host, whose
    // configuration takes its path, and the host before the driver that refers to it. Destruction
    // runs the other way, so the script outlives the host.
    FakeOpener opener;
    Host host{HostConfig{{}, {}, opener.program().string()}};
    SimulatedDriver driver{host, ImVec2(900, 600)};
    Theme theme = Theme::dark_palette();
    AboutDialog about = app_about();
    // One entry for each pass, not for each frame.
    std::vector<AboutResult> passes;
    FrameOutcome last;
};

// The code is reported for one frame only, while the label's change to Copied is still there in
// the frame after it.
TEST_F(AboutFrames, CopyInfoCopiesTheSummaryAndStaysOpen) {
    settle();
    EXPECT_EQ(widget("copy-button").label, "Copy Info");
    EXPECT_EQ(click("copy-button"), AboutResult::CopyInfo);
    EXPECT_EQ(host.clipboard_text(), diagnostics_text(about, dialog_texts(Language::en)));
    EXPECT_EQ(frame(), AboutResult::Nothing);
    EXPECT_EQ(widget("copy-button").label, "Copied");
    EXPECT_NE(host.widgets().find_by_id("dialog-close"), nullptr) << "still shown";
}

// Three ways are covered: the close button, Escape and a click outside the sheet.
TEST_F(AboutFrames, EveryWayOfDismissingReportsOne) {
    settle();
    EXPECT_EQ(click("dialog-close"), AboutResult::Dismissed);
    driver.input().press_key(escape);
    EXPECT_EQ(frame(), AboutResult::Dismissed);
    EXPECT_EQ(frame(), AboutResult::Nothing) << "once, and the dialog is still there";
    // The sheet is 424 wide and centred at 450, so it starts at 238 and this point lies well
    // outside it. Press and release go into separate frames, and the code comes with the release.
    driver.input().move_pointer(ImVec2(20, 20));
    driver.input().press(PointerButton::Primary);
    frame();
    driver.input().release(PointerButton::Primary);
    EXPECT_EQ(frame(), AboutResult::Dismissed) << "a click on the scrim";
}

// The release that completes the click and the Escape key reach the dialog in one frame, which can
// return only one code.
TEST_F(AboutFrames, CopyInfoWinsOverEscapeInTheSameFrame) {
    settle();
    driver.input().move_pointer(widget("copy-button").rect.centre());
    driver.input().press(PointerButton::Primary);
    frame();
    driver.input().release(PointerButton::Primary);
    driver.input().press_key(escape);
    EXPECT_EQ(frame(), AboutResult::CopyInfo);
    EXPECT_EQ(frame(), AboutResult::Nothing) << "the dismissal of that frame is not reported";
}

TEST_F(AboutFrames, ACodeFromADiscardedPassArrivesOnceInTheShownPass) {
    settle();
    // The passes of settle() are dropped, so the list holds just the frame under test.
    passes.clear();
    driver.input().press_key(escape);
    // The flag limits the request to the first pass; without it the second pass would ask for a
    // discard as well.
    bool asked = false;
    const AboutResult shown = frame([&](Host& h) {
        if (!asked) {
            asked = true;
            h.request_discard("test");
        } else {
            // The shown pass sees no Escape of its own.
            (void)h.input().take_pressed(KeyMatch::plain(SDLK_ESCAPE));
        }
    });
    // Checked first, since the expected list below has an entry for each of the two passes.
    ASSERT_EQ(last.passes, 2u);
    // The discarded pass is the one that sees Escape, yet it returns Nothing; its code is kept and
    // handed out by the pass that is shown.
    EXPECT_EQ(passes, (std::vector<AboutResult>{AboutResult::Nothing, AboutResult::Dismissed}));
    EXPECT_EQ(shown, AboutResult::Dismissed);
    EXPECT_EQ(frame(), AboutResult::Nothing) << "delivered once";
}

// The location brings the folder button, and the two flags bring the footer's buttons. The clicks
// follow each other on one dialog, so none of these codes may remove it.
TEST_F(AboutFrames, TheButtonsOfTheBodyAndFooterReportTheirCodes) {
    const std::array<AboutFact, 2> facts{
        {{"Engine", "String model", false}, {"Build hash", "3f9c1e2a7b5d4c60", true}}};
    about.facts = facts;
    about.location = AboutLocation{"Settings folder", "/home/ada/.config/lutmora"};
    about.show_notices = true;
    about.show_shortcuts = true;
    settle();
    const std::array<std::pair<std::string_view, AboutResult>, 3> cases{{
        {"about-open-folder", AboutResult::OpenFolder},
        {"about-notices", AboutResult::Notices},
        {"about-shortcuts", AboutResult::Shortcuts},
    }};
    for (const auto& [id, code] : cases) {
        EXPECT_EQ(click(id), code) << id;
    }
}

// The order is checked from top to bottom for the header and from left to right for the footer.
TEST_F(AboutFrames, TheHeaderBlockStacksCentredItemsAndTheFooterIsOneRow) {
    settle();
    // Half of the 900-wide window.
    const float centre = 450.0f;
    const Rect tile = first_fill(host, "product-tile").value_or(Rect{});
    EXPECT_EQ(tile.width(), 66.0f);
    EXPECT_NEAR(tile.centre().x, centre, 0.5f);
    const std::vector<PaintRecord> name = texts_of("about-name");
    ASSERT_EQ(name.size(), 1u);
    EXPECT_EQ(name[0].text, "Lutmora");
    EXPECT_EQ(name[0].geometry[2], 22.0f);
    // In these checks geometry[0] serves as the text's x and geometry[1] as its y, so a greater
    // value means further down.
    EXPECT_GT(name[0].geometry[1], tile.max.y);
    const std::vector<PaintRecord> meta = texts_of("about-meta");
    ASSERT_EQ(meta.size(), 1u);
    EXPECT_EQ(meta[0].text, "Official Direct Release \u00B7 " + std::string(about_platform_text()));
    EXPECT_GT(meta[0].geometry[1], name[0].geometry[1]);
    const std::vector<PaintRecord> tagline = texts_of("about-tagline");
    ASSERT_FALSE(tagline.empty());
    EXPECT_GT(tagline[0].geometry[1], meta[0].geometry[1]);
    const Rect copy = widget("copy-button").rect;
    // The last line of the tagline is used, so the check still holds if the text wraps.
    EXPECT_GT(copy.min.y, tagline.back().geometry[1]);
    EXPECT_NEAR(copy.centre().x, centre, 0.5f);

    const Rect web = widget("link-web").rect;
    const Rect privacy = widget("link-priv").rect;
    EXPECT_EQ(text_value(widget("link-web")), about_website_url("lutmora"));
    EXPECT_EQ(text_value(widget("link-priv")), about_privacy_url());
    const std::vector<PaintRecord> plain = texts_of("about-footer");
    ASSERT_EQ(plain.size(), 3u) << "the footer line and two dots";
    EXPECT_EQ(plain[0].text, dialog_texts(Language::en)[DialogText::AboutFooterLine]);
    // From left to right the row reads: footer line, dot, website link, dot, privacy link.
    EXPECT_LT(plain[0].geometry[0], plain[1].geometry[0]);
    EXPECT_LT(plain[1].geometry[0], web.min.x);
    EXPECT_LT(web.max.x, plain[2].geometry[0]);
    EXPECT_LT(plain[2].geometry[0], privacy.min.x);
    EXPECT_EQ(web.min.y, privacy.min.y);
    EXPECT_EQ(web.height(), 18.0f);
}

// At 520 the buttons share a row with the links; at 240 they move to a row above. In both cases
// they keep their order and their distance from the right edge.
TEST_F(AboutFrames, ANarrowSheetPutsBothButtonsAboveTheLinks) {
    about.show_notices = true;
    about.show_shortcuts = true;
    for (const float width : {520.0f, 240.0f}) {
        SCOPED_TRACE(width);
        about.width = width;
        settle();
        const Rect notices = widget("about-notices").rect;
        const Rect shortcuts = widget("about-shortcuts").rect;
        const Rect link = widget("link-priv").rect;
        EXPECT_LT(notices.max.x, shortcuts.min.x) << "Notices first";
        // The sheet is centred at 450 with a margin of 22, so the right edge is 450 + 260 - 22 =
        // 688 at width 520 and 548 at width 240.
        EXPECT_NEAR(shortcuts.max.x, 450.0f + width / 2.0f - 22.0f, 0.5f) << "at the right";
        if (width == 240.0f) {
            EXPECT_LE(notices.max.y, link.min.y) << "two rows";
        } else {
            // The two checks together say that the vertical ranges overlap, so the button and the
            // link may differ in height.
            EXPECT_LT(notices.min.y, link.max.y) << "one row";
            EXPECT_GT(notices.max.y, link.min.y);
        }
    }
}

TEST_F(AboutFrames, ALongTaglineWrapsAndNeverWidensTheSheet) {
    about.tagline = "Choose a chord, or place notes on the fretboard, and hear every voicing the "
                    "tuning allows before you keep one.";
    settle();
    const std::vector<PaintRecord> lines = texts_of("about-tagline");
    ASSERT_GT(lines.size(), 1u);
    // The body of the 424-wide sheet is 380, less 24 for the tagline, which leaves 356. A line may
    // therefore start no further left than 450 - 178 - 0.5 = 271.5.
    const float wrap = 380.0f - 24.0f;
    for (const PaintRecord& line : lines) {
        EXPECT_GE(line.geometry[0], 450.0f - wrap / 2.0f - 0.5f) << line.text;
    }
    // In centred text a shorter line starts further to the right, so this would fail if the lines
    // were aligned at the left.
    EXPECT_GT(lines.back().geometry[0], lines.front().geometry[0])
        << "a shorter last line, centred";
    EXPECT_EQ(first_fill(host, "dialog-sheet").value_or(Rect{}).width(), 424.0f) << "never widened";
}

// The row paints its label first and the shortened path second; hovering the path must bring up a
// tooltip.
TEST_F(AboutFrames, TheLocationRowShowsTheRedactedPathAndTheFullOneOnHover) {
    about.location = AboutLocation{"Settings folder", "/home/ada/.config/lutmora"};
    settle();
    const std::vector<PaintRecord> lines = texts_of("about-location");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Settings folder");
    EXPECT_EQ(lines[1].text, "~/.config/lutmora");
    EXPECT_EQ(widget("about-open-folder").label, "Open Folder");
    driver.input().move_pointer(ImVec2(lines[1].geometry[0] + 4.0f, lines[1].geometry[1] + 4.0f));
    // The pointer rests on the path for several frames, since a tooltip need not appear in the
    // first one.
    for (int n = 0; n < 40; ++n) {
        frame();
    }
    // This is ImGui's internal name for its first tooltip window, so the lookup depends on how
    // ImGui names tooltips.
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    // ImGui keeps a window's record after it is hidden, so finding it is not enough; Active tells
    // that it was submitted in this frame.
    EXPECT_TRUE(tip->Active);
}

// The language is set before the first frame. The copied summary must follow it as well as the
// labels.
TEST_F(AboutFrames, InJapaneseEveryLabelIsJapanese) {
    set_language(host, Language::ja);
    settle();
    EXPECT_EQ(widget("copy-button").label, "\u60C5\u5831\u3092\u30B3\u30D4\u30FC");
    EXPECT_EQ(widget("dialog-close").label, dialog_texts(Language::ja)[DialogText::Close]);
    EXPECT_EQ(widget("link-web").label, dialog_texts(Language::ja)[DialogText::Website]);
    click("copy-button");
    EXPECT_EQ(host.clipboard_text(), diagnostics_text(about, dialog_texts(Language::ja)));
}

TEST_F(AboutFrames, AClickedLinkOpensItsAddressThroughTheHost) {
    settle();
    click("link-web");
    // The script ends each address with a newline, so the comparison accepts one address and
    // nothing after it.
    EXPECT_EQ(opener.opened(), std::string(about_website_url("lutmora")) + "\n");
}

// An unknown product id must still give a web address, and one that differs from the privacy page.
TEST(AboutLinks, EveryProductHasAWebsiteAndTheAddressesAreWebAddresses) {
    for (const std::string_view url : {about_website_url("lutmora"),
                                       about_website_url("no-such-product"), about_privacy_url()}) {
        EXPECT_TRUE(url.starts_with("https://") || url.starts_with("http://")) << url;
    }
    EXPECT_NE(about_website_url("no-such-product"), about_privacy_url());
}

TEST(LinkLabel, TheUnderlineShowsOnlyPastFivePercent) {
    // Frames 2 ms apart, so the hover rises by 1 − e^(−18 × 0.002) ≈ 3.5 % at first.
    Host host;
    host.set_paint_recording(true);
    // The third argument is the frame time in seconds, on which the hover's steps below depend.
    SimulatedDriver driver(host, ImVec2(640, 400), 0.002);
    const Theme theme = Theme::dark_palette();
    std::vector<int> alphas; // −1: no underline
    const auto frame = [&] {
        driver.frame([&](Host& h) {
            Theme::install(h, theme);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("area", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            link_label(h, theme, "link", "Website", "https://example.org/");
            ImGui::End();
        });
        // The value -1 keeps a frame without a line apart from a line whose alpha is 0.
        int alpha = -1;
        for (const PaintRecord& record : host.paint_records()) {
            if (record.owner == "link" && record.op == PaintOp::Line) {
                alpha = record.colour.a;
            }
        }
        alphas.push_back(alpha);
    };
    // One frame without the pointer comes first, so the list starts with an entry that has no
    // underline.
    frame();
    driver.input().move_pointer(ImVec2(24, 26));
    // Four hover steps reach about 3.5, 7, 10 and 13 %, so the limit of five percent is passed on
    // the way.
    for (int n = 0; n < 4; ++n) {
        frame();
    }
    const auto first = std::find_if(alphas.begin(), alphas.end(), [](int a) { return a >= 0; });
    ASSERT_NE(first, alphas.end());
    ASSERT_NE(first, alphas.begin());
    // The alpha also tells which step came first: an underline at the first step would have 175 ×
    // 0.035, about 6.
    EXPECT_EQ(*first, 12) << "175 × 0.0696, the hover's second step";
    const WidgetInfo* link = host.widgets().find_by_id("link");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->kind, WidgetKind::Link);
    EXPECT_EQ(text_value(*link), "https://example.org/");
}

class Links : public KitArea {};

// The footer is called directly, without the dialog around it, so the test can pass its own texts.
TEST_F(Links, AnEmptyWebsiteTextHidesTheLinkAndItsDot) {
    // A copy, so the change to one entry does not reach the texts that other tests use.
    DialogTexts texts = dialog_texts(Language::en);
    texts.texts[static_cast<std::size_t>(DialogText::Website)] = "";
    const AboutDialog about = app_about();
    AboutResult result = AboutResult::Nothing;
    frame([&](Host& h) { about_footer(h, theme, about, texts, result); });
    EXPECT_EQ(host.widgets().find_by_id("link-web"), nullptr);
    EXPECT_NE(host.widgets().find_by_id("link-priv"), nullptr);
    // With both links shown the footer paints three texts, so the dot has to go together with its
    // link.
    EXPECT_EQ(of_op(painted("about-footer"), PaintOp::Text).size(), 2u) << "the line and one dot";
}

} // namespace about_dialog_test
} // namespace
} // namespace quira_kit
