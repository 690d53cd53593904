// The export dialog drawn headless: the options it edits and hides, how it
// opens, what its action row queues and locks, and the outcome and preview
// it reports.
#include "views/export/export_dialog.hpp"

#include "panel_test_support.hpp"
#include "performance_fixtures.hpp"
#include "state/export_job.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/host/widget_registry.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace export_dialog_test {

namespace views = lutmora::views;
namespace action = lutmora::state::action;
using lutmora::state::UiAction;
using lutmora_engine::Document;
using lutmora_engine::ExportFormat;
using lutmora_engine::ExportScope;
using lutmora_engine::ExportSummary;
using quira_kit::WidgetValue;

// Each test starts with the dialog already opened on a two-step progression at 240 BPM, because
// the constructor runs before the test body. Tests then change the dialog's state or the workspace
// directly, draw some frames and read back the widgets and the queued actions. Nothing here
// carries out a queued action, so a test that needs an outcome feeds it in itself.
class ExportDialog : public panel_test::PanelTest {
protected:
    ExportDialog() : PanelTest(ImVec2(1200, 1000)) {
        document = performance_test::progression(2, 1, 240);
        views::open_export_dialog(workspace.export_dialog, document);
    }
    // Static, so the same plain function can be handed to `frame`, `click` and `drag`, and every
    // simulated input meets the same dialog.
    static void draw(views::PanelContext& c) { views::export_dialog(c); }
    // Three frames: the wrapping rows settle in the second, the fixed
    // action panel's height in the third.
    void show() {
        frame(draw);
        frame(draw);
        frame(draw);
    }
    views::ExportDialogState& dialog() { return workspace.export_dialog; }
    // Returns a copy of the actions, so a test can keep the result while it draws further frames.
    [[nodiscard]] std::vector<UiAction> click_action(std::string_view id) {
        click(id, draw);
        return actions;
    }
};

TEST_F(ExportDialog, OpensWithTheKindsInOrderAndTheDefaultOptions) {
    show();
    EXPECT_TRUE(shown("practice-export"));
    EXPECT_EQ(widget("practice-export").label, "Export practice material");
    std::vector<std::string> kinds;
    // The labels are gathered by identifier prefix in the order the registry lists them, so a
    // missing, added or reordered kind changes the vector and fails the comparison.
    for (const quira_kit::WidgetInfo& w : host.widgets().last_frame()) {
        if (w.id.starts_with("export-kind-")) {
            kinds.push_back(w.label);
        }
    }
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"WAV audio", "MIDI", "SVG diagrams", "Practice sheet"}));
    EXPECT_EQ(widget("export-kind-wav").selected, true);
    EXPECT_EQ(widget("export-sample-rate").value, WidgetValue{"48000 Hz"});
    EXPECT_EQ(widget("export-tail").value, WidgetValue{1000.0});
    EXPECT_EQ(widget("export-destination").label, "/path/to/practice.wav");
    EXPECT_EQ(widget("export-tempo-note").label,
              "240 BPM · finite repeats · the complete chosen duration is exported");
    // Both widgets belong to a running export, so a freshly opened dialog must show neither.
    EXPECT_FALSE(shown("export-action-cancel-file"));
    EXPECT_FALSE(shown("export-writing"));
}

TEST_F(ExportDialog, WavToMidiHidesTheWavSettingsAndKeepsThem) {
    // Both values differ from the defaults of 1000 ms and 48000 Hz, so a switch of kind that reset
    // them would be noticed at the end.
    dialog().options.tail_ms = 2500;
    dialog().options.sample_rate = 96000;
    show();
    click("export-kind-midi", draw);
    // Switching the kind adds and removes rows, so the layout needs its settling frames again
    // before the widgets are checked.
    show();
    EXPECT_EQ(dialog().options.format, ExportFormat::Midi);
    EXPECT_FALSE(shown("export-tail"));
    EXPECT_FALSE(shown("export-sample-rate"));
    EXPECT_FALSE(shown("export-wav-note"));
    EXPECT_TRUE(shown("export-style-strum"));
    // The label is the example path for the chosen kind and changes from .wav to .mid. It is
    // separate from the typed text, which is the widget's value.
    EXPECT_EQ(widget("export-destination").label, "/path/to/practice.mid");
    // Going back proves that hiding the settings did not drop them: the tail and sample rate live
    // in the dialog's options, not in the widgets that vanished.
    click("export-kind-wav", draw);
    show();
    EXPECT_EQ(widget("export-tail").value, WidgetValue{2500.0});
    EXPECT_EQ(widget("export-sample-rate").value, WidgetValue{"96000 Hz"});
}

