// Plays a project file's draft shape or its progression on an audio device
// through the engine's audio controller, printing the output it opened and
// each progression step as it sounds, until the audition ends (or, looping,
// until interrupted).
//
//   audition PROJECT.lutmora [--draft] [--loop]
//            [--style strum|arpeggio|together] [--device NAME]
//
// Without --device it plays on the default device. Exit status: 0 heard to
// its end, 1 refused or failed, 2 a command line that does not read.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/audio/session/controller.hpp>
#include <lutmora_engine/infra/project/project_file.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace lutmora_engine;

// Built from a string literal, so data() ends in a zero byte, as fputs requires. A view cut from a
// longer string would not do here.
constexpr std::string_view usage = "Usage: audition PROJECT.lutmora [--draft] [--loop] "
                                   "[--style strum|arpeggio|together] [--device NAME]\n";

constexpr std::pair<std::string_view, PlayingStyle> styles[] = {
    {"strum", PlayingStyle::Strum},
    {"arpeggio", PlayingStyle::Arpeggio},
    {"together", PlayingStyle::Together}};

// The defaults play the whole progression once, strummed. An empty device stands for the default
// output.
struct CommandLine {
    std::string project;
    bool progression = true;
    bool loop = false;
    PlayingStyle style = PlayingStyle::Strum;
    std::optional<std::string> device;
};

std::optional<PlayingStyle> style_named(std::string_view name) {
    for (const auto& [word, style] : styles) {
        if (word == name) {
            return style;
        }
    }
    return std::nullopt;
}

// Options may stand before or after the project, and a repeated option takes its last value. Any
// other word starting with two dashes, a second project or a missing project makes the whole line
// unreadable.
std::optional<CommandLine> read_command_line(int argc, char** argv) {
    CommandLine line;
    bool have_project = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--draft") {
            line.progression = false;
        } else if (word == "--loop") {
            line.loop = true;
        } else if (word == "--style" || word == "--device") {
            if (i + 1 >= argc) {
                return std::nullopt;
            }
            // Advancing i here consumes the value, so the loop does not read it again as a word of
            // its own. It is taken as it stands: `--device --loop` names a device "--loop" and
            // does not turn looping on.
            const std::string_view value = argv[++i];
            if (word == "--device") {
                line.device = std::string(value);
            } else if (const auto style = style_named(value)) {
                line.style = *style;
            } else {
                return std::nullopt;
            }
        } else if (!word.starts_with("--") && !have_project) {
            line.project = std::string(word);
            have_project = true;
        } else {
            return std::nullopt;
        }
    }
    if (!have_project) {
        return std::nullopt;
    }
    return line;
}

// Wakes the waiting main thread whenever the session model changes.
class Wakeup {
public:
    void notify() {
        {
            // The count changes under the mutex, so the waiter cannot miss a change between
            // testing its condition and going to sleep. The lock is released before the
            // notification so that the woken thread does not run straight into it.
            const std::lock_guard lock(mutex_);
            ++changes_;
        }
        changed_.notify_one();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        // A change made before this call is seen at once through the counters, and several changes
        // end a single wait. The 100 ms limit makes the main loop take a fresh snapshot even if no
        // notification comes.
        changed_.wait_for(lock, std::chrono::milliseconds(100), [&] { return changes_ != seen_; });
        seen_ = changes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t changes_ = 0;
    std::uint64_t seen_ = 0;
};

// Prints what changed; false once the audition is over.
bool report(const AudioSessionModel& now, const AudioSessionModel& before, std::size_t steps,
            bool& started) {
    if (now.output_description != before.output_description && !now.output_description.empty()) {
        std::printf("output: %s\n", now.output_description.c_str());
    }
    // Steps are counted from zero and printed from one, so step 0 of four reads "step 1 of 4". A
    // step that has not changed since the last snapshot is not printed again.
    if (now.current_step && now.current_step != before.current_step) {
        std::printf("step %llu of %zu\n", static_cast<unsigned long long>(*now.current_step + 1),
                    steps);
    }
    // Output to a pipe or file is buffered in blocks, so without the flush the steps would not
    // appear as they sound.
    std::fflush(stdout);
    // Once set, this stays set. Until playback has begun, a false `playing` means only that it has
    // not started; after that it means the end.
    started = started || now.playing;
    return !now.last_error && !(started && !now.playing);
}

} // namespace

int main(int argc, char** argv) {
    const auto line = read_command_line(argc, argv);
    if (!line) {
        std::fputs(usage.data(), stderr);
        return 2;
    }
    const auto document = project_file::open(line->project);
    if (!document) {
        std::fprintf(stderr, "audition: %s\n", document.error().message().c_str());
        return 1;
    }
    auto wakeup = std::make_shared<Wakeup>();
    AudioController controller = AudioController::start();
    // The callback holds its own share of the wakeup, so the object stays alive for as long as the
    // controller keeps the callback.
    controller.set_repaint_callback([wakeup] { wakeup->notify(); });
    // Starts from the controller's current settings so that only the output device changes.
    AuditionSettings settings = controller.settings();
    settings.output.device = line->device;
    if (auto applied = controller.apply_settings(settings); !applied) {
        std::fprintf(stderr, "audition: %s\n", applied.error().c_str());
        return 1;
    }
    if (auto auditioned =
            controller.audition(*document, line->progression, line->style, line->loop);
        !auditioned) {
        std::fprintf(stderr, "audition: %s\n", auditioned.error().c_str());
        return 1;
    }
    AudioSessionModel before;
    bool started = false;
    for (;;) {
        wakeup->wait();
        const AudioSessionModel now = controller.snapshot();
        const bool going = report(now, before, document->steps.size(), started);
        // The copy must be made before the loop can end, because the error test after the loop
        // reads the last snapshot from `before`.
        before = now;
        if (!going) {
            break;
        }
    }
    controller.shutdown_and_join();
    if (before.last_error) {
        std::fprintf(stderr, "audition: %s\n", before.last_error->c_str());
        return 1;
    }
    std::puts("done");
    return 0;
}
