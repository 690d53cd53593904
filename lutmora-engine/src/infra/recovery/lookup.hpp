// Looking up an entry of an opened store directory, with or without
// following a symbolic link.
#pragma once

#include <lutmora_engine/infra/recovery/store_directory.hpp>

#include <cerrno>
#include <expected>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace lutmora_engine::recovery::detail {

enum class Follow : bool { No, Yes };

// fstatat of `name` inside `directory`; the error number on failure.
[[nodiscard]] inline std::expected<struct stat, int> lookup(const StoreDirectory& directory,
                                                            std::string_view name, Follow follow) {
    const std::string entry(name);
    struct stat status {};
    const int flags = follow == Follow::Yes ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::fstatat(directory.descriptor(), entry.c_str(), &status, flags) != 0) {
        return std::unexpected(errno);
    }
    return status;
}

} // namespace lutmora_engine::recovery::detail
