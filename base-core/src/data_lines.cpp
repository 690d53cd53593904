// Splitting a data file into the lines that carry data.
#include <base_core/data_lines.hpp>

#include <base_core/utf8.hpp>

#include <algorithm>

namespace base_core {

// Splits a text into its data lines, numbered from 1 with blank and "#" lines counted but left
// out, and collects problems beside them; ill-formed UTF-8 rejects the whole text at once.
std::string data_line_prefix(std::string_view file, std::size_t line) {
    return std::string(file) + ":" + std::to_string(line) + ": ";
}

DataLines read_data_lines(std::string_view file, std::string_view content) {
    DataLines read;
    if (!is_valid_utf8(content)) {
        read.problems.push_back(std::string(file) + ": is not valid UTF-8");
        return read;
    }
    std::size_t number = 0;
    std::size_t at = 0;
    while (at < content.size()) {
        const std::size_t end = std::min(content.find('\n', at), content.size());
        const std::string_view line = content.substr(at, end - at);
        at = end + 1;
        ++number;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.back() == '\r') {
            read.problems.push_back(data_line_prefix(file, number) +
                                    "lines end in LF alone, not CR LF");
            continue;
        }
        read.lines.push_back(DataLine{number, line});
    }
    return read;
}

} // namespace base_core
