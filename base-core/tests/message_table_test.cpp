// Message tables: the compile-time order proof, the sentence lookup, the
// cause lookup and the variant visitor helper.
#include <base_core/message_table.hpp>
#include <base_core/overloaded.hpp>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <variant>

namespace {
namespace message_table_test {

// Checks tables that pair each enum value with a sentence, and the helpers that read failures and
// variants. Row order is proved at compile time by rows_in_order, which lets sentence_of rely on a
// row standing at the position of its kind. Lookups that break their precondition must abort with
// a named invariant, which the death tests match by its text.
enum class Kind { First, Second, Third };

constexpr std::array<base_core::MessageRow<Kind>, 3> kRows{{
    {Kind::First, "The first sentence"},
    {Kind::Second, "The second sentence"},
    {Kind::Third, "The third sentence"},
}};
static_assert(base_core::rows_in_order(kRows));

// Both kinds are present here, but Second stands at position 0, so the order check must refuse the
// table.
constexpr std::array<base_core::MessageRow<Kind>, 2> kSwapped{{
    {Kind::Second, "b"},
    {Kind::First, "a"},
}};
static_assert(!base_core::rows_in_order(kSwapped));

struct Row {
    int label;
    Kind key;
};
// A row type of another shape passes its key member to the check. The labels 7 and 9 play no part
// in the order.
constexpr std::array<Row, 2> kKeyed{{{7, Kind::First}, {9, Kind::Second}}};
static_assert(base_core::rows_in_order(kKeyed, &Row::key));

TEST(MessageTable, SentenceOfReadsTheRowOfTheKind) {
    EXPECT_EQ(base_core::sentence_of(Kind::First, kRows), "The first sentence");
    EXPECT_EQ(base_core::sentence_of(Kind::Third, kRows), "The third sentence");
}

TEST(MessageTable, AKindPastTheTableIsAProgramFault) {
    // The enum has int as its underlying type, so 3 is a valid value of Kind although it names no
    // enumerator. The rows cover 0 to 2, so the lookup must abort rather than read past the array.
    EXPECT_DEATH((void)base_core::sentence_of(static_cast<Kind>(3), kRows),
                 "every error kind has its sentence row");
}

// cause_of needs no particular failure type here: this local struct with a kind and a variant
// cause is enough.
struct Failure {
    Kind kind;
    std::variant<std::monostate, int, std::string> cause;
};

TEST(MessageTable, CauseOfReturnsTheCarriedCause) {
    const Failure failure{Kind::Second, std::string("detail")};
    EXPECT_EQ(base_core::cause_of<std::string>(failure), "detail");
}

TEST(MessageTable, AMissingCauseIsAProgramFault) {
    // The variant holds the int 4, so asking for a string finds another alternative and aborts.
    const Failure failure{Kind::Second, 4};
    EXPECT_DEATH((void)base_core::cause_of<std::string>(failure),
                 "a failure carries the cause of its kind");
}

TEST(Overloaded, EachAlternativeReachesItsArm) {
    using Value = std::variant<int, std::string>;
    // std::visit needs one return type from all arms, so both produce a std::string.
    const auto describe = [](const Value& value) {
        return std::visit(base_core::Overloaded{[](int n) { return std::to_string(n); },
                                                [](const std::string& s) {
                                                    return "text " + s;
                                                }},
                          value);
    };
    EXPECT_EQ(describe(Value{5}), "5");
    EXPECT_EQ(describe(Value{std::string("x")}), "text x");
}

} // namespace message_table_test
} // namespace
