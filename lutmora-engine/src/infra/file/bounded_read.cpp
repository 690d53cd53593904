// The bounded reader of the program's own files.
#include <lutmora_engine/infra/file/bounded_read.hpp>

#include <lutmora_engine/infra/file/system_error.hpp>

#include "infra/file/posix.hpp"

#include <base_core/file/system_path.hpp>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lutmora_engine::bounded_read {
namespace {

// Bytes asked of read(2) at a time while the file keeps giving more.
constexpr std::size_t read_chunk = 65'536;

// Fills the first "{}" of a rule's sentence with the path; a sentence without a slot is returned
// unchanged, and later slots stay as they are.
std::string with_path(std::string_view sentence, std::string_view path) {
    const std::size_t slot = sentence.find("{}");
    if (slot == std::string_view::npos) {
        return std::string(sentence);
    }
    std::string text(sentence.substr(0, slot));
    text += path;
    text += sentence.substr(slot + 2);
    return text;
}

std::unexpected<Failure> failure(FailureKind kind, std::string text) {
    return std::unexpected(Failure{kind, std::move(text)});
}

std::unexpected<Failure> system_failure(int error_number) {
    return failure(FailureKind::System, system_error_text(error_number));
}

// Closes the descriptor on every path out of the read.
class OpenDescriptor {
public:
    explicit OpenDescriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    OpenDescriptor(const OpenDescriptor&) = delete;
    OpenDescriptor& operator=(const OpenDescriptor&) = delete;
    ~OpenDescriptor() { ::close(descriptor_); }
    [[nodiscard]] int get() const noexcept { return descriptor_; }

private:
    int descriptor_;
};

} // namespace

std::expected<std::string, Failure> read_file(std::string_view path, const Rules& rules) {
    const auto checked = base_core::system_path::checked(path);
    if (!checked) {
        return failure(FailureKind::System, checked.error());
    }
    const std::string& target = *checked;

    struct stat looked_up {};
    // With NoFollow a symbolic link is seen as a link, fails the S_ISREG test below and is
    // reported as NotRegular.
    const int lookup = rules.lookup == Lookup::FollowLinks ? ::stat(target.c_str(), &looked_up)
                                                           : ::lstat(target.c_str(), &looked_up);
    if (lookup != 0) {
        // errno is copied at once, since later calls may overwrite it.
        const int error_number = errno;
        return failure(error_number == ENOENT ? FailureKind::Missing : FailureKind::System,
                       system_error_text(error_number));
    }
    // A file found too big at this point is reported as NotRegular with that sentence; TooLarge
    // comes from the read loop's own count.
    const bool oversized = rules.size_checked_before_open &&
                           static_cast<std::uintmax_t>(looked_up.st_size) > rules.limit;
    if (!S_ISREG(looked_up.st_mode) || oversized) {
        return failure(FailureKind::NotRegular, with_path(rules.not_regular, path));
    }

    // O_NONBLOCK: should a pipe or device be swapped in after the lookup, the
    // open returns at once instead of waiting for a writer, and the type
    // check below refuses it. It changes nothing for a regular file.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // Covers a link swapped in after the lookup: the open itself then fails, which is reported as
    // a System failure.
    if (rules.lookup == Lookup::NoFollow) {
        flags |= O_NOFOLLOW;
    }
    const auto descriptor = posix::open_at(AT_FDCWD, target.c_str(), flags);
    if (!descriptor) {
        return system_failure(descriptor.error());
    }
    // From here the descriptor has an owner, so each return below closes it.
    const OpenDescriptor file(*descriptor);

    struct stat opened {};
    // Asks about the file actually opened, as the path may name another one than at the lookup.
    if (::fstat(file.get(), &opened) != 0) {
        return system_failure(errno);
    }
    if (!S_ISREG(opened.st_mode)) {
        return rules.recheck_after_open
                   ? failure(FailureKind::ChangedType, with_path(rules.changed_type, path))
                   : failure(FailureKind::NotRegular, with_path(rules.not_regular, path));
    }

    // One byte more than allowed tells a full file from an oversized one: with a limit of 10,
    // reading 10 bytes and then the end succeeds, while an 11th byte means too large.
    const std::size_t cap = rules.limit + 1;
    std::string bytes;
    // The reported size serves merely as a reservation, limited to the cap and with a negative
    // size taken as 0. The loop does not rely on it, since the file may grow or shrink meanwhile.
    bytes.reserve(std::min(cap, static_cast<std::size_t>(std::max<off_t>(opened.st_size, 0)) + 1));
    while (bytes.size() < cap) {
        const std::size_t wanted = std::min(read_chunk, cap - bytes.size());
        const std::size_t offset = bytes.size();
        bytes.resize(offset + wanted);
        const ssize_t got = ::read(file.get(), bytes.data() + offset, wanted);
        if (got < 0) {
            const int error_number = errno;
            // Drops the zero bytes that resize added for this attempt, so that a retry after EINTR
            // continues at the same offset.
            bytes.resize(offset);
            if (error_number == EINTR) {
                continue;
            }
            return system_failure(error_number);
        }
        bytes.resize(offset + static_cast<std::size_t>(got));
        // Zero bytes mean the end of the file. A short read does not end the loop; the next round
        // asks for the rest.
        if (got == 0) {
            break;
        }
    }
    if (bytes.size() > rules.limit) {
        return failure(FailureKind::TooLarge, with_path(rules.too_large, path));
    }
    return bytes;
}

} // namespace lutmora_engine::bounded_read