// A destination typed for one kind follows the kind chosen next when it
// ends in that kind's extension; another text stays as typed.
TEST_F(ExportDialog, ATypedDestinationFollowsTheChosenKind) {
    struct Case {
        const char* typed;
        const char* kind;
        const char* expected;
    };
    // With WAV chosen first, take.wav becomes take.mid, and take.WAV becomes take.html because
    // letter case does not matter. The name take.ogg does not end in the WAV extension, so it
    // stays, and an empty text gains no extension.
    const Case cases[] = {
        {"/tmp/take.wav", "export-kind-midi", "/tmp/take.mid"},
        {"/tmp/take.WAV", "export-kind-html", "/tmp/take.html"},
        {"/tmp/take.ogg", "export-kind-svg", "/tmp/take.ogg"},
        {"", "export-kind-midi", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.typed << " to " << c.kind);
        // The previous round left another kind chosen. Without this reset, the .WAV case would
        // start from MIDI, its extension would not belong to the current kind, and the text would
        // stay unchanged.
        dialog().options.format = ExportFormat::Wav;
        dialog().destination = c.typed;
        show();
        click(c.kind, draw);
        show();
        // The state and the drawn field are both compared, since the field could still show the
        // old text after the state had changed.
        EXPECT_EQ(dialog().destination, c.expected);
        EXPECT_EQ(widget("export-destination").value, WidgetValue{std::string(c.expected)});
    }
}

TEST_F(ExportDialog, DiagramKindsShowTheirNoteInsteadOfStylesAndTempo) {
    for (const ExportFormat format : {ExportFormat::Svg, ExportFormat::Html}) {
        SCOPED_TRACE(static_cast<int>(format));
        // The format is set in the state without a click, so this covers how a kind is drawn,
        // apart from how it is chosen.
        dialog().options.format = format;
        show();
        EXPECT_TRUE(shown("export-diagram-note"));
        EXPECT_FALSE(shown("export-style-strum"));
        EXPECT_FALSE(shown("export-tempo-note"));
        // The preview button stays on screen for diagrams and is only disabled, unlike the style
        // and tempo rows, which disappear.
        EXPECT_FALSE(widget("export-action-preview").enabled);
        EXPECT_EQ(widget("export-destination").label,
                  format == ExportFormat::Svg ? "/path/to/practice.svg" : "/path/to/practice.html");
    }
}

TEST_F(ExportDialog, OpeningFollowsTheProjectUnlessAnExportRuns) {
    views::ExportDialogState state;
    Document empty;
    // Without steps there is no progression to export, so the scope falls back to the current
    // shape with 4 beats.
    views::open_export_dialog(state, empty);
    EXPECT_EQ(state.options.scope, ExportScope::Current);
    EXPECT_EQ(state.options.current_beats, 4);

    Document eight = performance_test::progression(3, 1, 120);
    // Only the step under the cursor gets 8 beats; the other two have 1. A result of 8 can
    // therefore come neither from a neighbouring step nor from the fallback of 4.
    eight.steps[1].beats = 8;
    eight.cursor = 1;
    views::open_export_dialog(state, eight);
    EXPECT_EQ(state.options.scope, ExportScope::Progression);
    EXPECT_EQ(state.options.current_beats, 8);

    // While busy, opening with the empty document must not repeat the first case. If it did, the
    // scope would turn to the current shape and the beats from 8 to 4, under an export that is
    // still running.
    state.busy = true;
    state.options.sound.level_db = -6.0F;
    // A copy of the whole options struct, so a change to any compared field shows, not just to the
    // three named in the message.
    const lutmora_engine::ExportOptions before = state.options;
    views::open_export_dialog(state, empty);
    EXPECT_TRUE(state.open);
    EXPECT_EQ(state.options, before) << "scope, beats and sound stay while an export runs";
}

