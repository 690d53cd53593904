// The update kinds of a modular instrument as plain records, and how their
// fields are packed one after another into the bytes of an engine command.
//
// The records mirror the modular host's own update kinds in the types this
// contract knows (numbers, flags, the voice's play-mode records and the
// expression values); the host converts between the two. A record is
// packed field by field in the order `describe` lists them, in the
// machine's (little-endian) order, with no gaps: a flag or the presence of
// an optional value is one byte (0 or 1), an absent value leaves its bytes
// 0, and an enumeration takes the bytes of its underlying integer.
#pragma once

#include <synth_core/synth/mpe/expression_values.hpp>
#include <synth_core/synth/voice/config/glide_mode_record.hpp>
#include <synth_core/synth/voice/config/voice_config.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

namespace synth_core::update_wire {

// What a packed update carries. `None` is no update at all (the block a
// default parameter record holds); a kind byte above `Setting` names none.
enum class Kind : std::uint8_t {
    None = 0,
    Settings = 1,
    Parameter32 = 2,
    Parameter64 = 3,
    Macro32 = 4,
    Macro64 = 5,
    Envelope = 6,
    Controls = 7,
    Tuning = 8,
    MonoMode = 9,
    Setting = 10,
};

// A node parameter by its node id and parameter identity (the parameter id
// byte and, for a bank member, its zero-based index), with its value in one
// precision: 10 or 14 bytes.
template <class Value>
struct Parameter {
    std::uint32_t node = 0;
    std::uint8_t parameter = 0;
    std::uint8_t index = 0;
    Value value{};
    friend bool operator==(const Parameter&, const Parameter&) = default;
};

// A macro by its id, with its value in one precision: 8 or 12 bytes.
template <class Value>
struct Macro {
    std::uint32_t id = 0;
    Value value{};
    friend bool operator==(const Macro&, const Macro&) = default;
};

// The voice envelope and gain: six binary32 values, 24 bytes.
struct Envelope {
    float attack_ms = 0.0f;
    float decay_ms = 0.0f;
    float sustain = 0.0f;
    float release_ms = 0.0f;
    float velocity_amount = 0.0f;
    float gain = 0.0f;
    friend bool operator==(const Envelope&, const Envelope&) = default;
};

// The master tuning controls: 17 bytes.
struct Tuning {
    std::optional<double> reference_hz{};
    float transpose_semitones = 0.0f;
    float fine_cents = 0.0f;
    friend bool operator==(const Tuning&, const Tuning&) = default;
};

// One instrument setting by its id byte: 9 bytes.
struct Setting {
    std::uint8_t id = 0;
    double value = 0.0;
    friend bool operator==(const Setting&, const Setting&) = default;
};

// A whole settings record: the tuning, what the settings remember (the mono
// mode, each glide pair, the reference frequency), the current play mode,
// the envelope and the patch's reference frequency; 109 bytes.
struct Settings {
    Tuning tuning{};
    std::optional<GlideModeRecord> stored_mode{};
    std::optional<LinearGlidePair> linear_pair{};
    std::optional<ExponentialGlidePair> exponential_pair{};
    std::optional<double> stored_reference{};
    GlideModeRecord mode{};
    Envelope envelope{};
    double patch_reference = 0.0;
    friend bool operator==(const Settings&, const Settings&) = default;
};

// The fields of each record, in their packed order.
template <class Io, class Value>
constexpr void describe(Io& io, Parameter<Value>& r) {
    io(r.node);
    io(r.parameter);
    io(r.index);
    io(r.value);
}
template <class Io, class Value>
constexpr void describe(Io& io, Macro<Value>& r) {
    io(r.id);
    io(r.value);
}
template <class Io>
constexpr void describe(Io& io, Envelope& r) {
    io(r.attack_ms);
    io(r.decay_ms);
    io(r.sustain);
    io(r.release_ms);
    io(r.velocity_amount);
    io(r.gain);
}
template <class Io>
constexpr void describe(Io& io, Tuning& r) {
    io(r.reference_hz);
    io(r.transpose_semitones);
    io(r.fine_cents);
}
template <class Io>
constexpr void describe(Io& io, Setting& r) {
    io(r.id);
    io(r.value);
}
template <class Io>
constexpr void describe(Io& io, LinearGlidePair& r) {
    io(r.rise_semitones_per_second);
    io(r.fall_semitones_per_second);
}
template <class Io>
constexpr void describe(Io& io, ExponentialGlidePair& r) {
    io(r.rise_ms);
    io(r.fall_ms);
}
template <class Io>
constexpr void describe(Io& io, GlideModeRecord& r) {
    io(r.kind);
    io(r.rise);
    io(r.fall);
    io(r.legato);
    io(r.velocity);
    io(r.glide_application);
    io(r.priority);
}
template <class Io>
constexpr void describe(Io& io, ExpressionValues& r) {
    io(r.pitch);
    io(r.pressure);
    io(r.modulation);
    io(r.timbre);
}
template <class Io>
constexpr void describe(Io& io, Settings& r) {
    io(r.tuning);
    io(r.stored_mode);
    io(r.linear_pair);
    io(r.exponential_pair);
    io(r.stored_reference);
    io(r.mode);
    io(r.envelope);
    io(r.patch_reference);
}

// The kind each record travels as.
template <class Fields>
inline constexpr Kind kind_of = Kind::None;
template <>
inline constexpr Kind kind_of<Settings> = Kind::Settings;
template <>
inline constexpr Kind kind_of<Parameter<float>> = Kind::Parameter32;
template <>
inline constexpr Kind kind_of<Parameter<double>> = Kind::Parameter64;
template <>
inline constexpr Kind kind_of<Macro<float>> = Kind::Macro32;
template <>
inline constexpr Kind kind_of<Macro<double>> = Kind::Macro64;
template <>
inline constexpr Kind kind_of<Envelope> = Kind::Envelope;
template <>
inline constexpr Kind kind_of<ExpressionValues> = Kind::Controls;
template <>
inline constexpr Kind kind_of<Tuning> = Kind::Tuning;
template <>
inline constexpr Kind kind_of<GlideModeRecord> = Kind::MonoMode;
template <>
inline constexpr Kind kind_of<Setting> = Kind::Setting;

namespace detail {

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class T>
inline constexpr bool is_number = std::is_arithmetic_v<T> || std::is_enum_v<T>;

// Adds up the bytes a record packs into.
struct Counter {
    std::size_t bytes = 0;

