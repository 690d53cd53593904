// Starting gdbus and xdg-open with posix_spawnp on threads of their own.
#include "desktop/reveal.hpp"

#include <base_core/file/system_error.hpp>
#include <base_core/thread_name.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace update_kit {
namespace {

constexpr std::string_view gdbus_command = "gdbus";
constexpr std::string_view xdg_open = "xdg-open";

// Starts `argv[0]`, found on PATH, with `argv`, the program's environment
// and its standard streams. Returns the child or the error number.
std::expected<pid_t, int> start_command(const std::vector<std::string>& argv) {
    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    pid_t child = -1;
    const int error_number =
        ::posix_spawnp(&child, arguments[0], nullptr, nullptr, arguments.data(), environ);
    if (error_number != 0) {
        return std::unexpected(error_number);
    }
    return child;
}

// Waits for the child to end: whether it exited with status 0.
bool exited_successfully(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether PATH (the system's default search path when it is unset) holds
// an executable regular file named `name`, as posix_spawnp would find it.
bool is_on_path(std::string_view name) {
    std::string search;
    if (const char* const path = std::getenv("PATH"); path != nullptr) {
        search = path;
    } else {
        // The length confstr(3) reports counts the terminating NUL.
        if (const std::size_t length = ::confstr(_CS_PATH, nullptr, 0); length > 0) {
            search.resize(length);
            (void)::confstr(_CS_PATH, search.data(), length);
            search.resize(length - 1);
        }
    }
    std::size_t start = 0;
    while (start <= search.size()) {
        const std::size_t end = std::min(search.find(':', start), search.size());
        std::string candidate = search.substr(start, end - start);
        // An empty entry stands for the current directory.
        candidate = (candidate.empty() ? std::string(".") : candidate) + "/" + std::string(name);
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::string thread_start_failure(const std::system_error& error) {
    return base_core::system_error_text(error.code().value());
}

// Starts `command` on the thread "desktop-path-opener", which then waits for
// it to exit (the exit status is not looked at), and waits only for the
// start's result.
std::expected<void, std::string> run_opener(std::vector<std::string> command) {
    std::promise<int> started;
    std::future<int> report = started.get_future();
    try {
        std::thread([command = std::move(command),
                     started = std::move(started)]() mutable noexcept {
            base_core::set_current_thread_name(opener_thread_name);
            try {
                const auto child = start_command(command);
                started.set_value(child ? 0 : child.error());
                if (child) {
                    (void)exited_successfully(*child);
                }
            } catch (...) {
                // The caller then learns that the opener ended without a
                // report.
            }
        }).detach();
    } catch (const std::system_error& error) {
        return std::unexpected(thread_start_failure(error));
    }
    try {
        if (const int error_number = report.get(); error_number != 0) {
            return std::unexpected(base_core::system_error_text(error_number));
        }
        return {};
    } catch (const std::future_error&) {
        return std::unexpected(std::string(opener_exited_text));
    }
}

// The body of the reveal thread.
void reveal_worker(const DesktopPathRequest& request, const RevealCompletion& on_complete) {
    std::expected<void, std::string> outcome;
    try {
        const auto gdbus = start_command(show_items_command(file_uri(request.path)));
        if (!gdbus || !exited_successfully(*gdbus)) {
            auto command = xdg_open_command(request);
            auto fallback =
                command
                    ? run_opener(std::move(*command))
                    : std::expected<void, std::string>(std::unexpected(std::move(command.error())));
            if (!fallback) {
                outcome = std::unexpected(std::string(reveal_failed_prefix) + fallback.error());
            }
        }
    } catch (const std::exception& error) {
        outcome = std::unexpected(std::string(reveal_failed_prefix) + error.what());
    }
    if (on_complete) {
        try {
            on_complete(std::move(outcome));
        } catch (...) {
            // The caller's callback has no one to report to on this thread.
        }
    }
}

} // namespace

std::string_view action_word(DesktopPathAction action) {
    switch (action) {
    case DesktopPathAction::Open:
        return "open";
    case DesktopPathAction::Reveal:
        return "reveal";
    }
    return "reveal";
}

std::string file_uri(std::string_view path) {
    constexpr std::string_view hex_digits = "0123456789ABCDEF";
    std::string uri = "file://";
    uri.reserve(uri.size() + path.size() * 3);
    for (const char character : path) {
        const auto byte = static_cast<unsigned char>(character);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '/' || byte == '_' || byte == '~';
        if (unreserved) {
            uri += character;
        } else {
            uri += '%';
            uri += hex_digits[byte >> 4U];
            uri += hex_digits[byte & 0x0FU];
        }
    }
    return uri;
}

std::expected<std::string, std::string> require_parent(std::string_view path) {
    // Trailing separators name the same entry as the path without them.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const std::filesystem::path entry(path);
    if (!entry.has_relative_path()) {
        return std::unexpected(std::string(no_parent_text));
    }
    std::string parent = entry.parent_path().string();
    return parent.empty() ? std::string(".") : parent;
}

std::expected<std::vector<std::string>, std::string>
xdg_open_command(const DesktopPathRequest& request) {
    if (request.action == DesktopPathAction::Open) {
        return std::vector<std::string>{std::string(xdg_open), request.path};
    }
    auto parent = require_parent(request.path);
    if (!parent) {
        return std::unexpected(std::move(parent.error()));
    }
    return std::vector<std::string>{std::string(xdg_open), std::move(*parent)};
}

std::vector<std::string> show_items_command(std::string_view uri) {
    // The array literal holds the URI between single quotes, which the URI
    // itself never contains; the last argument is the empty startup id.
    return {std::string(gdbus_command),
            "call",
            "--session",
            "--dest",
            "org.freedesktop.FileManager1",
            "--object-path",
            "/org/freedesktop/FileManager1",
            "--method",
            "org.freedesktop.FileManager1.ShowItems",
            "['" + std::string(uri) + "']",
            ""};
}

std::expected<void, std::string> reveal_path(const DesktopPathRequest& request,
                                             RevealCompletion on_complete) {
    if (request.action == DesktopPathAction::Open) {
        auto command = xdg_open_command(request);
        if (!command) {
            return std::unexpected(std::move(command.error()));
        }
        return run_opener(std::move(*command));
    }
    if (auto parent = require_parent(request.path); !parent) {
        return std::unexpected(std::move(parent.error()));
    }
    if (!is_on_path(gdbus_command) && !is_on_path(xdg_open)) {
        return std::unexpected(std::string(no_opener_text));
    }
    try {
        std::thread([request, on_complete = std::move(on_complete)]() noexcept {
            base_core::set_current_thread_name(reveal_thread_name);
            reveal_worker(request, on_complete);
        }).detach();
    } catch (const std::system_error& error) {
        return std::unexpected(thread_start_failure(error));
    }
    return {};
}

} // namespace update_kit
