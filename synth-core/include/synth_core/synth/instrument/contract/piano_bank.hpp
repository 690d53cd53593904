// The sampled layers a piano plays from: multi-samples, each recorded at a
// root key, and a velocity map that names the layer for every key and
// velocity byte. Validated where it is made, immutable, and shared by handle
// between the description, the instrument and its voices.
#pragma once

#include <synth_core/synth/common/audio_error.hpp>
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

namespace synth_core {

struct PianoLayer {
    std::shared_ptr<const SampleBuffer> sample; // a mono sound plays its one plane on both sides
    float fine_tune_cents = 0.0f;
    float gain = 1.0f;
    std::uint8_t root_key = 60; // the key that plays the sample as recorded
    // The key and velocity zone the layer was recorded for, as its maker
    // describes it. The velocity map decides what plays; the voices read
    // none of these four, and the scene document keeps them.
    std::uint8_t lowest_key = 0;
    std::uint8_t highest_key = 127;
    std::uint8_t lowest_velocity = 1;
    std::uint8_t highest_velocity = 127;

    friend bool operator==(const PianoLayer&, const PianoLayer&) = default;
};

class PianoBank {
public:
    static constexpr std::size_t keys = 128;
    static constexpr std::size_t velocity_bytes = 128;
    static constexpr std::size_t map_entries = keys * velocity_bytes;

    // The bank of `layers` and `velocity_map` (entry key × 128 + velocity
    // byte is a layer index). Refused as AudioError::InvalidInput:
    //   "a piano bank needs at least one layer";
    //   "piano layer {i} has no sample frames" (no sample, or an empty one);
    //   "piano layer {i} has a gain that is not finite";
    //   "a piano velocity map holds 16384 entries, not {n}";
    //   "piano velocity map entry {e} names layer {l} of {count}".
    // So every read a voice makes of the map and the layers stays inside.
    [[nodiscard]] static std::expected<std::shared_ptr<const PianoBank>, AudioError>
    create(std::vector<PianoLayer> layers, std::vector<std::uint16_t> velocity_map);

    [[nodiscard]] std::span<const PianoLayer> layers() const noexcept { return layers_; }
    [[nodiscard]] std::span<const std::uint16_t> velocity_map() const noexcept {
        return velocity_map_;
    }
    // The layer index for `key` and `velocity_byte` (each below 128).
    [[nodiscard]] std::uint16_t layer_index(std::uint8_t key,
                                            std::uint8_t velocity_byte) const noexcept {
        return velocity_map_[std::size_t{key} * velocity_bytes + velocity_byte];
    }

private:
    PianoBank(std::vector<PianoLayer> layers, std::vector<std::uint16_t> velocity_map) noexcept
        : layers_(std::move(layers)), velocity_map_(std::move(velocity_map)) {}

    std::vector<PianoLayer> layers_;
    std::vector<std::uint16_t> velocity_map_;
};

} // namespace synth_core
