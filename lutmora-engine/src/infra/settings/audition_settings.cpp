// Checks of the output device settings and of the audition settings whole.
#include <lutmora_engine/infra/settings/audition_settings.hpp>

#include "domain/document/contains.hpp"

#include <base_core/utf8.hpp>

#include <string_view>

namespace lutmora_engine {
namespace {

[[nodiscard]] bool is_control_character(char32_t code_point) noexcept {
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

// A name that reaches the file must read back: the reader takes only
// well-formed UTF-8, and a name that is blank or holds control characters
// names no device a user could choose.
[[nodiscard]] bool is_acceptable_device_name(std::string_view name) noexcept {
    if (name.size() > max_device_name_bytes || !base_core::is_valid_utf8(name) ||
        base_core::trim_white_space(name).empty()) {
        return false;
    }
    for (std::size_t offset = 0; offset < name.size();) {
        std::size_t length = 0;
        if (is_control_character(base_core::decode_at(name, offset, length))) {
            return false;
        }
        offset += length;
    }
    return true;
}

} // namespace

std::expected<void, SettingsError> OutputSettings::validate() const {
    const auto out_of_bounds =
        std::unexpected(SettingsError::plain(SettingsErrorKind::OutputOutOfBounds));
    if (device && !is_acceptable_device_name(*device)) {
        return out_of_bounds;
    }
    if (sample_rate && !detail::contains(supported_sample_rates, *sample_rate)) {
        return out_of_bounds;
    }
    if (!detail::contains(supported_buffer_frames, buffer_frames)) {
        return out_of_bounds;
    }
    return {};
}

std::expected<void, SettingsError> AuditionSettings::validate() const {
    if (auto checked = sound.validate(); !checked) {
        return checked;
    }
    return output.validate();
}

} // namespace lutmora_engine
