// The Settings dialog drawn headless: the tone it names and the presets it
// writes, the output lists, the notes under them, the loading state, and
// how it closes and resets.
#include "views/settings/settings_dialog.hpp"

#include "i18n/context.hpp"
#include "panel_test_support.hpp"
#include "views/rect_records.hpp"
#include "views/settings/settings_page.hpp"

#include <lutmora_engine/infra/settings/tone_presets.hpp>

#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/host/widget_registry.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace settings_dialog_test {

namespace views = lutmora::views;
namespace action = lutmora::state::action;
using lutmora::state::UiAction;
using lutmora_engine::LanguageSetting;
using lutmora_engine::SoundSettings;
using quira_kit::WidgetValue;

// Holds the state most tests need: the dialog open and the preferences loaded. Tests change
// workspace and input directly, draw again with show, and then read the widget records or the
// workspace fields the dialog wrote.
class SettingsDialog : public panel_test::PanelTest {
protected:
    SettingsDialog() : PanelTest(ImVec2(1200, 1400)) {
        workspace.settings_open = true;
        input.preferences_loaded = true;
    }
    // Static and without captures, so it can be handed by name to frame, click and drag, which
    // draw the dialog with it.
    static void draw(views::PanelContext& c) { views::settings_dialog(c); }
    // Two frames: the modal and its grids settle in the second.
    void show() {
        frame(draw);
        frame(draw);
    }
    // The entries of the open list of the drop-down `id`: the selectable
    // values registered just before it.
    [[nodiscard]] std::vector<std::string> list_of(std::string_view id) const {
        // The open list's entries follow the drop-down's own record.
        const std::span<const quira_kit::WidgetInfo> all = host.widgets().last_frame();
        // Looks for the drop-down's own record. If the id is absent, at ends at all.size(), the
        // second loop starts beyond the end and the result is an empty list.
        std::size_t at = 0;
        while (at < all.size() && all[at].id != id) {
            ++at;
        }
        std::vector<std::string> labels;
        for (std::size_t i = at + 1; i < all.size(); ++i) {
            const quira_kit::WidgetInfo& w = all[i];
            // The list ends at the first record that is no button or carries no selected state.
            // The test is whether a state exists, not whether it is true: with "Gone device"
            // stored no entry is the current one, yet three entries are still collected.
            if (w.kind != quira_kit::WidgetKind::Button || !w.selected) {
                break;
            }
            labels.push_back(w.label);
        }
        return labels;
    }
};

TEST_F(SettingsDialog, ShowsThreeCardsAndTheResetButton) {
    show();
    EXPECT_TRUE(shown("lutmora-settings"));
    EXPECT_EQ(widget("lutmora-settings").label, "Settings");
    EXPECT_EQ(widget("settings-card-preferences").label, "Preferences");
    EXPECT_EQ(widget("settings-card-audition").label, "Audition");
    EXPECT_EQ(widget("settings-card-output").label, "Output device");
    EXPECT_TRUE(widget("settings-reset").enabled);
    // The dialog also records its own rectangle under a fixed id, apart from the widget records.
    EXPECT_TRUE(views::recorded_rect(host, views::settings_dialog_rect_id).has_value());
    EXPECT_FALSE(shown("settings-loading"));
    EXPECT_FALSE(shown("settings-saved-note"));
    EXPECT_FALSE(shown("settings-preferences-message"));
}

TEST_F(SettingsDialog, NothingIsDrawnWhileClosed) {
    // Undoes what the fixture's constructor set, before the first frame is drawn.
    workspace.settings_open = false;
    show();
    EXPECT_FALSE(shown("lutmora-settings"));
    EXPECT_FALSE(shown("settings-tone"));
}

