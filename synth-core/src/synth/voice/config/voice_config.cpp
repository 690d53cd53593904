// The texts of the voice configuration and the glide law's validity test.
#include <synth_core/synth/voice/config/voice_config.hpp>

#include "synth/common/text_rows.hpp"

#include <array>
#include <cmath>

namespace synth_core {
namespace {

using synth_core::detail::TextRow;

// Gives the voice enumerations their fixed texts and tests whether a glide law's rise and fall
// suit its kind. Each text_of overload looks its value up in its own table, and a static_assert
// beside each table checks the row order at compile time.
constexpr std::array<TextRow<VoicePriority>, 3> priority_texts{{
    {VoicePriority::Last, "last"},
    {VoicePriority::HighestKey, "highest_key"},
    {VoicePriority::LowestKey, "lowest_key"},
}};
// Rows added or moved out of the order this check accepts stop the build.
static_assert(synth_core::detail::text_rows_in_order(priority_texts));

constexpr std::array<TextRow<VelocityMode>, 2> velocity_texts{{
    {VelocityMode::KeepInitial, "keep_initial"},
    {VelocityMode::FollowNote, "follow_note"},
}};
static_assert(synth_core::detail::text_rows_in_order(velocity_texts));

constexpr std::array<TextRow<GlideApplication>, 2> application_texts{{
    {GlideApplication::Always, "always"},
    {GlideApplication::OverlapOnly, "overlap_only"},
}};
static_assert(synth_core::detail::text_rows_in_order(application_texts));

constexpr std::array<TextRow<GlideKind>, 3> glide_texts{{
    {GlideKind::Off, "off"},
    {GlideKind::Linear, "linear"},
    {GlideKind::Exponential, "exponential"},
}};
static_assert(synth_core::detail::text_rows_in_order(glide_texts));

// Both bounds count as inside; NaN and the infinities fail.
[[nodiscard]] bool within(float value, float low, float high) noexcept {
    return std::isfinite(value) && value >= low && value <= high;
}

} // namespace

std::string_view text_of(VoicePriority priority) noexcept {
    return synth_core::detail::text_in(priority_texts, priority);
}

std::string_view text_of(VelocityMode mode) noexcept {
    return synth_core::detail::text_in(velocity_texts, mode);
}

std::string_view text_of(GlideApplication application) noexcept {
    return synth_core::detail::text_in(application_texts, application);
}

std::string_view text_of(GlideKind kind) noexcept {
    // A kind other than off and linear reads as exponential, so an unlisted value never reaches
    // the table lookup.
    if (kind != GlideKind::Off && kind != GlideKind::Linear) {
        return synth_core::detail::text_in(glide_texts, GlideKind::Exponential);
    }
    return synth_core::detail::text_in(glide_texts, kind);
}

bool GlideLaw::is_valid() const noexcept {
    // With the glide off, rise and fall are not looked at, so even a NaN there leaves the law
    // valid.
    if (kind == GlideKind::Off) {
        return true;
    }
    // Negative zero compares equal to the lower bound 0; a negative
    // subnormal lies below it.
    if (kind == GlideKind::Linear) {
        return within(rise, 0.0f, linear_rate_maximum) && within(fall, 0.0f, linear_rate_maximum);
    }
    // Every remaining kind is held to the exponential time range, and both values must pass.
    return within(rise, exponential_time_minimum, exponential_time_maximum) &&
           within(fall, exponential_time_minimum, exponential_time_maximum);
}

std::string_view VoiceConfig::type_text() const noexcept {
    return is_polyphonic() ? "polyphonic" : "monophonic";
}

} // namespace synth_core
