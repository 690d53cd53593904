// Engine command payloads, timed events and the offset check of a block's
// event list.
#include <synth_core/synth/engine/render/timed_event.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {
namespace engine_event_test {

using namespace synth_core;
using C = EngineCommand;

// Holds engine commands to their byte form and a block's event list to its offset rules. The
// payload tests go round in a loop: a command is encoded into an `EventPayload`, its bytes are
// compared or edited in a copied array, and `from_bytes` and `command()` read them back. Because
// payloads compare by their bytes, a stray padding byte counts as a difference, which is why two
// helpers build parameter payloads under controlled conditions. The offset tests feed lists of
// default payloads to `check_event_offsets`, varying just the offsets and the block length, and
// compare the error's value and both of its texts.
TimedEvent event_at(std::uint64_t offset) {
    return TimedEvent{EventPayload{}, offset};
}

std::vector<TimedEvent> events_at(std::initializer_list<std::uint64_t> offsets) {
    std::vector<TimedEvent> events;
    for (const std::uint64_t offset : offsets) {
        events.push_back(event_at(offset));
    }
    return events;
}

// The two sizes fix the layout: 152 bytes of payload and an 8-byte offset make 160, which leaves
// no room for padding between or after them. A default payload is the empty command, so a default
// event is harmless to decode.
TEST(EventPayload, IsOneFixedRecordInsideA160ByteEvent) {
    EXPECT_EQ(sizeof(EventPayload), 152u);
    EXPECT_EQ(sizeof(TimedEvent), 160u);
    const EventPayload empty;
    EXPECT_EQ(empty.kind(), 9u);
    EXPECT_EQ(empty.command(), EngineCommand{C::Empty{}});
}

// Each case is checked three ways: the kind number, the decoded command, and a copy made from the
// raw bytes. The first catches a renumbering that an encoder and decoder changed together would
// hide.
TEST(EventPayload, EveryCommandSurvivesEncoding) {
    GuitarConfig config;
    config.open_note = 52;
    config.capo = 3;
    TrackNoteEvent identified = TrackNoteEvent::identified_note_on(0x8100000000000007ULL, 60, 0.5f,
                                                                   {1.5f, 0.2f, 0.3f, 0.4f});
    // The word and a record byte are set by hand after the factory call, so a codec that rebuilt
    // the note from its id, key and velocity alone would fail the comparison.
    identified.word = 0xDEADBEEF;
    identified.record[15] = 9;
    struct Case {
        std::string label;
        EngineCommand command;
        // The number the payload must report. It is not one number per command type: the
        // `SetParameters` cases give 8, 5 and 4, following the instrument they carry, while three
        // different notes share 12.
        std::uint32_t kind;
    };
    // Several values sit at the limits of a field's width. Track 255 is the largest that the one
    // track byte of a parameter payload holds, track 300 needs more than a byte in a note event,
    // and a seek to 1 << 40 would be lost in 32 bits. The two transport cases leave out the
    // position and the tempo in turn, so an absent value must come back absent and not as 0.
    const std::vector<Case> cases{
        {"string parameters",
         {C::SetParameters{InstrumentParameters::guitar_string(config), 5}},
         8},
        {"guitar parameters",
         {C::SetParameters{InstrumentParameters::guitar_synth(config), 255}},
         5},
        {"pluck parameters",
         {C::SetParameters{InstrumentParameters::pluck({0.5f, 0.1f, 0.2f, 0.3f, 2.0f}), 3}},
         4},
        {"empty", {C::Empty{}}, 9},
        {"MIDI message", {C::MidiMessage{0x7F3C0091, 4}}, 10},
        {"MIDI reset", {C::MidiReset{15}}, 11},
        {"note on", {C::NoteEvent{TrackNoteEvent::note_on(64, -12.5f, 0.75f), 300}}, 12},
        {"identified note", {C::NoteEvent{identified, 2}}, 12},
        {"sustain", {C::NoteEvent{TrackNoteEvent::sustain(true), 1}}, 12},
        {"track gain", {C::TrackGain{0.25f, 7}}, 14},
        {"master gain", {C::MasterGain{3.5f}}, 15},
        {"track mute", {C::TrackMute{TrackMuting::Muted, 3}}, 16},
        {"loop", {C::Playback{PlaybackControl::loop(480, 960)}}, 17},
        {"seek", {C::Playback{PlaybackControl::seek(1ULL << 40)}}, 17},
        {"transport with position", {C::Transport{TransportChange{8.5, std::nullopt, false}}}, 18},
        {"transport with tempo", {C::Transport{TransportChange{std::nullopt, 133.0, true}}}, 18},
        {"effect parameter",
         {C::EffectParameter{77, 4, -0.125, {fx_core::EffectBusTarget::Kind::Track, 2}}},
         19},
        {"effect reset", {C::EffectReset{{fx_core::EffectBusTarget::Kind::Master, 9}}}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const EventPayload payload(c.command);
        EXPECT_EQ(payload.kind(), c.kind);
        EXPECT_EQ(payload.command(), c.command);
        // The byte copy must equal the payload itself, not merely decode to the same command.
        EXPECT_EQ(EventPayload::from_bytes(payload.bytes()), payload);
    }
}

TEST(EventPayload, BytesThatNameNoCommandDecodeToNothing) {
    // 13 is a gap between the note event's 12 and the track gain's 14, and 21 is the first number
    // after the effect reset's 20, so both a hole and the upper end of the range are tried.
    const std::vector<std::uint32_t> kinds{13, 21, 22, 1000,
                                           std::numeric_limits<std::uint32_t>::max()};
    for (const std::uint32_t kind : kinds) {
        SCOPED_TRACE(kind);
        std::array<std::byte, event_payload_bytes> bytes{};
        // The kind fills the first four bytes in the machine's own byte order. The rest stays 0,
        // so it is the kind that decides the outcome here.
        std::memcpy(bytes.data(), &kind, sizeof kind);
        EXPECT_EQ(EventPayload::from_bytes(bytes).command(), std::nullopt);
    }
    // A known kind is not enough to decode: this payload starts out as a valid play command, and
    // one bad tag byte right after the four kind bytes must turn the whole result into nothing.
    EventPayload playback(EngineCommand{C::Playback{PlaybackControl::play()}});
    std::array<std::byte, event_payload_bytes> bytes{};
    std::memcpy(bytes.data(), playback.bytes().data(), bytes.size());
    bytes[4] = std::byte{5}; // a playback control tag past Seek
    EXPECT_EQ(EventPayload::from_bytes(bytes).command(), std::nullopt);
}

// The mute and effect-target codes are single bytes: their commands write 0
// and 1 at fixed offsets, and a byte outside them reads as the kind it
// stands for (any mute byte but 0 mutes; any target byte but 1 is the
// master graph) while the payload keeps the byte it was given.
TEST(EventPayload, CodeBytesKeepTheirOffsetsAndOtherValuesReadAsTheirKinds) {
    using Kind = fx_core::EffectBusTarget::Kind;
    struct Case {
        std::string label;
        EngineCommand written;
        // Where the code byte lies in the payload: at 4, right after the kind, for a mute and a
        // reset, but at 9 in an effect parameter.
        std::size_t code_offset;
        std::uint8_t code;
        // Written over the code byte before reading back. For the mute, 7 replaces 1 and must
        // still read as muted; for the master target, 5 and 255 replace 0 and must still read as
        // the master.
        std::uint8_t read_back_byte;
        EngineCommand read_back;
    };
    const std::vector<Case> cases{
        {"muted",
         {C::TrackMute{TrackMuting::Muted, 3}},
         4,
         1,
         7,
         {C::TrackMute{TrackMuting::Muted, 3}}},
        {"unmuted",
         {C::TrackMute{TrackMuting::Unmuted, 3}},
         4,
         0,
         0,
         {C::TrackMute{TrackMuting::Unmuted, 3}}},
        {"parameter on a track",
         {C::EffectParameter{77, 4, -0.125, {Kind::Track, 2}}},
         9,
         1,
         1,
         {C::EffectParameter{77, 4, -0.125, {Kind::Track, 2}}}},
        {"parameter on the master",
         {C::EffectParameter{77, 4, -0.125, {Kind::Master, 2}}},
         9,
         0,
         5,
         {C::EffectParameter{77, 4, -0.125, {Kind::Master, 2}}}},
        {"reset on a track",
         {C::EffectReset{{Kind::Track, 9}}},
         4,
         1,
         1,
         {C::EffectReset{{Kind::Track, 9}}}},
        {"reset on the master",
         {C::EffectReset{{Kind::Master, 9}}},
         4,
         0,
         255,
         {C::EffectReset{{Kind::Master, 9}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const EventPayload payload(c.written);
        // Pins the encoder: it writes the plain 0 or 1 at the stated offset, whatever wider range
        // the decoder accepts.
        EXPECT_EQ(payload.bytes()[c.code_offset], std::byte{c.code});
        std::array<std::byte, event_payload_bytes> bytes{};
        std::memcpy(bytes.data(), payload.bytes().data(), bytes.size());
        bytes[c.code_offset] = std::byte{c.read_back_byte};
        const EventPayload read = EventPayload::from_bytes(bytes);
        EXPECT_EQ(read.command(), c.read_back);
        // Decoding maps the byte to a kind without rewriting it. Two payloads can therefore decode
        // to equal commands and still compare unequal, as mutes with bytes 1 and 7 do.
        EXPECT_EQ(read.bytes()[c.code_offset], std::byte{c.read_back_byte});
    }
}

// `a` and `b` are encoded separately, so their equality rests on the encoder writing the same
// bytes each time. `c` differs in its track alone, which must be enough to tell it apart.
TEST(EventPayload, EqualityIsEqualityOfAllBytes) {
    const EventPayload a(EngineCommand{C::TrackGain{0.5f, 1}});
    const EventPayload b(EngineCommand{C::TrackGain{0.5f, 1}});
    const EventPayload c(EngineCommand{C::TrackGain{0.5f, 2}});
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

// A SetParameters payload whose command, and the configuration in it, were
// built in storage full of `garbage`: a padding byte of either holds it.
EventPayload parameters_payload(std::size_t variant, std::uint8_t track, std::byte garbage) {
    // A byte array has an alignment of 1, so the `alignas` is needed before an object may be
    // constructed in it.
    alignas(GuitarConfig) std::array<std::byte, sizeof(GuitarConfig)> config_storage;
    config_storage.fill(garbage);
    // There are no parentheses after the type on purpose: `GuitarConfig()` may zero the storage
    // first, padding included, and would wipe out the garbage this helper exists to plant.
    GuitarConfig* config = new (config_storage.data()) GuitarConfig;
    config->open_note = 52;
    config->string_index = 4;
    // Any variant other than the guitar string gives a modular block that holds no update, so a
    // new case with a third variant needs its own branch here.
    const InstrumentParameters parameters =
        variant == index_of(InstrumentVariant::GuitarString)
            ? InstrumentParameters::guitar_string(*config)
            : InstrumentParameters{InstrumentParameters::Block{
                  std::in_place_index<index_of(InstrumentVariant::Modular)>}};
    alignas(EngineCommand) std::array<std::byte, sizeof(EngineCommand)> command_storage;
    // Filled before the command is constructed, so bytes that its constructor does not write still
    // hold the garbage when the payload is encoded from it.
    command_storage.fill(garbage);
    const EngineCommand* command =
        new (command_storage.data()) EngineCommand{C::SetParameters{parameters, track}};
    const EventPayload payload(*command);
    // The array frees its bytes but runs no destructor for the object placed in it, so the command
    // is destroyed by hand, after the payload has been encoded from it.
    std::destroy_at(command);
    return payload;
}

// The same command is encoded twice from storage filled with different bytes. A padding byte
// copied into the payload would be 0xAB in one and 0x5C in the other, so the equality check would
// see it.
TEST(EventPayload, ParameterBlocksLeaveTheirPaddingZero) {
    struct Case {
        std::string label;
        std::size_t variant;
        std::size_t used_body_end; // one past the last body byte written
    };
    // A GuitarConfig's fields fill bytes 8 to 54; a modular block without
    // an update is all 0.
    const std::vector<Case> cases{
        {"string configuration", index_of(InstrumentVariant::GuitarString), 55},
        {"modular block without an update", index_of(InstrumentVariant::Modular), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const EventPayload a = parameters_payload(c.variant, 6, std::byte{0xAB});
        const EventPayload b = parameters_payload(c.variant, 6, std::byte{0x5C});
        EXPECT_EQ(a, b);
        // For a parameter payload the kind is the index of the instrument variant.
        EXPECT_EQ(a.kind(), c.variant);
        const auto bytes = a.bytes();
        // The track takes the last of the 152 bytes, so the search for stray bytes below stops at
        // 150.
        EXPECT_EQ(bytes[151], std::byte{6});
        for (std::size_t i = 4; i < 151; ++i) {
            // Skips the bytes the body may use. For the string configuration this checks 4 to 7
            // and 55 to 150; for the modular block, whose used end is 8, it checks the whole run
            // from 4 to 150.
            if (i < 8 || i >= c.used_body_end) {
                EXPECT_EQ(bytes[i], std::byte{0}) << "byte " << i;
            }
        }
    }
}

EventPayload modular_payload(const ModularInstrumentUpdate& update, std::uint8_t track) {
    return EventPayload(
        EngineCommand{C::SetParameters{InstrumentParameters::modular(update), track}});
}

TEST(EventPayload, AModularUpdatesFieldsArePackedInOrderAtFixedPlaces) {
    // A binary64 parameter: the kind byte, then node id, parameter id,
    // index and value, little-endian and without gaps.
    const auto nan = std::bit_cast<double>(0x7FF4000000000001ULL);
    // The node id has four different bytes, so a swapped byte order cannot go unnoticed:
    // 0x01020304 must appear as 04 03 02 01 in bytes 9 to 12.
    const update_wire::Parameter<double> fields{0x01020304, 171, 63, nan};
    const auto update = ModularInstrumentUpdate::of(fields);
    const EventPayload payload = modular_payload(update, 9);
    const auto bytes = payload.bytes();
    // Bytes 0 to 3 stay 0 because a modular block's kind is 0. The body starts at 8, the value
    // fills 15 to 22, the track goes to 151, and everything in between must be 0.
    std::array<std::byte, event_payload_bytes> expected{};
    expected[8] = std::byte{3};
    expected[9] = std::byte{0x04};
    expected[10] = std::byte{0x03};
    expected[11] = std::byte{0x02};
    expected[12] = std::byte{0x01};
    expected[13] = std::byte{171};
    expected[14] = std::byte{63};
    // Copies the value in the machine's own byte order, which matches the little-endian layout on
    // a little-endian machine.
    std::memcpy(expected.data() + 15, &nan, sizeof nan);
    expected[151] = std::byte{9};
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin()));

    const auto command = payload.command();
    ASSERT_TRUE(command.has_value());
    const auto* set = std::get_if<C::SetParameters>(&command->value);
    ASSERT_NE(set, nullptr);
    ASSERT_NE(set->parameters.modular_update(), nullptr);
    // An update keeps its fields as body bytes, so this equality can hold although the value
    // inside is a NaN, which never equals itself as a double.
    EXPECT_EQ(*set->parameters.modular_update(), update);
    const auto back = set->parameters.modular_update()->fields<update_wire::Parameter<double>>();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->node, 0x01020304u);
    EXPECT_EQ(back->parameter, 171);
    EXPECT_EQ(back->index, 63);
    // Compared as an integer, since `==` on the two doubles would be false even when the bits
    // agree.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back->value), 0x7FF4000000000001ULL);
    // Read as another kind it is nothing.
    EXPECT_FALSE(update.fields<update_wire::Parameter<float>>().has_value());
    EXPECT_FALSE(update.fields<update_wire::Settings>().has_value());
}

TEST(EventPayload, AbsentValuesLeaveTheirBytesZeroAndFlagsAreOnly0Or1) {
    // Tuning without a reference: a presence byte of 0 and eight bytes of 0
    // before the transpose and fine values.
    const update_wire::Tuning tuning{std::nullopt, 1.5f, -3.0f};
    const auto update = ModularInstrumentUpdate::of(tuning);
    EXPECT_EQ(update.kind, update_wire::Kind::Tuning);
    // One presence byte and the eight bytes of the missing reference make nine, which is why the
    // transpose starts at byte 9.
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(update.body[i], std::byte{0}) << "byte " << i;
    }
    float transpose = 0.0f;
    // Copied out with `memcpy` because byte 9 is not a place where a float may be read directly
    // through a pointer.
    std::memcpy(&transpose, update.body.data() + 9, sizeof transpose);
    EXPECT_EQ(transpose, 1.5f);
    EXPECT_EQ(update.fields<update_wire::Tuning>(), tuning);

    struct Case {
        const char* name;
        std::size_t byte;
        std::uint8_t value;
        bool well_formed;
    };
    // Byte 0 is the presence byte of the reference. Setting it to 1 turns the eight zero bytes
    // after it into a present value, which is well formed; 2 and 255 are neither absent nor
    // present, so the whole record is refused.
    const Case cases[] = {
        {"present", 0, 1, true},
        {"a presence byte of 2", 0, 2, false},
        {"a presence byte of 255", 0, 255, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModularInstrumentUpdate edited = update;
        edited.body[c.byte] = std::byte{c.value};
        EXPECT_EQ(edited.fields<update_wire::Tuning>().has_value(), c.well_formed);
    }
    // The play mode's legato flag, the fourth field of a mono mode record.
    ModularInstrumentUpdate mono = ModularInstrumentUpdate::of(GlideModeRecord::mono_default());
    // Confirms that byte 12 holds the set flag before it is changed. If the layout moved, the test
    // would stop here and not go on to edit some other field.
    ASSERT_EQ(mono.body[12], std::byte{1});
    mono.body[12] = std::byte{2};
    EXPECT_FALSE(mono.fields<GlideModeRecord>().has_value());
}

TEST(EventOffsets, ValidLists) {
    struct Case {
        std::string label;
        std::vector<TimedEvent> events;
        std::uint64_t frames;
    };
    // Offsets may repeat and may equal the block length: in a block of 8 frames the last frame is
    // 7, yet 8 is accepted. By the same rule a block of 0 frames takes events at offset 0.
    const std::vector<Case> cases{
        {"empty", {}, 8},
        {"equal and end offsets", events_at({0, 0, 5, 5, 8}), 8},
        {"a 0-frame block with offsets 0", events_at({0, 0}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_TRUE(check_event_offsets(c.events, c.frames).has_value());
    }
}

TEST(EventOffsets, RefusedLists) {
    using E = CommandOffsetError;
    struct Case {
        std::string label;
        std::vector<TimedEvent> events;
        std::uint64_t frames;
        CommandOffsetError expected;
        std::string display;
        std::string debug;
    };
    // Events are judged in turn and the first fault is returned. In {4, 2} both offsets fit into 8
    // frames, so the order fails at index 1. In {12, 2} the 12 already fails at index 0, and the
    // descent to 2 is not reported.
    const std::vector<Case> cases{
        {"descending", events_at({4, 2}), 8, E{E::DescendingOffsets{1, 4, 2}},
         "command 1 offset 2 precedes previous offset 4",
         "DescendingOffsets { index: 1, previous: 4, offset: 2 }"},
        {"past the end", events_at({3, 9}), 8, E{E::OffsetOutOfRange{1, 9, 8}},
         "command 1 offset 9 exceeds block length 8",
         "OffsetOutOfRange { index: 1, offset: 9, frames: 8 }"},
        {"the first failing event decides", events_at({12, 2}), 8, E{E::OffsetOutOfRange{0, 12, 8}},
         "command 0 offset 12 exceeds block length 8",
         "OffsetOutOfRange { index: 0, offset: 12, frames: 8 }"},
        {"range before order", events_at({5, 9}), 8, E{E::OffsetOutOfRange{1, 9, 8}},
         "command 1 offset 9 exceeds block length 8",
         "OffsetOutOfRange { index: 1, offset: 9, frames: 8 }"},
        {"a 0-frame block", events_at({0, 1}), 0, E{E::OffsetOutOfRange{1, 1, 0}},
         "command 1 offset 1 exceeds block length 0",
         "OffsetOutOfRange { index: 1, offset: 1, frames: 0 }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto checked = check_event_offsets(c.events, c.frames);
        // An assertion and not an expectation, because `error()` may not be called on a result
        // that holds a value.
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), c.expected);
        EXPECT_EQ(message(checked.error()), c.display);
        EXPECT_EQ(debug_form(checked.error()), c.debug);
    }
}

} // namespace engine_event_test
} // namespace