TEST_F(SettingsDialog, TheToneNamesThePresetTheSoundEquals) {
    struct Case {
        const char* name;
        SoundSettings sound;
        std::string expected;
    };
    // Differs from the default sound in its level alone and must still read as Balanced, so the
    // level takes no part in the match.
    SoundSettings quiet;
    quiet.level_db = -12.0F;
    SoundSettings brighter;
    brighter.brightness = 0.7201F;
    SoundSettings muted;
    muted.apply_preset(3);
    // Starts from a full preset and changes one field. Custom is expected, which shows that the
    // stereo width does count towards the tone.
    SoundSettings wide_muted = muted;
    wide_muted.stereo_width = 1.5F;
    const Case cases[] = {
        {"balanced at -12 dB", quiet, "Balanced"},
        {"brightness 0.7201", brighter, "Custom"},
        {"muted", muted, "Muted"},
        {"muted but wide", wide_muted, "Custom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workspace.sound = c.sound;
        // The dialog reads the sound while drawing, so each case has to be drawn again before its
        // value is read.
        show();
        EXPECT_EQ(widget("settings-tone").value, WidgetValue{c.expected});
    }
}

TEST_F(SettingsDialog, ChoosingWarmWritesItsToneAndKeepsTheLevel) {
    // Two values that differ from what the preset should leave behind: the level has to survive
    // the choice at -9.5, while the width has to go from 1.7 to 1.0. Starting at 1.0 would hide a
    // preset that leaves the width alone.
    workspace.sound.level_db = -9.5F;
    workspace.sound.stereo_width = 1.7F;
    show();
    // Choosing takes two clicks with a frame between them: the first opens the list, the extra
    // frame draws its entries, and the second click finds one by its label.
    click("settings-tone", draw);
    frame(draw);
    click("Warm", draw);
    EXPECT_TRUE(actions.empty()) << "the frame saves settings; the dialog queues nothing";
    const lutmora_engine::TonePreset& warm = lutmora_engine::tone_presets[1];
    const SoundSettings& sound = workspace.sound;
    // Exact comparison of floats is right here, because the preset's numbers are expected to
    // arrive unchanged, without arithmetic or rounding.
    EXPECT_EQ(sound.brightness, warm.brightness);
    EXPECT_EQ(sound.damping, warm.damping);
    EXPECT_EQ(sound.decay_s, warm.decay_s);
    EXPECT_EQ(sound.body, warm.body);
    EXPECT_EQ(sound.pick_position, warm.pick_position);
    EXPECT_EQ(sound.release_ms, warm.release_ms);
    EXPECT_EQ(sound.stereo_width, 1.0F);
    EXPECT_EQ(sound.level_db, -9.5F);
    show();
    // The round trip: the fields just written must be recognised as the preset they came from.
    EXPECT_EQ(widget("settings-tone").value, WidgetValue{"Warm"});
}

TEST_F(SettingsDialog, TheSlidersCoverTheirRangesAndNameTheirValues) {
    show();
    const char* const ids[] = {
        "settings-brightness",    "settings-damping", "settings-decay",        "settings-body",
        "settings-pick-position", "settings-release", "settings-stereo-width", "settings-level"};
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(widget(id).kind, quira_kit::WidgetKind::Slider);
    }
    EXPECT_EQ(widget("settings-level").label, "Level");
    // Dragging far past the end keeps the value at the range's end.
    workspace.sound.level_db = -3.0F;
    show();
    // Starting at -3 dB, 600 points to the right goes far beyond the slider, so the level must
    // stop at its upper end, 0 dB.
    drag("settings-level", 600.0f, draw);
    EXPECT_EQ(workspace.sound.level_db, 0.0F);
    EXPECT_EQ(widget("settings-tone").value, WidgetValue{"Balanced"}) << "the level is no tone";
    // The release time is one of the tone's fields, so moving it to its upper end of 400 ms turns
    // the name from Balanced to Custom, which the level drag above did not do.
    drag("settings-release", 600.0f, draw);
    EXPECT_EQ(workspace.sound.release_ms, 400.0F);
    EXPECT_EQ(widget("settings-tone").value, WidgetValue{"Custom"});
}

TEST_F(SettingsDialog, DefaultDeviceClearsTheDeviceAndANamedOneIsKeptAsListed) {
    // Two awkward names: one spells "default" like the dialog's own entry, and one has a double
    // space that must survive both display and storage.
    input.audio.devices = {{"default", true}, {"USB Audio  Interface", false}};
    workspace.output.device = "Gone device";
    show();
    EXPECT_EQ(widget("settings-output").value, WidgetValue{"Gone device"})
        << "a vanished device stays chosen by name";
    click("settings-output", draw);
    frame(draw);
    // The dialog's own entry comes first, followed by the devices in the order given. The stored
    // "Gone device" is shown in the field but is not added to the list.
    EXPECT_EQ(list_of("settings-output"),
              (std::vector<std::string>{"Default device", "default", "USB Audio  Interface"}));
    click("Default device", draw);
    // No device is stored as an empty optional. That keeps it distinct from the listed device
    // whose name happens to be "default".
    EXPECT_EQ(workspace.output.device, std::nullopt);
    show();
    EXPECT_EQ(widget("settings-output").value, WidgetValue{"Default device"});
    click("settings-output", draw);
    frame(draw);
    click("USB Audio  Interface", draw);
    EXPECT_EQ(workspace.output.device, std::optional<std::string>("USB Audio  Interface"));
}

