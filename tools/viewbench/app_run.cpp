// The program's frames in the bench.
#include "app_run.hpp"

#include "action_json.hpp"

#include "shell/product_icon.hpp"
#include "state/app.hpp"
#include "views/runtime.hpp"
#include "views/shell/layout/workspace.hpp"

#include <quira_kit/components/window_chrome.hpp>
#include <quira_kit/fonts/font_set.hpp>
#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/platform/window.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <thread>

namespace viewbench {
namespace {

using namespace quira_kit;
using Clock = std::chrono::steady_clock;

// Drives the real application through the given steps, headless or in a window, and collects what
// it did for the outputs. run() prepares the fonts, the window, the application and the icon,
// draws one frame and then takes the steps in order, with frame() as the single way to advance the
// program. Steps that look for a widget read the list left by the last drawn frame, which is why a
// frame comes before the first step. The drawer wrapper adds actions to the shared record and
// frame() adds commands, both with the same frame numbers.
constexpr std::chrono::microseconds frame_interval{16'667};

class AppRun {
public:
    AppRun(const Options& options, std::ostream& out, std::ostream& err)
        : options_(options), out_(out), err_(err) {}

    Exit run();

private:
    void frame();
    void frames_for(double seconds);
    // Frames until the step's target reads its label; false past the
    // deadline or once the window closed.
    bool frames_until(const step::Until& until);
    // The pointer step on the last frame's widget; false when none matches.
    bool point_at(const step::Pointer& pointer);
    // Frames until `wait` is met (true), the window closed (true) or the
    // await limit passed (false).
    bool await(const step::Await& wait);
    // The workspace's drawer, recording each action the frame queues once.
    [[nodiscard]] lutmora::state::behaviour::WorkspaceDrawer recording_drawer();

    // Held by reference, like the two streams, so the caller's objects must outlive the run.
    const Options& options_;
    std::ostream& out_;
    std::ostream& err_;
    // Members are destroyed in reverse order, so the application goes first, then the window, and
    // the host they were made with goes after both.
    Host host_;
    std::unique_ptr<platform::Window> window_;
    std::optional<lutmora::App> app_;
    SimulatedInput input_;
    BenchRecord record_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point next_ = start_;
    // Changes only in a windowed run; a headless run keeps it false, and its loops end by count,
    // by time or by what they wait for.
    bool closed_ = false;
    std::vector<lutmora::state::UiAction> queued_; // this frame's, as the frame queues them
};

// A failed step returns its exit code at once, so the outputs are written only when the whole list
// has been worked through.
Exit AppRun::run() {
    host_.set_paint_recording(options_.paint);
    // The program's own fonts, so that the run draws what the program draws.
    const std::vector<std::string_view> texts = lutmora::views::workspace_font_texts();
    install_fonts(host_, texts);
    // Without this branch window_ stays null, and frame() picks the headless path by that.
    if (options_.window) {
        WindowDescription description = viewport_with_title("Lutmora");
        description.app_id = "com.velmorsoftware.lutmora";
        description.width = options_.width;
        description.height = options_.height;
        auto opened = platform::Window::open(host_, description);
        if (!opened) {
            err_ << "viewbench: " << opened.error().message() << '\n';
            return Exit::Failed;
        }
        window_ = std::move(*opened);
    }

    const RepaintNotifier notifier = host_.repaint_notifier();
    app_.emplace(lutmora::App::start(lutmora::AppStart{
        .repaint = [notifier] { notifier.notify(); },
        .project_path = options_.project,
        .services = {},
        .environment = nullptr,
    }));
    // Must come before the first frame(), or the actions of that frame would be missing from the
    // record.
    app_->set_drawer(recording_drawer());
    const lutmora::shell::ProductIcon icon = lutmora::shell::decode_product_icon();
    const TextureHandle texture = lutmora::views::load_icon_texture(
        host_, lutmora::views::product_icon_texture_name,
        RgbaImage{icon.rgba, icon.width, icon.height}, lutmora::views::icon_texture_options);
    if (texture.uploaded()) {
        app_->state().icon_texture = texture.id;
    }

    // The clock starts again here, so the time spent on fonts, window and start-up does not count
    // as frame time.
    start_ = Clock::now();
    next_ = start_;
    frame();
    for (const Step& step : options_.steps) {
        if (const auto* frames = std::get_if<step::Frames>(&step)) {
            for (std::uint32_t i = 0; i < frames->count && !closed_; ++i) {
                frame();
            }
        } else if (const auto* pause = std::get_if<step::Wait>(&step)) {
            frames_for(pause->seconds);
        } else if (const auto* keys = std::get_if<step::Keys>(&step)) {
            // Every chord is handed over before the single frame below, not one chord per frame.
            for (const KeyChord& chord : keys->chords) {
                input_.press_key(chord);
            }
            frame();
        } else if (const auto* typed = std::get_if<step::Type>(&step)) {
            input_.type(typed->text);
            frame();
        } else if (const auto* pointer = std::get_if<step::Pointer>(&step)) {
            if (!point_at(*pointer)) {
                // Early exits stop the application too, while the window and the host still exist.
                app_.reset();
                return Exit::UnknownWidget;
            }
        } else if (std::holds_alternative<step::Release>(step)) {
            input_.release(PointerButton::Primary);
            frame();
        } else if (const auto* until = std::get_if<step::Until>(&step)) {
            // Also false when the window closed before the label was read. The message is written
            // here, whereas point_at and await write their own.
            if (!frames_until(*until)) {
                err_ << not_reached_text(host_.widgets(), *until) << '\n';
                app_.reset();
                return Exit::NotReached;
            }
        } else if (const auto* awaited = std::get_if<step::Await>(&step)) {
            if (!await(*awaited)) {
                app_.reset();
                return Exit::UnknownWidget;
            }
        }
    }
    const Exit exit = write_outputs(options_, host_, record_, window_.get(), out_, err_);
    app_.reset(); // every worker stops and is joined before the window goes
    return exit;
}

lutmora::state::behaviour::WorkspaceDrawer AppRun::recording_drawer() {
    // Captures this, so the drawer must not be called after the AppRun is gone. What the real
    // drawer raised is returned unchanged, so recording does not alter what the program does.
    return [this, draw = lutmora::views::workspace_drawer()](
               lutmora::state::FrameSnapshot& snapshot, Host& host) {
        std::vector<lutmora::state::UiAction> raised = draw(snapshot, host);
        if (snapshot.executed) {
            return raised; // a later pass only draws; the frame drops what it raises
        }
        for (const lutmora::state::UiAction& action : raised) {
            // Compares only with this frame's actions, as frame() empties the list first: an
            // action raised twice in one frame is recorded once, but raised again in the next
            // frame it is recorded again.
            if (std::ranges::find(queued_, action) == queued_.end()) {
                queued_.push_back(action);
                Json entry = action_json(action);
                // The counter goes up only after the frame is drawn, so the first frame reads 0
                // here and is written as 1, the number its commands get as well.
                entry["frame"] = record_.frames + 1;
                record_.recorded["actions"].push_back(std::move(entry));
            }
        }
        return raised;
    };
}

// One frame at the next tick of the frame clock.
void AppRun::frame() {
    queued_.clear();
    std::this_thread::sleep_until(next_);
    // Keeps a steady pace without catching up in a burst. With a tick at 100 ms and the clock at
    // 100.1, the next is 116.667; if the clock already reads 140, the next is 140 and the lost
    // ticks are dropped.
    next_ = std::max(next_ + frame_interval, Clock::now());
    const double time = std::chrono::duration<double>(Clock::now() - start_).count();
    // Only a headless frame is told its size from the options.
    const std::optional<ImVec2> display =
        window_ ? std::nullopt
                : std::optional(ImVec2(static_cast<float>(options_.width),
                                       static_cast<float>(options_.height)));
    FrameInput input = input_.next_frame(time, display);
    const Host::FrameFn draw = [this](Host& host) {
        app_->update(host);
    };
    FrameOutcome outcome;
    if (window_) {
        window_->pump_events(0.0);
        outcome = window_->render_frame(std::move(input), draw);
        // The result ends the loops that test closed_, so it has to be stored on each windowed
        // frame.
        closed_ = window_->apply(outcome);
    } else {
        outcome = host_.run_frame(std::move(input), draw);
    }
    record_.frames += 1;
    for (const ViewportCommand& command : outcome.commands) {
        record_.commands.push_back(BenchRecord::Command{record_.frames, command});
    }
    // Overwritten each time, so the dump shows the request of the last frame only.
    record_.repaint = outcome.repaint;
}

bool AppRun::frames_until(const step::Until& until) {
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(until_deadline_s));
    // Reads before it draws: a label that already matches costs no frame, and one that appears in
    // the last frame before the deadline still counts.
    while (!reads(host_.widgets(), until)) {
        if (closed_ || Clock::now() >= deadline) {
            return false;
        }
        frame();
    }
    return true;
}

void AppRun::frames_for(double seconds) {
    const Clock::time_point until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(std::max(seconds, 0.0)));
    while (Clock::now() < until && !closed_) {
        frame();
    }
}

bool AppRun::await(const step::Await& wait) {
    const Clock::time_point until =
        Clock::now() +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(await_limit_s));
    // Lives outside the loop so that it lasts from one frame's check to the next.
    std::optional<Rect> before;
    while (!closed_) {
        frame();
        if (await_met(wait, host_.widgets(), before)) {
            return true;
        }
        // Tested after the condition, so at least one frame is drawn and a condition met on the
        // last one still succeeds.
        if (Clock::now() >= until) {
            err_ << "viewbench: " << await_failure(wait) << '\n';
            return false;
        }
    }
    return true;
}

