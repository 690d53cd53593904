// The host: the ImGui context, its frames and passes, and the memory's
// place in ImGui's settings text.
#include <quira_kit/host/host.hpp>

#include <base_core/invariant.hpp>
#include <base_core/saturating.hpp>

#include <SDL_scancode.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace quira_kit {
namespace {

// Names both the registered handler and the header write_memory_section prints; the two must agree
// or saved text finds no reader.
constexpr const char* memory_section = "QuiraMemory";
constexpr float memory_save_interval_s = 30.0f;
// ImGui needs a positive frame step; a rerun pass repeats its frame's time.
constexpr float rerun_step_s = 1e-6f;
// The first frame has no earlier time to subtract, so it takes this step.
constexpr double first_frame_step_s = 1.0 / 60.0;

// The keys ImGui itself reads, by the SDL scancode the SDL backend and the
// headless drivers both index ImGui's key state with.
void map_keys(ImGuiIO& io) {
    struct Row {
        ImGuiKey key;
        SDL_Scancode scancode;
    };
    constexpr Row rows[] = {
        {ImGuiKey_Tab, SDL_SCANCODE_TAB},
        {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
        {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT},
        {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
        {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},
        {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
        {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN},
        {ImGuiKey_Home, SDL_SCANCODE_HOME},
        {ImGuiKey_End, SDL_SCANCODE_END},
        {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
        {ImGuiKey_Delete, SDL_SCANCODE_DELETE},
        {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
        {ImGuiKey_Space, SDL_SCANCODE_SPACE},
        {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
        {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},
        {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
        {ImGuiKey_A, SDL_SCANCODE_A},
        {ImGuiKey_C, SDL_SCANCODE_C},
        {ImGuiKey_V, SDL_SCANCODE_V},
        {ImGuiKey_X, SDL_SCANCODE_X},
        {ImGuiKey_Y, SDL_SCANCODE_Y},
        {ImGuiKey_Z, SDL_SCANCODE_Z},
    };
    for (const Row& row : rows) {
        io.KeyMap[row.key] = row.scancode;
    }
}

// One persisted text a line: the id in hex, "=", the text with backslash,
// line feed and carriage return escaped, so that any text survives ImGui's
// line-based settings reader.
std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing after it to escape and is kept as it stands.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        // Any character other than n or r stands for itself, which turns a doubled backslash back
        // into one.
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

Host& host_of_handler(ImGuiSettingsHandler* handler) {
    return *static_cast<Host*>(handler->UserData);
}

void* open_memory_section(ImGuiContext*, ImGuiSettingsHandler* handler, const char*) {
    return handler->UserData; // one section: any non-null entry will do
}

void read_memory_line(ImGuiContext*, ImGuiSettingsHandler* handler, void*, const char* line) {
    const std::string_view text(line);
    const std::size_t equals = text.find('=');
    // The id takes one to eight hex digits, as many as fit 32 bits.
    if (equals == std::string_view::npos || equals == 0 || equals > 8) {
        return; // not one of ours: ignored rather than guessed at
    }
    unsigned int id = 0;
    for (const char c : text.substr(0, equals)) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                 : -1;
        if (digit < 0) {
            return;
        }
        // Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 1 * 16 + 15 = 31.
        id = id * 16u + static_cast<unsigned int>(digit);
    }
    // Only the first "=" splits the line, so the text may hold more of them.
    host_of_handler(handler).memory().load_persisted(id, unescape(text.substr(equals + 1)));
}

void write_memory_section(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out) {
    const auto texts = host_of_handler(handler).memory().persisted_texts();
    if (texts.empty()) {
        return;
    }
    out->appendf("[%s][Data]\n", memory_section);
    for (const auto& [id, text] : texts) {
        const std::string line = escape(text);
        // Padding gives id 31 as 0000001F, eight digits, the most read_memory_line accepts.
        out->appendf("%08X=%s\n", id, line.c_str());
    }
    out->append("\n");
}

} // namespace

Host::Host(HostConfig config) : config_(std::move(config)), url_opener_(config_.url_opener) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // of() and current() get from a context back to its host through this pointer, so the host
    // must keep its address while the context lives.
    io.UserData = this;
    // Without a file name ImGui does no file access of its own; the settings come in through
    // saved_memory and go out through save_memory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.IniSavingRate = memory_save_interval_s;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    map_keys(io);

    ImGuiSettingsHandler handler;
    handler.TypeName = memory_section;
    handler.TypeHash = ImHashStr(memory_section);
    handler.ReadOpenFn = open_memory_section;
    handler.ReadLineFn = read_memory_line;
    handler.WriteAllFn = write_memory_section;
    handler.UserData = this;
    // Registered before the load below, because ImGui skips sections that no handler claims.
    context_->SettingsHandlers.push_back(handler);
    if (!config_.saved_memory.empty()) {
        ImGui::LoadIniSettingsFromMemory(config_.saved_memory.data(), config_.saved_memory.size());
    }

    // Starts the save countdown only when none is running, so a stream of changes cannot keep
    // pushing the save back. NewFrame counts the timer down and then raises WantSaveIniSettings,
    // which run_frame answers. Set after the load, so restoring saved texts does not start the
    // countdown through this callback.
    memory_.on_persist([context = context_] {
        if (context->SettingsDirtyTimer <= 0.0f) {
            context->SettingsDirtyTimer = context->IO.IniSavingRate;
        }
    });
}

Host::~Host() {
    // Saving needs the live context and its settings handler, so it comes before the context is
    // destroyed.
    save_memory();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::DestroyContext(context_);
    // Putting back the context just destroyed would leave ImGui with a dangling pointer.
    if (previous != context_) {
        ImGui::SetCurrentContext(previous);
    }
}

Host& Host::current() {
    Host* host = of(ImGui::GetCurrentContext());
    LUTMORA_INVARIANT(host != nullptr, "the current GUI context belongs to a kit host");
    return *host;
}

// Makes a context current for one call and puts the previous one back.
class Host::ContextScope {
public:
    explicit ContextScope(ImGuiContext* context) noexcept : previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(context);
    }
    ~ContextScope() { ImGui::SetCurrentContext(previous_); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    ImGuiContext* previous_;
};

// The cast is unchecked: a context that no Host set up must have null UserData, which then gives a
// null host.
Host* Host::of(ImGuiContext* context) noexcept {
    return context == nullptr ? nullptr : static_cast<Host*>(context->IO.UserData);
}

void Host::make_current() const noexcept {
    ImGui::SetCurrentContext(context_);
}

// Needs a pass in progress, since the list belongs to the window being built at the time of the
// call.
Painter Host::painter() noexcept {
    return Painter(ImGui::GetWindowDrawList(), recording_ ? &recorder_ : nullptr);
}

Painter Host::foreground_painter() noexcept {
    return Painter(ImGui::GetForegroundDrawList(), recording_ ? &recorder_ : nullptr);
}

Painter Host::background_painter() noexcept {
    return Painter(ImGui::GetBackgroundDrawList(), recording_ ? &recorder_ : nullptr);
}

void Host::set_clipboard_text(std::string_view text) {
    const ContextScope scope(context_);
    // ImGui takes a zero-terminated string, which a view need not be; a zero inside the text ends
    // it there.
    const std::string copy(text);
    ImGui::SetClipboardText(copy.c_str());
}

std::string Host::clipboard_text() const {
    const ContextScope scope(context_);
    const char* text = ImGui::GetClipboardText();
    // A std::string must not be built from null, so a null text becomes an empty one.
    return text == nullptr ? std::string() : std::string(text);
}

TextureHandle Host::load_texture(std::string name, const RgbaImage& image,
                                 const TextureOptions& options) {
    // The sides are widened before they are multiplied, so the product is not cut to a narrower
    // type. A 2 by 3 image needs 24 bytes.
    LUTMORA_INVARIANT(image.width > 0 && image.height > 0 &&
                          image.rgba.size() ==
                              std::size_t{image.width} * std::size_t{image.height} * 4u,
                      "a texture's image holds four bytes for each of its pixels");
    // Saturating rather than wrapping keeps a late texture from taking the serial of an early one.
    textures_loaded_ = base_core::saturating_add<std::uint64_t>(textures_loaded_, 1);
    TextureHandle handle;
    handle.name = std::move(name);
    handle.serial = textures_loaded_;
    handle.width = image.width;
    handle.height = image.height;
    handle.options = options;
    // Without an uploader the handle still carries its name, serial and size, and its id stays at
    // the default.
    if (uploader_ != nullptr) {
        handle.id = uploader_->upload(image, options);
    }
    return handle;
}

void Host::save_memory() {
    if (!config_.save_memory) {
        return;
    }
    const ContextScope scope(context_);
    std::size_t size = 0;
    // The text is ImGui's own buffer, good until settings are next saved, so the callback must
    // copy whatever it keeps. The call also stops the countdown.
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    // ImGui raises this flag but leaves clearing it to the application; left set, it would cause a
    // save after every frame.
    context_->IO.WantSaveIniSettings = false;
    config_.save_memory(std::string_view(text, size));
}

void Host::request_discard(std::string_view reason) {
    discard_requested_ = true;
    // An empty reason keeps the earlier one. begin_pass clears the request but not the reason, so
    // the first pass's reason outlives the rerun.
    if (!reason.empty()) {
        discard_reason_ = std::string(reason);
    }
}

// A modal whose caller stopped showing it would stay on ImGui's popup stack,
// on top of the window and keeping every press from it; it leaves the stack
// at the end of the first pass that did not show it.
void Host::close_unsubmitted_modals() {
    const ImGuiContext& g = *context_;
    for (int level = 0; level < g.OpenPopupStack.Size; ++level) {
        const ImGuiPopupData& popup = g.OpenPopupStack[level];
        const ImGuiWindow* window = popup.Window;
        // NewFrame raises FrameCount in each pass, so an older LastFrameActive means the modal was
        // not shown in this one. The OpenFrameCount test spares a modal opened in this pass and
        // not yet shown.
        if (window != nullptr && (window->Flags & ImGuiWindowFlags_Modal) != 0 &&
            window->LastFrameActive < g.FrameCount && popup.OpenFrameCount < g.FrameCount) {
            // Closing a level also drops the levels above it, so the stack has changed and the
            // loop must end.
            ImGui::ClosePopupToLevel(level, true);
            return;
        }
    }
}

void Host::begin_pass(InputEvents events, bool rerun) {
    // Runs first because it works out the key durations and pointer state that input_ then reads
    // from the same io.
    ImGui::NewFrame();
    pass_number_ = base_core::saturating_add<std::uint64_t>(pass_number_, 1);
    discard_requested_ = false;
    rerun_ = rerun;
    input_.begin_pass(std::move(events), context_->IO);
    widgets_.begin_pass();
    // Emptied for each pass, so a discarded pass leaves nothing in the recording.
    recorder_.clear();
    viewport_.begin_pass();
}

// ImGui blinks the caret of the field being edited (visible 0.8 s of every
// 1.2 s, and always just after typing); the next change of phase is the
// only repaint an otherwise idle window needs for it.
void Host::ask_for_caret_blink() {
    if (context_->ActiveId == 0 || !context_->IO.ConfigInputTextCursorBlink) {
        return;
    }
    const ImGuiInputTextState* state = ImGui::GetInputTextState(context_->ActiveId);
    if (state == nullptr) {
        return;
    }
    // A negative CursorAnim is the steady time after typing and lengthens the wait: -0.3 gives 1.1
    // s. At 2.1 the phase is 0.9, the caret is hidden, and the repaint is due in 0.3 s.
    const float phase =
        state->CursorAnim <= 0.0f ? state->CursorAnim : std::fmod(state->CursorAnim, 1.2f);
    request_repaint_after(phase <= 0.8f ? 0.8f - phase : 1.2f - phase);
}

FrameOutcome Host::run_frame(FrameInput input, const FrameFn& draw,
                             const std::function<void()>& backend_new_frame) {
    make_current();
    ImGuiIO& io = context_->IO;
    // The backend writes the io first, so that display_size and then apply_io can override it.
    if (backend_new_frame) {
        backend_new_frame();
    }
    if (input.display_size) {
        io.DisplaySize = *input.display_size;
    }
    if (input.apply_io) {
        input.apply_io(io);
    }
    const double now = std::isfinite(input.time_s) ? input.time_s : 0.0;
    const double step = last_frame_time_ ? now - *last_frame_time_ : first_frame_step_s;
    // A clock that stands still or runs back gets the tiny step: from 5.0 s to 4.9 s the
    // difference is -0.1, and DeltaTime becomes 1e-6.
    io.DeltaTime = step > 0.0 ? static_cast<float>(step) : rerun_step_s;
    last_frame_time_ = now;
    input_time_ = now;
    // NewFrame requires a built font atlas; one the backend has already built is left alone.
    if (!io.Fonts->IsBuilt()) {
        io.Fonts->Build();
    }

    viewport_.begin_frame(input.viewport);
    // Reset once a frame rather than once a pass, so a repaint asked for in a discarded pass still
    // counts.
    repaint_ = RepaintRequest{};
    discard_reason_.clear();
    // Copied out now because the first pass moves input.events away, while the rerun and the
    // outcome still need these values.
    const bool close_requested = input.events.close_requested;
    const bool end_requested = input.events.end_requested;
    const std::optional<ImVec2> pointer_screen = input.events.pointer_screen;
    FrameOutcome outcome;
    // Two passes at most: a discard asked for in the second is ignored and its drawing is shown.
    for (std::uint32_t pass = 0; pass < 2; ++pass) {
        if (pass > 0) {
            io.DeltaTime = rerun_step_s;
        }
        // The rerun gets no key presses, pointer events or dropped files, so nothing is acted on
        // twice. Only the close and end requests and the screen pointer are repeated.
        InputEvents rerun_events;
        rerun_events.close_requested = close_requested;
        rerun_events.end_requested = end_requested;
        rerun_events.pointer_screen = pointer_screen;
        begin_pass(pass == 0 ? std::move(input.events) : std::move(rerun_events), pass > 0);
        draw(*this);
        // Must follow draw, which decides what was shown, and precede Render, which ends the ImGui
        // frame.
        close_unsubmitted_modals();
        ask_for_caret_blink();
        ImGui::Render();
        outcome.passes = pass + 1;
        if (!discard_requested_) {
            break;
        }
    }
    rerun_ = false;
    discard_requested_ = false;
    widgets_.finish_frame();
    outcome.commands = viewport_.finish_frame();

    if (io.WantSaveIniSettings) {
        save_memory();
    }
    // The countdown moves only in NewFrame, so an idle window has to be woken for its pending
    // save. Checked after the save above, which sets the timer back to zero.
    if (context_->SettingsDirtyTimer > 0.0f) {
        request_repaint_after(context_->SettingsDirtyTimer);
    }
    url_opener_.reap();
    // The draw data belongs to ImGui and holds only until this context's next NewFrame, so it must
    // be drawn before another run_frame.
    outcome.draw_data = ImGui::GetDrawData();
    outcome.repaint = repaint_;
    outcome.close_requested = close_requested;
    return outcome;
}

} // namespace quira_kit
