// Encoding and decoding of the 152-byte engine command payload.
//
// Every field sits at a fixed byte offset, written and read with memcpy in
// the machine's (little-endian) order. Parameter blocks are laid out as the
// objects they are (they are trivially copyable and never leave the process
// in this form) but written without their padding, so that every unused
// byte stays 0: an empty block writes nothing, a GuitarConfig field by
// field, a block that ends in byte fields up to its last one (only trailing
// padding follows), any other block whole, which it may only be when it has
// no padding.
#include <synth_core/synth/engine/command/event_payload.hpp>

#include <base_core/overloaded.hpp>

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace synth_core {
namespace {

using Block = InstrumentParameters::Block;
using Bytes = std::array<std::byte, event_payload_bytes>;

constexpr std::size_t kind_offset = 0;
// Bytes 4 to 7 lie between the 32-bit kind and this offset. Parameter blocks leave them 0, while
// the small commands put their first fields there, such as a gain at byte 4.
constexpr std::size_t body_offset = 8;
// The track byte of a parameter command sits at byte 151, the last one, so its place does not
// depend on the size of the block before it. That leaves bytes 8 to 150, 143 in all, for a block,
// a limit block_fits enforces.
constexpr std::size_t parameters_track_offset = event_payload_bytes - 1;
// The last field of a note event is 16 bytes from byte 52 and so ends before byte 68; the track
// follows at the next multiple of 8.
constexpr std::size_t note_track_offset = 72;
// decode refuses a playback kind byte above this before it casts to the enum. A new
// PlaybackControl::Kind with a larger value would still encode but come back as no command until
// this is raised.
constexpr std::uint8_t highest_playback_kind = 4;

// The number of bytes written follows from the type of the argument, so changing the type of a
// command's field changes the layout. The matching get call names its type by hand and must change
// with it. Nothing checks the offset against the array's end.
template <class T>
void put(Bytes& bytes, std::size_t offset, const T& value) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// The caller names the type, which must have the width that put wrote at this offset. Copying into
// a local keeps the read valid at any alignment, since the array is only bytes.
template <class T>
T get(const Bytes& bytes, std::size_t offset) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Its fields end at string_index; the one byte after it is padding.
static_assert(sizeof(GuitarConfig) ==
                  10 * sizeof(float) + sizeof(std::uint32_t) + 3 * sizeof(std::uint8_t) + 1,
              "a GuitarConfig is the fields put_block writes and one byte of padding");

// Floats have no unique object representation, so the pluck block's lack of
// padding is proved by its size: it is written whole.
static_assert(sizeof(PluckParams) == 5 * sizeof(float), "a PluckParams is five floats");
// 23 floats take 92 bytes and the four bytes bring it to 96, still a multiple of 4, so no room is
// left for padding.
static_assert(sizeof(SubtractiveParams) == 23 * sizeof(float) + 4,
              "a SubtractiveParams is 23 floats and four bytes");
static_assert(sizeof(PianoParams) == 7 * sizeof(float), "a PianoParams is seven floats");
// A modular update is bytes only (its kind and a body of packed fields, 0
// where unused): it has no padding and is written whole, the largest
// record, the settings, included.
static_assert(std::has_unique_object_representations_v<ModularInstrumentUpdate> &&
                  alignof(ModularInstrumentUpdate) == 1,
              "a modular update is bytes without padding");
// A settings field that grows or is added breaks this equality and stops the build, so the body
// size has to be reconsidered with it.
static_assert(update_wire::packed_bytes<update_wire::Settings>() == update_wire::body_bytes,
              "the settings record is the largest packed update");

// Blocks whose byte fields end them before their trailing padding: the
// offsets prove that nothing but bytes follows the floats, and only the
// bytes up to the last field are written, so the padding stays 0.
template <class T>
constexpr std::size_t field_bytes = sizeof(T);
// partial_count starts at byte 36, after nine floats, so 37 bytes are copied and the rest of the
// object, up to a multiple of 4, is left out. A field added after the named one must take its
// place here, because put_block copies no further.
template <>
constexpr std::size_t field_bytes<AdditiveParams> = offsetof(AdditiveParams, partial_count) + 1;
template <>
constexpr std::size_t field_bytes<FmParams> = offsetof(FmParams, algorithm) + 1;
template <>
constexpr std::size_t field_bytes<SamplerParams> = offsetof(SamplerParams, looping) + 1;
// With 4-byte floats these pin the first byte field at 36, 136 and 32. A float added or removed
// before it fails the build.
static_assert(offsetof(AdditiveParams, partial_count) == 9 * sizeof(float));
static_assert(offsetof(FmParams, algorithm) == 34 * sizeof(float));
static_assert(offsetof(SamplerParams, root_key) == 8 * sizeof(float) &&
              offsetof(SamplerParams, looping) == 8 * sizeof(float) + 1);

// Decides at compile time whether a block may be copied as raw bytes. Types holding floats never
// have unique object representations, so they pass only by being named here, with a size assertion
// above, or by a shortened field_bytes. A new block with floats therefore fails until its lack of
// padding is shown in one of these ways.
template <class T>
constexpr bool block_fits() {
    const bool written_without_padding =
        std::is_empty_v<T> || std::is_same_v<T, GuitarConfig> || std::is_same_v<T, PluckParams> ||
        std::is_same_v<T, SubtractiveParams> || std::is_same_v<T, PianoParams> ||
        field_bytes<T> < sizeof(T) || std::has_unique_object_representations_v<T>;
    return std::is_trivially_copyable_v<T> && written_without_padding &&
           sizeof(T) <= parameters_track_offset - body_offset;
}

template <std::size_t... I>
constexpr bool blocks_fit(std::index_sequence<I...>) {
    // The fold runs over the alternatives of the variant itself, so a new one is checked without
    // being listed here.
    return (block_fits<std::variant_alternative_t<I, Block>>() && ...);
}
static_assert(blocks_fit(std::make_index_sequence<std::variant_size_v<Block>>{}),
              "every parameter block fits a payload beside its track byte, without padding");

// Each field at its place in the object, which decoding copies back whole.
void put_block(Bytes& bytes, const GuitarConfig& c) noexcept {
    put(bytes, body_offset + offsetof(GuitarConfig, decay_s), c.decay_s);
    put(bytes, body_offset + offsetof(GuitarConfig, damping), c.damping);
    put(bytes, body_offset + offsetof(GuitarConfig, brightness), c.brightness);
    put(bytes, body_offset + offsetof(GuitarConfig, pick_position), c.pick_position);
    put(bytes, body_offset + offsetof(GuitarConfig, attack_ms), c.attack_ms);
    put(bytes, body_offset + offsetof(GuitarConfig, release_ms), c.release_ms);
    put(bytes, body_offset + offsetof(GuitarConfig, body_mix), c.body_mix);
    put(bytes, body_offset + offsetof(GuitarConfig, body_scale), c.body_scale);
    put(bytes, body_offset + offsetof(GuitarConfig, pan), c.pan);
    put(bytes, body_offset + offsetof(GuitarConfig, level), c.level);
    put(bytes, body_offset + offsetof(GuitarConfig, seed), c.seed);
    put(bytes, body_offset + offsetof(GuitarConfig, open_note), c.open_note);
    put(bytes, body_offset + offsetof(GuitarConfig, capo), c.capo);
    put(bytes, body_offset + offsetof(GuitarConfig, string_index), c.string_index);
}

// A GuitarConfig matches this template as well as the overload above, and the language then
// prefers the one that is no template. That overload has to stay visible to the visitor in encode,
// or the block would be copied with its padding byte.
template <class T>
void put_block(Bytes& bytes, const T& block) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    // An empty block's one byte is padding: it stays 0.
    if constexpr (!std::is_empty_v<T>) {
        // For SamplerParams this is 34 bytes, landing in payload bytes 8 to 41.
        std::memcpy(bytes.data() + body_offset, &block, field_bytes<T>);
    }
}

// Reads the full size of the type, including the padding that encoding skipped. Choosing the
// alternative by index rather than by type ties the result to the kind number.
template <std::size_t I>
InstrumentParameters decode_block(const Bytes& bytes) noexcept {
    return InstrumentParameters{Block{
        std::in_place_index<I>, get<std::variant_alternative_t<I, Block>>(bytes, body_offset)}};
}

// Builds a table with one function pointer per alternative, in index order, so that a kind known
// only at run time can select a type fixed at compile time.
template <std::size_t... I>
constexpr auto block_decoders(std::index_sequence<I...>) {
    return std::array<InstrumentParameters (*)(const Bytes&) noexcept, sizeof...(I)>{
        &decode_block<I>...};
}
// Its size is also the border between the two families of kinds: numbers below it are parameter
// blocks, the rest are PayloadKind values.
constexpr auto decoders = block_decoders(std::make_index_sequence<std::variant_size_v<Block>>{});

// Takes the plain number because a parameter command uses its variant number as its kind.
void put_kind(Bytes& bytes, std::uint32_t kind) noexcept {
    put(bytes, kind_offset, kind);
}

void put_kind(Bytes& bytes, PayloadKind kind) noexcept {
    put_kind(bytes, static_cast<std::uint32_t>(kind));
}

// Bytes 13 to 15 separate the two-byte array at 11 from the floats at 16 and are not written.
// decode_note_event repeats these offsets and widths, so the two must be changed together.
void encode_note_event(Bytes& bytes, const TrackNoteEvent& event) noexcept {
    put(bytes, 8, event.kind);
    put(bytes, 9, event.key);
    put(bytes, 10, event.value);
    put(bytes, 11, event.bytes);
    put(bytes, 16, event.expression.pitch);
    put(bytes, 20, event.expression.pressure);
    put(bytes, 24, event.expression.modulation);
    put(bytes, 28, event.expression.timbre);
    put(bytes, 32, event.note_id);
    put(bytes, 40, event.word);
    put(bytes, 44, event.velocity);
    put(bytes, 48, event.cents);
    put(bytes, 52, event.record);
}

// Checks no ranges: the event kind, for instance, is handed on as whatever byte stands at offset
// 8.
TrackNoteEvent decode_note_event(const Bytes& bytes) noexcept {
    TrackNoteEvent event;
    event.kind = get<std::uint8_t>(bytes, 8);
    event.key = get<std::uint8_t>(bytes, 9);
    event.value = get<std::uint8_t>(bytes, 10);
    event.bytes = get<std::array<std::uint8_t, 2>>(bytes, 11);
    event.expression = ExpressionValues{get<float>(bytes, 16), get<float>(bytes, 20),
                                        get<float>(bytes, 24), get<float>(bytes, 28)};
    event.note_id = get<std::uint64_t>(bytes, 32);
    event.word = get<std::uint32_t>(bytes, 40);
    event.velocity = get<float>(bytes, 44);
    event.cents = get<float>(bytes, 48);
    event.record = get<std::array<std::uint8_t, 16>>(bytes, 52);
    return event;
}

// Writes only the bytes a command uses and clears none, so it needs an array that starts as zeros.
// Otherwise equal commands could compare as different.
void encode(Bytes& bytes, const EngineCommand& command) noexcept {
    using C = EngineCommand;
    // There is no catch-all handler, so a new command alternative does not compile until it gets
    // its own layout here. decode needs the matching case.
    std::visit(base_core::Overloaded{
                   [&](const C::SetParameters& c) {
                       // decode uses this number as an index into the block variant, so variant()
                       // has to agree with the order of the alternatives there.
                       put_kind(bytes, static_cast<std::uint32_t>(c.parameters.variant()));
                       std::visit([&](const auto& block) { put_block(bytes, block); },
                                  c.parameters.block);
                       put(bytes, parameters_track_offset, c.track);
                   },
                   [&](const C::Empty&) { put_kind(bytes, PayloadKind::Empty); },
                   [&](const C::MidiMessage& c) {
                       put_kind(bytes, PayloadKind::MidiMessage);
                       put(bytes, 4, c.message);
                       put(bytes, 8, c.input);
                   },
                   [&](const C::MidiReset& c) {
                       put_kind(bytes, PayloadKind::MidiReset);
                       put(bytes, 4, c.input);
                   },
                   [&](const C::NoteEvent& c) {
                       put_kind(bytes, PayloadKind::NoteEvent);
                       encode_note_event(bytes, c.event);
                       put(bytes, note_track_offset, c.track);
                   },
                   [&](const C::TrackGain& c) {
                       put_kind(bytes, PayloadKind::TrackGain);
                       put(bytes, 4, c.gain);
                       put(bytes, 8, c.track);
                   },
                   [&](const C::MasterGain& c) {
                       put_kind(bytes, PayloadKind::MasterGain);
                       put(bytes, 4, c.gain);
                   },
                   [&](const C::TrackMute& c) {
                       put_kind(bytes, PayloadKind::TrackMute);
                       put(bytes, 4, static_cast<std::uint8_t>(c.muting));
                       put(bytes, 5, c.track);
                   },
                   [&](const C::Playback& c) {
                       put_kind(bytes, PayloadKind::Playback);
                       put(bytes, 4, static_cast<std::uint8_t>(c.control.kind));
                       put(bytes, 8, c.control.start);
                       put(bytes, 16, c.control.end);
                       put(bytes, 24, c.control.frame);
                   },
                   [&](const C::Transport& c) {
                       put_kind(bytes, PayloadKind::Transport);
                       // Presence has its own byte, which keeps a position of 0.0 apart from no
                       // position. A change with only a tempo of 120 writes 0 at byte 4, 1 at byte
                       // 5, zeros in 8 to 15 and 120.0 in 16 to 23.
                       put(bytes, 4, static_cast<std::uint8_t>(c.change.position.has_value()));
                       put(bytes, 5, static_cast<std::uint8_t>(c.change.tempo_bpm.has_value()));
                       put(bytes, 6, static_cast<std::uint8_t>(c.change.running));
                       put(bytes, 8, c.change.position.value_or(0.0));
                       put(bytes, 16, c.change.tempo_bpm.value_or(0.0));
                   },
                   [&](const C::EffectParameter& c) {
                       put_kind(bytes, PayloadKind::EffectParameter);
                       put(bytes, 4, c.node);
                       put(bytes, 8, c.parameter);
                       put(bytes, 9, static_cast<std::uint8_t>(c.target.kind));
                       put(bytes, 10, c.target.track);
                       put(bytes, 16, c.value);
                   },
                   [&](const C::EffectReset& c) {
                       put_kind(bytes, PayloadKind::EffectReset);
                       put(bytes, 4, static_cast<std::uint8_t>(c.target.kind));
                       put(bytes, 5, c.target.track);
                   },
               },
               command.value);
}

// A mute byte other than 0 mutes.
TrackMuting muting_of(std::uint8_t byte) noexcept {
    return byte == 0 ? TrackMuting::Unmuted : TrackMuting::Muted;
}

// A target byte of 1 names a track's insert chain; any other, the master
// graph.
fx_core::EffectBusTarget effect_target_of(std::uint8_t kind, std::uint8_t track) noexcept {
    // The track is kept for the master graph too, so a decoded target still holds the byte it was
    // read from.
    return fx_core::EffectBusTarget{kind == 1 ? fx_core::EffectBusTarget::Kind::Track
                                              : fx_core::EffectBusTarget::Kind::Master,
                                    track};
}

// Gives no command for an unknown kind or a playback kind out of range. Flag bytes are read
// loosely instead, so different payloads can decode to the same command: mute bytes 1 and 2 both
// mute.
std::optional<EngineCommand> decode(const Bytes& bytes, std::uint32_t kind) noexcept {
    using C = EngineCommand;
    // Tested before the switch, so each PayloadKind value must be at least the number of blocks; a
    // lower one would be taken for a parameter block.
    if (kind < decoders.size()) {
        return EngineCommand{C::SetParameters{decoders[kind](bytes),
                                              get<std::uint8_t>(bytes, parameters_track_offset)}};
    }
    switch (static_cast<PayloadKind>(kind)) {
    case PayloadKind::Empty:
        return EngineCommand{C::Empty{}};
    case PayloadKind::MidiMessage:
        return EngineCommand{
            C::MidiMessage{get<std::uint32_t>(bytes, 4), get<std::uint8_t>(bytes, 8)}};
    case PayloadKind::MidiReset:
        return EngineCommand{C::MidiReset{get<std::uint8_t>(bytes, 4)}};
    case PayloadKind::NoteEvent:
        return EngineCommand{
            C::NoteEvent{decode_note_event(bytes), get<std::uint32_t>(bytes, note_track_offset)}};
    case PayloadKind::TrackGain:
        return EngineCommand{C::TrackGain{get<float>(bytes, 4), get<std::uint8_t>(bytes, 8)}};
    case PayloadKind::MasterGain:
        return EngineCommand{C::MasterGain{get<float>(bytes, 4)}};
    case PayloadKind::TrackMute:
        return EngineCommand{
            C::TrackMute{muting_of(get<std::uint8_t>(bytes, 4)), get<std::uint8_t>(bytes, 5)}};
    case PayloadKind::Playback: {
        const auto control_kind = get<std::uint8_t>(bytes, 4);
        if (control_kind > highest_playback_kind) {
            return std::nullopt;
        }
        return EngineCommand{C::Playback{PlaybackControl{
            static_cast<PlaybackControl::Kind>(control_kind), get<std::uint64_t>(bytes, 8),
            get<std::uint64_t>(bytes, 16), get<std::uint64_t>(bytes, 24)}}};
    }
    case PayloadKind::Transport: {
        TransportChange change;
        if (get<std::uint8_t>(bytes, 4) != 0) {
            change.position = get<double>(bytes, 8);
        }
        if (get<std::uint8_t>(bytes, 5) != 0) {
            change.tempo_bpm = get<double>(bytes, 16);
        }
        change.running = get<std::uint8_t>(bytes, 6) != 0;
        return EngineCommand{C::Transport{change}};
    }
    case PayloadKind::EffectParameter:
        // The initialisers follow the order of the struct's members, not of the bytes: the value
        // at 16 is read before the target at 9 and 10.
        return EngineCommand{C::EffectParameter{
            get<std::uint32_t>(bytes, 4), get<std::uint8_t>(bytes, 8), get<double>(bytes, 16),
            effect_target_of(get<std::uint8_t>(bytes, 9), get<std::uint8_t>(bytes, 10))}};
    case PayloadKind::EffectReset:
        return EngineCommand{C::EffectReset{
            effect_target_of(get<std::uint8_t>(bytes, 4), get<std::uint8_t>(bytes, 5))}};
    }
    return std::nullopt;
}

} // namespace

