// Cutting failure texts to 4096 bytes at a character boundary.
#include <lutmora_engine/infra/bounded_message.hpp>

#include <base_core/utf8.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {
namespace infra_bounded_message_test {

using lutmora_engine::bounded_message;

// Three bytes long, so a cut text keeps at most 4096 - 3 = 4093 bytes of its own.
const std::string ellipsis = "\xE2\x80\xA6";

TEST(BoundedMessage, KeepsShortTextsAndCutsLongOnesBeforeACharacter) {
    struct Case {
        std::string name;
        std::string text;
        std::string bounded;
    };
    const std::string euro = "\xE2\x82\xAC";
    const std::string e_acute = "\xC3\xA9";
    // A cut that would fall inside a character moves back to that character's first byte. With
    // 4091 letters before the euro sign, offset 4093 holds its third byte, so the cut drops to
    // 4091 and the result is 4094 bytes. Continuation bytes alone offer no place to stop, so only
    // the ellipsis is left.
    const Case cases[] = {
        {"empty", "", ""},
        {"4096 bytes", std::string(4096, 'a'), std::string(4096, 'a')},
        {"4097 bytes", std::string(4097, 'a'), std::string(4093, 'a') + ellipsis},
        {"a character starts at byte 4093", std::string(4093, 'a') + e_acute + "tail",
         std::string(4093, 'a') + ellipsis},
        {"byte 4093 continues a two-byte character", std::string(4092, 'a') + e_acute + "tail",
         std::string(4092, 'a') + ellipsis},
        {"byte 4093 ends a three-byte character", std::string(4091, 'a') + euro + "tail",
         std::string(4091, 'a') + ellipsis},
        {"nothing but continuation bytes", std::string(5000, '\x80'), ellipsis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string result = bounded_message(c.text);
        EXPECT_EQ(result, c.bounded);
        EXPECT_LE(result.size(), lutmora_engine::bounded_message_limit);
    }
}

TEST(BoundedMessage, ALongUtf8TextStaysUtf8) {
    std::string text;
    // Each round adds 13 bytes, with characters of one, three and four bytes. Offset 4093 is the
    // last byte of a four-byte character (314 * 13 + 11), so the cut moves back to 4090.
    while (text.size() < 10000) {
        text += "C\xE2\x99\xAF \xE4\xBD\xA0\xF0\x9F\x8E\xB8 ";
    }
    const std::string result = bounded_message(text);
    EXPECT_LE(result.size(), 4096U);
    // A character has at most four bytes, so the cut gives up at most three: 4090 bytes of text
    // plus the ellipsis make 4093, which leaves this bound some slack.
    EXPECT_GE(result.size(), 4090U);
    EXPECT_TRUE(base_core::is_valid_utf8(result));
    EXPECT_TRUE(result.ends_with(ellipsis));
}

} // namespace infra_bounded_message_test
} // namespace
