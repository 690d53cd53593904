// Opening a path with the desktop's default handler, or showing a file
// selected in the user's file manager, through the external commands gdbus
// (the freedesktop file-manager interface on the session bus) and
// xdg-open. Commands are started from argument arrays, never through a
// shell, and never waited for on the caller's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace update_kit {

enum class DesktopPathAction : std::uint8_t {
    Open,   // open the path itself
    Reveal, // show the file selected in the file manager, or at least its folder
};

// "open" or "reveal".
[[nodiscard]] std::string_view action_word(DesktopPathAction action);

struct DesktopPathRequest {
    std::string path;
    DesktopPathAction action = DesktopPathAction::Reveal;
};

// The threads' full names; the kernel keeps their first 15 bytes.
inline constexpr std::string_view reveal_thread_name = "desktop-path-reveal";
inline constexpr std::string_view opener_thread_name = "desktop-path-opener";

inline constexpr std::string_view no_parent_text = "file has no parent directory";
inline constexpr std::string_view opener_exited_text = "path opener worker exited";
inline constexpr std::string_view no_opener_text = "neither gdbus nor xdg-open is available";
// Followed by why the fallback to xdg-open failed.
inline constexpr std::string_view reveal_failed_prefix =
    "neither gdbus nor xdg-open could show the file: ";

// How a reveal ended, told on the reveal thread once it knows: success when
// gdbus showed the file or xdg-open was started on its folder; otherwise
// "neither gdbus nor xdg-open could show the file: " and xdg-open's start
// error.
using RevealCompletion = std::function<void(std::expected<void, std::string> outcome)>;

// `Open`: starts xdg-open with the path and returns once it has started
// (its start error otherwise), not when it exits.
// `Reveal`: fails at once with "file has no parent directory" for the root
// or an empty path, and with "neither gdbus nor xdg-open is available" when
// neither command is on PATH; otherwise returns at once and, on the thread
// "desktop-path-reveal", asks the file manager through gdbus to show the
// file, falling back to xdg-open on its folder when gdbus fails or exits
// other than 0, then calls `on_complete` (when given). A thread that cannot
// be created fails with the system's text.
[[nodiscard]] std::expected<void, std::string> reveal_path(const DesktopPathRequest& request,
                                                           RevealCompletion on_complete = {});

// "file://" and the path's bytes: ASCII letters, digits and - . / _ ~ as
// they are, every other byte (a space, a quote, each byte of a multi-byte
// character) as "%" and two upper-case hexadecimal digits.
[[nodiscard]] std::string file_uri(std::string_view path);

// The folder that holds `path`: the path less its last component ("." for
// a bare name). Fails with "file has no parent directory" for the root or
// an empty path.
[[nodiscard]] std::expected<std::string, std::string> require_parent(std::string_view path);

// The argument array of xdg-open for the request: the path itself to open
// it, its folder to reveal it.
[[nodiscard]] std::expected<std::vector<std::string>, std::string>
xdg_open_command(const DesktopPathRequest& request);

// The argument array of the gdbus call that asks the file manager to show
// the file at `uri`.
[[nodiscard]] std::vector<std::string> show_items_command(std::string_view uri);

} // namespace update_kit
