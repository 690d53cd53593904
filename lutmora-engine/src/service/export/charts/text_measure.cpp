// Text widths of the charts' face, and rows and shortened texts that fit.
#include "service/export/charts/text_measure.hpp"

#include <base_core/utf8.hpp>

#include <array>

namespace lutmora_engine::charts {
namespace {

// DejaVu Sans advances of U+0020 to U+007E in thousandths of an em, rounded
// up from the face's 2048 units.
constexpr std::array<std::int64_t, 95> ascii_advances{
    318,  401, 460, 838, 637, 951, 780, 275, 391, 391, 500, 838, 318, 361, 318, 337, //
    637,  637, 637, 637, 637, 637, 637, 637, 637, 637, 337, 337, 838, 838, 838, 531, //
    1000, 685, 687, 699, 771, 632, 576, 775, 752, 295, 295, 656, 558, 863, 749, 788, //
    604,  788, 695, 635, 611, 732, 685, 989, 686, 611, 686, 391, 337, 391, 838, 500, //
    500,  613, 635, 550, 635, 616, 353, 635, 634, 278, 278, 580, 278, 975, 634, 612, //
    635,  635, 412, 521, 393, 634, 592, 818, 592, 592, 525, 637, 337, 637, 838,      //
};

struct Advance {
    char32_t character;
    std::int64_t per_mille;
};

// The characters beyond ASCII that the charts write themselves.
constexpr std::array<Advance, 3> other_advances{{
    {U'\u00B7', 318},  // middle dot, between header fields
    {U'\u00D7', 838},  // multiplication sign, a muted string
    {U'\u2026', 1000}, // ellipsis, a shortened text
}};
constexpr std::int64_t unmeasured_advance = 1100;

constexpr std::string_view ellipsis = "\u2026";

[[nodiscard]] std::int64_t advance_of(char32_t c) noexcept {
    if (c >= 0x20 && c <= 0x7E) {
        return ascii_advances[c - 0x20];
    }
    for (const Advance& advance : other_advances) {
        if (advance.character == c) {
            return advance.per_mille;
        }
    }
    return unmeasured_advance;
}

[[nodiscard]] constexpr bool is_blank(char32_t c) noexcept {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r';
}

// A running width, in thousandths of a unit. A text element draws a run of
// blanks as one space, so a run counts once.
class Pen {
public:
    explicit Pen(std::int64_t font_size) noexcept : font_size_(font_size) {}

    // The width after `c`.
    [[nodiscard]] std::int64_t after(char32_t c) const noexcept {
        if (is_blank(c) && in_blank_) {
            return used_;
        }
        return used_ + advance_of(is_blank(c) ? U' ' : c) * font_size_;
    }
    void add(char32_t c) noexcept {
        used_ = after(c);
        in_blank_ = is_blank(c);
    }
    [[nodiscard]] std::int64_t used() const noexcept { return used_; }

private:
    std::int64_t font_size_;
    std::int64_t used_ = 0;
    bool in_blank_ = false;
};

// The byte length of the longest start of `text` that keeps the pen within
// `room` thousandths of a unit; with `at_least_one`, never less than one
// character of a text that has one.
[[nodiscard]] std::size_t fitting_prefix(std::string_view text, std::int64_t font_size,
                                         std::int64_t room, bool at_least_one) {
    Pen pen(font_size);
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t length = 0;
        const char32_t c = base_core::decode_at(text, end, length);
        if (pen.after(c) > room && (end > 0 || !at_least_one)) {
            break;
        }
        pen.add(c);
        end += length;
    }
    return end;
}

[[nodiscard]] bool fits(std::string_view text, std::int64_t font_size, std::int64_t width) {
    return text_width_milli(text, font_size) <= width * 1000;
}

} // namespace

std::int64_t text_width_milli(std::string_view text, std::int64_t font_size) {
    Pen pen(font_size);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        pen.add(base_core::decode_at(text, at, length));
        at += length;
    }
    return pen.used();
}

std::vector<std::string> wrap_to_width(std::string_view text, std::int64_t font_size,
                                       std::int64_t first_width, std::int64_t later_width) {
    std::vector<std::string> rows;
    std::string row;
    const auto width = [&] {
        return rows.empty() ? first_width : later_width;
    };
    const auto end_row = [&] {
        rows.push_back(std::move(row));
        row.clear();
    };
    std::size_t at = 0;
    while (true) {
        const std::size_t space = text.find(' ', at);
        std::string_view word =
            text.substr(at, space == std::string_view::npos ? space : space - at);
        if (!row.empty()) {
            const std::string joined = row + ' ' + std::string(word);
            if (fits(joined, font_size, width())) {
                row = joined;
                word = {};
            } else {
                end_row();
            }
        }
        // A word that does not fit a row of its own is cut between characters.
        while (!word.empty() && !fits(word, font_size, width())) {
            const std::size_t cut = fitting_prefix(word, font_size, width() * 1000, true);
            row = std::string(word.substr(0, cut));
            word.remove_prefix(cut);
            end_row();
        }
        if (!word.empty()) {
            row = std::string(word);
        }
        if (space == std::string_view::npos) {
            break;
        }
        at = space + 1;
    }
    if (!row.empty() || rows.empty()) {
        end_row();
    }
    return rows;
}

std::string fit_to_width(std::string_view text, std::int64_t font_size, std::int64_t width) {
    if (fits(text, font_size, width)) {
        return std::string(text);
    }
    const std::int64_t room = width * 1000 - text_width_milli(ellipsis, font_size);
    const std::size_t end = fitting_prefix(text, font_size, room, false);
    return std::string(text.substr(0, end)) + std::string(ellipsis);
}

} // namespace lutmora_engine::charts
