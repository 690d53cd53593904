// The pretty JSON text a modular patch leaves the program in: each member of
// a non-empty object or array on its own line, indented two spaces per
// level, members separated by a comma and a line feed, the closing brace or
// bracket on its own line at the opening line's indentation; an empty
// object or array is {} or [] on its key's line; a key is followed by a
// colon and a space. Numbers and strings are the effect buses' own
// (fx_core::json): shortest round-trip digits, binary32 as binary32,
// every non-finite value null, the standard string escapes. Nothing is
// written after the last closing brace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace synth_core::modular {

class PrettyJsonWriter {
public:
    static constexpr std::size_t indent_width = 2;

    // Appends to `out`, which the writer does not own.
    explicit PrettyJsonWriter(std::string& out) noexcept : out_(&out) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The member name of the next value of the open object.
    void key(std::string_view name);

    void string(std::string_view text);
    void number(float value);
    void number(double value);
    void unsigned_number(std::uint64_t value);
    void signed_number(std::int64_t value);
    void boolean(bool value);
    void null();

    // The levels still open (0 once the document is complete).
    [[nodiscard]] std::size_t depth() const noexcept { return open_.size(); }

private:
    // The line break and indentation in front of a member of the innermost
    // open object or array, or nothing after a key.
    void before_member();
    void open(char bracket);
    void close(char bracket);

    std::string* out_;
    // Per open level, whether it holds a member yet.
    std::vector<bool> open_{};
    bool after_key_ = false;
};

} // namespace synth_core::modular
