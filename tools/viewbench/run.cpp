// The bench's driver: steps, frames, the dump and the window's pixels.
#include "run.hpp"

#include "dump.hpp"
#include "output_file.hpp"

#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/platform/window.hpp>
#include <quira_kit/theme/visuals.hpp>

#include <cmath>
#include <memory>
#include <ostream>
#include <set>

namespace viewbench {
namespace {

using namespace quira_kit;

// Drives one scene from its parsed options to an exit code. run_bench looks the scene up and gives
// it to a Bench, whose run() sets up the host, an optional window and the simulated driver, then
// takes the steps in order. Steps draw through frame(), which also fills the record and notes when
// the next repaint is due; wait() can pass time without drawing. A step returns an exit code to
// stop the run, or nothing to go on, and write_outputs is reached only when no step stopped it.
constexpr double frame_step_s = 1.0 / 60.0;

} // namespace

// The label must match exactly. A target that matches no widget counts as not reading it, so an
// until step can wait for a widget to appear.
bool reads(const WidgetRegistry& widgets, const step::Until& until) {
    const WidgetInfo* widget = find_widget(widgets, until.target);
    return widget != nullptr && widget->label == until.label;
}

// Looks the widget up again, so the message tells a wrong label from a missing widget. The cast
// drops any fraction of the deadline.
std::string not_reached_text(const WidgetRegistry& widgets, const step::Until& until) {
    const WidgetInfo* widget = find_widget(widgets, until.target);
    return "viewbench: " + selector_text(until.target) + " did not read \"" + until.label +
           "\" within " + std::to_string(static_cast<int>(until_deadline_s)) + " s (" +
           (widget != nullptr ? "it reads \"" + widget->label + "\""
                              : std::string("no such widget")) +
           ")";
}

namespace {

// Holds the options, the scene and both streams by reference, so they must outlive the run.
class Bench {
public:
    Bench(const Options& options, const SceneRow& scene, std::ostream& out, std::ostream& err)
        : options_(options), scene_(scene), out_(out), err_(err) {}

    Exit run();

private:
    // One frame; false when the scene's settings turned out wrong.
    bool frame();
    // Frames when a repaint falls due while `seconds` pass.
    bool wait(double seconds);
    std::optional<Exit> take(const Step& step);
    std::optional<Exit> point_at(const step::Pointer& pointer);
    std::optional<Exit> run_until(const step::Until& until);
    std::optional<Exit> await(const step::Await& wait);
    Exit finish();

