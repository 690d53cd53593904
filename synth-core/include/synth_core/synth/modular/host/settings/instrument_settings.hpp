// The instrument-level settings of a modular instrument in one record: the
// master tuning, the remembered play and glide state, the current play mode,
// the voice envelope and gain, and the patch's reference frequency. The
// host assembles it as its settings snapshot, instrument updates edit it
// and a mapping install rebases an edit onto it. Every edit works on a copy
// and keeps it only when the result is valid; a refusal is the answer
// false with the record unchanged.
#pragma once

#include <synth_core/synth/modular/host/settings/setting_descriptors.hpp>
#include <synth_core/synth/modular/patch/modular_patch.hpp>
#include <synth_core/synth/modular/tuning/tuning_controls.hpp>
#include <synth_core/synth/voice/config/glide_mode_record.hpp>
#include <synth_core/synth/voice/config/voice_config.hpp>

#include <cstdint>
#include <optional>
#include <variant>

namespace synth_core::modular {

// What the settings remember while it is not in force: the mono mode while
// the voices are polyphonic, each glide pair while another glide kind is
// active, the reference frequency while the override is off. An absent part
// is not remembered. (The host keeps this part as its voice settings.)
struct RememberedSettings {
    std::optional<GlideModeRecord> stored_mode{};
    std::optional<LinearGlidePair> linear_pair{};
    std::optional<ExponentialGlidePair> exponential_pair{};
    std::optional<double> stored_reference{};

    friend bool operator==(const RememberedSettings&, const RememberedSettings&) = default;
};

struct SettingsEdit;

struct InstrumentSettings {
    TuningControls tuning{};
    RememberedSettings remembered{};
    // The current mode; `Polyphonic` means the voices are a pool.
    GlideModeRecord mode = GlideModeRecord::polyphonic();
    // Attack, decay, sustain, release, velocity amount and voice gain.
    VoiceSettings envelope{};
    // The compiled patch's reference frequency, Hz.
    double patch_reference = 440.0;

    [[nodiscard]] bool is_mono() const noexcept { return mode.is_mono(); }

    // The mono record the mono settings read: the mode when mono, else the
    // remembered mode (when it is not polyphonic), else the default mono
    // mode (no glide, legato on, the first note's velocity, glides on
    // overlapping notes, last-note priority).
    [[nodiscard]] GlideModeRecord active_mono() const noexcept;

    // The setting's current value: the envelope values; 1 or 0 for a mono or
    // polyphonic mode; the active mono record's options and glide kind; a
    // glide pair from the active record when its kind matches, else the
    // remembered pair, else the defaults 24 and 36 st/s or 80 and 120 ms;
    // the tuning; the reference override's frequency, else the remembered
    // reference, else the patch's.
    [[nodiscard]] double get(SettingId id) const noexcept;

    // The patch reference is a finite reference frequency; the remembered
    // mode passes the glide-law check, the remembered pairs pass it as laws
    // of their kind and the remembered reference is a reference frequency;
    // and every setting's descriptor accepts its current value.
    [[nodiscard]] bool is_valid() const noexcept;

    // Sets one setting, remembering what the change puts out of force.
    // Refused when the descriptor refuses the value. A value equal to a
    // setting in force changes nothing and answers whether the record is
    // valid.
    bool set(SettingId id, double value) noexcept;

    // Puts a play mode in force. A linear or exponential law must be valid;
    // going polyphonic remembers the mono mode; leaving a linear or
    // exponential glide for another kind remembers its pair.
    bool set_mode(const GlideModeRecord& law) noexcept;

    // Puts validated tuning controls in force; dropping a reference override
    // remembers its frequency.
    bool set_tuning(const TuningControls& controls) noexcept;

    // Applies an edit by its kind: a whole record (valid, with the same
    // patch reference bits and the same topology), an envelope (resolved
    // through the envelope's control laws at the sample rate), tuning
    // controls (resolved against the current ones), a mono mode (only while
    // mono) or one setting by id (never the play mode).
    bool apply_edit(const SettingsEdit& edit, float sample_rate) noexcept;

    // An edit prepared against `from` (leading to `to`), installed where the
    // settings are now `current`: what the edit touched keeps `to`'s value,
    // everything else is brought back to `current`'s (the play mode, glide
    // law and reference override first; a refused setting stays as the edit
    // left it). The caller checks the result's validity, reference and
    // topology.
    [[nodiscard]] static InstrumentSettings rebase(const InstrumentSettings& from,
                                                   const InstrumentSettings& current,
                                                   const InstrumentSettings& to) noexcept;

    friend bool operator==(const InstrumentSettings&, const InstrumentSettings&) = default;
};

// The edits of the instrument settings that instrument updates carry.
struct EnvelopeEdit {
    VoiceSettings values{};
    friend bool operator==(const EnvelopeEdit&, const EnvelopeEdit&) = default;
};
struct TuningEdit {
    TuningControls controls{};
    friend bool operator==(const TuningEdit&, const TuningEdit&) = default;
};
struct MonoModeEdit {
    GlideModeRecord mode{};
    friend bool operator==(const MonoModeEdit&, const MonoModeEdit&) = default;
};
// The setting's id as the update carries it (a byte; 20 and above name no
// setting).
struct SettingEdit {
    std::uint8_t id = 0;
    double value = 0.0;
    friend bool operator==(const SettingEdit&, const SettingEdit&) = default;
};

struct SettingsEdit {
    std::variant<InstrumentSettings, EnvelopeEdit, TuningEdit, MonoModeEdit, SettingEdit> value;
    friend bool operator==(const SettingsEdit&, const SettingsEdit&) = default;
};

} // namespace synth_core::modular
