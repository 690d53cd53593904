// Reading the data lines of a catalog-like file.
#include <base_core/data_lines.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace data_lines_test {

// Checks how text is split into numbered data lines and which problems are reported instead. Each
// test passes a name and content to read_data_lines, then compares the lines and problems it
// returns. Line is an owning copy with equality, so lines_of can turn a result into something a
// whole expected vector is compared with.
struct Line {
    std::size_t number;
    std::string text;
    friend bool operator==(const Line&, const Line&) = default;
};

std::vector<Line> lines_of(const base_core::DataLines& read) {
    std::vector<Line> lines;
    for (const auto& line : read.lines) {
        lines.push_back({line.number, std::string(line.text)});
    }
    return lines;
}

TEST(DataLines, SkipsCommentsAndCountsEveryLine) {
    const auto read = base_core::read_data_lines("f.tsv", "# head\n\nkey\ttext\n #not a comment\n"
                                                          "\tlast without LF");
    EXPECT_TRUE(read.problems.empty());
    EXPECT_EQ(
        lines_of(read),
        (std::vector<Line>{{3, "key\ttext"}, {4, " #not a comment"}, {5, "\tlast without LF"}}));
    EXPECT_TRUE(base_core::read_data_lines("f.tsv", "").lines.empty());
}

TEST(DataLines, RefusesCrLfLinesAndContentThatIsNotUtf8) {
    const auto crlf = base_core::read_data_lines("f.tsv", "a\r\nb\n\r\n");
    // The third line is blank apart from its CR, yet it is reported rather than skipped as empty.
    EXPECT_EQ(lines_of(crlf), (std::vector<Line>{{2, "b"}}));
    EXPECT_EQ(crlf.problems,
              (std::vector<std::string>{"f.tsv:1: lines end in LF alone, not CR LF",
                                        "f.tsv:3: lines end in LF alone, not CR LF"}));

    // The byte c3 opens a two-byte sequence that 28 cannot continue. One bad sequence refuses the
    // whole content, even the valid line "a", and the problem carries no line number.
    const auto broken = base_core::read_data_lines("f.tsv", "a\nb\xc3\x28\n");
    EXPECT_TRUE(broken.lines.empty());
    EXPECT_EQ(broken.problems, (std::vector<std::string>{"f.tsv: is not valid UTF-8"}));
}

} // namespace data_lines_test
} // namespace
