// A private scratch directory per test, removed with everything in it, and
// the small file helpers tests use around it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

namespace test_support {

class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/lutmora-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] std::string path(const std::string& name) const { return path_ + "/" + name; }

    // Names of the entries in the directory, in no particular order.
    [[nodiscard]] std::vector<std::string> entries() const;

    // Whether the directory's file system keeps user extended attributes,
    // which the temporary files' ownership mark needs (tmpfs before Linux
    // 6.6 and some network file systems do not).
    [[nodiscard]] bool keeps_user_attributes() const {
        const std::string probe = path("attribute-probe");
        std::ofstream(probe).put('x');
        const bool kept = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
        std::filesystem::remove(probe);
        return kept;
    }

private:
    std::string path_;
};

// Names of the entries in the directory at `path`, in no particular order.
inline std::vector<std::string> entries_of(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

inline std::vector<std::string> TempDir::entries() const {
    return entries_of(path_);
}

inline void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets the process's file-creation mask for one test and restores it after.
class FileCreationMask {
public:
    explicit FileCreationMask(mode_t mask) : previous_(::umask(mask)) {}
    FileCreationMask(const FileCreationMask&) = delete;
    FileCreationMask& operator=(const FileCreationMask&) = delete;
    ~FileCreationMask() { ::umask(previous_); }

private:
    mode_t previous_;
};

inline unsigned permissions_of(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777U;
}

} // namespace test_support
