// Opening a web page in the user's browser: the desktop's opener program
// (xdg-open) started directly with the address as its one argument, never
// through a shell, and only for http and https addresses, so an address can
// neither run a command nor open a local file or another scheme's handler.
// The opener is never waited for; finished ones are collected without
// blocking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quira_kit {

enum class OpenUrlErrorKind : std::uint8_t {
    // Not an http or https address with a host part.
    NotWebAddress,
    // White space or control characters, which no address carries.
    UnsafeCharacters,
    // Longer than `max_url_bytes`.
    TooLong,
    // The opener program could not be started; `os_error` says why.
    LaunchFailed,
};

struct OpenUrlError {
    OpenUrlErrorKind kind = OpenUrlErrorKind::NotWebAddress;
    int os_error = 0;

    // "Only http and https addresses can be opened in the browser", "The
    // address contains white space or control characters", "The address
    // exceeds the 8192-byte limit", or "The browser could not be started: "
    // and the system's reason.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const OpenUrlError&, const OpenUrlError&) = default;
};

inline constexpr std::size_t max_url_bytes = 8192;

class UrlOpener {
public:
    // `program` is looked up in PATH unless it contains a slash.
    explicit UrlOpener(std::string program = "xdg-open");
    ~UrlOpener();
    UrlOpener(const UrlOpener&) = delete;
    UrlOpener& operator=(const UrlOpener&) = delete;

    std::expected<void, OpenUrlError> open(std::string_view url);

    // Collects openers that have ended, without waiting for the others.
    void reap() noexcept;
    [[nodiscard]] std::size_t running() const noexcept { return children_.size(); }

private:
    std::string program_;
    std::vector<pid_t> children_;
};

} // namespace quira_kit
