// The render-ahead settings check and the shared record's sizing.
#include <pcm_core/render_ahead/render_ahead_shared.hpp>

#include <base_core/invariant.hpp>

namespace pcm_core::render_ahead {

// Checks both settings against limits that are themselves accepted, then sizes the shared ring
// from them. The ring is built in the initialiser list, so the settings are checked again inside
// the helper that computes its capacity, before the ring exists.
std::expected<void, RenderAheadError> RenderAheadSettings::validate() const {
    if (block_frames < min_block_frames || block_frames > max_block_frames ||
        ahead_blocks < min_ahead_blocks || ahead_blocks > max_ahead_blocks) {
        return std::unexpected(RenderAheadError::of(RenderAheadErrorKind::InvalidSettings));
    }
    return {};
}

namespace {

std::uint64_t checked_ahead_frames(RenderAheadSettings settings) {
    // Runs before the capacity is computed: 1024 block frames with 8 ahead blocks give 8192.
    LUTMORA_INVARIANT(settings.validate().has_value(),
                      "render-ahead settings are validated before the channel is made");
    return settings.ahead_frames();
}

} // namespace

RenderAheadShared::RenderAheadShared(RenderAheadSettings settings)
    : settings_(settings),
      ring_(sync_core::SpscRing<RenderAheadFrame>::with_capacity(checked_ahead_frames(settings))) {}

} // namespace pcm_core::render_ahead
