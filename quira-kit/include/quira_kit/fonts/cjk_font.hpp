// The CJK fallback font file: looked for once per process, first as a copy
// shipped beside the program (the brotli-compressed file before the plain
// one), then among the system's Noto Sans CJK collections.
//
// Shipped copies are looked for in the directory of the code module that
// holds the kit and in the running executable's directory, each examined
// with its parents, six directories at most, each directory once; in each,
// under "share/velmor-software/fonts", "Resources/fonts", "resources/fonts"
// and "fonts", the names "NotoSansCJKsc-Regular.otf.br" and
// "NotoSansCJKsc-Regular.otf".
//
// Because the walk up can reach directories anybody may write to (a program
// mounted under the temporary directory reaches the temporary directory
// itself), a candidate counts only when it is a regular file reached without
// following a symbolic link, and neither it nor any directory from the
// examined one down to it is writable by group or others or owned by anyone
// but root or this user. Reads are bounded, and so is brotli expansion.
// Nothing is reported: a candidate that fails any rule is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quira_kit {

inline constexpr std::size_t max_font_file_bytes = std::size_t{64} << 20;
inline constexpr std::size_t max_expanded_font_bytes = std::size_t{64} << 20;
// The examined directory and its parents, at most this many in all.
inline constexpr std::size_t font_search_levels = 6;

struct CjkFont {
    std::vector<std::uint8_t> bytes; // the whole font file, expanded; empty when none was found
    std::string source;              // the file the bytes came from
    int face_index = 0;              // the Simplified Chinese face within a collection

    [[nodiscard]] bool empty() const noexcept { return bytes.empty(); }
};

struct FontSearchPlaces {
    struct SystemFile {
        std::string path;
        int face_index = 0; // the face to use when the file is a collection holding it
    };
    // Absolute directories; a relative one is never examined.
    std::vector<std::string> base_directories;
    std::vector<SystemFile> system_files;
};

// The process's CJK font: the first call searches the default places, every
// call returns the same result (an empty one too). Concurrent first callers
// wait for the one search.
[[nodiscard]] std::shared_ptr<const CjkFont> cjk_font();

// One search, of the default places or of `places`.
[[nodiscard]] CjkFont find_cjk_font();
[[nodiscard]] CjkFont find_cjk_font(const FontSearchPlaces& places);

// The module's and the executable's directories (one when they are the same
// path), and the two system collections with the Simplified Chinese face
// (face 2; face 0 is the Japanese one).
[[nodiscard]] FontSearchPlaces default_font_search_places();

// The bytes of the font at `relative` below `directory`, expanded when its
// name ends in ".br", if every rule above holds and they look like a font.
[[nodiscard]] std::optional<std::vector<std::uint8_t>>
load_font_candidate(std::string_view directory, std::string_view relative);

// At least 12 bytes that start with a TrueType (00 01 00 00, "true"),
// OpenType CFF ("OTTO") or collection ("ttcf") signature.
[[nodiscard]] bool is_font_data(std::span<const std::uint8_t> bytes) noexcept;

// The directory of the code module that holds this function, when the
// dynamic loader names it by an absolute, valid UTF-8 path.
[[nodiscard]] std::optional<std::string> module_directory();

} // namespace quira_kit