    const Options& options_;
    const SceneRow& scene_;
    std::ostream& out_;
    std::ostream& err_;
    // Members are destroyed in reverse order: the driver, whose callback uses the window, goes
    // before the window, and both go before the host they were given.
    Host host_;
    std::unique_ptr<platform::Window> window_;
    std::unique_ptr<SimulatedDriver> driver_;
    BenchRecord record_;
    std::set<std::string, std::less<>> settings_read_;
    std::optional<std::string> usage_error_;
    // Driver time at which the last frame's repaint request falls due; empty when that frame asked
    // for none.
    std::optional<double> due_at_;
};

Exit Bench::run() {
    host_.set_paint_recording(options_.paint);
    set_theme_preference(host_, options_.theme == ThemeChoice::Dark);
    if (options_.window) {
        platform::WindowDescription description;
        description.title = "viewbench: " + options_.scene;
        description.app_id = "lutmora-viewbench";
        description.width = options_.width;
        description.height = options_.height;
        description.resizable = false;
        auto opened = platform::Window::open(host_, description);
        if (!opened) {
            err_ << "viewbench: " << opened.error().message() << '\n';
            return Exit::Failed;
        }
        window_ = std::move(*opened);
        // With a window, each simulated frame is rendered through it; the callback reads window_
        // through this, so the Bench must stay where it is while the driver lives.
        driver_ = std::make_unique<SimulatedDriver>(
            host_,
            [this](FrameInput input, const Host::FrameFn& draw) {
                window_->pump_events(0.0);
                return window_->render_frame(std::move(input), draw);
            },
            frame_step_s);
    } else {
        driver_ = std::make_unique<SimulatedDriver>(
            host_, ImVec2(static_cast<float>(options_.width), static_cast<float>(options_.height)),
            frame_step_s);
    }

    if (scene_.prepare != nullptr) {
        if (const std::optional<std::string> error = scene_.prepare(host_, options_)) {
            err_ << "viewbench: " << *error << '\n';
            return Exit::Usage;
        }
    }
    // A run without steps still draws one frame, so the dump and the pixels have something to
    // show.
    if (options_.steps.empty() && !frame()) {
        return Exit::Usage;
    }
    for (const Step& step : options_.steps) {
        if (const std::optional<Exit> stop = take(step)) {
            return *stop;
        }
    }
    return finish();
}

// The number is fixed before drawing, so the viewport function and each pass of the scene see the
// same one; record_.frames takes it only afterwards. False means a usage error has been printed,
// and callers turn it into Exit::Usage without writing outputs.
bool Bench::frame() {
    const std::uint64_t number = record_.frames + 1;
    const double time = driver_->time();
    if (scene_.viewport != nullptr) {
        SceneContext context(host_, options_, record_, number, settings_read_, usage_error_);
        driver_->input().set_viewport(scene_.viewport(context));
    }
    const FrameOutcome outcome = driver_->frame([&](Host& host) {
        SceneContext context(host, options_, record_, number, settings_read_, usage_error_);
        scene_.draw(context);
    });
    record_.frames = number;
    for (const ViewportCommand& command : outcome.commands) {
        record_.commands.push_back(BenchRecord::Command{number, command});
    }
    record_.repaint = outcome.repaint;
    // Each frame replaces the earlier request. Delays count from the time read before the frame
    // was drawn: a request for 0.5 s made in the frame at time 0 falls due at 0.5.
    due_at_.reset();
    if (outcome.repaint.now) {
        due_at_ = time;
    } else if (outcome.repaint.after_s) {
        due_at_ = time + *outcome.repaint.after_s;
    }

    // Keys are checked once, after frame 1, so a scene has to read each setting it knows in its
    // first frame, even one it uses later. An error the scene has already set is kept, and of
    // several unread keys the first given is named.
    if (!usage_error_ && number == 1) {
        for (const auto& [key, value] : options_.settings) {
            if (!settings_read_.contains(key)) {
                usage_error_ = "the scene " + options_.scene + " has no setting \"" + key + "\"";
                break;
            }
        }
    }
    if (usage_error_) {
        err_ << "viewbench: " << *usage_error_ << '\n';
        return false;
    }
    return true;
}

// Time runs in frame steps; a step in which nothing is due passes without a
// frame, as an idle window draws nothing.
bool Bench::wait(double seconds) {
    // Rounds to whole frame steps: 0.1 s gives 6, 0.01 s gives 1, and 0.005 s gives none.
    const auto steps = static_cast<std::uint64_t>(std::llround(seconds / frame_step_s));
    for (std::uint64_t i = 0; i < steps; ++i) {
        // Taken before the test below, so a notice is consumed even in a step where a repaint is
        // due anyway.
        const bool notified = host_.repaint_notifier().take_notice();
        // Half a step of slack picks the step nearest the due time and absorbs rounding in the
        // summed clock. With a repaint due at 0.5, step 29 (0.483 + 0.008) is too early and step
        // 30 draws.
        if (notified || (due_at_ && driver_->time() + frame_step_s * 0.5 >= *due_at_)) {
            if (!frame()) {
                return false;
            }
        } else {
            driver_->advance(frame_step_s);
        }
    }
    return true;
}

// Frames one frame step apart (each moves the clock on), up to the await
// limit in frame time.
std::optional<Exit> Bench::await(const step::Await& wait) {
    // Kept across the rounds, so await_met gets the same optional after every frame.
    std::optional<Rect> before;
    const double until = driver_->time() + await_limit_s;
    while (true) {
        if (!frame()) {
            return Exit::Usage;
        }
        if (await_met(wait, host_.widgets(), before)) {
            return std::nullopt;
        }
        // Tested after the condition, so a condition met by the frame that reaches the limit still
        // counts.
        if (driver_->time() >= until) {
            err_ << "viewbench: " << await_failure(wait) << '\n';
            return Exit::UnknownWidget;
        }
    }
}

std::optional<Exit> Bench::point_at(const step::Pointer& pointer) {
    if (record_.frames == 0 && !frame()) {
        return Exit::Usage; // nothing to point at before a first frame
    }
    const WidgetInfo* widget = find_widget(host_.widgets(), pointer.target);
    if (widget == nullptr) {
        err_ << "viewbench: no widget matches " << selector_text(pointer.target) << '\n';
        return Exit::UnknownWidget;
    }
    SimulatedInput& input = driver_->input();
    // The centre is taken once, so a click is released where it was pressed even if the widget
    // moves in between.
    input.move_pointer(widget->rect.centre());
    // Press and release go into separate frames, so the scene sees the button held for one frame
    // before it comes up.
    const auto click = [&](PointerButton button) {
        input.press(button);
        if (!frame()) {
            return false;
        }
        input.release(button);
        return frame();
    };
    bool ok = true;
    switch (pointer.action) {
    case step::PointerAction::Click:
        ok = click(PointerButton::Primary);
        break;
    case step::PointerAction::RightClick:
        ok = click(PointerButton::Secondary);
        break;
    case step::PointerAction::Press:
        // The button stays down after this step; a later release step lets it go, which allows
        // other steps in between.
        input.press(PointerButton::Primary);
        ok = frame();
        break;
    case step::PointerAction::Hover:
        ok = frame();
        break;
    }
    return ok ? std::nullopt : std::optional(Exit::Usage);
}

std::optional<Exit> Bench::take(const Step& step) {
    SimulatedInput& input = driver_->input();
    bool ok = true;
    if (const auto* frames = std::get_if<step::Frames>(&step)) {
        for (std::uint32_t i = 0; i < frames->count && ok; ++i) {
            ok = frame();
        }
    } else if (const auto* pause = std::get_if<step::Wait>(&step)) {
        ok = wait(pause->seconds);
    } else if (const auto* pointer = std::get_if<step::Pointer>(&step)) {
        return point_at(*pointer);
    } else if (std::holds_alternative<step::Release>(step)) {
        input.release(PointerButton::Primary);
        ok = frame();
    } else if (const auto* keys = std::get_if<step::Keys>(&step)) {
        // All the chords of one step are queued before a single frame is drawn.
        for (const KeyChord& chord : keys->chords) {
            input.press_key(chord);
        }
        ok = frame();
    } else if (const auto* typed = std::get_if<step::Type>(&step)) {
        input.type(typed->text);
        ok = frame();
    } else if (const auto* until = std::get_if<step::Until>(&step)) {
        return run_until(*until);
    } else if (const auto* awaited = std::get_if<step::Await>(&step)) {
        return await(*awaited);
    }
    return ok ? std::nullopt : std::optional(Exit::Usage);
}

// Frames in the scene's time, one a frame step, until the target reads the
// label or the deadline passes.
std::optional<Exit> Bench::run_until(const step::Until& until) {
    const auto steps = static_cast<std::uint64_t>(std::llround(until_deadline_s / frame_step_s));
    for (std::uint64_t i = 0; i < steps; ++i) {
        // Before the first frame there are no drawn widgets to read. After that, a label that
        // already matches ends the step without another frame.
        if (record_.frames > 0 && reads(host_.widgets(), until)) {
            return std::nullopt;
        }
        if (!frame()) {
            return Exit::Usage;
        }
    }
    // The loop tests before it draws, so the last frame needs a test of its own.
    if (reads(host_.widgets(), until)) {
        return std::nullopt;
    }
    err_ << not_reached_text(host_.widgets(), until) << '\n';
    return Exit::NotReached;
}

Exit Bench::finish() {
    return write_outputs(options_, host_, record_, window_.get(), out_, err_);
}

} // namespace

// The dump comes first, so it is already out when a screenshot or probe fails. The first failure
// ends the function and skips what follows.
Exit write_outputs(const Options& options, Host& host, const BenchRecord& record,
                   platform::Window* window, std::ostream& out, std::ostream& err) {
    if (options.dump) {
        const Json dump = write_dump(DumpSource{options, host, record});
        const std::string text = dump.dump(2) + "\n";
        if (options.dump->path) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
            if (auto written = write_file(*options.dump->path, {bytes, text.size()}); !written) {
                err << "viewbench: " << written.error() << '\n';
                return Exit::Failed;
            }
        } else {
            out << text;
        }
    }
    // Without a window there are no pixels to read, so the run ends as Ok here.
    if (!window || (!options.screenshot && options.probes.empty())) {
        return Exit::Ok;
    }
    // Read once, so the screenshot and all the probes describe the same frame.
    const platform::Pixels pixels = window->read_pixels();
    if (options.screenshot) {
        const std::vector<std::uint8_t> png = platform::encode_png(pixels);
        if (auto written = write_file(*options.screenshot, png); png.empty() || !written) {
            err << "viewbench: "
                << (written ? "the screenshot could not be encoded" : written.error()) << '\n';
            return Exit::Failed;
        }
    }
    for (const Probe& probe : options.probes) {
        const std::optional<Color> pixel = pixels.at(probe.x, probe.y);
        if (!pixel) {
            err << "viewbench: probe " << probe.x << ',' << probe.y << " lies outside the "
                << pixels.width << 'x' << pixels.height << " frame\n";
            return Exit::Usage;
        }
        // The casts make byte-sized channels print as numbers, not as characters.
        out << "probe " << probe.x << ' ' << probe.y << ' ' << int(pixel->r) << ' ' << int(pixel->g)
            << ' ' << int(pixel->b) << ' ' << int(pixel->a) << '\n';
    }
    return Exit::Ok;
}

// An unknown scene is refused before a Bench exists, so no window opens for it.
Exit run_bench(const Options& options, std::span<const SceneRow> scenes, std::ostream& out,
               std::ostream& err) {
    const SceneRow* scene = find_scene(scenes, options.scene);
    if (scene == nullptr) {
        err << "viewbench: unknown scene \"" << options.scene << "\"\n";
        return Exit::Usage;
    }
    Bench bench(options, *scene, out, err);
    return bench.run();
}

} // namespace viewbench
