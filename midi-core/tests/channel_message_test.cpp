// The packed channel message's validity test.
#include <midi_core/message/channel_message.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {
namespace channel_message_test {

using midi_core::ChannelMessageKind;
using midi_core::packed_word_is_valid;
using midi_core::PackedChannelMessage;

// pack and bend must keep out-of-range values as given, because the refusals below depend on the
// bad value still being in the word.
TEST(PackedChannelMessage, IsValidWhenChannelAndDataFitTheirKind) {
    struct Case {
        std::string name;
        PackedChannelMessage message;
        bool valid;
    };
    // The limits follow the kind. Program change and channel pressure use one data byte, so 255 or
    // 200 in the second is ignored, while 128 in the first is refused. The last word has zero
    // channel and data, which leaves its kind byte, one past pitch bend's 6, as the sole ground
    // for refusal.
    const Case cases[] = {
        {"control change on channel 15, controller 64, value 127",
         PackedChannelMessage::pack(ChannelMessageKind::Controller, 15, 64, 127), true},
        {"the same on channel 16",
         PackedChannelMessage::pack(ChannelMessageKind::Controller, 16, 64, 127), false},
        {"channel 255", PackedChannelMessage::pack(ChannelMessageKind::NoteOn, 255, 60, 100),
         false},
        {"note-on with velocity 0 (a release)",
         PackedChannelMessage::pack(ChannelMessageKind::NoteOn, 0, 60, 0), true},
        {"note-off with key 128",
         PackedChannelMessage::pack(ChannelMessageKind::NoteOff, 0, 128, 0), false},
        {"key pressure of 128",
         PackedChannelMessage::pack(ChannelMessageKind::KeyPressure, 3, 60, 128), false},
        {"program change whose unused byte is 255",
         PackedChannelMessage::pack(ChannelMessageKind::ProgramChange, 2, 24, 255), true},
        {"program 128", PackedChannelMessage::pack(ChannelMessageKind::ProgramChange, 2, 128),
         false},
        {"channel pressure 127, unused byte 200",
         PackedChannelMessage::pack(ChannelMessageKind::ChannelPressure, 9, 127, 200), true},
        {"pitch bend 16383", PackedChannelMessage::bend(0, 16'383), true},
        {"pitch bend 16384", PackedChannelMessage::bend(0, 16'384), false},
        {"pitch bend at rest on channel 16", PackedChannelMessage::bend(16, 8'192), false},
        {"a kind byte of 7", PackedChannelMessage{0x0000'0007}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(packed_word_is_valid(c.message), c.valid);
    }
}

TEST(PackedChannelMessage, PacksItsFieldsIntoTheirBytes) {
    // From the low byte up: kind 3, channel 15 (0F), controller 64 (40), value 127 (7F).
    EXPECT_EQ(PackedChannelMessage::pack(ChannelMessageKind::Controller, 15, 64, 127).word,
              0x7F40'0F03U);
    // The bend fills the upper 16 bits as one plain number, 8192 being 0x2000, and is not split
    // into 7-bit halves. That leaves room for 16384 (0x4000) to be stored and then refused.
    EXPECT_EQ(PackedChannelMessage::bend(2, 8'192).word, 0x2000'0206U);
}

} // namespace channel_message_test
} // namespace
