// Untyped values: members in name order, numbers by kind, and round trips.
#include <lutmora_engine/infra/json/value.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {
namespace json_value_test {

namespace json = lutmora_engine::json;
using lutmora_engine::json_value::Builder;
using lutmora_engine::json_value::from_slice;
using lutmora_engine::json_value::Member;
using lutmora_engine::json_value::Number;
using lutmora_engine::json_value::Object;
using lutmora_engine::json_value::to_text;
using lutmora_engine::json_value::Value;

// The order of the input is not kept for object members, at any depth; array elements stay where
// they were.
TEST(JsonValue, HoldsObjectMembersInByteOrderOfTheirNames) {
    struct Case {
        std::string input;
        std::string written;
    };
    // Names compare as unsigned bytes: B (42), _ (5F), a (61), z (7A), then the accented letter,
    // whose first byte is C3. With signed bytes it would come first. The empty name sorts before
    // all others, and a name before its own extensions, so "a" precedes "ab".
    const Case cases[] = {
        {R"({"b":1,"a":{"d":2,"c":3}})", R"({"a":{"c":3,"d":2},"b":1})"},
        {R"({"a":1,"B":2,"_":3,"\u00e9":4,"z":5})",
         "{\"B\":2,\"_\":3,\"a\":1,\"z\":5,\"\xC3\xA9\":4}"},
        {R"({"ab":1,"a":2,"":3})", R"({"":3,"a":2,"ab":1})"},
        {R"([{"y":[],"x":{}}])", R"([{"x":{},"y":[]}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto value = from_slice(c.input);
        ASSERT_TRUE(value) << value.error().message();
        EXPECT_EQ(to_text(*value, json::Layout::Compact), c.written);
    }
}

TEST(JsonValue, BuiltObjectsAreSortedToo) {
    // The builder is driven by events: inside an object each value follows its key, and each begin
    // needs its end before the value is taken. The names are given out of order at both levels to
    // show that sorting does not depend on the text reader.
    Builder builder;
    builder.begin_object();
    builder.key("tempo");
    builder.unsigned_integer(96);
    builder.key("key");
    builder.begin_object();
    builder.key("tonic");
    builder.string("C");
    builder.key("mode");
    builder.string("Major");
    builder.end_object();
    builder.key("gain");
    // The value is widened to binary64, so the text shows the digits of the widened number,
    // 0.7200000286102295, and not 0.72.
    builder.binary32(0.72F);
    builder.key("nothing");
    // Infinity has no JSON form. The member stays, with null as its value.
    builder.binary64(std::numeric_limits<double>::infinity());
    builder.end_object();
    const Value value = builder.take();
    EXPECT_EQ(to_text(value, json::Layout::Compact),
              R"({"gain":0.7200000286102295,"key":{"mode":"Major","tonic":"C"},)"
              R"("nothing":null,"tempo":96})");

    // Repeated names are allowed here, unlike in the reader, and the last one wins: b ends as
    // false.
    Object object = Object::from_members({Member{"b", Value::boolean(true)}, Member{"a", Value()},
                                          Member{"b", Value::boolean(false)}});
    object.insert("c", Value::string("x"));
    // Inserting under a name already present replaces its value, so a changes from null to -1 and
    // no second a appears.
    object.insert("a", Value::signed_integer(-1));
    EXPECT_EQ(to_text(Value::object(object), json::Layout::Compact),
              R"({"a":-1,"b":false,"c":"x"})");
    ASSERT_NE(object.find("c"), nullptr);
    EXPECT_EQ(*object.find("c"), Value::string("x"));
    EXPECT_EQ(object.find("d"), nullptr);
}

TEST(JsonValue, KeepsIntegersApartFromFloats) {
    struct Case {
        std::string input;
        Number::Kind kind;
        std::string written;
    };
    // The kind follows from spelling and range. Whole numbers without a sign are Unsigned, and so
    // is -0, which loses its sign; -0.0 is a Float and keeps it. Whole numbers beyond 64 bits are
    // not refused, as the typed codecs do, but become a Float with rounding: 2^64 is written as
    // 1.8446744073709552e19.
    const Case cases[] = {
        {"0", Number::Kind::Unsigned, "0"},
        {"-0", Number::Kind::Unsigned, "0"},
        {"18446744073709551615", Number::Kind::Unsigned, "18446744073709551615"},
        {"-1", Number::Kind::Negative, "-1"},
        {"-9223372036854775808", Number::Kind::Negative, "-9223372036854775808"},
        {"1.0", Number::Kind::Float, "1.0"},
        {"2e3", Number::Kind::Float, "2000.0"},
        {"-0.0", Number::Kind::Float, "-0.0"},
        {"18446744073709551616", Number::Kind::Float, "1.8446744073709552e19"},
        {"-9223372036854775809", Number::Kind::Float, "-9.223372036854776e18"},
        {"1e-400", Number::Kind::Float, "0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto value = from_slice(c.input);
        ASSERT_TRUE(value) << value.error().message();
        ASSERT_NE(value->as_number(), nullptr);
        EXPECT_EQ(value->as_number()->kind(), c.kind);
        EXPECT_EQ(to_text(*value, json::Layout::Compact), c.written);
    }
    const auto schema = from_slice("4294967295");
    ASSERT_TRUE(schema);
    EXPECT_EQ(schema->as_number()->as_u64(), 4294967295U);
    // The integer accessors do not convert: a negative number has no unsigned form, and a Float
    // such as 2.5 has no signed one, so both give an empty optional.
    EXPECT_EQ(from_slice("-5")->as_number()->as_u64(), std::nullopt);
    EXPECT_EQ(from_slice("-5")->as_number()->as_i64(), -5);
    EXPECT_EQ(from_slice("2.5")->as_number()->as_i64(), std::nullopt);
}

TEST(JsonValue, WritesAndReadsBackTheSameValue) {
    // One input holds every kind of value, empty containers at depth, an escape, a negative zero
    // and the highest u64, so a loss in any of them breaks the round trip.
    const std::string input =
        R"({"z":[1,-2,3.5,1e300,true,false,null,"t\u00e9xt\n"],"a":{"nested":{"deep":[[],{}]}},)"
        R"("n":-0.0,"big":18446744073709551615})";
    const auto value = from_slice(input);
    ASSERT_TRUE(value) << value.error().message();
    for (const json::Layout layout : {json::Layout::Pretty, json::Layout::Compact}) {
        const std::string written = to_text(*value, layout);
        const auto reread = from_slice(written);
        ASSERT_TRUE(reread) << reread.error().message();
        EXPECT_EQ(*reread, *value);
        // Comparing the text as well covers what floating-point equality cannot see, such as the
        // sign of -0.0.
        EXPECT_EQ(to_text(*reread, layout), written);
    }
    // The raw literal is interrupted around the accented letter because hex escapes are not
    // processed inside it. The line break stays escaped in the output, while the letter is written
    // as plain UTF-8. Empty containers take no lines of their own.
    EXPECT_EQ(to_text(*value, json::Layout::Pretty), R"({
  "a": {
    "nested": {
      "deep": [
        [],
        {}
      ]
    }
  },
  "big": 18446744073709551615,
  "n": -0.0,
  "z": [
    1,
    -2,
    3.5,
    1e300,
    true,
    false,
    null,
    "t)"
                                                     "\xC3\xA9"
                                                     R"(xt\n"
  ]
})");
}

TEST(JsonValue, TellsKindsApart) {
    const auto value = from_slice(R"([null,true,1,"s",[],{}])");
    ASSERT_TRUE(value);
    // This reference points into the value above, which must therefore outlive the loop and the
    // checks after it.
    const auto& elements = *value->as_array();
    const Value::Kind kinds[] = {Value::Kind::Null,   Value::Kind::Boolean,  Value::Kind::Number,
                                 Value::Kind::String, Value::Kind::Sequence, Value::Kind::Map};
    // The sizes must agree before the loop, which uses one index for both sequences.
    ASSERT_EQ(elements.size(), std::size(kinds));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        EXPECT_EQ(elements[i].kind(), kinds[i]);
    }
    // Asking for the wrong kind gives a null pointer, which keeps null apart from a boolean false.
    EXPECT_EQ(elements[0].as_boolean(), nullptr);
    EXPECT_EQ(*elements[1].as_boolean(), true);
    EXPECT_NE(Value::boolean(true), Value::boolean(false));
    // The kind of a number is part of equality: 1 and 1.0 differ although they are numerically
    // equal.
    EXPECT_NE(Value::unsigned_integer(1), Value::binary64(1.0));
}

} // namespace json_value_test
} // namespace
