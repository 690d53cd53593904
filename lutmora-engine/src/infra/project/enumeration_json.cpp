// Variant tables of the project document's enumerations.
#include <lutmora_engine/infra/project/enumeration_json.hpp>

#include <lutmora_engine/infra/json/codec.hpp>

#include <cstddef>
#include <cstdint>

namespace lutmora_engine::project_json {

using harmony_core::NoteName;
using harmony_core::ScaleMode;

namespace {

// Rows in variant order, which is also the order of the enumerators (the row
// of a value is its underlying number).
constexpr json::Variant<NoteName> note_name_variants[] = {
    json::unit_variant("C", NoteName::C),   json::unit_variant("Cs", NoteName::Cs),
    json::unit_variant("D", NoteName::D),   json::unit_variant("Ds", NoteName::Ds),
    json::unit_variant("E", NoteName::E),   json::unit_variant("F", NoteName::F),
    json::unit_variant("Fs", NoteName::Fs), json::unit_variant("G", NoteName::G),
    json::unit_variant("Gs", NoteName::Gs), json::unit_variant("A", NoteName::A),
    json::unit_variant("As", NoteName::As), json::unit_variant("B", NoteName::B),
};

// These rows follow the enumerators too, since scale_mode_type finds a row by the mode's
// underlying number. Moving a row without its enumerator would pair a mode with another mode's
// name.
constexpr json::Variant<ScaleMode> scale_mode_variants[] = {
    json::unit_variant("Major", ScaleMode::Major),
    json::unit_variant("NaturalMinor", ScaleMode::NaturalMinor),
    json::unit_variant("Dorian", ScaleMode::Dorian),
    json::unit_variant("Mixolydian", ScaleMode::Mixolydian),
};

// The quoted names are the text stored in files, so renaming one changes the format, while
// renaming an enumerator does not. Row order is bound to the enumerators here as well.
constexpr json::Variant<StringConnection> string_connection_variants[] = {
    json::unit_variant("repluck", StringConnection::Repluck),
    json::unit_variant("tie", StringConnection::Tie),
    json::unit_variant("choke", StringConnection::Choke),
};

// Builds the position from the number stored with a Fret row. No range is checked at this point:
// each value that fits in eight bits is passed on.
constexpr StringFret fret_from_number(std::uint8_t fret) {
    return StringFret::fretted(fret);
}
// The reverse of fret_from_number. It reads the number without looking at the kind, so it has
// meaning just for a position whose kind is Fret.
constexpr std::uint8_t fret_number(const StringFret& position) {
    return position.fret;
}
// A string position is a struct rather than an enumeration, so its row comes from its kind. The
// table below must therefore list Mute, Open and Fret at the numeric values of those kinds.
std::size_t string_fret_row(const StringFret& position) {
    return static_cast<std::size_t>(position.kind);
}

// Mute and Open are complete values and need only a name. Fret also carries a number, so it takes
// a codec and the two conversion functions: fret 3 is written through fret_number as 3 and read
// back through fret_from_number.
constexpr json::Variant<StringFret> string_fret_variants[] = {
    json::unit_variant("Mute", StringFret::mute()),
    json::unit_variant("Open", StringFret::open()),
    json::content_variant<StringFret, json::U8, fret_from_number, fret_number>("Fret"),
};

constexpr json::Variant<Finger> finger_variants[] = {
    json::unit_variant("unknown", Finger::unknown), json::unit_variant("thumb", Finger::thumb),
    json::unit_variant("index", Finger::index),     json::unit_variant("middle", Finger::middle),
    json::unit_variant("ring", Finger::ring),       json::unit_variant("little", Finger::little),
};

} // namespace

constexpr json::EnumType<NoteName> note_name_type{"NoteName", note_name_variants,
                                                  json::enum_row<NoteName>};
constexpr json::EnumType<ScaleMode> scale_mode_type{"ScaleMode", scale_mode_variants,
                                                    json::enum_row<ScaleMode>};
constexpr json::EnumType<StringConnection> string_connection_type{
    "StringConnection", string_connection_variants, json::enum_row<StringConnection>};
// Uses string_fret_row where the other types use enum_row, because the value itself cannot be cast
// to a row number.
constexpr json::EnumType<StringFret> string_fret_type{"StringFret", string_fret_variants,
                                                      string_fret_row};
constexpr json::EnumType<Finger> finger_type{"Finger", finger_variants, json::enum_row<Finger>};

} // namespace lutmora_engine::project_json
