// An opened directory of the recovery store: every lookup, open and
// publication inside it goes through its descriptor, so that a path
// component swapped for a link after the directory was opened cannot
// redirect the store.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace lutmora_engine::recovery {

class StoreDirectory {
public:
    // Opens the directory at `path` read-only, refusing a symbolic link at its
    // last component (O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC). Fails with the
    // operating-system error number (ENOTDIR or ELOOP for a link or another
    // kind of entry).
    [[nodiscard]] static std::expected<StoreDirectory, int> open(std::string_view path);

    StoreDirectory(StoreDirectory&& other) noexcept;
    StoreDirectory& operator=(StoreDirectory&& other) noexcept;
    StoreDirectory(const StoreDirectory&) = delete;
    StoreDirectory& operator=(const StoreDirectory&) = delete;
    ~StoreDirectory();

    // Opens the entry `name` of this directory as a directory the same way,
    // relative to this descriptor. `name` is one path component.
    [[nodiscard]] std::expected<StoreDirectory, int> open_child(std::string_view name) const;

    [[nodiscard]] int descriptor() const noexcept { return descriptor_; }
    // The path the directory was opened by (as shown in sentences).
    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    // `path()` / `name`: how an entry is named in sentences and listings.
    [[nodiscard]] std::string entry_path(std::string_view name) const;
    // A path to the entry `name` that resolves through this descriptor
    // ("/proc/self/fd/<descriptor>/<name>"), for the path-based bounded
    // reader and atomic publication (whose sentences are given `entry_path`);
    // `entry_path` itself where /proc is not mounted.
    [[nodiscard]] std::string access_path(std::string_view name) const;

    // The directory was renamed to `path`: sentences and entries name it so
    // from now on; the descriptor still holds the same directory.
    void set_path(std::string path) noexcept { path_ = std::move(path); }

    // Flushes the directory to the storage device (fsync, retried while
    // interrupted). Fails with the error number.
    [[nodiscard]] std::expected<void, int> sync() const;

private:
    StoreDirectory(int descriptor, std::string path);

    int descriptor_ = -1;
    std::string path_;
    // "/proc/self/fd/<descriptor>", or empty when /proc is not available.
    std::string access_prefix_;
};

// Opens the entry `name` relative to `directory_descriptor` (AT_FDCWD: the
// current directory) with `flags`, never following a link at its last
// component and closing on exec, retrying while interrupted. Returns the
// descriptor or the error number.
[[nodiscard]] std::expected<int, int> open_at(int directory_descriptor, std::string_view name,
                                              int flags, unsigned mode = 0);

} // namespace lutmora_engine::recovery
