// The kit's host: one per window, owning the window's ImGui context and
// everything the kit, the views and the application reach that ImGui 1.86
// does not offer itself: the per-id memory with its persistence, the frame's
// input events, passes that may be laid out twice, repaint requests,
// viewport commands and hit regions, the widget registry, painters, input
// time, the clipboard, plugins and opening a web page.
//
// A driver (the platform's window, or a headless test or bench) runs each
// frame through `run_frame`; the kit and the views reach the host of the
// frame being drawn through `Host::current()`.
//
// Frames and passes. A frame normally has one pass. Code that lays out in
// two steps (a dialog measuring itself) asks `request_discard()`: the pass
// is finished but not shown, and the frame runs once more, at most once a
// frame. Input events reach the first pass only (the rerun sees keys and
// buttons held, but no new press, as ImGui itself does); viewport commands
// and repaint requests of both passes count; the widget registry and paint
// records are those of the pass that is shown.
//
// Persistence. The memory's persisted texts (and ImGui's own settings) are
// serialized with ImGui's settings text, never to an ini file: the text is
// handed to the configured save function at most every 30 s while something
// changed, and once more when the host ends.
#pragma once

#include <quira_kit/host/color.hpp>
#include <quira_kit/host/input_frame.hpp>
#include <quira_kit/host/memory.hpp>
#include <quira_kit/host/painter.hpp>
#include <quira_kit/host/plugins.hpp>
#include <quira_kit/host/repaint.hpp>
#include <quira_kit/host/texture.hpp>
#include <quira_kit/host/url_opener.hpp>
#include <quira_kit/host/viewport.hpp>
#include <quira_kit/host/widget_registry.hpp>

#include <imgui.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quira_kit {

struct HostConfig {
    // The text the last run's save function received; empty for a first run.
    std::string saved_memory;
    // Receives the whole memory text; must not throw. Empty: nothing is saved.
    std::function<void(std::string_view)> save_memory;
    // The program that opens web pages.
    std::string url_opener = "xdg-open";
    // Whether this host draws the program's main window, its root viewport;
    // a host made for another window of the same program sets it false.
    bool root_viewport = true;
};

// What a driver hands the host for one frame.
struct FrameInput {
    double time_s = 0.0; // the frame's input time, seconds since the window started
    InputEvents events;
    ViewportState viewport;
    std::optional<ImVec2> display_size; // set by headless drivers; a window's backend sets it
    // Last word on ImGui's input state, after the platform backend wrote it
    // (simulated pointer and keys); may be empty.
    std::function<void(ImGuiIO&)> apply_io;
};

struct FrameOutcome {
    ImDrawData* draw_data = nullptr; // the shown pass's, valid until the next frame
    RepaintRequest repaint;
    std::vector<ViewportCommand> commands;
    std::uint32_t passes = 0;
    bool close_requested = false;
};

class Host {
public:
    using FrameFn = std::function<void(Host&)>;

