// The JSON text writer: the pretty layout of every document the program keeps
// and the compact layout of its small markers.
#pragma once

#include <lutmora_engine/infra/json/sink.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace lutmora_engine::json {

enum class Layout {
    // Each member and element on its own line, two spaces deeper than its
    // container; "{}" and "[]" when empty; ": " after a name.
    Pretty,
    // The same text without any white space or line break.
    Compact,
};

// Appends the text of one value to a byte buffer. Strings escape '"' and
// '\\', write \n, \r, \t, \b and \f, any other byte below 0x20 as \u00xx and
// everything else as its bytes. Integers are decimal; floating-point values
// are the shortest text that reads back the same, with ".0" for integral ones,
// and null when not finite. Nothing is written before the value or after it.
class TextWriter final : public Sink {
public:
    TextWriter(std::string& out, Layout layout) noexcept : out_(out), layout_(layout) {}

    void null() override;
    void boolean(bool value) override;
    void unsigned_integer(std::uint64_t value) override;
    void signed_integer(std::int64_t value) override;
    void binary32(float value) override;
    void binary64(double value) override;
    void string(std::string_view text) override;
    void begin_array() override;
    void end_array() override;
    void begin_object() override;
    void key(std::string_view name) override;
    void end_object() override;

    // True once exactly one whole value has been written.
    [[nodiscard]] bool complete() const noexcept { return values_ == 1 && open_.empty(); }

private:
    struct Open {
        bool object = false;
        std::size_t members = 0;
        bool awaiting_value = false;
    };

    void before_value();
    void open(bool object);
    void close(bool object);
    void new_line(std::size_t depth);

    std::string& out_;
    Layout layout_;
    std::vector<Open> open_;
    std::size_t values_ = 0;
};

// Appends `text` as a JSON string, escaped as the writer does.
void append_string(std::string& out, std::string_view text);

} // namespace lutmora_engine::json
