// The few system calls the file layers make again and again, each retried
// while a signal interrupts it, and the random entry names they create.
#pragma once

#include <cerrno>
#include <cstddef>
#include <expected>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/types.h>
#include <unistd.h>

namespace base_core::posix {

// openat(2) of `path` relative to `directory_descriptor` (AT_FDCWD: the
// current directory, or any absolute path). Returns the descriptor or the
// error number.
[[nodiscard]] inline std::expected<int, int> open_at(int directory_descriptor, const char* path,
                                                     int flags, mode_t mode = 0) noexcept {
    while (true) {
        const int descriptor = ::openat(directory_descriptor, path, flags, mode);
        if (descriptor >= 0) {
            return descriptor;
        }
        if (errno != EINTR) {
            return std::unexpected(errno);
        }
    }
}

// fsync(2). Returns 0 or the error number.
[[nodiscard]] inline int sync_descriptor(int descriptor) noexcept {
    while (::fsync(descriptor) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// Hands `bytes` to `write_some(rest, done)` (a write(2)-like call given
// what is left and how much is already written) until it has taken them
// all, retried while interrupted. Returns the error number, or 0 when it
// took no byte at all.
template <typename WriteSome>
[[nodiscard]] std::expected<void, int> write_every_byte(std::string_view bytes,
                                                        WriteSome write_some) noexcept {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write_some(bytes.substr(done), done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(errno);
        }
        if (written == 0) {
            return std::unexpected(0);
        }
        done += static_cast<std::size_t>(written);
    }
    return {};
}

// write(2) of every byte of `bytes`, as `write_every_byte`.
[[nodiscard]] inline std::expected<void, int> write_all(int descriptor,
                                                        std::string_view bytes) noexcept {
    return write_every_byte(bytes, [descriptor](std::string_view rest, std::size_t) {
        return ::write(descriptor, rest.data(), rest.size());
    });
}

// pwrite(2) of every byte of `bytes` at file offset `offset`, as
// `write_every_byte`; the file's own offset stays where it was.
[[nodiscard]] inline std::expected<void, int> write_all_at(int descriptor, std::string_view bytes,
                                                           off_t offset) noexcept {
    return write_every_byte(bytes, [descriptor, offset](std::string_view rest, std::size_t done) {
        return ::pwrite(descriptor, rest.data(), rest.size(), offset + static_cast<off_t>(done));
    });
}

// An exclusive advisory lock, waiting while another open file holds it.
// Returns 0 or the error number.
[[nodiscard]] inline int lock_exclusive_wait(int descriptor) noexcept {
    while (::flock(descriptor, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// An exclusive advisory lock taken without waiting. Returns 0 or the error
// number (EWOULDBLOCK while another open file holds it).
[[nodiscard]] inline int lock_exclusive_now(int descriptor) noexcept {
    while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// `directory` / `name`, with one separator between them.
[[nodiscard]] inline std::string join_path(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

// Whether renameat2(2) failed because the file system or kernel cannot
// refuse to replace (RENAME_NOREPLACE), rather than for the rename itself.
[[nodiscard]] inline bool rename_noreplace_unsupported(int error_number) noexcept {
    return error_number == EINVAL || error_number == ENOSYS || error_number == EOPNOTSUPP;
}

inline constexpr std::string_view name_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// `prefix` and `count` letters or digits from getrandom(2), each of the 62
// equally likely. Returns the error number when no random bytes are given.
[[nodiscard]] inline std::expected<std::string, int> random_name(std::string_view prefix,
                                                                 std::size_t count) {
    // Random bytes at or above this value are redrawn, so that every
    // character of the alphabet is equally likely (248 = 4 × 62).
    constexpr unsigned unbiased_byte_limit = 248;
    static_assert(unbiased_byte_limit % name_alphabet.size() == 0);

    std::string name(prefix);
    const std::size_t length = prefix.size() + count;
    while (name.size() < length) {
        unsigned char bytes[16];
        const ssize_t drawn = ::getrandom(bytes, sizeof bytes, 0);
        if (drawn < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(errno);
        }
        for (ssize_t i = 0; i < drawn && name.size() < length; ++i) {
            if (bytes[i] < unbiased_byte_limit) {
                name += name_alphabet[bytes[i] % name_alphabet.size()];
            }
        }
    }
    return name;
}

// Whether `name` is one `random_name(prefix, count)` could have drawn.
[[nodiscard]] inline bool is_random_name(std::string_view name, std::string_view prefix,
                                         std::size_t count) noexcept {
    return name.size() == prefix.size() + count && name.starts_with(prefix) &&
           name.substr(prefix.size()).find_first_not_of(name_alphabet) == std::string_view::npos;
}

} // namespace base_core::posix