TEST_F(SettingsDialog, ALongDeviceNameIsCutToTheFieldButStoredWhole) {
    // 29 characters plus 80 more, 109 in all, which is more than the field can show.
    const std::string name = "Very long output device name " + std::string(80, 'x');
    workspace.output.device = name;
    show();
    // The record's value is an optional holding a variant, so it is dereferenced first and then
    // asked for its string. A value of another type gives a null pointer, which the ASSERT below
    // catches.
    const auto* shown_text = std::get_if<std::string>(&*widget("settings-output").value);
    ASSERT_NE(shown_text, nullptr);
    EXPECT_TRUE(shown_text->ends_with("…")) << *shown_text;
    // The ellipsis takes three bytes in UTF-8. Without them, the rest must be an unaltered
    // beginning of the full name.
    EXPECT_TRUE(name.starts_with(shown_text->substr(0, shown_text->size() - 3)));
    EXPECT_EQ(workspace.output.device, std::optional<std::string>(name));
}

TEST_F(SettingsDialog, AnEmptyDeviceListOffersTheDefaultDeviceAlone) {
    show();
    click("settings-output", draw);
    frame(draw);
    // With no devices reported the list still opens, so the default can be chosen before or
    // without a listing.
    EXPECT_EQ(list_of("settings-output"), (std::vector<std::string>{"Default device"}));
}

TEST_F(SettingsDialog, RatesReadAsHertzInEveryLanguage) {
    for (const LanguageSetting language :
         {LanguageSetting::English, LanguageSetting::SimplifiedChinese}) {
        SCOPED_TRACE(static_cast<int>(language));
        // Applies the language within the frame, ahead of the dialog, so the texts drawn in that
        // same frame already use it.
        const auto localized = [language](views::PanelContext& c) {
            lutmora::i18n::apply_language(c.host, language, false);
            views::settings_dialog(c);
        };
        workspace.output.sample_rate = 48000;
        frame(localized);
        frame(localized);
        EXPECT_EQ(widget("settings-output-rate").value, WidgetValue{"48000 Hz"});
        // Without a rate the field shows a word instead of a number, and that word depends on the
        // language.
        workspace.output.sample_rate.reset();
        frame(localized);
        // The expected text comes from the same translation lookup, so the check holds in both
        // languages without spelling out either one.
        const std::string automatic(lutmora::i18n::tr_ctx(host, "Automatic"));
        EXPECT_EQ(widget("settings-output-rate").value, WidgetValue{automatic});
    }
}

TEST_F(SettingsDialog, TheRateAndBufferListsWriteTheirChoice) {
    show();
    click("settings-output-rate", draw);
    frame(draw);
    EXPECT_EQ(list_of("settings-output-rate"),
              (std::vector<std::string>{"Automatic", "44100 Hz", "48000 Hz", "96000 Hz"}));
    click("96000 Hz", draw);
    // The rate is optional because "Automatic" stands for no rate, while the buffer size below is
    // compared as a plain number.
    EXPECT_EQ(workspace.output.sample_rate, std::optional<std::uint32_t>(96000));
    show();
    click("settings-output-buffer", draw);
    frame(draw);
    click("2048", draw);
    EXPECT_EQ(workspace.output.buffer_frames, 2048u);
}

TEST_F(SettingsDialog, RefreshDevicesQueuesAListingAndWaitsForIt) {
    show();
    click("settings-refresh-devices", draw);
    EXPECT_EQ(actions, (std::vector<UiAction>{action::RefreshAudioDevices{}}));
    // Nothing performs the queued listing here, so the test sets the running state by hand.
    input.audio.discovering = true;
    show();
    EXPECT_FALSE(widget("settings-refresh-devices").enabled);
    click("settings-refresh-devices", draw);
    // The refresh action from the earlier click was not cleared by this test, so the check also
    // relies on actions holding just what the latest frames queued.
    EXPECT_TRUE(actions.empty());
}

