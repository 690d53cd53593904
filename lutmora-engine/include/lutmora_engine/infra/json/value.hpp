// Untyped JSON values: a tree of null, booleans, numbers, strings, arrays and
// objects whose members are kept sorted by name, however they were read or
// built.
#pragma once

#include <lutmora_engine/infra/json/error.hpp>
#include <lutmora_engine/infra/json/reader.hpp>
#include <lutmora_engine/infra/json/sink.hpp>
#include <lutmora_engine/infra/json/writer.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lutmora_engine::json_value {

class Value;
struct Member;
using Array = std::vector<Value>;

// A JSON number: a non-negative integer, a negative integer or a finite
// binary64 value. Integers beyond 64 bits are held as their nearest binary64.
class Number {
public:
    enum class Kind { Unsigned, Negative, Float };

    [[nodiscard]] static Number from_unsigned(std::uint64_t value) noexcept;
    // A value of 0 or more is held as Unsigned.
    [[nodiscard]] static Number from_signed(std::int64_t value) noexcept;
    // Precondition: `value` is finite.
    [[nodiscard]] static Number from_binary64(double value) noexcept;

    [[nodiscard]] Kind kind() const noexcept;
    // The value when it is an integer within the type's range.
    [[nodiscard]] std::optional<std::uint64_t> as_u64() const noexcept;
    [[nodiscard]] std::optional<std::int64_t> as_i64() const noexcept;
    // The value as binary64 (integers rounded to the nearest).
    [[nodiscard]] double as_f64() const noexcept;

    friend bool operator==(const Number&, const Number&) = default;

private:
    std::variant<std::uint64_t, std::int64_t, double> data_{std::uint64_t{0}};
};

// Members sorted by name in byte order, each name at most once.
class Object {
public:
    Object() = default;
    // Sorts `members` by name; of members with the same name the last wins.
    [[nodiscard]] static Object from_members(std::vector<Member> members);

    [[nodiscard]] const Value* find(std::string_view name) const noexcept;
    [[nodiscard]] Value* find(std::string_view name) noexcept;
    // Inserts the member, or replaces the value of a member of that name.
    void insert(std::string name, Value value);

    [[nodiscard]] std::size_t size() const noexcept;
    [[nodiscard]] bool empty() const noexcept;
    [[nodiscard]] std::vector<Member>::const_iterator begin() const noexcept;
    [[nodiscard]] std::vector<Member>::const_iterator end() const noexcept;

    friend bool operator==(const Object&, const Object&);

private:
    std::vector<Member> members_;
};

class Value {
public:
    enum class Kind { Null, Boolean, Number, String, Sequence, Map };

    Value() noexcept = default; // null
    [[nodiscard]] static Value boolean(bool value);
    [[nodiscard]] static Value number(Number value);
    [[nodiscard]] static Value unsigned_integer(std::uint64_t value);
    [[nodiscard]] static Value signed_integer(std::int64_t value);
    // A value that is not finite becomes null.
    [[nodiscard]] static Value binary64(double value);
    [[nodiscard]] static Value string(std::string text);
    [[nodiscard]] static Value array(Array elements);
    [[nodiscard]] static Value object(Object members);

    [[nodiscard]] Kind kind() const noexcept;
    [[nodiscard]] bool is_null() const noexcept { return kind() == Kind::Null; }
    // The content when the value is of that kind, else null.
    [[nodiscard]] const bool* as_boolean() const noexcept;
    [[nodiscard]] const Number* as_number() const noexcept;
    [[nodiscard]] const std::string* as_string() const noexcept;
    [[nodiscard]] const Array* as_array() const noexcept;
    [[nodiscard]] Array* as_array() noexcept;
    [[nodiscard]] const Object* as_object() const noexcept;
    [[nodiscard]] Object* as_object() noexcept;

    friend bool operator==(const Value&, const Value&);

private:
    std::variant<std::monostate, bool, Number, std::string, Array, Object> data_;
};

struct Member {
    std::string name;
    Value value;
    friend bool operator==(const Member&, const Member&) = default;
};

// Reads one value of any kind at the reader's cursor. An object that names a
// member twice fails with "duplicate field " and the name in backticks.
[[nodiscard]] std::expected<Value, json::Error> read(json::Reader& reader);

// Reads a whole document holding one value; only white space may follow it.
[[nodiscard]] std::expected<Value, json::Error> from_slice(std::string_view bytes);

// Writes the value: objects in member (name) order.
void write(json::Sink& sink, const Value& value);

// The value's text in the given layout.
[[nodiscard]] std::string to_text(const Value& value, json::Layout layout);

// Builds a Value from the calls a record or value writer makes.
class Builder final : public json::Sink {
public:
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

    // The value written. Precondition: exactly one whole value was written.
    [[nodiscard]] Value take();

private:
    struct Open {
        Value container;
        std::optional<std::string> key;
    };
    void place(Value value);

    std::vector<Open> open_;
    std::optional<Value> root_;
};

} // namespace lutmora_engine::json_value

namespace lutmora_engine::json {

// Codec of an untyped value inside a typed record.
struct Untyped {
    using Value = json_value::Value;
    [[nodiscard]] static std::expected<Value, Error> read(Reader& reader) {
        return json_value::read(reader);
    }
    static void write(Sink& sink, const Value& value) { json_value::write(sink, value); }
};

} // namespace lutmora_engine::json