    template <class T>
    constexpr void operator()(T& field) {
        if constexpr (std::is_same_v<T, bool>) {
            bytes += 1;
        } else if constexpr (is_number<T>) {
            bytes += sizeof(T);
        } else if constexpr (is_optional<T>) {
            typename T::value_type value{};
            bytes += 1;
            (*this)(value);
        } else {
            describe(*this, field);
        }
    }
};

} // namespace detail

template <class Fields>
[[nodiscard]] constexpr std::size_t packed_bytes() {
    detail::Counter counter;
    Fields fields{};
    counter(fields);
    return counter.bytes;
}

// The body holds the largest record, the settings.
inline constexpr std::size_t body_bytes = std::max(
    {packed_bytes<Settings>(), packed_bytes<Parameter<double>>(), packed_bytes<Macro<double>>(),
     packed_bytes<Envelope>(), packed_bytes<ExpressionValues>(), packed_bytes<Tuning>(),
     packed_bytes<GlideModeRecord>(), packed_bytes<Setting>()});

using Body = std::array<std::byte, body_bytes>;

namespace detail {

// Writes fields one after another from the start of a zeroed body.
class Writer {
public:
    explicit Writer(Body& body) noexcept : body_(body) {}

    template <class T>
    void operator()(T& field) noexcept {
        if constexpr (std::is_same_v<T, bool>) {
            put(static_cast<std::uint8_t>(field ? 1 : 0));
        } else if constexpr (is_number<T>) {
            put(field);
        } else if constexpr (is_optional<T>) {
            put(static_cast<std::uint8_t>(field.has_value() ? 1 : 0));
            if (field.has_value()) {
                (*this)(*field);
            } else {
                at_ += packed_bytes<typename T::value_type>();
            }
        } else {
            describe(*this, field);
        }
    }

private:
    template <class T>
    void put(const T& value) noexcept {
        std::memcpy(body_.data() + at_, &value, sizeof(T));
        at_ += sizeof(T);
    }

    Body& body_;
    std::size_t at_ = 0;
};

// Reads fields back in the same order; a flag or presence byte other than
// 0 or 1 marks the body as one no record packs into.
class Reader {
public:
    explicit Reader(const Body& body) noexcept : body_(body) {}

    [[nodiscard]] bool well_formed() const noexcept { return well_formed_; }

    template <class T>
    void operator()(T& field) noexcept {
        if constexpr (std::is_same_v<T, bool>) {
            field = flag();
        } else if constexpr (is_number<T>) {
            field = get<T>();
        } else if constexpr (is_optional<T>) {
            if (flag()) {
                (*this)(field.emplace());
            } else {
                field.reset();
                at_ += packed_bytes<typename T::value_type>();
            }
        } else {
            describe(*this, field);
        }
    }

private:
    template <class T>
    T get() noexcept {
        T value;
        std::memcpy(&value, body_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return value;
    }

    bool flag() noexcept {
        const auto byte = get<std::uint8_t>();
        well_formed_ = well_formed_ && byte <= 1;
        return byte == 1;
    }

    const Body& body_;
    std::size_t at_ = 0;
    bool well_formed_ = true;
};

} // namespace detail

// The record packed into a zeroed body.
template <class Fields>
[[nodiscard]] Body pack(const Fields& fields) noexcept {
    static_assert(kind_of<Fields> != Kind::None, "only an update kind's record is packed");
    static_assert(packed_bytes<Fields>() <= body_bytes);
    Body body{};
    Fields copy = fields;
    detail::Writer writer(body);
    writer(copy);
    return body;
}

// The record a body holds, or nothing when a flag or presence byte is
// neither 0 nor 1.
template <class Fields>
[[nodiscard]] std::optional<Fields> unpack(const Body& body) noexcept {
    static_assert(kind_of<Fields> != Kind::None, "only an update kind's record is unpacked");
    Fields fields{};
    detail::Reader reader(body);
    reader(fields);
    if (!reader.well_formed()) {
        return std::nullopt;
    }
    return fields;
}

} // namespace synth_core::update_wire
