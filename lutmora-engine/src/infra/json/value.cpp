// Untyped JSON values: reading, writing and building.
#include <lutmora_engine/infra/json/value.hpp>

#include <lutmora_engine/infra/json/document.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

namespace lutmora_engine::json_value {
namespace {

// Lets std::lower_bound compare a stored member with a bare name, without building a Member for
// the search. It must agree with the order from_members sorts by, or find and insert would look in
// the wrong place.
bool name_less(const Member& member, std::string_view name) noexcept {
    return std::string_view(member.name) < name;
}

// Keeps integers exact where 64 bits allow it and falls back to binary64 otherwise. The magnitude
// carries no sign, so 7 and -7 both arrive as 7 and differ only in token.negative.
Value number_value(const json::NumberToken& token) {
    if (token.fits_64_bits && !token.negative) {
        return Value::unsigned_integer(token.magnitude);
    }
    // This is 2^63, or 9223372036854775808, the magnitude of the smallest int64_t. The cast comes
    // before the addition because adding 1 to the signed maximum would overflow.
    constexpr auto largest_negative_magnitude =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    // A 64-bit token that gets this far is negative, so a zero here is minus zero. It becomes
    // plain unsigned 0 and loses its sign.
    if (token.fits_64_bits && token.magnitude == 0) {
        return Value::unsigned_integer(0);
    }
    // For -5 the subtraction gives 2^64 - 5, which as int64_t is -5. At the limit, 2^63 maps to
    // itself and reads back as the smallest int64_t.
    if (token.fits_64_bits && token.magnitude <= largest_negative_magnitude) {
        // -magnitude computed in unsigned arithmetic, then reinterpreted.
        return Value::signed_integer(static_cast<std::int64_t>(0 - token.magnitude));
    }
    // Tokens outside 64 bits and negative ones below -2^63 end up here, at the cost of precision.
    // token.value has to be finite, since from_binary64 insists on it.
    return Value::number(Number::from_binary64(token.value));
}

// The callback reads one element by calling back into read, so nested containers recurse. An error
// in an element is passed up and the elements gathered so far are dropped.
std::expected<Value, json::Error> read_elements(json::Reader& reader) {
    Array elements;
    const auto read_all = json::read_array(reader, [&]() -> std::expected<void, json::Error> {
        auto element = read(reader);
        if (!element) {
            return std::unexpected(std::move(element.error()));
        }
        elements.push_back(std::move(*element));
        return {};
    });
    if (!read_all) {
        return std::unexpected(read_all.error());
    }
    return Value::array(std::move(elements));
}

std::expected<Value, json::Error> read_members(json::Reader& reader) {
    // Members are gathered in reading order and sorted once at the end, so a
    // large object costs n log n, not a shifting insert per member.
    std::vector<Member> members;
    // The set owns copies of the names, so it does not depend on how long the views handed to the
    // callbacks last.
    std::unordered_set<std::string> names;
    const auto unique_name = [&](std::string_view name) -> std::expected<void, json::Error> {
        // emplace reports false for a name already in the set, so a repeated name is an error
        // here, although from_members and insert would let the later value win.
        if (!names.emplace(name).second) {
            return std::unexpected(
                reader.custom_error(json::ErrorKind::DuplicateField, std::string(name)));
        }
        return {};
    };
    // The name is copied only after the nested value has been read, so the view has to stay valid
    // through that recursion.
    const auto read_member = [&](std::string_view name) -> std::expected<void, json::Error> {
        auto member_value = read(reader);
        if (!member_value) {
            return std::unexpected(std::move(member_value.error()));
        }
        members.push_back(Member{std::string(name), std::move(*member_value)});
        return {};
    };
    if (auto read_all = json::read_object(reader, unique_name, read_member); !read_all) {
        return std::unexpected(read_all.error());
    }
    return Value::object(Object::from_members(std::move(members)));
}

} // namespace

Number Number::from_unsigned(std::uint64_t value) noexcept {
    Number number;
    number.data_ = value;
    return number;
}

// Zero and positive values are stored as unsigned, so each integer has a single integer form and
// the signed alternative holds only values below zero. from_signed(5) therefore has kind Unsigned,
// and kind() relies on this to report Negative.
Number Number::from_signed(std::int64_t value) noexcept {
    if (value >= 0) {
        return from_unsigned(static_cast<std::uint64_t>(value));
    }
    Number number;
    number.data_ = value;
    return number;
}

// The value must be finite; Value::binary64 filters out the rest before calling. A whole number
// such as 2.0 stays a Float and is not turned into an integer.
Number Number::from_binary64(double value) noexcept {
    LUTMORA_INVARIANT(std::isfinite(value), "a JSON number is finite");
    Number number;
    number.data_ = value;
    return number;
}

Number::Kind Number::kind() const noexcept {
    if (std::holds_alternative<std::uint64_t>(data_)) {
        return Kind::Unsigned;
    }
    if (std::holds_alternative<std::int64_t>(data_)) {
        return Kind::Negative;
    }
    return Kind::Float;
}

// Answers only for the unsigned form. A Float gives nullopt even when it is whole, such as 3.0.
std::optional<std::uint64_t> Number::as_u64() const noexcept {
    if (const auto* value = std::get_if<std::uint64_t>(&data_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<std::int64_t> Number::as_i64() const noexcept {
    if (const auto* value = std::get_if<std::int64_t>(&data_)) {
        return *value;
    }
    // Unsigned values up to 2^63 - 1 also fit the signed type; from 2^63 on the result is nullopt,
    // not a wrapped negative.
    const auto* value = std::get_if<std::uint64_t>(&data_);
    if (value != nullptr &&
        *value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(*value);
    }
    return std::nullopt;
}

// Always gives a result, but integers beyond 2^53 may be rounded: 9007199254740993 becomes
// 9007199254740992 in the default rounding mode.
double Number::as_f64() const noexcept {
    return std::visit([](auto value) { return static_cast<double>(value); }, data_);
}

// Establishes what find, insert and operator== rely on: members sorted by name, each name once.
// For b=1, a=2, b=3 the index order is 1, 0, 2, and the result is a=2, b=3.
Object Object::from_members(std::vector<Member> members) {
    // Sorted by name, then by position, so that of equal names the later
    // member comes last and wins.
    std::vector<std::size_t> order(members.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Indices are sorted, not members, so the original positions stay available to break ties.
    // std::sort is not stable, and without the tie-break either of two equal names could come
    // last.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const std::string_view name_a = members[a].name;
        const std::string_view name_b = members[b].name;
        return name_a < name_b || (name_a == name_b && a < b);
    });
    Object object;
    object.members_.reserve(members.size());
    for (const std::size_t index : order) {
        Member& member = members[index];
        if (!object.members_.empty() && object.members_.back().name == member.name) {
            object.members_.back().value = std::move(member.value);
            continue;
        }
        object.members_.push_back(std::move(member));
    }
    return object;
}

std::size_t Object::size() const noexcept {
    return members_.size();
}

bool Object::empty() const noexcept {
    return members_.empty();
}

// The search stops at the first name not less than the one sought, so equality still has to be
// checked. The returned pointer leads into the member vector, and inserting a new name may
// invalidate it.
const Value* Object::find(std::string_view name) const noexcept {
    const auto found = std::lower_bound(members_.begin(), members_.end(), name, name_less);
    if (found == members_.end() || found->name != name) {
        return nullptr;
    }
    return &found->value;
}

Value* Object::find(std::string_view name) noexcept {
    // as_const selects the const overload, without which this would call itself. Casting const
    // away is sound because this object is not const here.
    return const_cast<Value*>(std::as_const(*this).find(name));
}

// Keeps the names sorted and unique: a known name gets its value replaced in place, while a new
// one shifts every later member by one. Building a large object is therefore cheaper through
// from_members.
void Object::insert(std::string name, Value value) {
    const auto found = std::lower_bound(members_.begin(), members_.end(), name, name_less);
    if (found != members_.end() && found->name == name) {
        found->value = std::move(value);
        return;
    }
    members_.insert(found, Member{std::move(name), std::move(value)});
}

std::vector<Member>::const_iterator Object::begin() const noexcept {
    return members_.begin();
}

std::vector<Member>::const_iterator Object::end() const noexcept {
    return members_.end();
}

// Both sides are sorted by name, so the order in which members were added does not affect
// equality.
bool operator==(const Object& a, const Object& b) {
    return a.members_ == b.members_;
}

Value Value::boolean(bool value) {
    Value result;
    result.data_ = value;
    return result;
}

Value Value::number(Number value) {
    Value result;
    result.data_ = value;
    return result;
}

Value Value::unsigned_integer(std::uint64_t value) {
    return number(Number::from_unsigned(value));
}

Value Value::signed_integer(std::int64_t value) {
    return number(Number::from_signed(value));
}

// JSON has no NaN or infinity, so these become null instead of reaching the invariant in
// Number::from_binary64.
Value Value::binary64(double value) {
    if (!std::isfinite(value)) {
        return Value();
    }
    return number(Number::from_binary64(value));
}

Value Value::string(std::string text) {
    Value result;
    result.data_ = std::move(text);
    return result;
}

Value Value::array(Array elements) {
    Value result;
    result.data_ = std::move(elements);
    return result;
}

Value Value::object(Object members) {
    Value result;
    result.data_ = std::move(members);
    return result;
}

// The variant index is used directly as the kind, so the enumerators of Kind must stay in the same
// order as the alternatives of data_. write dereferences the as_ accessors on the strength of
// this.
Value::Kind Value::kind() const noexcept {
    return static_cast<Kind>(data_.index());
}

// Like the other as_ accessors, gives null when the value holds another kind, and otherwise a
// pointer into this value that copies nothing.
const bool* Value::as_boolean() const noexcept {
    return std::get_if<bool>(&data_);
}

const Number* Value::as_number() const noexcept {
    return std::get_if<Number>(&data_);
}

const std::string* Value::as_string() const noexcept {
    return std::get_if<std::string>(&data_);
}

const Array* Value::as_array() const noexcept {
    return std::get_if<Array>(&data_);
}

Array* Value::as_array() noexcept {
    return std::get_if<Array>(&data_);
}

const Object* Value::as_object() const noexcept {
    return std::get_if<Object>(&data_);
}

Object* Value::as_object() noexcept {
    return std::get_if<Object>(&data_);
}

bool operator==(const Value& a, const Value& b) {
    return a.data_ == b.data_;
}

// The first byte alone picks the branch, and arrays and objects come back here for their contents.
// Reading stops after one value; what follows it is not checked here.
std::expected<Value, json::Error> read(json::Reader& reader) {
    const auto next = reader.peek();
    if (!next) {
        return std::unexpected(reader.peek_error(json::ErrorKind::EofWhileParsingValue));
    }
    switch (*next) {
    case 'n':
        if (auto literal = reader.read_literal("null"); !literal) {
            return std::unexpected(std::move(literal.error()));
        }
        return Value();
    case 't':
    case 'f': {
        const bool value = *next == 't';
        if (auto literal = reader.read_literal(value ? "true" : "false"); !literal) {
            return std::unexpected(std::move(literal.error()));
        }
        return Value::boolean(value);
    }
    case '"': {
        // scratch ends with this block, so the value takes its own copy of the text.
        std::string scratch;
        auto text = reader.read_string(scratch);
        if (!text) {
            return std::unexpected(std::move(text.error()));
        }
        return Value::string(std::string(*text));
    }
    case '[':
        return read_elements(reader);
    case '{':
        return read_members(reader);
    default:
        break;
    }
    if (json::starts_number(*next)) {
        auto number = reader.read_number();
        if (!number) {
            return std::unexpected(std::move(number.error()));
        }
        return number_value(*number);
    }
    return std::unexpected(reader.peek_error(json::ErrorKind::ExpectedValue));
}

std::expected<Value, json::Error> from_slice(std::string_view bytes) {
    return json::from_slice<json::Untyped>(bytes);
}

// Walks the value depth first and reports it to the sink. Members come out in name order, not
// reading order, so {"b":1,"a":2} is written with "a" first.
void write(json::Sink& sink, const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Null:
        sink.null();
        return;
    case Value::Kind::Boolean:
        sink.boolean(*value.as_boolean());
        return;
    case Value::Kind::Number: {
        const Number& number = *value.as_number();
        // Each kind is paired with the accessor that cannot be empty for it, which is what allows
        // the optionals to be dereferenced unchecked.
        switch (number.kind()) {
        case Number::Kind::Unsigned:
            sink.unsigned_integer(*number.as_u64());
            return;
        case Number::Kind::Negative:
            sink.signed_integer(*number.as_i64());
            return;
        case Number::Kind::Float:
            sink.binary64(number.as_f64());
            return;
        }
        return;
    }
    case Value::Kind::String:
        sink.string(*value.as_string());
        return;
    case Value::Kind::Sequence:
        sink.begin_array();
        for (const Value& element : *value.as_array()) {
            write(sink, element);
        }
        sink.end_array();
        return;
    case Value::Kind::Map:
        sink.begin_object();
        for (const Member& member : *value.as_object()) {
            sink.key(member.name);
            write(sink, member.value);
        }
        sink.end_object();
        return;
    }
}

std::string to_text(const Value& value, json::Layout layout) {
    return json::to_text<json::Untyped>(value, layout);
}

// Every finished value passes through here: it becomes the root when nothing is open, and
// otherwise joins the innermost open container. For [1,{"a":null}], the 1 joins the array, the
// null joins the object under "a", and the closed object then joins the array.
void Builder::place(Value value) {
    if (open_.empty()) {
        LUTMORA_INVARIANT(!root_.has_value(), "a value builder builds exactly one value");
        root_ = std::move(value);
        return;
    }
    Open& container = open_.back();
    if (Array* elements = container.container.as_array()) {
        elements->push_back(std::move(value));
        return;
    }
    LUTMORA_INVARIANT(container.key.has_value(), "an object member's value follows its name");
    // A repeated name replaces the earlier value here, while read_members reports it as an error.
    container.container.as_object()->insert(std::move(*container.key), std::move(value));
    // Moving the string out leaves the optional engaged, so without the reset the next key() or
    // end_object() would fail its invariant.
    container.key.reset();
}

void Builder::null() {
    place(Value());
}

void Builder::boolean(bool value) {
    place(Value::boolean(value));
}

void Builder::unsigned_integer(std::uint64_t value) {
    place(Value::unsigned_integer(value));
}

void Builder::signed_integer(std::int64_t value) {
    place(Value::signed_integer(value));
}

// Widening is exact, so 0.1f is kept as roughly 0.10000000149, not as 0.1. Non-finite input
// becomes null through Value::binary64.
void Builder::binary32(float value) {
    place(Value::binary64(static_cast<double>(value)));
}

void Builder::binary64(double value) {
    place(Value::binary64(value));
}

void Builder::string(std::string_view text) {
    place(Value::string(std::string(text)));
}

// The new array waits on the open_ stack and reaches its parent only in end_array, so the parent
// never holds a half-built child.
void Builder::begin_array() {
    open_.push_back(Open{Value::array({}), std::nullopt});
}

void Builder::end_array() {
    LUTMORA_INVARIANT(!open_.empty() && open_.back().container.as_array() != nullptr,
                      "a JSON container is closed by its own kind");
    Value finished = std::move(open_.back().container);
    // The pop has to come before place, which adds to the innermost open container; otherwise the
    // array would be put into itself.
    open_.pop_back();
    place(std::move(finished));
}

void Builder::begin_object() {
    open_.push_back(Open{Value::object({}), std::nullopt});
}

void Builder::key(std::string_view name) {
    LUTMORA_INVARIANT(!open_.empty() && open_.back().container.as_object() != nullptr &&
                          !open_.back().key.has_value(),
                      "a member name is inside an object, before its value");
    open_.back().key = std::string(name);
}

// A name still waiting for its value also fails the check, so an object cannot be closed between
// key() and the value.
void Builder::end_object() {
    LUTMORA_INVARIANT(!open_.empty() && open_.back().container.as_object() != nullptr &&
                          !open_.back().key.has_value(),
                      "a JSON container is closed by its own kind");
    Value finished = std::move(open_.back().container);
    open_.pop_back();
    place(std::move(finished));
}

// Needs every container closed and a root present. Resetting root_ leaves the builder empty, so it
// can then build another value.
Value Builder::take() {
    LUTMORA_INVARIANT(open_.empty() && root_.has_value(), "a value builder holds one whole value");
    Value value = std::move(*root_);
    root_.reset();
    return value;
}

} // namespace lutmora_engine::json_value