TEST_F(ExportDialog, TheScopeRowShowsBeatsOnlyForTheCurrentShape) {
    show();
    // The document has steps, so the dialog opened on the progression scope, where a beat count
    // for a single shape has no use.
    EXPECT_FALSE(shown("export-beats"));
    click("export-scope-current", draw);
    show();
    EXPECT_EQ(dialog().options.scope, ExportScope::Current);
    EXPECT_EQ(widget("export-beats").value, WidgetValue{4.0});
    // Both drags aim far past the ends of the range, so the results show the limits: repeats stop
    // at 1 on the left and at 16 on the right.
    drag("export-repeats", -200.0f, draw);
    EXPECT_EQ(dialog().options.repeats, 1);
    drag("export-repeats", 400.0f, draw);
    EXPECT_EQ(dialog().options.repeats, 16);

    // Without steps the progression cannot be chosen; a scope already on it
    // stays and keeps the beats hidden.
    document.steps.clear();
    // The cursor refers to a step, so it has to go together with the steps.
    document.cursor.reset();
    // The scope is put back by hand because the earlier click left it on the current shape.
    // Reopening the dialog would not do, since opening on an empty document picks the current
    // shape itself.
    dialog().options.scope = ExportScope::Progression;
    show();
    EXPECT_FALSE(widget("export-scope-progression").enabled);
    EXPECT_EQ(dialog().options.scope, ExportScope::Progression);
    EXPECT_FALSE(shown("export-beats"));
}

TEST_F(ExportDialog, TheTitleIsCutAtItsLimit) {
    // Starting from an empty title means that the length counted at the end comes from the typed
    // letters alone.
    dialog().options.title.clear();
    show();
    click("export-title", draw);
    // Of 200 typed letters the first 160 are kept and the other 40 are dropped; the input is cut,
    // not refused as a whole.
    driver.input().type(std::string(200, 'x'));
    frame(draw);
    frame(draw);
    EXPECT_EQ(dialog().options.title, std::string(160, 'x'));
}

TEST_F(ExportDialog, ExportFileTrimsTheTypedDestinationAndBlanksAskTheChooser) {
    struct Case {
        std::string typed;
        // An empty optional means that the queued action carries no destination, which leaves the
        // path to the file chooser.
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"  /tmp/take.wav \t", "/tmp/take.wav"},
        {" \t ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        dialog().destination = c.typed;
        show();
        // Copied before the click, so the expected action is built from the options as they stood
        // when the button was pressed.
        const lutmora_engine::ExportOptions options = dialog().options;
        EXPECT_EQ(click_action("export-action-export"),
                  (std::vector<UiAction>{action::StartExport{document, options, c.expected}}));
    }
    dialog().destination = "/tmp/take.wav";
    show();
    // Browse queues no destination even though a usable path is typed, so the chooser is asked in
    // any case.
    EXPECT_EQ(
        click_action("export-action-browse"),
        (std::vector<UiAction>{action::StartExport{document, dialog().options, std::nullopt}}));
}

TEST_F(ExportDialog, TheOptionsCarryTheAuditionSoundUntilAnExportRuns) {
    // Set after the dialog was opened, so the value can reach the options only through drawing: an
    // idle dialog copies the workspace's sound into its options.
    workspace.sound.brightness = 0.5F;
    show();
    EXPECT_EQ(dialog().options.sound.brightness, 0.5F);
    // Despite its name, this call marks an export as running; the busy tests below use it the same
    // way. From here on the options must hold still, so 0.9 is not taken over and 0.5 remains.
    views::reset_export_state(dialog());
    workspace.sound.brightness = 0.9F;
    show();
    EXPECT_EQ(dialog().options.sound.brightness, 0.5F);
}

