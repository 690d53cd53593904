/*
 * Appends scene values to one growing byte buffer with a fixed ceiling. Composite writers break a
 * record into bytes, words and floats in a set order and stop at the first refusal, which they
 * hand back to the caller. Values written before a refusal stay in the buffer, so an encoder that
 * has refused should be dropped and not continued.
 */
#include <synth_core/synth/scene/scene_encoder.hpp>

#include <algorithm>
#include <bit>
#include <new>
#include <stdexcept>

namespace synth_core {

// Either appends the whole span or refuses with Limit and leaves the contents as they were. An
// allocation failure while reserving is reported in the same way as reaching the ceiling.
SceneEncoder::Result SceneEncoder::put_bytes(std::span<const std::uint8_t> bytes) {
    const std::uint64_t size = bytes_.size();
    // The ceiling is checked before the buffer grows.
    if (bytes.size() > max_bytes - size) {
        return std::unexpected(EncodeRefusal::Limit);
    }
    const std::uint64_t needed = size + bytes.size();
    if (needed > bytes_.capacity()) {
        // Doubling keeps repeated small writes from reallocating each time, with 256 as the
        // smallest step.
        const std::uint64_t doubled = std::max<std::uint64_t>(bytes_.capacity() * 2, 256);
        try {
            // The ceiling test above ensures needed is at most max_bytes, as clamp requires. From
            // capacity 256, a need of 270 reserves 512, while a need of 1250 reserves 1250.
            bytes_.reserve(static_cast<std::size_t>(std::clamp(doubled, needed, max_bytes)));
        } catch (const std::bad_alloc&) {
            return std::unexpected(EncodeRefusal::Limit);
        } catch (const std::length_error&) {
            return std::unexpected(EncodeRefusal::Limit);
        }
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
}

SceneEncoder::Result SceneEncoder::put_text(std::string_view text) {
    return put_bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Stores the bit pattern, not a rounded or printed number: 1.0 becomes 0x3F800000, and 0.0 and
// -0.0 stay distinct.
SceneEncoder::Result SceneEncoder::put_f32(float value) {
    return put_u32(std::bit_cast<std::uint32_t>(value));
}

SceneEncoder::Result SceneEncoder::put_f64(double value) {
    return put_u64(std::bit_cast<std::uint64_t>(value));
}

SceneEncoder::Result SceneEncoder::put_quad_f32(const std::array<float, 4>& values) {
    for (const float value : values) {
        if (auto done = put_f32(value); !done) {
            return done;
        }
    }
    return {};
}

SceneEncoder::Result SceneEncoder::put_option_u64(const std::optional<std::uint64_t>& value) {
    // One return serves two cases: a refused flag gives the error, and an absent value gives
    // success after the 0 flag.
    if (auto done = put_u8(value ? 1 : 0); !done || !value) {
        return done;
    }
    return put_u64(*value);
}

SceneEncoder::Result SceneEncoder::put_option_f64(const std::optional<double>& value) {
    if (auto done = put_u8(value ? 1 : 0); !done || !value) {
        return done;
    }
    return put_f64(*value);
}

SceneEncoder::Result SceneEncoder::put_pluck_parameters(const PluckParams& params) {
    if (auto done =
            put_quad_f32({params.decay_s, params.damping, params.brightness, params.pick_position});
        !done) {
        return done;
    }
    return put_f32(params.level);
}

// Writes ten floats and then the seed. Open note, capo and string index are not included;
// encode_track writes them where they apply.
SceneEncoder::Result SceneEncoder::put_guitar_config(const GuitarConfig& config) {
    const std::array<float, 10> numbers{config.decay_s,       config.damping,    config.brightness,
                                        config.pick_position, config.attack_ms,  config.release_ms,
                                        config.body_mix,      config.body_scale, config.pan,
                                        config.level};
    for (const float number : numbers) {
        if (auto done = put_f32(number); !done) {
            return done;
        }
    }
    return put_u32(config.seed);
}

SceneEncoder::Result SceneEncoder::put_f32_record(const PianoParams& params) {
    const std::array<float, 7> numbers{params.brightness,   params.hardness,   params.decay,
                                       params.stereo_width, params.release_ms, params.tune_cents,
                                       params.level};
    for (const float number : numbers) {
        if (auto done = put_f32(number); !done) {
            return done;
        }
    }
    return {};
}

SceneEncoder::Result SceneEncoder::put_mpe_route(const MpeInputConfig& route) {
    for (const std::uint8_t byte : {route.input, route.lower_track, route.upper_track}) {
        if (auto done = put_u8(byte); !done) {
            return done;
        }
    }
    return put_routing_tail(route);
}

// Completes the route after the input and track bytes, lower members before upper.
SceneEncoder::Result SceneEncoder::put_routing_tail(const MpeInputConfig& route) {
    if (auto done = put_u8(route.lower_members); !done) {
        return done;
    }
    return put_u8(route.upper_members);
}

} // namespace synth_core
