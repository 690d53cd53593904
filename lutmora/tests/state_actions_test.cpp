// Interface actions executed on the real services: a frame's list with its
// gate and its repeated requests, playback refusals in both languages, the
// editors' targets and their staleness, direct history edits, a click on
// the fretboard that lets the string sound, and an edit while a phrase
// arrangement is computed.
#include "app_support.hpp"
#include "model_fixtures.hpp"
#include "performance_fixtures.hpp"

#include "state/behaviour/actions.hpp"

#include <lutmora_engine/infra/project/project_file.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {
namespace state_actions_test {

namespace action = lutmora::state::action;
namespace fixtures = lutmora_engine::fixtures;
using app_test::AppTest;
using lutmora::state::UiAction;
using lutmora::views::PlayTarget;
using lutmora::views::PlayTargetKind;
using lutmora_engine::Document;
using lutmora_engine::StringFret;

// The English notice for an apply whose target has changed. The tests compare it in full, so a
// change of wording must be made here too.
constexpr std::string_view stale_text =
    "The authoring target changed; reopen or reload the editor before applying.";

// Starts the application for each test with preferences applied and the audio worker idle. Tests
// raise actions through `run` and then read the state; work done by the file or audio worker has
// to be waited for.
class ActionsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
        // Until the preferences are applied the gate lets no action through, so every test below
        // would see its actions dropped.
        apply_published_preferences();
        settle_audio();
    }

    // Waits until the audio worker has taken every command sent so far (it
    // answers a device listing asked for after them), so that a slow worker
    // never finds a test's audition refused as busy.
    void settle_audio() {
        const auto give_up = std::chrono::steady_clock::now() + test_support::worker_patience;
        bool asked = false;
        while (!asked && std::chrono::steady_clock::now() < give_up) {
            // A listing already under way may have been asked for before the latest commands, so
            // its end would prove nothing. The loop waits it out and then asks for a new one.
            if (!state().audio.snapshot().discovering) {
                // A refused request is tried again after a short pause until the patience runs
                // out.
                asked = state().audio.refresh_devices().has_value();
            }
            if (!asked) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        // A fatal assertion in a helper ends the helper only; the calling test goes on, already
        // marked as failed.
        ASSERT_TRUE(asked) << "the audio worker took no command within the patience";
        ASSERT_TRUE(wait_for([&] { return !state().audio.snapshot().discovering; }));
    }

    // Raises `raised` as one frame's views would and executes the list.
    void run(std::vector<UiAction> raised) {
        std::vector<UiAction> queued;
        for (UiAction& one : raised) {
            // Queued one by one as the views do it, not copied as a finished list, so that
            // repeated requests are treated as in a real frame.
            lutmora::state::queue_action(queued, std::move(one));
        }
        lutmora::state::behaviour::dispatch_actions(state(), std::move(queued),
                                                    state().interface_language());
    }
    [[nodiscard]] const Document& document() { return state().model.document(); }
    // Puts `document` in place as if it had been opened from a project file. The check makes sure
    // the test starts from exactly the given content.
    void load(const Document& document) {
        state().install_opened_document(home.directory.path("project.lutmora"), document);
        ASSERT_EQ(this->document(), document);
    }
    // The present document together with its token, as an editor records it on opening. Taken
    // before an edit, it no longer fits afterwards.
    [[nodiscard]] lutmora::views::TargetSnapshot snapshot() {
        return lutmora::views::document_snapshot(document(), state().document_token);
    }
    // The intent editor's apply as its view raises it.
    [[nodiscard]] action::ApplyIntentEditor intent_apply(bool keep_shape) {
        const auto& editor = state().workspace.editors.intent;
        EXPECT_TRUE(editor.snapshot.has_value());
        lutmora_engine::VoicingIntent intent = editor.intent;
        intent.keep_shape = keep_shape;
        // With no snapshot the check above has already failed the test; the fallback avoids
        // reading an empty optional.
        return action::ApplyIntentEditor{intent, editor.snapshot.value_or(snapshot())};
    }
    // Whether an audition is heard (or refused) on the test output.
    [[nodiscard]] bool audition_heard() {
        return wait_for([&] {
            const auto audio = state().audio.snapshot();
            return audio.playing || audio.last_error.has_value();
        });
    }
};

