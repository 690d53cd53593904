// Reading a tool's command line so that every refusal says which argument
// was wrong and why ("--seconds takes a number above 0 and at most 600, not
// "nan""), printed with the usage and exit status 2.
#pragma once

#include <tool_args/parse_number.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <fmt/format.h>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace tool_args {

// Why a command line was refused: the argument and the reason.
using Refusal = std::string;

inline constexpr int refused_status = 2;

// Prints "TOOL: REASON" and the usage to standard error; the exit status of
// a refused command line.
inline int refuse(std::string_view tool, const Refusal& reason, std::string_view usage) {
    std::fprintf(stderr, "%.*s: %s\n%.*s", static_cast<int>(tool.size()), tool.data(),
                 reason.c_str(), static_cast<int>(usage.size()), usage.data());
    return refused_status;
}

// The arguments after the program's name, read one at a time.
class Arguments {
public:
    Arguments(int argc, char** argv) : argc_(argc), argv_(argv) {}

    [[nodiscard]] bool done() const noexcept { return next_ >= argc_; }
    // The next argument; only while not `done`.
    [[nodiscard]] std::string_view next() noexcept { return argv_[next_++]; }
    // The argument after `flag`, or "FLAG needs a value" (`what` names the
    // value when there is more than one, as "a key and a value").
    [[nodiscard]] std::expected<std::string_view, Refusal>
    value_of(std::string_view flag, std::string_view what = "a value") {
        if (done()) {
            return std::unexpected(fmt::format("{} needs {}", flag, what));
        }
        return next();
    }

private:
    int argc_;
    char** argv_;
    int next_ = 1;
};

inline Refusal unknown_option(std::string_view argument) {
    return fmt::format("unknown option {}", argument);
}

inline Refusal given_twice(std::string_view flag) {
    return fmt::format("{} is given twice", flag);
}

inline Refusal more_than_one_output(std::string_view first, std::string_view second) {
    return fmt::format("one output file only, not \"{}\" and \"{}\"", first, second);
}

// The range a real number must lie in: from `low` (or above it, when it is
// left out) to `high` (or below it); an infinite bound is no bound.
struct Range {
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
    bool low_included = true;
    bool high_included = true;

    [[nodiscard]] bool holds(double value) const noexcept {
        return (low_included ? value >= low : value > low) &&
               (high_included ? value <= high : value < high);
    }
    // "a number from 0 to 1", "a number above 0 and at most 600", "a
    // number from 0 and below 24000", "a number above 0", "a finite number".
    [[nodiscard]] std::string described() const {
        const bool has_low = std::isfinite(low);
        const bool has_high = std::isfinite(high);
        if (!has_low && !has_high) {
            return "a finite number";
        }
        if (has_low && has_high && low_included && high_included) {
            return fmt::format("a number from {} to {}", low, high);
        }
        std::string text = "a number";
        if (has_low) {
            text += fmt::format(" {} {}", low_included ? "from" : "above", low);
        }
        if (has_low && has_high) {
            text += " and";
        }
        if (has_high) {
            text += fmt::format(" {} {}", high_included ? "at most" : "below", high);
        }
        return text;
    }
};

// `text`, the value of `flag`, as a finite number in `range`; or "FLAG takes
// RANGE, not "TEXT"".
[[nodiscard]] inline std::expected<double, Refusal> number_in(std::string_view flag,
                                                              std::string_view text, Range range) {
    const std::optional<double> value = parse_finite(text);
    if (!value || !range.holds(*value)) {
        return std::unexpected(
            fmt::format("{} takes {}, not \"{}\"", flag, range.described(), text));
    }
    return *value;
}

// `text`, the value of `flag`, as a whole number from `lowest` to
// `highest`; or "FLAG takes a whole number from LOWEST to HIGHEST, not
// "TEXT"".
template <class Whole>
[[nodiscard]] std::expected<Whole, Refusal> whole_in(std::string_view flag, std::string_view text,
                                                     Whole lowest, Whole highest) {
    const std::optional<Whole> value = parse_number<Whole>(text);
    if (!value || *value < lowest || *value > highest) {
        return std::unexpected(fmt::format("{} takes a whole number from {} to {}, not \"{}\"",
                                           flag, lowest, highest, text));
    }
    return *value;
}

// The frames `seconds` hold at `sample_rate`, rounded to the nearest.
[[nodiscard]] inline std::size_t frames_in(double seconds, std::uint32_t sample_rate) noexcept {
    return static_cast<std::size_t>(std::llround(seconds * sample_rate));
}

// `text`, the value of `flag`, as a length in seconds above 0 and at most
// `longest` that holds at least one frame at `sample_rate`: a render
// without a frame is no file to listen to.
[[nodiscard]] inline std::expected<double, Refusal> seconds_in(std::string_view flag,
                                                               std::string_view text,
                                                               double longest,
                                                               std::uint32_t sample_rate) {
    const auto seconds = number_in(flag, text, Range{0.0, longest, false, true});
    if (seconds && frames_in(*seconds, sample_rate) == 0) {
        return std::unexpected(fmt::format("{} {} holds no frame at {} Hz; a render needs at "
                                           "least one (1/{} s)",
                                           flag, text, sample_rate, sample_rate));
    }
    return seconds;
}

} // namespace tool_args