    // Creates the context (made current), with keyboard navigation, the
    // SDL key map, FreeType glyph building and the persisted memory loaded.
    explicit Host(HostConfig config = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The host of the frame being drawn. Calling it with no host's context
    // current is a program fault.
    [[nodiscard]] static Host& current();
    [[nodiscard]] static Host* of(ImGuiContext* context) noexcept;

    [[nodiscard]] ImGuiContext* context() const noexcept { return context_; }
    // Whether the frames drawn here are the root viewport's (the main
    // window's): what runs once per program rather than once per window
    // asks this.
    [[nodiscard]] bool is_root_viewport() const noexcept { return config_.root_viewport; }
    void make_current() const noexcept;

    [[nodiscard]] KitMemory& memory() noexcept { return memory_; }
    [[nodiscard]] const KitMemory& memory() const noexcept { return memory_; }
    [[nodiscard]] InputFrame& input() noexcept { return input_; }
    [[nodiscard]] const InputFrame& input() const noexcept { return input_; }
    [[nodiscard]] Viewport& viewport() noexcept { return viewport_; }
    [[nodiscard]] const Viewport& viewport() const noexcept { return viewport_; }
    [[nodiscard]] WidgetRegistry& widgets() noexcept { return widgets_; }
    [[nodiscard]] const WidgetRegistry& widgets() const noexcept { return widgets_; }
    [[nodiscard]] Plugins& plugins() noexcept { return plugins_; }

    // The input time of this frame in seconds (the same in both passes).
    [[nodiscard]] double input_time() const noexcept { return input_time_; }

    // Passes: a cumulative count that never wraps, the discard request and
    // whether the pass being drawn will be thrown away.
    [[nodiscard]] std::uint64_t pass_number() const noexcept { return pass_number_; }
    // The pass being drawn within its frame: 0 for the first, 1 for the
    // rerun after a discarded pass.
    [[nodiscard]] std::uint32_t pass_index() const noexcept { return rerun_ ? 1 : 0; }
    // `reason` says why, for diagnostics: the frame's last reason is kept.
    void request_discard(std::string_view reason = {});
    [[nodiscard]] bool will_discard() const noexcept { return discard_requested_ && !rerun_; }
    // The reason given with this frame's last discard request; empty when
    // none was asked for or none was given.
    [[nodiscard]] const std::string& discard_reason() const noexcept { return discard_reason_; }

    void request_repaint() noexcept { repaint_.ask_now(); }
    void request_repaint_after(double seconds) noexcept { repaint_.ask_after(seconds); }
    // What this frame asked for so far.
    [[nodiscard]] const RepaintRequest& repaint_request() const noexcept { return repaint_; }
    // For worker threads; any thread may notify.
    [[nodiscard]] const RepaintNotifier& repaint_notifier() const noexcept { return notifier_; }

    // Painters over the current ImGui window's draw list, the layer above
    // every window, and the layer below them; each also records when paint
    // recording is on.
    [[nodiscard]] Painter painter() noexcept;
    [[nodiscard]] Painter foreground_painter() noexcept;
    [[nodiscard]] Painter background_painter() noexcept;
    void set_paint_recording(bool on) noexcept { recording_ = on; }
    // The shown pass's records (this pass's while drawing).
    [[nodiscard]] std::span<const PaintRecord> paint_records() const noexcept {
        return recorder_.records();
    }

    // The window's clear colour (premultiplied), for the driver.
    void set_clear_color(Color colour) noexcept { clear_color_ = colour; }
    [[nodiscard]] Color clear_color() const noexcept { return clear_color_; }

    void set_clipboard_text(std::string_view text);
    [[nodiscard]] std::string clipboard_text() const;

    std::expected<void, OpenUrlError> open_url(std::string_view url) {
        return url_opener_.open(url);
    }

    // Textures. The platform installs its uploader (and removes it, null,
    // before its renderer ends); the host does not own it.
    void set_texture_uploader(TextureUploader* uploader) noexcept { uploader_ = uploader; }
    // Uploads `image` as a new texture named `name` (through the uploader,
    // when one is installed). An image whose bytes are not width x height x
    // 4, or that is empty, is a program fault.
    [[nodiscard]] TextureHandle load_texture(std::string name, const RgbaImage& image,
                                             const TextureOptions& options);

    // Runs one frame: `backend_new_frame` (the platform's backends) first,
    // then the input, then one or two passes of `draw`.
    FrameOutcome run_frame(FrameInput input, const FrameFn& draw,
                           const std::function<void()>& backend_new_frame = {});

    // Hands the memory text to the save function now.
    void save_memory();

private:
    class ContextScope;
    void begin_pass(InputEvents events, bool rerun);
    void close_unsubmitted_modals();
    void ask_for_caret_blink();

    HostConfig config_;
    ImGuiContext* context_ = nullptr;
    KitMemory memory_;
    InputFrame input_;
    Viewport viewport_;
    WidgetRegistry widgets_;
    Plugins plugins_;
    PaintRecorder recorder_;
    RepaintRequest repaint_;
    RepaintNotifier notifier_;
    UrlOpener url_opener_;
    TextureUploader* uploader_ = nullptr;
    std::uint64_t textures_loaded_ = 0;
    Color clear_color_ = Color::opaque(0, 0, 0);
    double input_time_ = 0.0;
    std::optional<double> last_frame_time_;
    std::uint64_t pass_number_ = 0;
    bool discard_requested_ = false;
    std::string discard_reason_;
    bool rerun_ = false;
    bool recording_ = false;
};

} // namespace quira_kit
