// The 35 kinds of effect node, with the structural setting five of them
// carry, and the parameter list each kind accepts.
//
// A structural setting (an equalizer's band shape, an echo's capacity, a
// soft clipper's curve, a phaser's stage count, an expander's lookahead)
// fixes the node's storage and processing; unlike a parameter it cannot be
// smoothed or changed by a live control update.
#pragma once

#include <fx_core/graph/parameter_descriptor.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fx_core {

enum class EffectKindTag : std::uint8_t {
    Input = 0,
    Gain = 1,
    Mixer = 2,
    Equalizer = 3,
    Echo = 4,
    Reverb = 5,
    StereoWidth = 6,
    LinkedBusDynamics = 7,
    Compressor = 8,
    SoftClipper = 9,
    Chorus = 10,
    Phaser = 11,
    StereoDelay = 12,
    RoomReverb = 13,
    DeEsser = 14,
    TransientShaper = 15,
    StereoTremolo = 16,
    AutoPan = 17,
    Flanger = 18,
    Saturation = 19,
    StereoChorus = 20,
    TruePeakLimiter = 21,
    DynamicEqualizer = 22,
    MultibandCompressor = 23,
    Expander = 24,
    RotarySpeaker = 25,
    StereoPhaser = 26,
    AcousticRoom = 27,
    PatternDelay = 28,
    HarmonicDrive = 29,
    ResonanceSuppressor = 30,
    OctaveSynth = 31,
    StereoDetune = 32,
    HarmonicTremolo = 33,
    EnvelopeFilter = 34,
};

inline constexpr std::size_t effect_kind_count = 35;

// The band shape of an equalizer.
enum class FilterBandShape : std::uint8_t {
    Peak = 0,
    LowShelf = 1,
    HighShelf = 2,
    Lowpass = 3,
    Highpass = 4
};

enum class SoftClipperMode : std::uint8_t { Cubic = 0, Tanh = 1, Hard = 2, Asymmetric = 3 };

enum class ExpanderLookahead : std::uint8_t { Off = 0, Short = 1, Medium = 2, Long = 3 };

// The domains compilation holds the settings to, inclusive.
inline constexpr float min_echo_capacity_ms = 1.0F;
inline constexpr float max_echo_capacity_ms = 5000.0F;
inline constexpr std::uint32_t min_phaser_stages = 2;
inline constexpr std::uint32_t max_phaser_stages = 12;

// A kind and its structural setting. Kinds without a setting compare by tag
// alone; a setting read from a kind that does not carry it is the zero value
// (peak, cubic, off, 0 ms, 0 stages).
class EffectKind {
public:
    // A kind by its tag alone. A kind that carries a setting gets its zero
    // value: a peak equalizer, a cubic clipper, an expander without
    // lookahead, an echo of 0 ms and a phaser of 0 stages (the last two are
    // refused by compilation).
    [[nodiscard]] static constexpr EffectKind of(EffectKindTag tag) noexcept {
        return EffectKind(tag);
    }
    [[nodiscard]] static constexpr EffectKind echo(float maximum_delay_ms) noexcept {
        EffectKind kind(EffectKindTag::Echo);
        kind.maximum_delay_ms_ = maximum_delay_ms;
        return kind;
    }
    [[nodiscard]] static constexpr EffectKind equalizer(FilterBandShape shape) noexcept {
        return EffectKind(EffectKindTag::Equalizer, static_cast<std::uint8_t>(shape));
    }
    [[nodiscard]] static constexpr EffectKind soft_clipper(SoftClipperMode mode) noexcept {
        return EffectKind(EffectKindTag::SoftClipper, static_cast<std::uint8_t>(mode));
    }
    [[nodiscard]] static constexpr EffectKind phaser(std::uint32_t stages) noexcept {
        EffectKind kind(EffectKindTag::Phaser);
        kind.stages_ = stages;
        return kind;
    }
    [[nodiscard]] static constexpr EffectKind expander(ExpanderLookahead lookahead) noexcept {
        return EffectKind(EffectKindTag::Expander, static_cast<std::uint8_t>(lookahead));
    }

    [[nodiscard]] constexpr EffectKindTag tag() const noexcept { return tag_; }
    [[nodiscard]] constexpr FilterBandShape band_shape() const noexcept {
        return tag_ == EffectKindTag::Equalizer ? static_cast<FilterBandShape>(mode_)
                                                : FilterBandShape::Peak;
    }
    [[nodiscard]] constexpr SoftClipperMode clipper_mode() const noexcept {
        return tag_ == EffectKindTag::SoftClipper ? static_cast<SoftClipperMode>(mode_)
                                                  : SoftClipperMode::Cubic;
    }
    [[nodiscard]] constexpr ExpanderLookahead lookahead() const noexcept {
        return tag_ == EffectKindTag::Expander ? static_cast<ExpanderLookahead>(mode_)
                                               : ExpanderLookahead::Off;
    }
    [[nodiscard]] constexpr float maximum_delay_ms() const noexcept { return maximum_delay_ms_; }
    [[nodiscard]] constexpr std::uint32_t stages() const noexcept { return stages_; }

    // The kind's parameters in slot order (the order the runtime binds them
    // in). An equalizer in the lowpass and highpass shapes has no gain_db;
    // an echo's delay_ms reaches up to its capacity and defaults to the
    // smaller of the capacity and 350 ms. Empty for an input.
    [[nodiscard]] std::vector<EffectParameterDescriptor> parameter_descriptors() const;

    // Equal tags and equal settings, the echo's capacity compared bit for
    // bit: what a live control update must keep.
    [[nodiscard]] static bool same_structure(const EffectKind& a, const EffectKind& b) noexcept;

    friend bool operator==(const EffectKind&, const EffectKind&) = default;

private:
    constexpr explicit EffectKind(EffectKindTag tag, std::uint8_t mode = 0) noexcept
        : tag_(tag), mode_(mode) {}

    EffectKindTag tag_;
    std::uint8_t mode_ = 0; // band shape, clipper curve or lookahead
    std::uint32_t stages_ = 0;
    float maximum_delay_ms_ = 0.0F;
};

// JSON names of the kinds and of the settings, e.g. "stereo_width",
// "low_shelf", "asymmetric", "medium".
[[nodiscard]] std::string_view kind_name(EffectKindTag tag) noexcept;
[[nodiscard]] std::string_view shape_name(FilterBandShape shape) noexcept;
[[nodiscard]] std::string_view mode_name(SoftClipperMode mode) noexcept;
[[nodiscard]] std::string_view lookahead_name(ExpanderLookahead lookahead) noexcept;

// Appends the shape's name as a quoted JSON string (`"low_shelf"`), through
// the quoted-string routine every document writer shares.
void serialize(FilterBandShape shape, std::string& out);

} // namespace fx_core