// An array of zeros alone would have kind 0, which decodes as the first parameter block, so a
// default payload has to write its kind.
EventPayload::EventPayload() noexcept {
    put_kind(bytes_, PayloadKind::Empty);
}

EventPayload::EventPayload(const EngineCommand& command) noexcept {
    encode(bytes_, command);
}

// Copies without looking at the content. Bytes that form no valid command are noticed only when
// command() returns nothing.
EventPayload
EventPayload::from_bytes(std::span<const std::byte, event_payload_bytes> bytes) noexcept {
    EventPayload payload;
    std::memcpy(payload.bytes_.data(), bytes.data(), event_payload_bytes);
    return payload;
}

std::uint32_t EventPayload::kind() const noexcept {
    return get<std::uint32_t>(bytes_, kind_offset);
}

std::optional<EngineCommand> EventPayload::command() const noexcept {
    return decode(bytes_, kind());
}

// Equality is that of bytes, not of numbers: gains of 0.0 and -0.0 differ, while two NaNs with the
// same bits are equal. It works for commands because encoding leaves unused bytes at 0.
bool operator==(const EventPayload& a, const EventPayload& b) noexcept {
    return std::memcmp(a.bytes_.data(), b.bytes_.data(), event_payload_bytes) == 0;
}

} // namespace synth_core