TEST_F(ExportDialog, PreviewAndStopQueueTheirActionsAndReport) {
    show();
    EXPECT_EQ(click_action("export-action-preview"),
              (std::vector<UiAction>{action::PreviewExportSound{document, dialog().options}}));
    // The click only queued the action, so the test reports the outcome itself. An empty optional
    // stands for a preview that was not refused.
    views::record_preview_outcome(dialog(), dialog().options, std::nullopt);
    show();
    EXPECT_EQ(widget("export-preview-status").label, "Preview requested at 48000 Hz.");

    // The status wording depends on the options passed in: WAV names its own sample rate, while
    // MIDI refers to the rate of the audio device.
    dialog().options.format = ExportFormat::Midi;
    views::record_preview_outcome(dialog(), dialog().options, std::nullopt);
    show();
    EXPECT_EQ(widget("export-preview-status").label,
              "MIDI preview requested at the audio device rate.");

    // Stop replaces the preview's status at once, without waiting for an outcome to be recorded.
    EXPECT_EQ(click_action("export-action-stop"), (std::vector<UiAction>{action::Stop{}}));
    show();
    EXPECT_EQ(widget("export-preview-status").label, "Stop requested");

    // A refusal has its own widget, and recording one clears the earlier status so that the two
    // messages do not appear together.
    views::record_preview_outcome(dialog(), dialog().options,
                                  "Only WAV audio and MIDI have a sound preview.");
    show();
    EXPECT_FALSE(shown("export-preview-status"));
    EXPECT_EQ(widget("export-preview-refusal").label,
              "Only WAV audio and MIDI have a sound preview.");
}

TEST_F(ExportDialog, WhileBusyOnlyStopCancelAndCancelExportWork) {
    // Puts the dialog into its running state; no real export is needed to see what is locked.
    views::reset_export_state(dialog());
    show();
    EXPECT_FALSE(widget("export-action-export").enabled);
    EXPECT_FALSE(widget("export-action-browse").enabled);
    EXPECT_FALSE(widget("export-action-preview").enabled);
    EXPECT_FALSE(widget("export-kind-midi").enabled);
    EXPECT_FALSE(widget("export-destination").enabled);
    EXPECT_TRUE(widget("export-action-stop").enabled);
    EXPECT_TRUE(widget("export-action-cancel").enabled);
    EXPECT_EQ(widget("export-writing").label, "Writing export…");
    EXPECT_EQ(widget("export-action-cancel-file").label, "Cancel export");
    EXPECT_EQ(click_action("export-action-cancel-file"),
              (std::vector<UiAction>{action::CancelExport{}}));
    // Cancel export asks for the cancellation but leaves the dialog open, unlike the plain Cancel
    // button, which also closes it.
    EXPECT_TRUE(dialog().open);
    // A click on the disabled button must queue nothing, so the lock holds for input as well as
    // for the drawing.
    EXPECT_EQ(click_action("export-action-export"), std::vector<UiAction>{});
}

TEST_F(ExportDialog, AnotherFileOperationLocksTheOptions) {
    // The dialog's own state stays idle here. Only the surrounding input says that some file
    // operation is active, and this alone has to lock the controls.
    input.file_operation_active = true;
    show();
    EXPECT_FALSE(widget("export-action-export").enabled);
    EXPECT_FALSE(widget("export-title").enabled);
    EXPECT_FALSE(shown("export-action-cancel-file")) << "the running operation is not ours";
}

TEST_F(ExportDialog, ClosingWhileBusyQueuesExactlyOneCancellation) {
    // The running state is kept until a result is applied, so it still holds for the second close
    // further down.
    views::reset_export_state(dialog());
    show();
    EXPECT_EQ(click_action("export-action-cancel"),
              (std::vector<UiAction>{action::CancelExport{}}));
    EXPECT_FALSE(dialog().open);
    // A further frame catches a cancellation that would be queued again on each draw while the
    // export is still winding down.
    frame(draw);
    EXPECT_TRUE(actions.empty()) << "a closed dialog queues nothing more";

    // The title bar's close button does the same.
    dialog().open = true;
    show();
    const quira_kit::Rect title = widget("practice-export").rect;
    // The close button is taken as a square at the right end of the title bar, as wide as the bar
    // is high. For a bar 30 high that ends at x 800 and starts at y 100, the pointer goes to (785,
    // 115), the middle of that square.
    const float side = title.max.y - title.min.y;
    driver.input().move_pointer(ImVec2(title.max.x - side * 0.5f, title.min.y + side * 0.5f));
    // One frame is drawn after each input step, so the dialog sees the pointer arrive, then the
    // press, then the release. Sent together, they might not count as a click.
    frame(draw);
    driver.input().press(quira_kit::PointerButton::Primary);
    frame(draw);
    driver.input().release(quira_kit::PointerButton::Primary);
    frame(draw);
    EXPECT_EQ(actions, (std::vector<UiAction>{action::CancelExport{}}));
    EXPECT_FALSE(dialog().open);

    // Idle, Cancel just closes.
    views::apply_export_result(dialog(), views::ExportCancelled{});
    dialog().open = true;
    show();
    EXPECT_EQ(click_action("export-action-cancel"), std::vector<UiAction>{});
    EXPECT_FALSE(dialog().open);
}

