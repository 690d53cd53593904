// The chunk and event encoder: variable-length deltas, every event's bytes,
// running status and what cancels it, the division, and its refusals.
#include <midi_core/files/write/smf_encoder.hpp>

#include "smf_bytes.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {
namespace smf_encoder_test {

using namespace midi_core::files;
using midi_core::ChannelMessageKind;
using smf_test::bytes_of;
using smf_test::hex;
using smf_test::hex_of;

// The body of the only track chunk of a file of `events`.
std::string body_of(const TrackEvents& events) {
    // The file has this one track, so what follows the chunk header is its body and nothing else.
    // A refused encoding fails the test and gives an empty string, which then also fails the
    // caller's comparison.
    const std::vector<TrackEvents> tracks{events};
    const auto file = encode_smf(SmfFormat::Parallel, MetricalDivision{480}, tracks);
    if (!file) {
        ADD_FAILURE() << file.error().message();
        return {};
    }
    // Skips 14 bytes of header chunk and 8 of track tag and length. The length is therefore not
    // checked through this helper; the tests that compare whole files cover it.
    return hex_of(std::span(*file).subspan(22));
}

ChannelEvent note_on(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
    return {ChannelMessageKind::NoteOn, channel, key, velocity};
}

TEST(EncodeSmf, WritesDeltasAsVariableLengthQuantities) {
    struct Case {
        std::uint32_t delta;
        std::string bytes;
    };
    // Each byte carries seven bits, highest group first, with the top bit set on all but the last.
    // 0x80 is 1 * 128 + 0, so 81 00; 0x2000 is 64 * 128, so C0 00. The pairs 7F and 80, 3FFF and
    // 4000, 1FFFFF and 200000 sit on both sides of each change in length.
    const Case cases[] = {
        {0, "00"},
        {0x40, "40"},
        {0x7F, "7F"},
        {0x80, "81 00"},
        {0x2000, "C0 00"},
        {0x3FFF, "FF 7F"},
        {0x4000, "81 80 00"},
        {0x1F'FFFF, "FF FF 7F"},
        {0x20'0000, "81 80 80 00"},
        {0x0FFF'FFFF, "FF FF FF 7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        EXPECT_EQ(body_of({TrackEvent{c.delta, EndOfTrackEvent{}}}), c.bytes + " FF 2F 00");
    }
}

TEST(EncodeSmf, WritesEveryKindOfEvent) {
    const auto data = hex("7E 7F 09 01");
    struct Case {
        std::string name;
        SmfEvent event;
        std::string bytes;
    };
    // Program change and channel pressure write a single data byte and drop the second. The
    // payload events put their length before the bytes, and an empty text still writes its length
    // of 00.
    const Case cases[] = {
        {"note-off", ChannelEvent{ChannelMessageKind::NoteOff, 1, 60, 0}, "81 3C 00"},
        {"note-on", note_on(15, 127, 1), "9F 7F 01"},
        {"key pressure", ChannelEvent{ChannelMessageKind::KeyPressure, 2, 60, 33}, "A2 3C 21"},
        {"controller", ChannelEvent{ChannelMessageKind::Controller, 0, 120, 0}, "B0 78 00"},
        {"program change", ChannelEvent{ChannelMessageKind::ProgramChange, 5, 24, 0}, "C5 18"},
        {"channel pressure", ChannelEvent{ChannelMessageKind::ChannelPressure, 9, 64, 0}, "D9 40"},
        {"pitch bend 8192", ChannelEvent{ChannelMessageKind::PitchBend, 3, 0x00, 0x40}, "E3 00 40"},
        {"track name", MetaEvent{meta_track_name, bytes_of("Tempo")}, "FF 03 05 54 65 6D 70 6F"},
        {"empty text", MetaEvent{meta_text, {}}, "FF 01 00"},
        {"tempo", TempoEvent{500'000}, "FF 51 03 07 A1 20"},
        {"time signature", TimeSignatureEvent{6, 3, 24, 8}, "FF 58 04 06 03 18 08"},
        {"end of track", EndOfTrackEvent{}, "FF 2F 00"},
        {"system exclusive", SysExEvent{false, data}, "F0 04 7E 7F 09 01"},
        {"escape", SysExEvent{true, data}, "F7 04 7E 7F 09 01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a file of its own, so no running status from the case before can hide a
        // status byte. The leading 00 is the delta.
        EXPECT_EQ(body_of({TrackEvent{0, c.event}}), "00 " + c.bytes);
    }
}

TEST(EncodeSmf, RepeatsAStatusOnlyAfterAnEventThatIsNoChannelMessage) {
    const auto name = bytes_of("x");
    // A status is left out when it equals that of the channel message right before. The second
    // note drops 90, the third needs 91 for its new channel, and 91 returns after the meta, system
    // exclusive and tempo events though it has not changed. The first note-off changes the kind
    // and writes 81; the second drops it. The tempo of 1 keeps its leading zeros to fill three
    // bytes.
    EXPECT_EQ(body_of({
                  TrackEvent{0, note_on(0, 60, 100)},
                  TrackEvent{0, note_on(0, 64, 100)},              // running
                  TrackEvent{0, note_on(1, 64, 100)},              // another channel
                  TrackEvent{0, MetaEvent{meta_track_name, name}}, // cancels
                  TrackEvent{0, note_on(1, 67, 100)},
                  TrackEvent{0, SysExEvent{false, {}}}, // cancels
                  TrackEvent{0, note_on(1, 69, 100)},
                  TrackEvent{0, TempoEvent{1}}, // cancels
                  TrackEvent{0, note_on(1, 71, 100)},
                  TrackEvent{0, ChannelEvent{ChannelMessageKind::NoteOff, 1, 71, 0}},
                  TrackEvent{0, ChannelEvent{ChannelMessageKind::NoteOff, 1, 69, 0}},
              }),
              "00 90 3C 64 00 40 64 00 91 40 64 00 FF 03 01 78 00 91 43 64 00 F0 00 00 91 45 64 "
              "00 FF 51 03 00 00 01 00 91 47 64 00 81 47 00 00 45 00");
}

TEST(EncodeSmf, StartsEveryChunkWithoutARunningStatus) {
    // Both tracks begin with the same status, 90. If it carried over from the first chunk, the
    // second would lack it and have a length of 3 instead of 4.
    const std::vector<TrackEvents> tracks{{TrackEvent{0, note_on(0, 60, 100)}},
                                          {TrackEvent{0, note_on(0, 62, 100)}}};
    const auto file = encode_smf(SmfFormat::SingleTrack, MetricalDivision{96}, tracks);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(hex_of(*file), "4D 54 68 64 00 00 00 06 00 00 00 02 00 60 "
                             "4D 54 72 6B 00 00 00 04 00 90 3C 64 "
                             "4D 54 72 6B 00 00 00 04 00 90 3E 64");
}

TEST(EncodeSmf, WritesATimecodeDivisionAsTheNegatedRateAndItsSubframes) {
    struct Case {
        TimecodeDivision division;
        std::string bytes;
    };
    // The rate is stored as a negative byte: 256 - 24 is 232, or E8, and 256 - 30 is 226, or E2.
    // The subframes follow as they are, 80 being 50.
    const Case cases[] = {
        {{TimecodeFps::Fps24, 4}, "E8 04"},
        {{TimecodeFps::Fps25, 40}, "E7 28"},
        {{TimecodeFps::Fps29, 80}, "E3 50"},
        {{TimecodeFps::Fps30, 100}, "E2 64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // With no tracks the file is just its 14-byte header, so the division is its last two
        // bytes.
        const auto file = encode_smf(SmfFormat::Sequential, c.division, {});
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(hex_of(*file), "4D 54 68 64 00 00 00 06 00 02 00 00 " + c.bytes);
    }
}

TEST(EncodeSmf, RefusesWhatTheFormatCannotCarry) {
    struct Case {
        std::string name;
        TrackEvent event;
        std::string message;
    };
    // Each value is the first past its limit; the delta test above accepts 0x0FFFFFFF, one below
    // the delta refused here.
    const Case cases[] = {
        {"a delta of 2^28", TrackEvent{0x1000'0000, EndOfTrackEvent{}},
         "delta time exceeds 28 bits"},
        {"channel 16", TrackEvent{0, note_on(16, 60, 100)},
         "channel message outside its 4-bit channel and 7-bit data"},
        {"key 128", TrackEvent{0, note_on(0, 128, 100)},
         "channel message outside its 4-bit channel and 7-bit data"},
        {"velocity 128", TrackEvent{0, note_on(0, 60, 128)},
         "channel message outside its 4-bit channel and 7-bit data"},
        {"tempo 2^24", TrackEvent{0, TempoEvent{0x100'0000}}, "tempo exceeds 24 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bad event stands in the second track, after a good one, so the checks must reach
        // past the first track, and one bad event refuses the whole file.
        const std::vector<TrackEvents> tracks{{TrackEvent{0, EndOfTrackEvent{}}}, {c.event}};
        const auto file = encode_smf(SmfFormat::Parallel, MetricalDivision{480}, tracks);
        ASSERT_FALSE(file.has_value());
        EXPECT_EQ(file.error().message(), c.message);
    }

    // 0x8000 would set the top bit of the division, which marks a timecode division, so a reader
    // would take it for one.
    const auto division = encode_smf(SmfFormat::Parallel, MetricalDivision{0x8000}, {});
    ASSERT_FALSE(division.has_value());
    EXPECT_EQ(division.error().message(), "metrical division exceeds 15 bits");

    // The header counts tracks in 16 bits, and 65,536 would wrap to 0. Empty tracks are enough, as
    // the count alone is at fault, and 65,535 below is still accepted.
    const std::vector<TrackEvents> too_many(65'536);
    const auto tracks = encode_smf(SmfFormat::Parallel, MetricalDivision{480}, too_many);
    ASSERT_FALSE(tracks.has_value());
    EXPECT_EQ(tracks.error().message(), "track count exceeds 16 bit range");
    const std::vector<TrackEvents> most(65'535);
    EXPECT_TRUE(encode_smf(SmfFormat::Parallel, MetricalDivision{480}, most).has_value());
}

TEST(EncodeSmf, RefusesAPayloadOfTwoHundredAndFiftySixMebibytes) {
    // Refused before a byte of it is read, so it need not be filled.
    constexpr std::size_t size = std::size_t{1} << 28;
    // The memory is left unset, where make_unique would write zeros over all 256 MiB. Its size is
    // one more than 0x0FFFFFFF, the longest length four 7-bit groups can hold.
    const auto payload = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    const std::span<const std::uint8_t> data(payload.get(), size);
    // Text and system exclusive events both write their payload's length as a variable-length
    // quantity, so both must refuse it, and with the same sentence.
    for (const SmfEvent& event :
         {SmfEvent{MetaEvent{meta_text, data}}, SmfEvent{SysExEvent{false, data}}}) {
        const std::vector<TrackEvents> tracks{{TrackEvent{0, event}}};
        const auto file = encode_smf(SmfFormat::Parallel, MetricalDivision{480}, tracks);
        ASSERT_FALSE(file.has_value());
        EXPECT_EQ(file.error().message(), "varlen slice exceeds 28 bits");
    }
}

} // namespace smf_encoder_test
} // namespace
