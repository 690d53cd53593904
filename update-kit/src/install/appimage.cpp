// Recognising and replacing the running AppImage.
#include "install/appimage.hpp"

#include "release/download.hpp"

#include <base_core/file/posix.hpp>
#include <base_core/file/system_error.hpp>
#include <base_core/message_table.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace update_kit {
namespace {

constexpr std::array<base_core::MessageRow<InstallErrorKind>, 8> install_sentences{{
    {InstallErrorKind::NotRegularFile, "The AppImage is not a regular file."},
    {InstallErrorKind::NotAppImage, "The file is not a supported AppImage."},
    {InstallErrorKind::SavedInstallerBad, "The saved installer failed verification."},
    {InstallErrorKind::NotRunningAppImage, "Run the installed AppImage to update it in place."},
    {InstallErrorKind::AlreadyReplacing, "Another instance is replacing the AppImage."},
    {InstallErrorKind::ChangedAfterStartup,
     "The installed AppImage changed after startup. Reopen it and check for updates."},
    {InstallErrorKind::InvalidLocation, "Invalid AppImage location"},
    {InstallErrorKind::StagedCopyBad, "The staged AppImage failed verification."},
}};
static_assert(base_core::rows_in_order(install_sentences));

// The first bytes of a type-2 AppImage: the ELF magic, three bytes the ELF
// header owns, then "AI" and the format's type.
constexpr std::size_t magic_length = 11;
constexpr std::array<unsigned char, 4> elf_magic{0x7F, 'E', 'L', 'F'};
constexpr std::size_t appimage_magic_offset = 8;
constexpr std::array<unsigned char, 3> appimage_type2_magic{'A', 'I', 0x02};

std::unexpected<std::string> refuse(InstallErrorKind kind) {
    return std::unexpected(std::string(install_message(kind)));
}

std::unexpected<std::string> system_failure(int error_number) {
    return std::unexpected(base_core::system_error_text(error_number));
}

// The identity of a file: where it lies, its size and modification time.
AppImageInfo identity_of(std::string path, const struct stat& status) {
    return AppImageInfo{std::move(path),
                        static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino),
                        static_cast<std::int64_t>(status.st_size),
                        static_cast<std::int64_t>(status.st_mtim.tv_sec),
                        static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

bool same_identity(const AppImageInfo& a, const AppImageInfo& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified_seconds == b.modified_seconds &&
           a.modified_nanoseconds == b.modified_nanoseconds;
}

// Reads exactly `bytes.size()` bytes.
std::expected<void, std::string> read_exactly(int descriptor, std::span<unsigned char> bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return system_failure(errno);
        }
        if (count == 0) {
            return std::unexpected(std::string(short_file_text));
        }
        filled += static_cast<std::size_t>(count);
    }
    return {};
}

// Copies `source` from its position into `target`, stopping once more than
// `limit` bytes were copied: the copy is verified afterwards, and a source
// that grew fails that verification without being read to its end.
std::expected<void, std::string> copy_bounded(int source, const TempFile& target,
                                              std::uint64_t limit) {
    std::vector<char> block(staged_read_block);
    std::uint64_t copied = 0;
    while (copied <= limit) {
        const ssize_t count = ::read(source, block.data(), block.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return system_failure(errno);
        }
        if (count == 0) {
            return {};
        }
        const std::string_view chunk(block.data(), static_cast<std::size_t>(count));
        if (auto written = write_temp_file(target, chunk); !written) {
            return std::unexpected(written.error());
        }
        copied += chunk.size();
    }
    return {};
}

// Whether the running executable lies inside `folder`, compared component by
// component.
bool executable_lies_in(const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return false;
    }
    const auto [inside, _] =
        std::mismatch(folder.begin(), folder.end(), executable.begin(), executable.end());
    return inside == folder.end();
}

} // namespace

std::string_view install_message(InstallErrorKind kind) {
    return base_core::sentence_of(kind, install_sentences);
}

std::optional<AppImageInfo> detect_appimage() {
    const char* const appimage = std::getenv("APPIMAGE");
    const char* const appdir = std::getenv("APPDIR");
    if (appimage == nullptr || appdir == nullptr) {
        return std::nullopt;
    }
    std::error_code error;
    const std::filesystem::path bundle = std::filesystem::canonical(appdir, error);
    // The root folder has no parent, so it is no AppImage's mount point.
    if (error || !bundle.has_relative_path()) {
        return std::nullopt;
    }
    if (!executable_lies_in(bundle / "usr" / "bin")) {
        return std::nullopt;
    }
    const std::string path(appimage);
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    const auto file = check_appimage_file(path);
    if (!file) {
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(file->descriptor(), &status) != 0) {
        return std::nullopt;
    }
    return identity_of(path, status);
}

