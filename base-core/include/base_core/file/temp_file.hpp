// Exclusively created temporary files, moved over their destination in one
// rename or deleted when dropped: the one facility behind every atomic write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace base_core::temp_file {

// A temporary file is named ".tmp" and six characters drawn from the 62 ASCII
// letters and digits.
inline constexpr std::string_view temp_prefix = ".tmp";
inline constexpr std::size_t temp_random_characters = 6;

inline constexpr std::string_view persist_failure_prefix = "failed to persist temporary file: ";

class TempFile;
struct TempFileError;
struct PersistError;

// Whose file a temporary file becomes when it is persisted: this decides
// its permissions under the destination's name.
enum class Audience : std::uint8_t {
    // The program's own file (settings, recovery, window memory, updates):
    // it keeps the temporary file's permissions, 0600 as created or what
    // the caller gave it since.
    Program,
    // A file the user asked for (a project, an export): the permissions of
    // the regular file it replaces, else those of any new file of this
    // user, 0666 less the file-creation mask. Only the read, write and
    // execute bits carry over, never set-user-ID, set-group-ID or sticky.
    User,
};

// An open file owned by this value; dropping it closes the file.
class File {
public:
    File(int descriptor, std::string path) noexcept;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    [[nodiscard]] int descriptor() const noexcept { return descriptor_; }
    [[nodiscard]] const std::string& path() const noexcept { return path_; }

private:
    int descriptor_ = -1;
    std::string path_;
};

// A new file that exists only for this value: dropping it (or `discard`)
// closes and deletes it, unless `persist` has moved it to its destination.
class TempFile {
public:
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    // Open for reading and writing.
    [[nodiscard]] int descriptor() const noexcept { return descriptor_; }
    // Absolute path of the file.
    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    // Closes and deletes the file now.
    void discard() noexcept;

private:
    friend std::expected<TempFile, TempFileError> create_temp_in(std::string_view, int,
                                                                 std::string_view);
    friend std::expected<File, PersistError> persist(TempFile, std::string_view, Audience);
    friend std::expected<File, PersistError> persist_no_clobber(TempFile, std::string_view,
                                                                Audience);
    TempFile(int descriptor, std::string path) noexcept;
    // Gives up ownership: the file has been moved to its destination.
    [[nodiscard]] int release() noexcept;

    int descriptor_ = -1;
    std::string path_;
};

struct TempFileError {
    enum class Kind {
        System,       // creating `path` failed with `os_error`
        TooManyExist, // every name tried in the directory `path` existed
        EmbeddedNul,  // the directory's path holds a NUL byte; nothing was tried
    };
    Kind kind = Kind::System;
    int os_error = 0;
    std::string path;

    // The system's error text and " at path " with the attempted path in
    // double quotes, "too many temporary files exist at path " and the
    // directory in double quotes, or `system_path::embedded_nul`.
    [[nodiscard]] std::string message() const;
};

// A failed rename: the operating system's error and the temporary file,
// handed back so that dropping it deletes it.
struct PersistError {
    int os_error = 0;
    TempFile file;

    // The system's error text.
    [[nodiscard]] std::string message() const;
};

// Creates a temporary file in `directory` (a relative directory is taken from
// the current working directory; an empty one is "."), exclusively: an
// existing entry of the chosen name, a symbolic link included, is never
// opened, and a collision draws a fresh name, at most `attempts` names in
// all. Permissions 0600 (less the file-creation mask) while it is written,
// whoever the file is for: only `persist` gives a user's file its own. The
// file carries a mark (an extended attribute) that tells a sweep it is one
// of ours, and stays locked (flock) while the value lives, which tells a
// sweep it is no abandoned one. Where the file system allows, the file is
// made anonymous, locked and marked, and only then given its name, so that
// no moment exists at which a killed writer leaves a file no sweep can
// tell for ours. A path holding a NUL byte fails with `EmbeddedNul`. A
// failure names the directory as `shown_directory`, when given, instead of
// its absolute path: for a caller that reaches the directory by another
// name than the one the user knows.
[[nodiscard]] std::expected<TempFile, TempFileError>
create_temp_in(std::string_view directory, int attempts, std::string_view shown_directory = {});

// Gives the file the permissions of its `audience`, then renames it over
// `destination`, replacing an existing entry in one rename, and returns the
// open file under its new name: the name appears with its final
// permissions and complete content. The file then loses its temporary
// mark. A destination holding a NUL byte (here and below) fails with
// EINVAL, renaming nothing; a failed look at the entry it replaces (other
// than its absence) or a failed permission change fails with that error.
[[nodiscard]] std::expected<File, PersistError> persist(TempFile file, std::string_view destination,
                                                        Audience audience);

// The same, but fails when `destination` exists and leaves it untouched (an
// atomic rename that refuses to replace; where the file system cannot do
// that, a hard link to the new name and removal of the temporary name). A
// user's file gets the permissions of a new file.
[[nodiscard]] std::expected<File, PersistError>
persist_no_clobber(TempFile file, std::string_view destination, Audience audience);

// Whether `name` has the form of our temporary files: ".tmp" and six ASCII
// letters or digits.
[[nodiscard]] bool is_temp_name(std::string_view name) noexcept;

// Removes from `directory` the temporary files that writers killed before
// they finished left behind: entries of the temporary name form that are
// regular files of this user with one name, that carry the mark every
// temporary file of ours carries until its rename, and that no open
// temporary file holds (every `TempFile` keeps an exclusive lock on its
// file while it lives, which ends with its process). Their permissions do
// not count: a writer killed after giving a user's file its own leaves one
// of 0644 as well as one of 0600. Anything else, a file of the same name
// form that the user or another program made included, stays; so does a
// killed writer's file on a file system that cannot carry the mark.
// Failures are ignored: nothing depends on the sweep.
void remove_abandoned_temps(std::string_view directory) noexcept;

// The directory that holds `destination`: its parent, or "." for a bare name.
[[nodiscard]] std::string directory_of(std::string_view destination);

// Opens `directory` read-only and flushes it to the storage device. Returns
// the operating-system error number on failure (EINVAL for a path holding a
// NUL byte).
[[nodiscard]] std::expected<void, int> sync_directory(std::string_view directory);

// Writes every byte of `bytes` at the descriptor's position, retrying
// interrupted writes. Returns the system's error text on failure.
[[nodiscard]] std::expected<void, std::string> write_all(int descriptor, std::string_view bytes);

} // namespace base_core::temp_file
