// A directory's entries read one at a time, "." and ".." left out, with the
// error number of whatever fails.
#pragma once

#include <dirent.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lutmora_engine::acceptance {

class DirectoryListing {
public:
    // The listing of `path`, or the error number of opening it.
    [[nodiscard]] static std::expected<DirectoryListing, int> open(const std::string& path);

    // The next entry's name (valid until the next call), none after the
    // last, or the error number of reading it.
    [[nodiscard]] std::expected<std::optional<std::string_view>, int> next();

    // The open directory, for calls relative to it.
    [[nodiscard]] int descriptor() const noexcept;

private:
    struct Closer {
        void operator()(DIR* directory) const noexcept { ::closedir(directory); }
    };
    explicit DirectoryListing(DIR* directory) noexcept : directory_(directory) {}

    std::unique_ptr<DIR, Closer> directory_;
};

} // namespace lutmora_engine::acceptance
