// The host's frames: passes and discards, repaint requests, viewport
// commands and hit regions, the widget registry, persistence, clipboard and
// plugins, textures.
#include <quira_kit/animation/dialog_memory.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/host/simulated_input.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace quira_kit {
namespace {
namespace host_test {

// Runs whole frames of a Host through a SimulatedDriver and checks what each one leaves behind.
// The driver calls a test's callback once per pass, so locals captured by reference build up a
// record across passes, and the returned FrameOutcome tells the pass count, the commands and the
// repaint request. Lookups made on the host after the frame then show which pass's state survived.
// Tests using the fixture get a fresh host and driver, while the tests of saved memory build their
// own hosts, some in an inner block so that the save made by the destructor can be seen.
WidgetInfo widget(std::string id, WidgetKind kind = WidgetKind::Other, std::string label = {}) {
    WidgetInfo info;
    info.id = std::move(id);
    info.kind = kind;
    info.label = std::move(label);
    return info;
}

// The host also calls `save` from its destructor, so whatever the callback captures by reference
// must be declared before the host and outlive it.
HostConfig saving_to(std::function<void(std::string_view)> save, std::string saved = {}) {
    HostConfig config;
    config.save_memory = std::move(save);
    config.saved_memory = std::move(saved);
    return config;
}

class HostTest : public ::testing::Test {
protected:
    Host host;
    // Declared after the host because members are built in order and destroyed in reverse: the
    // driver is made from a finished host and goes away before it.
    SimulatedDriver driver{host, ImVec2(640, 480)};
};

TEST_F(HostTest, ADiscardRerunsTheFrameOnceAndShowsTheSecondPass) {
    std::vector<std::uint64_t> passes;
    std::vector<std::uint32_t> indices;
    std::vector<bool> discarding;
    // This callback runs twice within one frame; the size of `passes` tells it which pass it is
    // in.
    const FrameOutcome outcome = driver.frame([&](Host& h) {
        passes.push_back(h.pass_number());
        indices.push_back(h.pass_index());
        h.request_discard(); // asked in both passes: the frame still ends after two
        // Read after the request, this tells whether the request will be granted: true in the
        // first pass, false in the second, because the frame has used up its two passes.
        discarding.push_back(h.will_discard());
        h.widgets().add(widget(passes.size() == 1 ? "measuring" : "shown"));
        // Sent in the first pass alone, so the single command found in the outcome can have come
        // from nowhere but the discarded pass.
        if (passes.size() == 1) {
            h.viewport().send(viewport_command::Minimize{});
        }
    });
    EXPECT_EQ(outcome.passes, 2u);
    EXPECT_EQ(passes, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(discarding, (std::vector<bool>{true, false}));
    // Both passes added a widget, yet one remains: a discard drops the first pass's registrations,
    // while its commands are kept.
    ASSERT_EQ(host.widgets().last_frame().size(), 1u);
    EXPECT_EQ(host.widgets().last_frame()[0].id, "shown");
    ASSERT_EQ(outcome.commands.size(), 1u) << "a discarded pass's commands still count";
    EXPECT_TRUE(std::holds_alternative<viewport_command::Minimize>(outcome.commands[0]));

    const FrameOutcome next = driver.frame([&](Host& h) {
        passes.push_back(h.pass_number());
        indices.push_back(h.pass_index());
    });
    EXPECT_EQ(next.passes, 1u);
    // The pass number keeps counting over the host's life, 1 and 2 in the first frame and 3 here,
    // whereas the index starts again at 0 with each frame.
    EXPECT_EQ(passes.back(), 3u);
    EXPECT_EQ(indices.back(), 0u) << "a new frame starts at its first pass";
}

TEST_F(HostTest, EventsReachTheFirstPassOnlyAndTimeStaysTheFrames) {
    // Uses up the frame at time 0, so that the frame under test runs at 1/60 s and its time can be
    // told from a clock that never moved.
    driver.frame([](Host&) {});
    driver.input().press_key(KeyChord{SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, Modifiers::none()});
    driver.input().request_close();
    std::vector<std::size_t> presses;
    std::vector<double> times;
    std::vector<bool> closing;
    driver.frame([&](Host& h) {
        presses.push_back(h.input().key_presses().size());
        times.push_back(h.input_time());
        closing.push_back(h.input().close_requested());
        h.request_discard();
    });
    // The key press is gone in the second pass; if it were delivered again, one press would act
    // twice whenever a frame is rerun.
    EXPECT_EQ(presses, (std::vector<std::size_t>{1, 0}));
    // Exact comparison of doubles is meant here: both passes have to read the very same frame
    // time, not two close ones.
    EXPECT_EQ(times, (std::vector<double>{1.0 / 60.0, 1.0 / 60.0}));
    EXPECT_EQ(closing, (std::vector<bool>{true, true})) << "the request is the frame's state";
}

TEST_F(HostTest, ADecisionFromADiscardedPassArrivesOnce) {
    const Id decision = Id::of("about").with("decision");
    std::vector<std::uint8_t> acted;
    int pass = 0;
    driver.frame([&](Host& h) {
        // Counts passes over the first frame, so just its first pass discards and carries the
        // click.
        const bool first_pass = ++pass == 1;
        if (first_pass) {
            h.request_discard();
        }
        const std::uint8_t code = first_pass ? 5 : 0; // Copy Info clicked while measuring
        // In the discarded pass the code 5 is held back in memory and 0 is returned. The second
        // pass brings no code of its own but gets the stored 5, and the next frame gets 0 because
        // taking the decision used it up. Without the store, the click would be lost with the pass
        // that saw it.
        acted.push_back(settle_decision(h.memory(), decision, h.will_discard(), code));
    });
    driver.frame([&](Host& h) {
        acted.push_back(settle_decision(h.memory(), decision, h.will_discard(), 0));
    });
    EXPECT_EQ(acted, (std::vector<std::uint8_t>{0, 5, 0}));
}

TEST_F(HostTest, RepaintRequestsBelongToTheirFrame) {
    const FrameOutcome idle = driver.frame([](Host&) {});
    EXPECT_TRUE(idle.repaint.is_idle()) << "nothing moving asks for nothing";

    const FrameOutcome asked = driver.frame([](Host& h) {
        // Several delays in one frame are merged into the smallest, so 0.5 followed by 0.2 gives
        // 0.2. The NaN and the negative infinity after them must not disturb that result.
        h.request_repaint_after(0.5);
        h.request_repaint_after(0.2);
        h.request_repaint_after(std::nan(""));
        h.request_repaint_after(-1.0 / 0.0);
    });
    EXPECT_FALSE(asked.repaint.now);
    EXPECT_EQ(asked.repaint.after_s, 0.2) << "the sooner delay wins; non-finite ones are ignored";

    // A finite negative delay is raised to zero, unlike negative infinity above, which is dropped.
    const FrameOutcome negative = driver.frame([](Host& h) { h.request_repaint_after(-3.0); });
    EXPECT_EQ(negative.repaint.after_s, 0.0);
    EXPECT_TRUE(driver.frame([](Host& h) { h.request_repaint(); }).repaint.now);
    // The immediate request of the frame before is not carried over; code that is still moving has
    // to ask again in each frame.
    EXPECT_TRUE(driver.frame([](Host&) {}).repaint.is_idle());
}

TEST_F(HostTest, AWorkerWakesTheDriverThroughTheNotifier) {
    const RepaintNotifier notifier = host.repaint_notifier();
    int wakes = 0;
    // The waker captures a local by reference, while the fixture's host lives on after the test
    // body. That is why the last line of the test replaces it with an empty one.
    notifier.set_waker([&] { ++wakes; });
    EXPECT_FALSE(notifier.take_notice());
    // The thread gets its own copy of the notifier. Joining before `wakes` is read matters, as the
    // counter is a plain int without synchronisation of its own.
    std::thread worker([notifier] { notifier.notify(); });
    worker.join();
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(host.repaint_notifier().take_notice()) << "copies share one signal";
    // Taking the notice also clears it, so one notify is reported once, whichever copy asks first.
    EXPECT_FALSE(host.repaint_notifier().take_notice());
    notifier.set_waker({});
}

TEST_F(HostTest, AFieldBeingEditedAsksForTheCaretsNextBlink) {
    char buffer[16] = {};
    const auto form = [&](bool focus) {
        // `focus` is captured by value because the returned callback outlives the call to `form`
        // that holds the parameter; the buffer belongs to the test and can stay a reference.
        return [&, focus](Host&) {
            ImGui::Begin("form");
            if (focus) {
                // ImGui applies this to the next widget, so it has to come before the InputText.
                ImGui::SetKeyboardFocusHere();
            }
            ImGui::InputText("name", buffer, sizeof(buffer));
            ImGui::End();
        };
    };
    // A new window asks for the memory's save in 30 s; nothing sooner.
    const RepaintRequest before = driver.frame(form(false)).repaint;
    EXPECT_FALSE(before.now);
    EXPECT_TRUE(!before.after_s || *before.after_s > 1.2);
    // The focus asked for in this frame shows its effect in the next, so the repaint request is
    // read from the following frame, which does not ask for focus again.
    driver.frame(form(true));
    const FrameOutcome editing = driver.frame(form(false));
    ASSERT_TRUE(editing.repaint.after_s);
    EXPECT_GT(*editing.repaint.after_s, 0.0);
    // The limit is the same 1.2 s that the unfocused form had to exceed, so a request under it
    // comes from the field being edited and not from the pending save.
    EXPECT_LE(*editing.repaint.after_s, 1.2);
    EXPECT_FALSE(editing.repaint.now);
}

TEST_F(HostTest, HitRegionsTakeEffectWhenTheirFrameIsComplete) {
    const HitRegion title{Rect{ImVec2(0, 0), ImVec2(640, 44)}, HitKind::Draggable};
    const HitRegion buttons{Rect{ImVec2(560, 9), ImVec2(622, 35)}, HitKind::Normal};
    const HitRegion corner{Rect{ImVec2(0, 0), ImVec2(12, 12)}, HitKind::Resize,
                           ResizeDirection::NorthWest};
    driver.frame([&](Host& h) {
        // The buttons and the corner both lie inside the title's rectangle, and they are declared
        // after it. At (580, 20) the title matches as well, but the buttons answer Normal; at (5,
        // 10) the corner answers Resize. Declaring the title last would put this layering in
        // question.
        h.viewport().declare_hit_region(title);
        h.viewport().declare_hit_region(buttons);
        h.viewport().declare_hit_region(corner);
        EXPECT_EQ(h.viewport().hit_test(ImVec2(100, 20)).kind, HitKind::Normal)
            << "the frame being drawn has not declared its regions yet";
    });
    struct Case {
        ImVec2 point;
        HitKind kind;
    };
    // The last point lies below the 44-pixel title and in no region at all, which also gives
    // Normal.
    for (const Case& c : {Case{{100, 20}, HitKind::Draggable}, Case{{580, 20}, HitKind::Normal},
                          Case{{5, 10}, HitKind::Resize}, Case{{100, 200}, HitKind::Normal}}) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        EXPECT_EQ(host.viewport().hit_test(c.point).kind, c.kind);
    }
    EXPECT_EQ(host.viewport().hit_test(ImVec2(5, 10)).direction, ResizeDirection::NorthWest);

    // A second frame replaces the first one's regions even when its shown pass declares none, so
    // the title is no longer draggable afterwards.
    int pass = 0;
    driver.frame([&](Host& h) {
        if (++pass == 1) { // the measuring pass declares, the shown one does not
            h.request_discard();
            h.viewport().declare_hit_region(title);
        }
    });
    EXPECT_EQ(host.viewport().hit_test(ImVec2(100, 20)).kind, HitKind::Normal)
        << "only the shown pass's regions count";
}

TEST_F(HostTest, TheRegistryFindsTheLastMatchOfTheLastFrame) {
    driver.frame([](Host& h) {
        // Both the id "btn-a" and the label "Play" are used twice on purpose, so each lookup has
        // two candidates and has to choose.
        h.widgets().add(widget("btn-a", WidgetKind::Button, "Play"));
        h.widgets().add(widget("btn-b", WidgetKind::Button, "Play"));
        h.widgets().add(widget("btn-a", WidgetKind::Label, "Stop"));
        // The list being built is visible at once through `current`, while the find functions
        // still see the previous frame, which here holds nothing.
        EXPECT_EQ(h.widgets().current().size(), 3u);
        EXPECT_EQ(h.widgets().find_by_id("btn-a"), nullptr) << "lookups read the last frame";
    });
    const WidgetRegistry& widgets = host.widgets();
    ASSERT_NE(widgets.find_by_label("Play"), nullptr);
    // The later of two matches wins: "Play" leads to the second widget, and "btn-a" to the third,
    // recognised by its label "Stop".
    EXPECT_EQ(widgets.find_by_label("Play")->id, "btn-b");
    ASSERT_NE(widgets.find_by_id("btn-a"), nullptr);
    EXPECT_EQ(widgets.find_by_id("btn-a")->label, "Stop");
    EXPECT_EQ(widgets.find_by_id("btn-c"), nullptr);
    EXPECT_EQ(name_of(WidgetKind::ProgressIndicator), "progress-indicator");
}

TEST_F(HostTest, ClipboardAndPlugins) {
    driver.frame([](Host& h) { h.set_clipboard_text("Lutmora v0.2.2"); });
    EXPECT_EQ(host.clipboard_text(), "Lutmora v0.2.2");

    struct UpdaterState {
        int checks = 0;
    };
    host.plugins().get_or_insert<UpdaterState>().checks = 2;
    EXPECT_EQ(host.plugins().get_or_insert<UpdaterState>().checks, 2) << "made once, then kept";
    // `find` looks a value up by its type and gives null for a type that was not stored, or was
    // removed, where `get_or_insert` would create one.
    EXPECT_EQ(host.plugins().find<int>(), nullptr);
    host.plugins().remove<UpdaterState>();
    EXPECT_EQ(host.plugins().find<UpdaterState>(), nullptr);
}

// The uploader a window would install, standing in for the renderer.
class RecordingUploader final : public TextureUploader {
public:
    // The call is recorded before the refusal is decided, so `sizes` counts refused images too. As
    // the entry is already added, the first returned id is 41 and never null; null is what tells
    // the host that no texture was made.
    ImTextureID upload(const RgbaImage& image, const TextureOptions& options) override {
        sizes.push_back(image.width * image.height);
        seen = options;
        return refuse ? nullptr : reinterpret_cast<ImTextureID>(std::uintptr_t{40 + sizes.size()});
    }
    std::vector<std::uint32_t> sizes;
    TextureOptions seen;
    bool refuse = false;
};

TEST_F(HostTest, ImagesGetHandlesWithOrWithoutARenderer) {
    // Eight bytes are two RGBA pixels, enough for both the 1 by 2 and the 2 by 1 image below.
    const std::uint8_t pixel[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const TextureOptions nearest{TextureFilter::Nearest, TextureFilter::Nearest,
                                 TextureWrap::Repeat};

    // Headless: a handle of its own, no texture behind it.
    const TextureHandle first = host.load_texture("first", RgbaImage{pixel, 1, 2}, nearest);
    const TextureHandle second = host.load_texture("second", RgbaImage{pixel, 2, 1}, {});
    EXPECT_FALSE(first.uploaded());
    EXPECT_EQ(first.name, "first");
    EXPECT_EQ(first.height, 2u);
    EXPECT_EQ(first.options, nearest);
    EXPECT_NE(first.serial, second.serial);

    RecordingUploader uploader;
    host.set_texture_uploader(&uploader);
    const TextureHandle shown = host.load_texture("shown", RgbaImage{pixel, 2, 1}, nearest);
    EXPECT_TRUE(shown.uploaded());
    // A single entry also shows that the two images loaded before the uploader was set are not
    // sent to it afterwards.
    EXPECT_EQ(uploader.sizes, std::vector<std::uint32_t>{2});
    EXPECT_EQ(uploader.seen, nearest);
    uploader.refuse = true;
    EXPECT_FALSE(host.load_texture("refused", RgbaImage{pixel, 2, 1}, {}).uploaded());
    // The uploader is a local and the host belongs to the fixture, so the pointer is taken back
    // before the object it refers to is destroyed.
    host.set_texture_uploader(nullptr);
}

TEST(HostCurrent, IsTheHostOfTheCurrentContext) {
    Host first;
    Host second;
    // Making each host current explicitly keeps the check independent of what constructing two
    // hosts in a row leaves selected.
    first.make_current();
    EXPECT_EQ(&Host::current(), &first);
    second.make_current();
    EXPECT_EQ(&Host::current(), &second);
    EXPECT_EQ(Host::of(nullptr), nullptr);
}

TEST(HostMemory, APersistedTextIsSavedAfterThirtySecondsAndAtExit) {
    std::vector<std::string> saves;
    const Id selection = Id::of("quira.language.selection");
    {
        // The inner block ends the host while `saves` is still alive, so the save made on
        // destruction can be counted.
        Host host(saving_to([&](std::string_view text) { saves.emplace_back(text); }));
        SimulatedDriver driver(host, ImVec2(320, 240));
        const FrameOutcome first =
            driver.frame([&](Host& h) { h.memory().persist(selection, "ja"); });
        ASSERT_TRUE(first.repaint.after_s) << "an idle window still wakes up to save";
        EXPECT_NEAR(*first.repaint.after_s, 30.0, 1e-4);

        // The text was persisted at time 0. About 29.5 s later the 30 s wait is not over and
        // nothing is written; one more second takes it past the limit, and the next frame saves.
        driver.advance(29.5);
        driver.frame([](Host&) {});
        EXPECT_TRUE(saves.empty());
        driver.advance(1.0);
        driver.frame([](Host&) {});
        ASSERT_EQ(saves.size(), 1u);
        char line[32];
        // A saved line is the id as eight upper-case hex digits, an equals sign and the text.
        std::snprintf(line, sizeof line, "%08X=ja\n", selection.value());
        EXPECT_NE(saves[0].find("[QuiraMemory][Data]\n"), std::string::npos) << saves[0];
        EXPECT_NE(saves[0].find(line), std::string::npos) << saves[0];
        EXPECT_TRUE(driver.frame([](Host&) {}).repaint.is_idle()) << "saved: nothing pending";
    }
    // The count rises from one to two although nothing was changed after the timed save: the save
    // on exit does not depend on pending changes.
    EXPECT_EQ(saves.size(), 2u) << "the host saves once more as it ends";
}

TEST(HostMemory, ALoadedTextIsWrittenBackButNotReadBack) {
    std::string saved;
    const Id selection = Id::of("quira.language.selection");
    const Id note = Id::of("note");
    {
        // No frame is run in this test, so both hosts write their text from the destructor alone.
        Host host(saving_to([&](std::string_view text) { saved = text; }));
        host.memory().persist(selection, "zh-CN");
        // A line break or backslash written raw could be mistaken for the end of the entry or for
        // an escape, so this text has to survive both saving and loading unchanged.
        host.memory().persist(note, "two\nlines \\ and a back\\slash");
    }
    std::string again;
    {
        Host host(saving_to([&](std::string_view text) { again = text; }, saved));
        // Loaded texts are kept apart from the values that `get` sees: they can be listed and are
        // written out again, but do not come back as live state.
        EXPECT_EQ(host.memory().get<std::string>(selection), std::nullopt);
        const auto texts = host.memory().persisted_texts();
        EXPECT_EQ(texts.at(selection.value()), "zh-CN");
        EXPECT_EQ(texts.at(note.value()), "two\nlines \\ and a back\\slash");
    }
    // The whole output has to match, so the order of entries and their escaping must be stable
    // over a load and a save.
    EXPECT_EQ(again, saved);
}

TEST(HostMemory, LinesOfOtherShapesAreIgnored) {
    // In turn these have no equals sign, no id before it, an id that is not hex, and an id of nine
    // digits. The last line is valid and shows that lower-case digits are accepted when reading.
    const std::string text = "[QuiraMemory][Data]\nnot a line\n=x\nXYZ=1\n123456789=too long\n"
                             "0000002a=kept\n";
    Host host(saving_to({}, text));
    const auto texts = host.memory().persisted_texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts.at(0x2Au), "kept");
}

} // namespace host_test
} // namespace
} // namespace quira_kit
