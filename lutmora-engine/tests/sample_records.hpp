// Small records used only by the tests and the fuzzer: between them they use
// every rule the record and enumeration readers have.
#pragma once

#include <lutmora_engine/infra/json/codec.hpp>
#include <lutmora_engine/infra/json/enumeration.hpp>
#include <lutmora_engine/infra/json/record.hpp>
#include <lutmora_engine/infra/json/value.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sample {

namespace json = lutmora_engine::json;

// Enumerations without content, of three, two and one variants.
enum class Tone { Warm, Bright, Dark };
enum class Pick { Up, Down };
// A single variant is the smallest table an enumeration here has.
enum class Solo { Only };

// The rows stand in the order of the enumerators, Warm 0, Bright 1, Dark 2. Keep the two in step
// when adding a variant.
inline constexpr json::Variant<Tone> tone_variants[] = {
    json::unit_variant("Warm", Tone::Warm),
    json::unit_variant("Bright", Tone::Bright),
    json::unit_variant("Dark", Tone::Dark),
};
inline constexpr json::EnumType<Tone> tone_type{"Tone", tone_variants, json::enum_row<Tone>};

inline constexpr json::Variant<Pick> pick_variants[] = {
    json::unit_variant("Up", Pick::Up),
    json::unit_variant("Down", Pick::Down),
};
inline constexpr json::EnumType<Pick> pick_type{"Pick", pick_variants, json::enum_row<Pick>};

inline constexpr json::Variant<Solo> solo_variants[] = {json::unit_variant("Only", Solo::Only)};
inline constexpr json::EnumType<Solo> solo_type{"Solo", solo_variants, json::enum_row<Solo>};

// An enumeration with content: muted, open, or fretted at a number.
struct Position {
    // The order matters: position_row turns the kind into an index into position_variants.
    enum class Kind { Mute, Open, Fret };
    Kind kind = Kind::Open;
    // Zero unless the kind is Fret. Equality compares this member for every kind, so a Mute
    // carrying another number would not equal the constant below.
    std::uint8_t fret = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

constexpr Position mute{Position::Kind::Mute, 0};
constexpr Position open{Position::Kind::Open, 0};
// Builds the value from the number read, and fret_number takes the number out again for writing.
// The Fret variant receives both as template arguments, so they must remain each other's inverse.
constexpr Position fret_at(std::uint8_t number) {
    return Position{Position::Kind::Fret, number};
}
constexpr std::uint8_t fret_number(const Position& position) {
    return position.fret;
}
// Position is a struct and not an enumeration, so it needs its own way to a row. Only the kind
// counts: fret_at(3) and fret_at(12) both give row 2.
inline std::size_t position_row(const Position& position) {
    return static_cast<std::size_t>(position.kind);
}

// Mute and Open are fixed values, while Fret carries an unsigned 8-bit number through its codec.
inline constexpr json::Variant<Position> position_variants[] = {
    json::unit_variant("Mute", mute),
    json::unit_variant("Open", open),
    json::content_variant<Position, json::U8, fret_at, fret_number>("Fret"),
};
inline constexpr json::EnumType<Position> position_type{"Position", position_variants,
                                                        position_row};

// A record that skips unknown members.
struct Tag {
    std::string name;
    friend bool operator==(const Tag&, const Tag&) = default;
};
inline constexpr json::Field<Tag> tag_fields[] = {
    json::required_field<&Tag::name, json::Text>("name"),
};
// Skipping is asked for explicitly here. The other record types in this header leave the argument
// out.
inline constexpr json::RecordType<Tag> tag_type{"Tag", tag_fields, json::UnknownMembers::Skip};

// A record of one field and one of two, both refusing unknown members.
struct Single {
    std::uint8_t value = 0;
    friend bool operator==(const Single&, const Single&) = default;
};
inline constexpr json::Field<Single> single_fields[] = {
    json::required_field<&Single::value, json::U8>("value"),
};
inline constexpr json::RecordType<Single> single_type{"Single", single_fields};

struct Level {
    std::uint8_t level = 0;
    std::optional<std::string> label;
    friend bool operator==(const Level&, const Level&) = default;
};
// One field must be present and the other may be missing, which is the smallest record here that
// mixes the two rules.
inline constexpr json::Field<Level> level_fields[] = {
    json::required_field<&Level::level, json::U8>("level"),
    json::optional_field<&Level::label, json::Optional<json::Text>>("label"),
};
inline constexpr json::RecordType<Level> level_type{"Level", level_fields};

// A record without fields.
struct Nothing {
    // Without members to compare, two of these are always equal.
    friend bool operator==(const Nothing&, const Nothing&) = default;
};
inline constexpr json::RecordType<Nothing> nothing_type{"Nothing", {}};

// Thirteen fields: required, defaulted and optional ones, nested records, a
// fixed six-element array, a list, enumerations, a float, a signed integer,
// an untyped value, and one member left out when it holds none.
struct Sample {
    std::uint32_t schema = 0;
    Tag tag;
    // The optional wraps the whole array: there are either six pitches or none, never a shorter
    // list.
    std::optional<std::array<std::uint8_t, 6>> pitches;
    std::uint16_t tempo = 0;
    // Starts as six open positions, so a Sample built in code is complete without naming them.
    std::array<Position, 6> positions{open, open, open, open, open, open};
    std::vector<Level> levels;
    Tone tone = Tone::Warm;
    bool flag = false;
    float gain = 0.72F;
    std::int8_t offset = 0;
    std::optional<Level> extra;
    lutmora_engine::json_value::Value payload;
    std::optional<std::uint64_t> cursor;
    friend bool operator==(const Sample&, const Sample&) = default;
};

using TagCodec = json::RecordOf<tag_type>;
using LevelCodec = json::RecordOf<level_type>;
using PositionCodec = json::EnumOf<position_type>;

// Three fields are required (schema, tag, tempo), two are optional (pitches, cursor) and the other
// eight are defaulted. The table holds no default values; those such as 0.72 for gain stand in the
// member initializers of Sample. The rows keep the order of the members, and each codec has to fit
// the type of its member.
inline constexpr json::Field<Sample> sample_fields[] = {
    json::required_field<&Sample::schema, json::U32>("schema"),
    json::required_field<&Sample::tag, TagCodec>("tag"),
    json::optional_field<&Sample::pitches, json::Optional<json::FixedArray<json::U8, 6>>>(
        "pitches"),
    json::required_field<&Sample::tempo, json::U16>("tempo"),
    json::defaulted_field<&Sample::positions, json::FixedArray<PositionCodec, 6>>("positions"),
    json::defaulted_field<&Sample::levels, json::List<LevelCodec>>("levels"),
    json::defaulted_field<&Sample::tone, json::EnumOf<tone_type>>("tone"),
    json::defaulted_field<&Sample::flag, json::Bool>("flag"),
    json::defaulted_field<&Sample::gain, json::F32>("gain"),
    json::defaulted_field<&Sample::offset, json::I8>("offset"),
    json::defaulted_field<&Sample::extra, json::Optional<LevelCodec>>("extra",
                                                                      json::Omission::WhenNone),
    json::defaulted_field<&Sample::payload, json::Untyped>("payload"),
    json::optional_field<&Sample::cursor, json::Optional<json::Usize>>("cursor"),
};
// Like Single and Level, it names no rule for unknown members, while the Tag nested in it skips
// them. The rule belongs to each record type and is not inherited from the outer one.
inline constexpr json::RecordType<Sample> sample_type{"Sample", sample_fields};

using SampleCodec = json::RecordOf<sample_type>;

} // namespace sample