TEST_F(ExportDialog, ACancelledExportShowsItsStatusAndNoSummary) {
    // An earlier success comes first, so there is an old summary that could wrongly reappear
    // beside the cancelled status.
    ExportSummary summary;
    summary.path = "/tmp/earlier.wav";
    views::apply_export_result(dialog(), summary);
    views::reset_export_state(dialog());
    views::apply_export_result(dialog(), views::ExportCancelled{});
    show();
    EXPECT_EQ(widget("export-status").label, "Export cancelled");
    EXPECT_FALSE(shown("export-summary-path"));
    EXPECT_FALSE(shown("export-error"));
}

TEST_F(ExportDialog, ASuccessShowsPathCountsWarningsAndCopiesThePath) {
    ExportSummary summary;
    summary.path = "/tmp/practice.wav";
    summary.note_count = 24;
    summary.beats = 16;
    // Just under eight seconds, to show that the text rounds to two decimals: 7.999 is printed as
    // 8.00.
    summary.musical_duration_seconds = 7.999;
    summary.bytes = 1536044;
    summary.warnings = {"Export published, but directory durability could not be confirmed: EIO"};
    views::apply_export_result(dialog(), summary);
    show();
    EXPECT_EQ(widget("export-summary-path").label, "Exported /tmp/practice.wav");
    EXPECT_EQ(widget("export-summary-counts").label,
              "24 notes · 16 beats · 8.00 seconds · 1536044 bytes");
    // The warning is looked up by its own text, since that text serves as the widget's identifier.
    EXPECT_TRUE(shown("Export published, but directory durability could not be confirmed: EIO"));
    click("export-copy-path", draw);
    // Only the bare path is copied, without the word "Exported" that precedes it in the label.
    EXPECT_EQ(host.clipboard_text(), "/tmp/practice.wav");
}

// Joins the dialog to the real export job: the click yields an action, its contents go to the job
// by hand, and the job's error goes back to the dialog.
TEST_F(ExportDialog, ATypedExistingFileIsRefusedAndTheDialogShowsWhy) {
    const test_support::TempDir dir;
    const std::string path = dir.path("song.mid");
    test_support::write_file(path, "an earlier take");
    dialog().options.format = ExportFormat::Midi;
    // The blanks around the path check that trimming happens before the job sees it; untrimmed,
    // the name would not match the existing file.
    dialog().destination = " " + path + " ";
    show();
    const std::vector<UiAction> queued = click_action("export-action-export");
    // Must hold before the element is read, because the reference taken next points into this
    // vector.
    ASSERT_EQ(queued.size(), 1u);
    const auto& start = std::get<action::StartExport>(queued[0]);
    ASSERT_EQ(start.destination, std::optional<std::string>(path));

    views::reset_export_state(dialog());
    // Both flags stay lowered, so the refusal can come only from the existing file and not from a
    // cancellation.
    const lutmora::state::CancelFlags flags{std::make_shared<std::atomic<bool>>(false),
                                            std::make_shared<std::atomic<bool>>(false)};
    // The `false` says that the path was typed and not picked in a chooser, so the job may not
    // replace a file already there.
    const auto result = lutmora::views::run_export_job(start.document, start.options,
                                                       *start.destination, false, flags);
    ASSERT_FALSE(result.has_value());
    views::apply_export_result(dialog(), views::ExportFailed{result.error()});
    show();
    EXPECT_EQ(widget("export-error").label, result.error());
    // The earlier content must survive, as a refusal that had already emptied or overwritten the
    // file would be no protection.
    EXPECT_EQ(test_support::read_file(path), "an earlier take");
}

} // namespace export_dialog_test
} // namespace
