// Publishing an output file atomically.
#include "output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace viewbench {
namespace {

// Writes a file so that a reader of the target path finds either the old content or the complete
// new one. write_file fills a temporary file, flushes it, closes it and only then renames it, so
// the target stays untouched if an earlier step fails. Failures end in the sentence built here,
// and errno is passed in by value because the cleanup calls can change it.
std::unexpected<std::string> failure(const std::string& path, int error) {
    return std::unexpected("Could not write " + path + ": " + std::strerror(error));
}

} // namespace

std::expected<void, std::string> write_file(const std::string& path,
                                            std::span<const std::uint8_t> bytes) {
    const std::filesystem::path target(path);
    // A bare name such as "out.json" has no parent, so "." stands in; keeping the temporary file
    // in the target's directory lets rename work within one file system.
    const std::filesystem::path directory =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string pattern = (directory / (".tmpXXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return failure(path, errno);
    }
    const auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(name.data());
        return failure(path, error);
    };
    std::size_t written = 0;
    // write may take fewer bytes than asked, so each round goes on from what is already written.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return abandon(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // mkstemp creates the file readable by its owner alone, so the mode is widened before the file
    // is published.
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) {
        return abandon(errno);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(name.data());
        return failure(path, error);
    }
    if (::rename(name.data(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(name.data());
        return failure(path, error);
    }
    const int directory_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd >= 0) {
        ::fsync(directory_fd);
        ::close(directory_fd);
    }
    return {};
}

} // namespace viewbench