std::expected<File, std::string> check_appimage_file(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return system_failure(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return refuse(InstallErrorKind::NotRegularFile);
    }
    // The name may have been replaced since the lstat: the open refuses a
    // link and never blocks on a pipe, and the open file is checked again.
    const auto descriptor = base_core::posix::open_at(
        AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (!descriptor) {
        return system_failure(descriptor.error());
    }
    File file(*descriptor, path);
    if (::fstat(file.descriptor(), &status) != 0) {
        return system_failure(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return refuse(InstallErrorKind::NotRegularFile);
    }
    std::array<unsigned char, magic_length> magic{};
    if (auto read = read_exactly(file.descriptor(), magic); !read) {
        return std::unexpected(read.error());
    }
    const bool elf = std::equal(elf_magic.begin(), elf_magic.end(), magic.begin());
    const bool type2 = std::equal(appimage_type2_magic.begin(), appimage_type2_magic.end(),
                                  magic.begin() + appimage_magic_offset);
    if (!elf || !type2) {
        return refuse(InstallErrorKind::NotAppImage);
    }
    if (::lseek(file.descriptor(), 0, SEEK_SET) != 0) {
        return system_failure(errno);
    }
    return file;
}

std::expected<Installed, std::string> install_update(const std::optional<AppImageInfo>& appimage,
                                                     const std::string& staged_path,
                                                     const Download& download,
                                                     FolderSync sync_folder) {
    if (!verify_staged_file(staged_path, download)) {
        return refuse(InstallErrorKind::SavedInstallerBad);
    }
    if (!appimage) {
        return refuse(InstallErrorKind::NotRunningAppImage);
    }
    return replace_appimage(*appimage, staged_path, download, sync_folder);
}

std::expected<Installed, std::string> replace_appimage(const AppImageInfo& appimage,
                                                       const std::string& staged_path,
                                                       const Download& download,
                                                       FolderSync sync_folder) {
    // Every file opened here closes when this call returns, so the lock on
    // the installed file never outlives it.
    const auto installed = check_appimage_file(appimage.path);
    if (!installed) {
        return std::unexpected(installed.error());
    }
    if (base_core::posix::lock_exclusive_now(installed->descriptor()) != 0) {
        return refuse(InstallErrorKind::AlreadyReplacing);
    }
    struct stat status {};
    if (::fstat(installed->descriptor(), &status) != 0) {
        return system_failure(errno);
    }
    const AppImageInfo opened = identity_of(appimage.path, status);
    if (!same_identity(opened, appimage)) {
        return refuse(InstallErrorKind::ChangedAfterStartup);
    }
    const mode_t mode = status.st_mode & 0777;
    const std::string folder = std::filesystem::path(appimage.path).parent_path().string();
    if (folder.empty()) {
        return refuse(InstallErrorKind::InvalidLocation);
    }
    const auto staged = check_appimage_file(staged_path);
    if (!staged) {
        return std::unexpected(staged.error());
    }

    // From here on every failure drops the temporary file, which deletes it.
    auto temp = create_temp_file(folder);
    if (!temp) {
        return std::unexpected(temp.error());
    }
    if (auto copied = copy_bounded(staged->descriptor(), *temp, download.size); !copied) {
        return std::unexpected(copied.error());
    }
    if (!verify_staged_file(temp->path(), download)) {
        return refuse(InstallErrorKind::StagedCopyBad);
    }
    if (::fchmod(temp->descriptor(), mode) != 0) {
        return system_failure(errno);
    }
    if (auto synced = sync_temp_file(*temp); !synced) {
        return std::unexpected(synced.error());
    }
    // Someone may have replaced the AppImage while it was copied: the name
    // must still lead to the file that was opened and locked.
    if (::lstat(appimage.path.c_str(), &status) != 0) {
        return system_failure(errno);
    }
    if (!same_identity(identity_of(appimage.path, status), opened)) {
        return refuse(InstallErrorKind::ChangedAfterStartup);
    }
    if (auto persisted = persist_temp_file(std::move(*temp), appimage.path); !persisted) {
        return std::unexpected(persisted.error());
    }
    // The new AppImage is in place; a folder that cannot be flushed only
    // leaves the rename's durability to the file system, which is no reason
    // to report the installation as failed.
    if (const auto flushed = sync_folder(folder); !flushed) {
        return Installed{base_core::system_error_text(flushed.error())};
    }
    return Installed{};
}

} // namespace update_kit
