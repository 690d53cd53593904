// The update settings file's location, its strict reading and its bytes.
#include "settings/prefs_file.hpp"

#include "file/user_directories.hpp"
#include "settings/prefs_error.hpp"
#include "support/strict_json.hpp"

#include <base_core/file/posix.hpp>
#include <base_core/file/system_error.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace update_kit {
namespace {

// Finds the settings file of a product, reads it into a Prefs and turns a Prefs back into JSON.
// read_prefs opens and checks the file and passes its bytes to parse_prefs, which picks the object
// or the array reader; both share the same three field readers. A failure comes back as text,
// without a partly filled record. No lock is taken here, so a caller that changes the file must
// hold one from the read to the write.
constexpr std::string_view prefs_file_name = "updates.json";

// These names serve reading, writing and the error texts alike. Renaming a required one makes
// files already on disk fail with a missing key.
constexpr std::string_view automatic_key = "automatic";
constexpr std::string_view last_check_key = "last_check";
constexpr std::string_view pending_key = "pending";

// The bare unexpected converts to every expected type used here, whether it holds void, a string
// or a Prefs.
std::unexpected<std::string> refuse(PrefsErrorKind kind, std::string_view first = {},
                                    std::string_view second = {}) {
    return std::unexpected(prefs_message(kind, first, second));
}

std::expected<void, std::string> read_automatic(const nlohmann::json& value, Prefs& prefs) {
    if (!value.is_boolean()) {
        return refuse(PrefsErrorKind::WrongType, automatic_key, "a boolean");
    }
    prefs.automatic = value.get<bool>();
    return {};
}

std::expected<void, std::string> read_last_check(const nlohmann::json& value, Prefs& prefs) {
    // The JSON library holds -5 as a signed number and 5.0 as a float, so both are refused, while
    // 0 passes.
    if (!value.is_number_unsigned()) {
        return refuse(PrefsErrorKind::WrongType, last_check_key, "a non-negative integer");
    }
    prefs.last_check = value.get<std::uint64_t>();
    return {};
}

std::expected<void, std::string> read_pending(const nlohmann::json& value, Prefs& prefs) {
    // Null means the same as an absent key. An empty string is different: it is stored as a
    // pending value.
    if (value.is_null()) {
        prefs.pending.reset();
        return {};
    }
    if (!value.is_string()) {
        return refuse(PrefsErrorKind::WrongType, pending_key, "a string or null");
    }
    prefs.pending = value.get<std::string>();
    return {};
}

std::expected<Prefs, std::string> read_object(const nlohmann::json& object) {
    Prefs prefs;
    const auto automatic = object.find(automatic_key);
    if (automatic == object.end()) {
        return refuse(PrefsErrorKind::MissingKey, automatic_key);
    }
    // Both required keys are looked up before either value is checked, so {"automatic":1} reports
    // the missing "last_check", not the wrong type.
    const auto last_check = object.find(last_check_key);
    if (last_check == object.end()) {
        return refuse(PrefsErrorKind::MissingKey, last_check_key);
    }
    if (auto read = read_automatic(*automatic, prefs); !read) {
        return std::unexpected(read.error());
    }
    if (auto read = read_last_check(*last_check, prefs); !read) {
        return std::unexpected(read.error());
    }
    // Other keys are never looked at, and they vanish at the next write, since serialize_prefs
    // puts out just the three known ones.
    if (const auto pending = object.find(pending_key); pending != object.end()) {
        if (auto read = read_pending(*pending, prefs); !read) {
            return std::unexpected(read.error());
        }
    }
    return prefs;
}

std::expected<Prefs, std::string> read_array(const nlohmann::json& array) {
    // The exact size makes the indexes 0 to 2 below valid. Unlike in an object, pending cannot be
    // left out: [true,0] is refused, [true,0,null] is read.
    if (array.size() != 3) {
        return refuse(PrefsErrorKind::WrongLength, std::to_string(array.size()));
    }
    Prefs prefs;
    std::expected<void, std::string> read = read_automatic(array[0], prefs);
    if (read) {
        read = read_last_check(array[1], prefs);
    }
    if (read) {
        read = read_pending(array[2], prefs);
    }
    if (!read) {
        return std::unexpected(read.error());
    }
    return prefs;
}

// Reads at most one byte past the limit, so that a larger file is seen.
std::expected<std::string, std::string> read_bounded(int descriptor) {
    std::string bytes;
    char buffer[4096];
    // A file of exactly 1048576 bytes passes this test once more, and the next read finds its end.
    // With one byte more the loop stops and the file is refused.
    while (bytes.size() <= prefs_file_limit) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(base_core::system_error_text(errno));
        }
        if (count == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return refuse(PrefsErrorKind::TooLarge);
}

} // namespace

std::expected<std::string, std::string> update_prefs_path(std::string_view product) {
    const auto configuration = xdg_base_directory("XDG_CONFIG_HOME", ".config");
    if (!configuration) {
        return refuse(PrefsErrorKind::NoConfigurationDirectory);
    }
    // The product id becomes a folder name, so one holding a separator would move the file
    // elsewhere in the tree.
    if (!is_single_path_component(product)) {
        return refuse(PrefsErrorKind::InvalidSettingsDirectory);
    }
    std::string path = base_core::posix::join_path(*configuration, maker_folder);
    path = base_core::posix::join_path(path, product);
    return base_core::posix::join_path(path, prefs_file_name);
}

std::expected<Prefs, std::string> read_prefs(const std::string& path) {
    // Non-blocking, so that a pipe planted at the name cannot hold the
    // caller (the interface thread at start-up) in open(2).
    const auto descriptor =
        base_core::posix::open_at(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (!descriptor) {
        // Only a missing file or folder yields the defaults. Any other error is passed on, so that
        // a locked update does not replace a file it could not read.
        if (descriptor.error() == ENOENT) {
            return Prefs{};
        }
        return std::unexpected(base_core::system_error_text(descriptor.error()));
    }
    // Closes the descriptor on every return below. The returned text is built first, so close
    // cannot disturb the errno it is made from.
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{*descriptor};
    struct stat status {};
    // Asks the open descriptor, not the path, so the answer concerns the very file read below even
    // if a rename replaces updates.json meanwhile.
    if (::fstat(*descriptor, &status) != 0) {
        return std::unexpected(base_core::system_error_text(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return refuse(PrefsErrorKind::NotRegularFile);
    }
    const auto bytes = read_bounded(*descriptor);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    return parse_prefs(*bytes);
}

std::expected<Prefs, std::string> parse_prefs(std::string_view text) {
    const auto value = parse_strict_json(text);
    if (!value) {
        // For this kind the detail fills the sentence's key slot; for the others it is already the
        // whole message.
        if (value.error().kind == StrictJsonError::Kind::DuplicateKey) {
            return refuse(PrefsErrorKind::DuplicateKey, value.error().detail);
        }
        return std::unexpected(value.error().detail);
    }
    if (value->is_object()) {
        return read_object(*value);
    }
    if (value->is_array()) {
        return read_array(*value);
    }
    return refuse(PrefsErrorKind::NotARecord);
}

std::string serialize_prefs(const Prefs& prefs) {
    // The ordered type writes keys in the order they are assigned. A default record becomes
    // {"automatic":true,"last_check":0,"pending":null}.
    nlohmann::ordered_json record;
    record[automatic_key] = prefs.automatic;
    record[last_check_key] = prefs.last_check;
    record[pending_key] = prefs.pending ? nlohmann::ordered_json(*prefs.pending) : nullptr;
    // Text the reader accepted is valid UTF-8; any other byte is replaced
    // rather than thrown over.
    return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace update_kit
