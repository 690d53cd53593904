// The CJK font search: directory walk, guarded opening, bounded reading and
// brotli expansion, and the once-only cell.
#include <quira_kit/fonts/cjk_font.hpp>

#include <base_core/file/posix.hpp>
#include <base_core/utf8.hpp>

#include <brotli/decode.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>

namespace quira_kit {
namespace {

// Order sets preference: each subdirectory is tried with both file names before the next
// subdirectory is looked at.
constexpr std::array<std::string_view, 4> font_subdirectories{
    "share/velmor-software/fonts",
    "Resources/fonts",
    "resources/fonts",
    "fonts",
};
// The compressed name comes first, and its ".br" ending is what makes load_font_candidate expand
// the bytes.
constexpr std::array<std::string_view, 2> font_file_names{
    "NotoSansCJKsc-Regular.otf.br",
    "NotoSansCJKsc-Regular.otf",
};
// Face 2 of the Noto Sans CJK collections is Simplified Chinese.
constexpr int collection_sc_face = 2;

// Expansion starts with room for a whole CJK font, and streams through
// small buffers.
constexpr std::size_t expansion_initial_capacity = std::size_t{16} << 20;
constexpr std::size_t stream_chunk = 4096;
// Long enough for the four signature bytes and for the 32-bit count that face_in reads at offsets
// 8 to 11.
constexpr std::size_t font_header_bytes = 12;

// Owns one open descriptor and closes it on destruction. Copying is deleted because two owners
// would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    [[nodiscard]] int get() const noexcept { return descriptor_; }

private:
    int descriptor_;
};

// Only root or this user may have put it there, and nobody else may change it.
bool is_trusted(const struct stat& status) noexcept {
    // Mode 0644 passes here, while 0664 is refused for its group write bit.
    const bool writable_by_others = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const bool owner_trusted = status.st_uid == 0 || status.st_uid == ::geteuid();
    return !writable_by_others && owner_trusted;
}

bool is_trusted_descriptor(int descriptor) noexcept {
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 && is_trusted(status);
}

// Keeps reading until `size` bytes have arrived or the file ends. The end of the file still
// returns true, so callers must compare `got` with `size`; false means a read error.
bool read_fully(int descriptor, std::uint8_t* into, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::read(descriptor, into + got, size - got);
        if (n < 0) {
            // A signal cut the read short before any data came, so the same read is simply
            // repeated.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads a whole regular file of at most `limit` bytes, from a descriptor
// that is checked as the file it names, not as its path.
std::optional<std::vector<std::uint8_t>> read_bounded(int descriptor, std::size_t limit) {
    struct stat status {};
    // The type check refuses directories and pipes. The negative size is ruled out before the
    // cast, which would otherwise turn it into a huge unsigned number.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || !is_trusted(status) ||
        status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > limit) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t got = 0;
    if (!read_fully(descriptor, bytes.data(), bytes.size(), got)) {
        return std::nullopt;
    }
    if (got < bytes.size()) {
        bytes.resize(got); // it shrank since fstat: what is there is the file
        return bytes;
    }
    // It may have grown since fstat: read on, still within the limit.
    std::array<std::uint8_t, stream_chunk> more{};
    while (true) {
        if (!read_fully(descriptor, more.data(), more.size(), got)) {
            return std::nullopt;
        }
        if (got == 0) {
            return bytes;
        }
        // Written as a subtraction so that it cannot overflow; bytes.size() never exceeds `limit`
        // here. With a limit of 10000 and 8000 bytes held, a further 4096 is more than the 2000
        // left and the file is refused.
        if (got > limit - bytes.size()) {
            return std::nullopt;
        }
        bytes.insert(bytes.end(), more.begin(), more.begin() + static_cast<std::ptrdiff_t>(got));
    }
}

// Expands a brotli stream (RFC 7932) of one complete stream and nothing
// after it, refusing output beyond `limit` bytes.
std::optional<std::vector<std::uint8_t>> expand_brotli(std::span<const std::uint8_t> input,
                                                       std::size_t limit) {
    struct StateDeleter {
        void operator()(BrotliDecoderState* state) const noexcept {
            BrotliDecoderDestroyInstance(state);
        }
    };
    // The deleter frees the decoder on every return path below.
    const std::unique_ptr<BrotliDecoderState, StateDeleter> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> output;
    // Reserving up front avoids repeated copying as the output grows, and a smaller `limit` also
    // caps the reservation.
    output.reserve(std::min(expansion_initial_capacity, limit));
    std::array<std::uint8_t, stream_chunk> buffer{};
    std::size_t consumed = 0;
    const std::uint8_t* next_in = input.data();
    std::size_t available_in = 0;
    while (true) {
        // Input is refilled only once the decoder has used up the last chunk. Until then next_in
        // points at the unread remainder and must not be reset.
        if (available_in == 0 && consumed < input.size()) {
            const std::size_t chunk = std::min(stream_chunk, input.size() - consumed);
            next_in = input.data() + consumed;
            available_in = chunk;
            consumed += chunk;
        }
        std::uint8_t* next_out = buffer.data();
        std::size_t available_out = buffer.size();
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        const std::size_t produced = buffer.size() - available_out;
        // Checked before the bytes are appended, so the output never grows past `limit` and the
        // subtraction cannot wrap.
        if (produced > limit - output.size()) {
            return std::nullopt;
        }
        output.insert(output.end(), buffer.begin(), buffer.begin() + produced);
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Leftovers can sit in two places: unread in the current chunk, or in chunks not yet
            // handed over.
            if (available_in != 0 || consumed != input.size()) {
                return std::nullopt; // bytes after the end of the stream
            }
            return output;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            // The decoder wants more and nothing is left to give. Empty input also ends here, on
            // the first turn.
            if (available_in == 0 && consumed == input.size()) {
                return std::nullopt; // truncated
            }
            break;
        // The next turn offers the whole buffer again, and any unread input stays where it is.
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            break;
        case BROTLI_DECODER_RESULT_ERROR:
            return std::nullopt;
        }
    }
}

// Bytes 00 00 01 02 give 258. Each byte is widened to unsigned first, since shifting a promoted
// int by 24 could reach its sign bit. The caller must make sure that four bytes exist from `at`.
std::uint32_t big_endian_32(std::span<const std::uint8_t> bytes, std::size_t at) noexcept {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

// The face to use: `wanted` when the bytes are a collection that holds it.
int face_in(std::span<const std::uint8_t> bytes, int wanted) noexcept {
    // Indexes without a size check, so the bytes must already have passed is_font_data.
    const bool collection =
        bytes[0] == 't' && bytes[1] == 't' && bytes[2] == 'c' && bytes[3] == 'f';
    // The count of faces is at offset 8. Wanting face 2 needs a count of at least 3; a collection
    // of two falls back to face 0. Testing `wanted` first keeps the cast from seeing a negative
    // number.
    if (!collection || wanted <= 0 ||
        big_endian_32(bytes, 8) <= static_cast<std::uint32_t>(wanted)) {
        return 0;
    }
    return wanted;
}

// A directory as examined: absolute, normal, without a trailing separator.
std::filesystem::path examined_form(std::string_view directory) {
    std::filesystem::path path = std::filesystem::path(directory).lexically_normal();
    // "/opt/app/" has an empty file name, so its parent "/opt/app" is taken. The root has no
    // relative part and is left alone. One spelling per directory lets the search recognise those
    // it has already visited.
    if (!path.has_filename() && path.has_relative_path()) {
        path = path.parent_path();
    }
    return path;
}

std::optional<CjkFont> search_directory(const std::string& directory) {
    for (const std::string_view subdirectory : font_subdirectories) {
        for (const std::string_view name : font_file_names) {
            const std::string relative = base_core::posix::join_path(subdirectory, name);
            if (auto bytes = load_font_candidate(directory, relative)) {
                return CjkFont{std::move(*bytes), base_core::posix::join_path(directory, relative),
                               0};
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> executable_directory() {
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink adds no terminator and cuts a long target without saying so. A completely filled
    // buffer may therefore hold a shortened path and is refused.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return std::nullopt;
    }
    const std::filesystem::path path(std::string(buffer.data(), static_cast<std::size_t>(length)));
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path.parent_path().string();
}

// `font` is written only inside the call guarded by `once`, and is read after that call has
// returned.
struct Cell {
    std::once_flag once;
    std::shared_ptr<const CjkFont> font;
};
Cell process_font;

} // namespace

bool is_font_data(std::span<const std::uint8_t> bytes) noexcept {
    // This minimum also lets the signature comparison, and later face_in, read without checking
    // the length again.
    if (bytes.size() < font_header_bytes) {
        return false;
    }
    constexpr std::array<std::array<std::uint8_t, 4>, 4> signatures{{
        {0x00, 0x01, 0x00, 0x00},
        {'O', 'T', 'T', 'O'},
        {'t', 'r', 'u', 'e'},
        {'t', 't', 'c', 'f'},
    }};
    for (const auto& signature : signatures) {
        if (std::equal(signature.begin(), signature.end(), bytes.begin())) {
            return true;
        }
    }
    return false;
}

// Walks `relative` one component at a time from `directory`, then reads, expands if needed and
// checks the signature. Any failure gives nullopt, so callers just move on to the next candidate.
std::optional<std::vector<std::uint8_t>> load_font_candidate(std::string_view directory,
                                                             std::string_view relative) {
    // A string_view need not end in a null character, which the open call needs.
    const std::string start(directory);
    const auto opened =
        base_core::posix::open_at(AT_FDCWD, start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!opened) {
        return std::nullopt;
    }
    std::optional<Descriptor> current(std::in_place, *opened);
    if (!is_trusted_descriptor(current->get())) {
        return std::nullopt;
    }

    // Every step below the examined directory is opened relative to the one
    // before, never through a symbolic link, and checked before the next.
    std::string_view rest = relative;
    // For "fonts/a.otf" the first turn opens "fonts" as a directory and the second opens "a.otf"
    // as the file. An empty `relative` skips the loop, and read_bounded then refuses the directory
    // itself.
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string component(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // "a//b" yields an empty component, and ".." would climb out of the starting directory.
        if (component.empty() || component == "." || component == "..") {
            return std::nullopt;
        }
        const bool last = rest.empty();
        // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; read_bounded then
        // rejects it as not a regular file.
        const int flags = last ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC
                               : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const auto next = base_core::posix::open_at(current->get(), component.c_str(), flags);
        if (!next) {
            return std::nullopt;
        }
        // Closes the previous directory, which had to stay open until the next component was
        // opened relative to it.
        current.emplace(*next);
        // The last component is left out because read_bounded makes the same check on it.
        if (!last && !is_trusted_descriptor(current->get())) {
            return std::nullopt;
        }
    }

    std::optional<std::vector<std::uint8_t>> bytes =
        read_bounded(current->get(), max_font_file_bytes);
    if (!bytes) {
        return std::nullopt;
    }
    if (std::filesystem::path(relative).extension() == ".br") {
        bytes = expand_brotli(*bytes, max_expanded_font_bytes);
        if (!bytes) {
            return std::nullopt;
        }
    }
    // For a compressed file this looks at the expanded bytes, not the brotli stream.
    if (!is_font_data(*bytes)) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> module_directory() {
    Dl_info info{};
    // The address of this very function identifies the library or program that contains it.
    if (::dladdr(reinterpret_cast<const void*>(&module_directory), &info) == 0 ||
        info.dli_fname == nullptr) {
        return std::nullopt;
    }
    const std::string_view name(info.dli_fname);
    if (!base_core::is_valid_utf8(name)) {
        return std::nullopt;
    }
    // The loader names the main program as it was started; a relative name
    // would make the search start wherever the program was started from.
    const std::filesystem::path path(name);
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path.parent_path().string();
}

FontSearchPlaces default_font_search_places() {
    FontSearchPlaces places;
    for (const std::optional<std::string>& directory :
         {module_directory(), executable_directory()}) {
        if (!directory) {
            continue;
        }
        const std::filesystem::path candidate(*directory);
        // Both lookups give the same directory when the kit is linked into the program itself.
        // Comparing as paths also matches spellings that differ only in repeated separators.
        const bool known =
            std::ranges::any_of(places.base_directories, [&](const std::string& held) {
                return held == *directory || std::filesystem::path(held) == candidate;
            });
        if (!known) {
            places.base_directories.push_back(*directory);
        }
    }
    places.system_files = {
        {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", collection_sc_face},
        {"/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc", collection_sc_face},
    };
    return places;
}

// Climbs from each base directory towards the root, then tries the system files. The first font
// that loads wins; if none does, the result is an empty CjkFont, not an error.
CjkFont find_cjk_font(const FontSearchPlaces& places) {
    CjkFont found;
    // Shared by all the bases: for /opt/app/bin and /opt/app/lib, the parent /opt/app is searched
    // once.
    std::set<std::filesystem::path> examined;
    const auto search = [&]() -> bool {
        for (const std::string& base : places.base_directories) {
            if (!std::filesystem::path(base).is_absolute()) {
                continue;
            }
            std::filesystem::path directory = examined_form(base);
            for (std::size_t level = 0; level < font_search_levels; ++level) {
                if (examined.insert(directory).second) {
                    if (auto font = search_directory(directory.string())) {
                        found = std::move(*font);
                        return true;
                    }
                }
                // The root is its own parent, so climbing further would only repeat it.
                if (directory == directory.parent_path()) {
                    break; // the root
                }
                directory = directory.parent_path();
            }
        }
        for (const FontSearchPlaces::SystemFile& file : places.system_files) {
            const std::filesystem::path path(file.path);
            if (!path.is_absolute()) {
                continue;
            }
            // The leading slash is removed because the loader refuses an empty component. Starting
            // at "/" means every directory on the way is checked.
            if (auto bytes = load_font_candidate("/", path.relative_path().string())) {
                // Must run before the bytes are moved into the result.
                const int face = face_in(*bytes, file.face_index);
                found = CjkFont{std::move(*bytes), file.path, face};
                return true;
            }
        }
        return false;
    };
    search();
    // Reserving and growing can leave spare capacity, which would otherwise stay held as long as
    // the font does.
    found.bytes.shrink_to_fit();
    return found;
}

CjkFont find_cjk_font() {
    return find_cjk_font(default_font_search_places());
}

// Simultaneous first callers wait for a single search and then share its result. An unsuccessful
// search is kept too, so the pointer is set but the font is empty. If the search throws, the next
// call tries again.
std::shared_ptr<const CjkFont> cjk_font() {
    std::call_once(process_font.once,
                   [] { process_font.font = std::make_shared<const CjkFont>(find_cjk_font()); });
    return process_font.font;
}

} // namespace quira_kit