TEST_F(ActionsTest, AnActionRaisedTwiceInOneFrameRunsOnce) {
    load(performance_test::progression(1, 4, 120));
    run({action::AddToProgression{}, action::AddToProgression{}});
    // One step became two, not three. The single undo then returns to one step, so the repeat left
    // no second entry in the history either.
    EXPECT_EQ(document().steps.size(), 2u);
    state().model.undo();
    EXPECT_EQ(document().steps.size(), 1u) << "one step was recorded";
}

// The unsaved-changes question waits: which kinds still run.
TEST_F(ActionsTest, WhileADecisionWaitsOnlyItsOwnKindsRun) {
    // `ran` looks for the trace the action would leave, and `runs` says whether that trace is
    // expected while the question is open.
    const struct {
        const char* name;
        UiAction raised;
        std::function<bool()> ran;
        bool runs;
    } cases[] = {
        {"AddToProgression", action::AddToProgression{},
         [this] { return document().steps.size() == 2; }, false},
        {"SetTempo", action::SetTempo{90}, [this] { return document().bpm == 90; }, false},
        {"Save", action::Save{}, [this] { return state().active_file_request.has_value(); }, true},
        {"CancelPendingDecision", action::CancelPendingDecision{},
         [this] { return !state().decision_pending(); }, true},
        {"DiscardChanges", action::DiscardChanges{}, [this] { return document().steps.empty(); },
         true},
        {"RequestClose", action::RequestClose{},
         [this] {
             return std::holds_alternative<lutmora::state::CloseDecision>(state().pending_decision);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(fixtures::progression({fixtures::step("C", fixtures::c_major)}));
        // The question only makes sense with unsaved changes, so an edit comes first. It also
        // leaves the tempo at 150, which the SetTempo case must not turn into 90.
        run({action::SetTempo{150}});
        ASSERT_TRUE(state().model.has_unsaved_changes());
        run({action::NewProject{}});
        ASSERT_TRUE(
            std::holds_alternative<lutmora::state::NewDocumentDecision>(state().pending_decision));

        run({c.raised});
        // For RequestClose the trace is a changed question: the pending new-document decision has
        // become a close decision. DiscardChanges shows by the empty progression of the new
        // project.
        EXPECT_EQ(c.ran(), c.runs);

        // Back to no decision and no file operation for the next case.
        if (state().active_file_request) {
            (void)file_worker_test::wait_for(*state().file_worker);
            state().active_file_request.reset();
        }
        state().pending_decision = std::monostate{};
    }
}

TEST_F(ActionsTest, WhileADecisionWaitsAnExportCanStillBeCancelled) {
    file_worker_test::Gate entered;
    dialogs->entered = &entered;
    dialogs->until_cancelled = true;
    run({action::SetTempo{150}, action::NewProject{}});
    ASSERT_TRUE(state().decision_pending());
    // Submitted directly, not as an action, so the waiting decision has no say in whether the
    // export starts.
    ASSERT_TRUE(state().submit_file_request(
        lutmora::state::ExportFileRequest{document(), {}, std::nullopt, "Practice export"}, 0));
    // Waits until the worker is inside the dialog, so that the cancel meets a running export and
    // not one still in the queue.
    entered.wait();

    run({action::CancelExport{}});
    const auto cancelled = file_worker_test::wait_for(*state().file_worker);
    EXPECT_TRUE(std::holds_alternative<lutmora::state::FileCancelled>(cancelled.result));
    EXPECT_TRUE(dialogs->saw_cancel);
}

TEST_F(ActionsTest, BeforeThePreferencesApplyNothingPassesTheGate) {
    load(fixtures::progression({fixtures::step("C", fixtures::c_major)}));
    // SetUp has applied the preferences, so the flag is taken back here, after loading.
    state().preferences_applied = false;
    const Document before = document();
    // One list with document edits, a file operation and an editor opening; each would leave a
    // trace in one of the three checks below.
    run({action::AddToProgression{}, action::SetTempo{90}, action::Save{},
         action::SetChordSymbol{"Am"}, action::OpenIntentEditor{}});
    EXPECT_EQ(document(), before);
    EXPECT_FALSE(state().active_file_request.has_value());
    EXPECT_FALSE(state().workspace.editors.intent.open);
}

// Playback refusals, reported in the interface language.
class PlaybackTest : public ActionsTest {
protected:
    // `prepare` runs on the loaded project and makes the request invalid; `raised` is the request
    // that must then be refused with the given text.
    struct Refusal {
        const char* name;
        std::function<void(PlaybackTest&)> prepare;
        UiAction raised;
        std::string_view english;
        std::string_view chinese;
    };
    static std::vector<Refusal> refusals() {
        // The project has three steps, numbered 0 to 2, so step 3 is the first one past the end.
        // The other two cases prepare something playable and then edit the document beneath it.
        return {
            {"a step past the end", [](PlaybackTest&) {},
             action::Play{PlayTarget{PlayTargetKind::Step, 3}},
             "This playback step is no longer available.", "此播放步已不存在。"},
            {"the fingerings after an edit",
             [](PlaybackTest& t) {
                 t.state().phrase_outcome = lutmora_engine::run::PhraseArrangement{};
                 t.state().phrase_outcome->before = t.document();
                 // Both sides equal the current document, so the comparison is current until the
                 // tempo edit on the next line.
                 t.state().phrase_outcome->after = t.document();
                 t.run({action::SetTempo{100}});
             },
             action::HearFingerings{true}, "Find a current arrangement comparison before playing.",
             "播放前，请先获取当前指法的比较结果。"},
            {"the harmony candidate after an edit",
             [](PlaybackTest& t) {
                 // The candidate carries a snapshot of the document it was made for; the tempo
                 // edit leaves that snapshot behind.
                 t.state().workspace.harmony_preview =
                     lutmora::views::HarmonyPreview{t.snapshot(), t.document()};
                 t.run({action::SetTempo{100}});
             },
             action::Play{PlayTarget{PlayTargetKind::HarmonyCandidate, 0}},
             "Choose a current harmony candidate before playing.",
             "请先选择一个当前的和声候选，再播放。"},
        };
    }
    void expect_refusals(bool chinese) {
        for (const Refusal& r : refusals()) {
            SCOPED_TRACE(r.name);
            load(performance_test::progression(3, 1, 120));
            r.prepare(*this);
            // Read after `prepare`, because only the refused request must leave the target alone.
            const PlayTarget target = state().workspace.play_target;
            // Clears what the preparing actions may have reported, so the text found below comes
            // from the refusal.
            state().status_notice.reset();
            run({r.raised});
            EXPECT_EQ(state().status_notice, chinese ? r.chinese : r.english);
            EXPECT_EQ(state().workspace.play_target, target);
        }
    }
};

TEST_F(PlaybackTest, RefusalsAreReportedInEnglish) {
    expect_refusals(false);
}

TEST_F(PlaybackTest, RefusalsFollowAChineseSystemLocale) {
    // The running application is dropped before the variable is set, and a new one started, so
    // that it starts up under the Chinese locale.
    app.reset();
    home.environment.set("LANG", std::string("zh_CN.UTF-8"));
    start();
    apply_published_preferences();
    // The setting must still follow the system. A language chosen in the preferences would make
    // the locale irrelevant to this test.
    ASSERT_EQ(state().workspace.language, lutmora_engine::LanguageSetting::System);
    expect_refusals(true);
}

TEST_F(ActionsTest, ARealizedStepPlays) {
    load(performance_test::progression(2, 1, 120));
    run({action::Play{PlayTarget{PlayTargetKind::Step, 1}}});
    EXPECT_EQ(state().status_notice, std::nullopt);
    ASSERT_TRUE(audition_heard());
    EXPECT_EQ(state().audio.snapshot().last_error, std::nullopt);
}

// An unrealized step goes to the audio worker without positions (never the
// sketch's), which refuses it by the step's chord.
TEST_F(ActionsTest, AnUnrealizedStepIsHeardWithoutFrets) {
    Document document = performance_test::progression(2, 1, 120);
    // Takes the frets from the second step only. Its chord, Am, remains and is what the worker
    // names in its refusal.
    document.steps[1].shape.frets.reset();
    load(document);
    run({action::Play{PlayTarget{PlayTargetKind::Step, 1}}});
    // The request itself is accepted, so the status line stays empty; the refusal shows up later
    // in the audio snapshot.
    EXPECT_EQ(state().status_notice, std::nullopt);
    ASSERT_TRUE(audition_heard());
    EXPECT_EQ(state().audio.snapshot().last_error, "Choose a shape for Am");
    EXPECT_FALSE(state().audio.snapshot().playing);
}

// The export dialog's sound preview: its refusals and its outcome stay in
// the dialog; the status line is not touched.
TEST_F(ActionsTest, AnExportsSoundPreviewAnswersInTheDialog) {
    using lutmora_engine::ExportFormat;
    using lutmora_engine::ExportOptions;
    const auto with = [](ExportFormat format, std::uint32_t rate) {
        ExportOptions options;
        options.format = format;
        options.sample_rate = rate;
        return options;
    };
    // An empty `refusal` means the preview is accepted. MIDI is the only such case and comes last,
    // so the sound awaited after the loop belongs to it.
    const struct {
        const char* name;
        ExportOptions options;
        bool exporting;
        std::optional<std::string> refusal;
    } cases[] = {
        {"while an export runs", with(ExportFormat::Wav, 48'000), true,
         "Wait for the file operation before previewing sound."},
        {"an SVG chart", with(ExportFormat::Svg, 48'000), false,
         "Only WAV audio and MIDI have a sound preview."},
        {"WAV at 22050 Hz", with(ExportFormat::Wav, 22'050), false,
         "WAV preview at 22050 Hz is not supported by native audition; choose 44100, 48000 or "
         "96000 Hz"},
        {"MIDI", with(ExportFormat::Midi, 48'000), false, std::nullopt},
    };
    load(performance_test::progression(2, 1, 120));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state().workspace.export_dialog = {};
        // The busy flag alone stands for a running export; no file operation is started.
        state().workspace.export_dialog.busy = c.exporting;
        // A known notice, so that a preview writing to the status line is caught by the comparison
        // at the end of the case.
        state().status_notice = "Saved project.lutmora";
        run({action::PreviewExportSound{document(), c.options}});
        const auto& dialog = state().workspace.export_dialog;
        EXPECT_EQ(dialog.preview_refusal, c.refusal);
        if (c.refusal) {
            EXPECT_TRUE(std::holds_alternative<std::monostate>(dialog.preview));
        } else {
            // An accepted preview is recorded as requested, with the format and rate of the
            // options, before the audio worker has answered.
            const lutmora::views::PreviewStatus asked =
                lutmora::views::PreviewRequested{ExportFormat::Midi, 48'000};
            EXPECT_EQ(dialog.preview, asked);
        }
        EXPECT_EQ(state().status_notice, "Saved project.lutmora");
    }
    ASSERT_TRUE(audition_heard()) << "the MIDI preview is heard";
    EXPECT_EQ(state().audio.snapshot().last_error, std::nullopt);
}

TEST_F(ActionsTest, AnEditorOpenedBeforeAnUndoIsStale) {
    load(fixtures::sketch("C", fixtures::c_major));
    run({action::SetChordSymbol{"Am"}});
    run({action::OpenIntentEditor{}});
    // Taken between opening and undo, so it holds a snapshot of the Am document, while the undo
    // brings back C.
    const action::ApplyIntentEditor apply = intent_apply(true);
    run({action::Undo{}});
    const Document undone = document();
    // The undo alone marks the editor stale; no apply is needed to find out.
    EXPECT_TRUE(state().workspace.editors.intent.stale);

    run({apply});
    EXPECT_EQ(state().status_notice, stale_text);
    // Pins the length as well, so that an unnoticed edit of the constant above fails here.
    EXPECT_EQ(stale_text.size(), 74u);
    EXPECT_EQ(document(), undone);
    EXPECT_TRUE(state().workspace.editors.intent.open) << "it stays open to be reloaded";
}

TEST_F(ActionsTest, TheStaleTextIsTranslatedInAChineseInterface) {
    state().workspace.language = lutmora_engine::LanguageSetting::SimplifiedChinese;
    load(fixtures::sketch("C", fixtures::c_major));
    run({action::OpenIntentEditor{}});
    // Built before the chord changes, so its snapshot still shows C when it is applied to Am.
    const action::ApplyIntentEditor apply = intent_apply(true);
    run({action::SetChordSymbol{"Am"}});
    run({apply});
    EXPECT_EQ(state().status_notice, "编辑目标已更改；请重新打开或重新载入编辑器后再应用。");
}

TEST_F(ActionsTest, AReloadedEditorAppliesAndClearsOnlyTheStaleText) {
    load(fixtures::sketch("C", fixtures::c_major));
    run({action::OpenIntentEditor{}});
    const action::ApplyIntentEditor stale = intent_apply(true);
    run({action::SetChordSymbol{"Am"}});
    run({stale});
    ASSERT_EQ(state().status_notice, stale_text);

    // Opening again takes a new snapshot of the Am document, so the next apply fits and both
    // closes the editor and removes the stale notice.
    run({action::OpenIntentEditor{}});
    run({intent_apply(true)});
    EXPECT_FALSE(state().status_notice.has_value());
    EXPECT_TRUE(document().draft_intent.keep_shape);
    EXPECT_FALSE(state().workspace.editors.intent.open);

    // A different notice that arrived meanwhile stays.
    run({action::OpenIntentEditor{}});
    state().status_notice = "Saved project.lutmora";
    // This apply succeeds too, yet the notice remains: a successful apply removes the stale text
    // and nothing else.
    run({intent_apply(false)});
    EXPECT_FALSE(document().draft_intent.keep_shape);
    EXPECT_EQ(state().status_notice, "Saved project.lutmora");
}

TEST_F(ActionsTest, ASecondApplyFromOneEditorInOneFrameIsStale) {
    load(fixtures::sketch("C", fixtures::c_major));
    run({action::OpenIntentEditor{}});
    // Both applies are built before either runs and so share one snapshot. The first changes the
    // document, which makes the second stale; they differ in `keep_shape` to show which one won.
    run({intent_apply(true), intent_apply(false)});
    EXPECT_TRUE(document().draft_intent.keep_shape) << "the first apply took effect";
    EXPECT_EQ(state().status_notice, stale_text);
}

TEST_F(ActionsTest, AnotherSelectedStepStalesTheIntentEditor) {
    load(fixtures::progression(fixtures::five_steps(), 0));
    run({action::OpenIntentEditor{}});
    const action::ApplyIntentEditor apply = intent_apply(true);
    // No content changes here. Selecting step 2 is enough, because the apply was made for step 0
    // and would otherwise land on another step.
    run({action::SelectStep{2}});
    run({apply});
    EXPECT_EQ(state().status_notice, stale_text);
    // Neither the step the editor was opened on nor the one now selected may have received the
    // intent.
    EXPECT_FALSE(document().steps[0].intent.keep_shape);
    EXPECT_FALSE(document().steps[2].intent.keep_shape);

    // Moving the selected step along marks the editor stale at once.
    run({action::OpenIntentEditor{}});
    run({action::MoveSelectedStep{1}});
    EXPECT_TRUE(state().workspace.editors.intent.stale);
}

TEST_F(ActionsTest, AStepsChordEditStalesTheTuningEditorButNotTheDraftsIntentEditor) {
    // No step is selected after loading, so the intent editor opened next belongs to the sketch
    // and not to a step.
    load(fixtures::progression(fixtures::five_steps()));
    run({action::OpenIntentEditor{}}); // on the sketch
    run({action::SelectStep{1}});
    run({action::OpenTransformations{}}); // an action that changes nothing
    // Opened after the selection and the action without effect, so only the chord edit that
    // follows can make it stale.
    lutmora::views::open_tuning_editor(state().workspace.editors.tuning, document(),
                                       state().document_token);
    // The snapshot is taken at this moment, so the edit itself is current and goes through.
    run({action::SetStepChordSymbol{"A7", snapshot()}});
    ASSERT_EQ(document().steps[1].shape.chord, "A7");
    EXPECT_TRUE(state().workspace.editors.tuning.stale);
    EXPECT_FALSE(state().workspace.editors.intent.stale);
}

TEST_F(ActionsTest, TheIntentEditorOpensWithTheSlashBass) {
    const struct {
        const char* chord;
        std::optional<harmony_core::PitchClass> bass;
    } cases[] = {{"Cmaj7/E", harmony_core::PitchClass::E}, {"Am", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chord);
        load(Document{});
        // Both run in one frame and in this order, so the editor opens on the chord just set: for
        // Cmaj7/E it starts with E as bass, for Am with none.
        run({action::SetChordSymbol{c.chord}, action::OpenIntentEditor{}});
        EXPECT_EQ(state().workspace.editors.intent.intent.bass, c.bass);
    }
}

TEST_F(ActionsTest, SetTempoRecordsOneStepForANewTempoOnly) {
    load(Document{});
    const std::uint16_t tempo = document().bpm;
    // Setting the tempo already in force must not enter the history, or undo would have a step
    // that changes nothing.
    run({action::SetTempo{tempo}});
    EXPECT_TRUE(state().model.undo_entries().empty());

    // The addition is done in int, hence the cast back to the field's type.
    const auto faster = static_cast<std::uint16_t>(tempo + 12);
    run({action::SetTempo{faster}});
    EXPECT_EQ(document().bpm, faster);
    EXPECT_EQ(state().model.undo_entries().size(), 1u);
    run({action::Undo{}});
    EXPECT_EQ(document().bpm, tempo);

    run({action::SetTempo{300}});
    EXPECT_EQ(document().bpm, tempo);
    // The only entry was undone above, so an entry found here would come from the refused tempo.
    EXPECT_TRUE(state().model.undo_entries().empty());
    ASSERT_TRUE(state().status_notice.has_value());
    Document too_fast = document();
    too_fast.bpm = 300;
    // The expected text comes from validating such a document directly, so the notice must pass on
    // the validation's own message.
    EXPECT_EQ(*state().status_notice, too_fast.validate().error().message());
}

TEST_F(ActionsTest, AClickedStringSoundsAloneOnlyWithAutoAudition) {
    load(fixtures::sketch("C", fixtures::c_major));
    state().workspace.auto_audition = false;
    run({action::SetFret{2, StringFret::fretted(3)}});
    settle_audio(); // an audition sent would have opened the output by now
    EXPECT_FALSE(state().audio.snapshot().output_open) << "nothing was auditioned";

    state().workspace.auto_audition = true;
    // Fret 4 and not 3 again: string 2 sounds fret 3 by now, and a click on the sounding fret
    // would mute it instead.
    run({action::SetFret{2, StringFret::fretted(4)}});
    EXPECT_FALSE(state().status_notice.has_value());
    ASSERT_TRUE(audition_heard());
    EXPECT_EQ(state().audio.snapshot().last_error, std::nullopt);
}

TEST_F(ActionsTest, ClickingTheSoundingFretAgainMutesItInSilence) {
    load(fixtures::sketch("C", fixtures::c_major));
    // Auto-audition is on, so the silence can only come from the string being muted.
    state().workspace.auto_audition = true;
    run({action::SetFret{1, StringFret::fretted(3)}}); // string 1 already sounds fret 3
    ASSERT_TRUE(document().draft.frets.has_value());
    EXPECT_FALSE((*document().draft.frets)[1].sounds());
    settle_audio(); // an audition sent would have opened the output by now
    EXPECT_FALSE(state().audio.snapshot().output_open) << "nothing was auditioned";
}

// The G major project's second step receives three ties: a click on it
// changes the step and keeps them, and the clicked string is heard alone,
// struck fresh, as it is for a string that is itself tied.
TEST_F(ActionsTest, AClickOnATiedStepSoundsTheStringFreshAndKeepsTheTies) {
    using lutmora_engine::StringConnection;
    const auto opened = lutmora_engine::project_file::open(std::string(LUTMORA_ENGINE_FIXTURES) +
                                                           "/schema3_g_major_practice.lutmora");
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    const Document& fixture = *opened;
    // The cursor is on the second step, index 1, so the click below edits that step and not just
    // the sketch.
    ASSERT_EQ(fixture.cursor, std::optional<std::uint64_t>(1));
    const lutmora_engine::Performance connections = fixture.steps[1].performance;
    // Guards the fixture: without ties in this step the test would pass without showing anything.
    ASSERT_EQ(std::ranges::count(connections, StringConnection::Tie), 3);
    load(fixture);
    settle_audio();
    state().workspace.auto_audition = true;

    run({action::SetFret{5, StringFret::fretted(3)}}); // S1 to G: E minor seventh
    EXPECT_EQ(state().status_notice, std::nullopt);
    ASSERT_TRUE(document().steps[1].shape.frets.has_value());
    EXPECT_EQ((*document().steps[1].shape.frets)[5], StringFret::fretted(3));
    // The fret changes but the connections stay as they were, in the step and in the sketch alike.
    EXPECT_EQ(document().steps[1].performance, connections);
    EXPECT_EQ(document().draft_performance, connections);
    ASSERT_TRUE(audition_heard());
    EXPECT_EQ(state().audio.snapshot().last_error, std::nullopt);

    // What a click asks to hear, rendered as the audio worker renders it.
    for (const std::size_t string : {std::size_t{5}, std::size_t{1}}) {
        SCOPED_TRACE(string == 5 ? "the clicked string" : "a tied string");
        const Document alone =
            lutmora::state::behaviour::single_string_document(document(), string);
        // A tie continues a note from before, and a string heard alone has none, so every
        // connection must be a fresh pluck.
        EXPECT_TRUE(std::ranges::all_of(alone.draft_performance, [](StringConnection c) {
            return c == StringConnection::Repluck;
        }));
        const auto valid = alone.validate();
        ASSERT_TRUE(valid.has_value()) << valid.error().message();
        const auto heard = lutmora_engine::render_performance(
            alone,
            lutmora_engine::PerformanceOptions{lutmora_engine::PerformanceMode::ShapeAudition,
                                               false, 4, 1}
                .packed(),
            lutmora_engine::PlayingStyle::Together, 48'000, lutmora_engine::SoundSettings{});
        ASSERT_TRUE(heard.has_value()) << heard.error();
        const auto planes = performance_test::render_in_blocks(*heard, heard->total_frames, 512);
        float peak = 0.0f;
        for (const float sample : planes.left) {
            peak = std::max(peak, std::abs(sample));
        }
        // Well above silence, without fixing a level: the test asks only whether the string is
        // heard.
        EXPECT_GT(peak, 0.01f);
    }
}

TEST(SingleStringDocument, OnlyTheClickedStringSounds) {
    // Step 1 is selected, and the next line adds a fingering, so there is something to clear when
    // the checks below expect both gone.
    Document document = fixtures::progression(fixtures::five_steps(), 1);
    document.draft.authored_fingering = fixtures::c_hand;
    const Document alone = lutmora::state::behaviour::single_string_document(document, 4);
    ASSERT_TRUE(alone.draft.frets.has_value());
    for (std::size_t string = 0; string < lutmora_engine::string_count; ++string) {
        // Holds for every string: 4 sounds and the rest are silent. The check after the loop adds
        // that 4 keeps its own fret.
        EXPECT_EQ((*alone.draft.frets)[string].sounds(), string == 4) << string;
    }
    EXPECT_EQ((*alone.draft.frets)[4], (*document.draft.frets)[4]);
    // Chord, fingering and cursor describe the whole shape or a selected step and no longer fit a
    // single string, so they are dropped; the steps are kept unchanged.
    EXPECT_FALSE(alone.draft.chord.has_value());
    EXPECT_FALSE(alone.draft.authored_fingering.has_value());
    EXPECT_FALSE(alone.cursor.has_value());
    EXPECT_EQ(alone.steps, document.steps);
}

TEST_F(ActionsTest, AnEditWhileArrangingDropsTheArrangementForAVoicingSearch) {
    load(performance_test::progression(16, 1, 120));
    run({action::ArrangeVoices{}});
    ASSERT_TRUE(state().arranging);
    // Remembered so that the request which replaces the arrangement can be told from it by its
    // higher number.
    const std::uint64_t arrangement = state().search.current_request();
    // An outcome put in by hand, to show that the edit also discards a result already there.
    state().phrase_outcome = lutmora_engine::run::PhraseArrangement{};

    // An ordinary chord edit is enough: it ends the arranging and starts a voicing search in its
    // place.
    run({action::SetChordSymbol{"Am"}});
    EXPECT_FALSE(state().arranging);
    EXPECT_TRUE(state().searching);
    EXPECT_GT(state().search.current_request(), arrangement);
    EXPECT_FALSE(state().phrase_outcome.has_value());
}

} // namespace state_actions_test
} // namespace
