// Feeds arbitrary bytes to what loading the preferences does after the read:
// the strict record reader and the range checks. Nothing may crash. A sound
// value beyond the binary32 range reads as an infinity, which the check
// refuses (a save never writes it: the text would hold null there); every
// other record that reads writes the text a save writes and reads back as the
// same record, and its check answers the same way again.
#include "round_trip.hpp"

#include "service/preferences/preferences_json.hpp"

#include <lutmora_engine/infra/settings/sound_settings.hpp>
#include <lutmora_engine/service/preferences/app_preferences.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

namespace json = lutmora_engine::json;
using lutmora_engine::AppPreferences;
using lutmora_engine::preferences_json::PreferencesCodec;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto preferences = AppPreferences::from_slice(input);
    if (!preferences) {
        lutmora_fuzz::check_failure(preferences.error(), input);
        return 0;
    }
    const auto valid = preferences->validate();
    if (!valid) {
        LUTMORA_INVARIANT(!valid.error().message().empty(), "every refusal has a sentence");
    }
    const auto& sound = preferences->audition.sound;
    const bool finite = std::ranges::all_of(lutmora_engine::sound_field_rows, [&](const auto& row) {
        return std::isfinite(sound.*row.member);
    });
    if (!finite) {
        LUTMORA_INVARIANT(!valid, "a sound value beyond the binary32 range fails the check");
        const auto codec = json::from_slice<PreferencesCodec>(input);
        LUTMORA_INVARIANT(codec.has_value() && *codec == *preferences,
                          "the loader and the codec read the same record");
        return 0;
    }
    // The loader's reader and the codec a save writes with are one record.
    const auto read = lutmora_fuzz::check_record<PreferencesCodec>(input);
    LUTMORA_INVARIANT(read.has_value() && *read == *preferences,
                      "the loader and the codec read the same record");
    const auto reread =
        AppPreferences::from_slice(json::to_text<PreferencesCodec>(*read, json::Layout::Pretty));
    LUTMORA_INVARIANT(reread.has_value() && *reread == *preferences,
                      "saved preferences load as themselves");
    LUTMORA_INVARIANT(reread->validate().has_value() == valid.has_value(),
                      "saved preferences pass or fail their check as before");
    return 0;
}
