// The lines of a line-oriented UTF-8 data file, such as the message
// catalogs the build compiles in: the file must be valid UTF-8, lines end in
// LF alone, and empty lines and lines starting with "#" are comments.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base_core {

struct DataLine {
    std::size_t number = 0; // from 1
    std::string_view text;  // without its LF
};

struct DataLines {
    std::vector<DataLine> lines; // every line that is not a comment, views into the content
    std::vector<std::string> problems;
};

// "<file>:<line>: ", the start of a problem sentence about one line.
[[nodiscard]] std::string data_line_prefix(std::string_view file, std::size_t line);

// The lines that carry data, in file order. Content that is not UTF-8 gives
// no line and the one problem "<file>: is not valid UTF-8"; a line ending in
// CR LF is left out with the problem "<file>:<line>: lines end in LF alone,
// not CR LF". A last line without LF counts.
[[nodiscard]] DataLines read_data_lines(std::string_view file, std::string_view content);

} // namespace base_core
