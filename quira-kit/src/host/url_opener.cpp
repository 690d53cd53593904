// Starting the desktop's URL opener without a shell.
#include <quira_kit/host/url_opener.hpp>

#include <base_core/message_table.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstring>

// Passes a web address to an external program as one argument. `open` runs `check` first, collects
// children that have already ended, spawns the program and records its process id in `children_`,
// the list `reap` prunes. Failures come back as an `OpenUrlError`: its kind picks the sentence,
// and `os_error` is read only for a failed launch.
extern char** environ;

namespace quira_kit {
namespace {

constexpr std::array<base_core::MessageRow<OpenUrlErrorKind>, 4> url_sentences{{
    {OpenUrlErrorKind::NotWebAddress, "Only http and https addresses can be opened in the browser"},
    {OpenUrlErrorKind::UnsafeCharacters, "The address contains white space or control characters"},
    {OpenUrlErrorKind::TooLong, "The address exceeds the 8192-byte limit"},
    {OpenUrlErrorKind::LaunchFailed, "The browser could not be started: "},
}};
static_assert(base_core::rows_in_order(url_sentences));

bool starts_with_scheme(std::string_view url, std::string_view scheme) noexcept {
    // Without this test `std::equal` would read past the end of a shorter `url`.
    if (url.size() < scheme.size()) {
        return false;
    }
    return std::equal(scheme.begin(), scheme.end(), url.begin(), [](char wanted, char given) {
        return wanted ==
               (given >= 'A' && given <= 'Z' ? static_cast<char>(given - 'A' + 'a') : given);
    });
}

std::expected<void, OpenUrlError> check(std::string_view url) {
    if (url.size() > max_url_bytes) {
        return std::unexpected(OpenUrlError{OpenUrlErrorKind::TooLong, 0});
    }
    const bool unsafe = std::any_of(url.begin(), url.end(), [](char c) {
        // Where `char` is signed, UTF-8 bytes from 0x80 up are negative and would pass as `<=
        // 0x20` without the cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
    if (unsafe) {
        return std::unexpected(OpenUrlError{OpenUrlErrorKind::UnsafeCharacters, 0});
    }
    for (const std::string_view scheme :
         {std::string_view("https://"), std::string_view("http://")}) {
        if (starts_with_scheme(url, scheme) && url.size() > scheme.size() &&
            url[scheme.size()] != '/') {
            return {};
        }
    }
    return std::unexpected(OpenUrlError{OpenUrlErrorKind::NotWebAddress, 0});
}

} // namespace

std::string OpenUrlError::message() const {
    std::string text(base_core::sentence_of(kind, url_sentences));
    if (kind == OpenUrlErrorKind::LaunchFailed) {
        text += std::strerror(os_error);
    }
    return text;
}

UrlOpener::UrlOpener(std::string program) : program_(std::move(program)) {}

UrlOpener::~UrlOpener() {
    reap();
}

std::expected<void, OpenUrlError> UrlOpener::open(std::string_view url) {
    if (auto checked = check(url); !checked) {
        return checked;
    }
    reap();
    // `argv` needs writable, null-terminated strings, and a `string_view` promises neither.
    std::string address(url);
    std::array<char*, 3> argv{program_.data(), address.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The opener reads nothing from us, and runs in a session of its own so
    // that the browser it starts outlives a terminal's interrupt.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    // `posix_spawnp` returns the error number itself instead of setting `errno`, so `status` is
    // what `message` later hands to `strerror`.
    const int status =
        posix_spawnp(&child, program_.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) {
        return std::unexpected(OpenUrlError{OpenUrlErrorKind::LaunchFailed, status});
    }
    children_.push_back(child);
    return {};
}

void UrlOpener::reap() noexcept {
    // With `WNOHANG` a running child gives 0 and stays listed. Its own id means it has ended and
    // is now collected; a negative result means it cannot be waited for, so it is dropped too.
    std::erase_if(children_, [](pid_t child) {
        int status = 0;
        const pid_t result = waitpid(child, &status, WNOHANG);
        return result == child || result < 0;
    });
}

} // namespace quira_kit
