// The growable byte buffer a scene document is written into: every value
// little-endian, no padding, and never more than 256 MiB. A growth the
// allocator refuses is a refusal like the ceiling, never an abort. A write
// of several values stops at the first refusal and returns it unchanged;
// the values after it are not written.
#pragma once

#include <synth_core/synth/common/guitar_config.hpp>
#include <synth_core/synth/instrument/contract/piano_params.hpp>
#include <synth_core/synth/instrument/contract/pluck_params.hpp>
#include <synth_core/synth/mpe/mpe_input_config.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace synth_core {

enum class EncodeRefusal : std::uint8_t {
    Limit,   // the document would pass its ceiling, or the buffer could not grow
    Invalid, // a value the document cannot hold canonically
};

class SceneEncoder {
public:
    static constexpr std::uint64_t max_bytes = std::uint64_t{256} << 20;

    using Result = std::expected<void, EncodeRefusal>;

    Result put_u8(std::uint8_t value) { return put_bytes(std::span(&value, 1)); }
    Result put_tag(std::uint8_t tag) { return put_u8(tag); }
    Result put_u32(std::uint32_t value) { return put_le(value); }
    Result put_u64(std::uint64_t value) { return put_le(value); }
    // Both words in order; the second only when the first was written.
    Result put_u64_pair(std::uint64_t first, std::uint64_t second) {
        if (auto done = put_u64(first); !done) {
            return done;
        }
        return put_u64(second);
    }
    Result put_f32(float value);
    Result put_f64(double value);
    Result put_quad_f32(const std::array<float, 4>& values);
    Result put_bytes(std::span<const std::uint8_t> bytes);
    Result put_text(std::string_view text);

    // A presence byte (0 absent, 1 present), then the value when present.
    Result put_option_u64(const std::optional<std::uint64_t>& value);
    Result put_option_f64(const std::optional<double>& value);

    // The pluck model's five numbers, in declared order.
    Result put_pluck_parameters(const PluckParams& params);
    // The guitar tone's ten numbers and its seed.
    Result put_guitar_config(const GuitarConfig& config);
    // The piano's seven numbers (28 bytes), in declared order: brightness,
    // hardness, decay, stereo width, release, tune, level.
    Result put_f32_record(const PianoParams& params);

    // One MPE input route, five bytes: the input, the lower zone's track,
    // the upper zone's track, then the routing tail.
    Result put_mpe_route(const MpeInputConfig& route);
    // The lower zone's member count, then the upper zone's.
    Result put_routing_tail(const MpeInputConfig& route);

    [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
    [[nodiscard]] std::vector<std::uint8_t> take() noexcept { return std::move(bytes_); }

private:
    template <typename Unsigned>
    Result put_le(Unsigned value) {
        std::array<std::uint8_t, sizeof(Unsigned)> le{};
        for (std::size_t i = 0; i < le.size(); ++i) {
            le[i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        return put_bytes(le);
    }

    std::vector<std::uint8_t> bytes_;
};

} // namespace synth_core