TEST_F(SettingsDialog, TheOutputNotesShowWhatTheAudioSideReported) {
    show();
    EXPECT_TRUE(shown("Output changes take effect on the next play."));
    EXPECT_FALSE(shown("settings-output-status"));
    // Three separate reports are set together to show that each has its own line and none replaces
    // another.
    input.audio.output_description = "hw:0 · 48000 Hz · 512 frames";
    input.audio.device_error = "Output devices could not be listed";
    input.audio.last_error = "The output device failed";
    show();
    EXPECT_EQ(widget("settings-output-status").label, "hw:0 · 48000 Hz · 512 frames");
    EXPECT_EQ(widget("settings-output-warning").label, "Output devices could not be listed");
    EXPECT_EQ(widget("settings-output-error").label, "The output device failed");
    const quira_kit::Theme theme = quira_kit::Theme::current(host);
    // Collects the colour of every text record painted for one widget in the last frame. Comparing
    // with a one-element vector then also demands that the note was painted as a single piece of
    // text.
    const auto text_colours = [&](std::string_view owner) {
        std::vector<quira_kit::Color> colours;
        for (const quira_kit::PaintRecord& record : host.paint_records()) {
            if (record.op == quira_kit::PaintOp::Text && record.owner == owner) {
                colours.push_back(record.colour);
            }
        }
        return colours;
    };
    EXPECT_EQ(text_colours("settings-output-warning"),
              std::vector<quira_kit::Color>{theme.warning});
    EXPECT_EQ(text_colours("settings-output-error"), std::vector<quira_kit::Color>{theme.danger});
}

TEST_F(SettingsDialog, TheLanguageThemeAndAuditionChoicesWriteTheirFields) {
    show();
    click("settings-language", draw);
    frame(draw);
    click("Simplified Chinese", draw);
    EXPECT_EQ(workspace.language, LanguageSetting::SimplifiedChinese);
    click("settings-theme-light", draw);
    EXPECT_FALSE(workspace.dark_theme);
    // Remembers the starting value, so the check is that the click flips the setting, whichever
    // way it began.
    const bool audition = workspace.auto_audition;
    click("settings-auto-audition", draw);
    EXPECT_EQ(workspace.auto_audition, !audition);
}

TEST_F(SettingsDialog, WhileLoadingThePageIsDisabledUnderTheLoadingNotice) {
    input.preferences_loaded = false;
    show();
    EXPECT_FALSE(widget("settings-tone").enabled);
    EXPECT_FALSE(widget("settings-reset").enabled);
    EXPECT_EQ(widget("settings-loading").label, "Loading preferences…");
    EXPECT_TRUE(widget("settings-close").enabled) << "the dialog can still be closed";
    // Clicks the disabled button too, since a reset must not be queued before the preferences have
    // arrived.
    click("settings-reset", draw);
    EXPECT_TRUE(actions.empty());
}

TEST_F(SettingsDialog, TheServiceMessageAndTheSavedSettingsNote) {
    // The message and the need for a reset are separate inputs. The page itself counts as loaded
    // here, so both notes appear without the loading notice being involved.
    input.preferences_message = "Preferences could not be loaded; defaults are active.";
    input.preferences_need_reset = true;
    show();
    EXPECT_EQ(widget("settings-preferences-message").label,
              "Preferences could not be loaded; defaults are active.");
    EXPECT_EQ(widget("settings-saved-note").label,
              "Saved settings will be preserved until you reset them.");
}

TEST_F(SettingsDialog, ResetQueuesResetPreferencesAndKeepsTheDialogOpen) {
    show();
    click("settings-reset", draw);
    // The dialog only asks for the reset by queueing an action, and it stays open afterwards.
    EXPECT_EQ(actions, (std::vector<UiAction>{action::ResetPreferences{}}));
    EXPECT_TRUE(workspace.settings_open);
}

TEST_F(SettingsDialog, CloseAndEscapeCloseIt) {
    show();
    click("settings-close", draw);
    EXPECT_FALSE(workspace.settings_open);
    EXPECT_TRUE(actions.empty());

    // The Close button has just cleared this flag, so the dialog must be opened and drawn again
    // before Escape can be tried.
    workspace.settings_open = true;
    show();
    // The key goes straight to the simulated input and takes effect in the frame that follows.
    driver.input().press_key(quira_kit::KeyChord{SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, {}});
    frame(draw);
    EXPECT_FALSE(workspace.settings_open);
}

} // namespace settings_dialog_test
} // namespace
