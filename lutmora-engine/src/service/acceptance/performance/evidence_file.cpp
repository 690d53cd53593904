#include "service/acceptance/performance/evidence_file.hpp"

#include <lutmora_engine/infra/file/system_error.hpp>

#include <base_core/file/posix.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace lutmora_engine::acceptance {
namespace {

// At most `limit` + 1 bytes of the open file, so that a file that grew
// past the limit after its size was read still shows as too large.
Outcome<std::string> read_bounded(int descriptor, std::uint64_t limit) {
    std::string bytes;
    std::array<char, 65'536> buffer{};
    while (bytes.size() <= limit) {
        const std::size_t want = std::min<std::uint64_t>(buffer.size(), limit + 1 - bytes.size());
        const ssize_t got = ::read(descriptor, buffer.data(), want);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(system_error_text(errno));
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return bytes;
}

} // namespace

Outcome<std::string> read_evidence_file(const std::string& path, std::uint64_t limit,
                                        std::string_view too_large) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::unexpected(system_error_text(errno));
    }
    if (static_cast<std::uint64_t>(status.st_size) > limit) {
        return fail(too_large);
    }
    // Without blocking, so that a pipe in place of a file reads as empty.
    const auto opened =
        base_core::posix::open_at(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (!opened) {
        return std::unexpected(system_error_text(opened.error()));
    }
    const Descriptor file(*opened);
    auto bytes = read_bounded(file.get(), limit);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    if (bytes->size() > limit) {
        return fail(too_large);
    }
    return bytes;
}

} // namespace lutmora_engine::acceptance
