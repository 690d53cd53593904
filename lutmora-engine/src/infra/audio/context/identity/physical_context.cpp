// The context identity of a performance, from its tone and open strings.
#include <lutmora_engine/infra/audio/context/identity/physical_context.hpp>

#include <array>
#include <bit>
#include <cstddef>

namespace lutmora_engine::audio_context {

// Turns a tone, its open pitches and its capo into one context value. The tone is flattened into
// identity bytes, field by field in the order of sound_field_rows, so reordering that table
// changes the identity of the same tone.
sequencer_core::PhysicalContext physical_context(const SoundSettings& sound,
                                                 const OpenPitches& open_pitches,
                                                 std::uint8_t capo) noexcept {
    sequencer_core::PhysicalContext context;
    std::size_t at = 0;
    for (const SoundFieldRow& row : sound_field_rows) {
        const auto bits = std::bit_cast<std::uint32_t>(sound.*row.member);
        for (unsigned shift = 0; shift < 32; shift += 8) {
            // The lowest byte goes first whatever the machine's own byte order: 1.0f has the bits
            // 0x3F800000 and is stored as 00, 00, 80, 3F.
            context.identity[at++] = static_cast<std::uint8_t>(bits >> shift);
        }
    }
    static_assert(sound_field_count * 4 == std::tuple_size_v<decltype(context.identity)>,
                  "eight four-byte tone values fill the identity");
    context.open_pitches = open_pitches;
    context.capo = capo;
    return context;
}

} // namespace lutmora_engine::audio_context