bool AppRun::point_at(const step::Pointer& pointer) {
    const WidgetInfo* widget = find_widget(host_.widgets(), pointer.target);
    if (widget == nullptr) {
        err_ << "viewbench: no widget matches " << selector_text(pointer.target) << '\n';
        return false;
    }
    // The centre is read before frame() replaces the last frame's widgets; the widget pointer is
    // not used after that. The frame below shows the pointer in place before a button goes down.
    input_.move_pointer(widget->rect.centre());
    frame();
    // Press and release get a frame each, so the program sees the button held; with the move
    // above, a click takes three frames.
    const auto click = [&](PointerButton button) {
        input_.press(button);
        frame();
        input_.release(button);
        frame();
    };
    switch (pointer.action) {
    case step::PointerAction::Click:
        click(PointerButton::Primary);
        break;
    case step::PointerAction::RightClick:
        click(PointerButton::Secondary);
        break;
    // Leaves the button down until a later release step, so steps in between run with it held.
    case step::PointerAction::Press:
        input_.press(PointerButton::Primary);
        frame();
        break;
    case step::PointerAction::Hover:
        break;
    }
    return true;
}

} // namespace

Exit run_app(const Options& options, std::ostream& out, std::ostream& err) {
    AppRun run(options, out, err);
    return run.run();
}

} // namespace viewbench
