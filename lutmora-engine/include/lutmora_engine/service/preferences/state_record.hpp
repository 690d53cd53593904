// The shared record of the preferences service: the single request slot,
// the published state with its revisions, the reset ids, and the rules by
// which submissions, the initial load and each write change them.
#pragma once

#include <lutmora_engine/infra/settings/settings_error.hpp>
#include <lutmora_engine/service/preferences/app_preferences.hpp>
#include <lutmora_engine/service/preferences/settings_file.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace lutmora_engine {

// One queued write. With `reset` the write replaces the file without looking
// at it and carries out that reset id; without, it is an ordinary save.
struct PreferencesRequest {
    std::optional<std::uint64_t> reset;
    AppPreferences preferences;
    std::uint64_t revision = 0; // the revision the write publishes

    friend bool operator==(const PreferencesRequest&, const PreferencesRequest&) = default;
};

// What the interface reads each frame. A write is pending while
// `requested_revision` is above `saved_revision` and there is no `message`.
struct PreferencesState {
    AppPreferences preferences;
    std::optional<std::string> message; // the latest load or save failure
    std::uint64_t requested_revision = 0;
    std::uint64_t saved_revision = 0;
    bool ready = false;     // the initial load has been published
    bool preserved = false; // a file that could not be verified is kept; ordinary saves refused
    bool stopped = false;   // the service's thread has left its loop

    friend bool operator==(const PreferencesState&, const PreferencesState&) = default;
};

enum class PreferencesRefusalKind : std::uint8_t {
    Invalid,                  // carries the SettingsError of `AppPreferences::validate`
    NotReady,                 // before the initial load is published, or after shutdown
    Preserved,                // an ordinary save over a preserved file with no reset pending
    RevisionsExhausted,       // the revision counter is at its largest value
    ResetIdentitiesExhausted, // the reset counter is at its largest value
};

struct PreferencesRefusal {
    PreferencesRefusalKind kind = PreferencesRefusalKind::NotReady;
    SettingsError cause{}; // meaningful for `Invalid` only

    [[nodiscard]] static PreferencesRefusal plain(PreferencesRefusalKind kind) noexcept {
        return {kind, {}};
    }
    [[nodiscard]] static PreferencesRefusal invalid(SettingsError error) noexcept {
        return {PreferencesRefusalKind::Invalid, error};
    }

    // "The settings service is not ready", "Existing settings were preserved;
    // reset saved settings before replacing them", "Settings revisions are
    // exhausted", "Settings reset identities are exhausted", or the
    // validation sentence.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const PreferencesRefusal&, const PreferencesRefusal&) = default;
};

// The fields the mailbox lock guards; every member function runs under it.
// A default-constructed record is the service's initial state.
struct PreferencesRecord {
    std::optional<std::uint64_t> pending_reset; // the newest reset asked for, not yet written
    std::optional<PreferencesRequest> request;  // the single request slot
    AppPreferences current;                     // loaded at start, then the latest submission
    std::optional<std::string> message;         // bounded to 4096 bytes
    std::uint64_t requested_revision = 0;       // of the latest accepted submission
    std::uint64_t saved_revision = 0;           // of the latest successful write
    bool ready = false;
    bool preserved = false;
    bool stopped = false;
    std::uint64_t reset_counter = 0; // the last reset id given out
    bool shutdown = false;           // set once by the client, never cleared

    friend bool operator==(const PreferencesRecord&, const PreferencesRecord&) = default;

    // Accepts already validated `preferences` as the next revision, in
    // place of any waiting request; with `reset`, under a new reset id that
    // also clears `preserved`. A request queued while a reset is pending
    // carries that reset's id. Refused, changing nothing: `NotReady`, then
    // `Preserved`, then `RevisionsExhausted`, then (resets only)
    // `ResetIdentitiesExhausted`; neither counter ever wraps.
    [[nodiscard]] std::expected<void, PreferencesRefusal> accept(AppPreferences preferences,
                                                                 bool reset);

    // Publishes the initial load: the loaded preferences become `current`
    // (a missing file gave the defaults), or a failure keeps `current`, sets
    // `preserved` and the bounded failure text; `ready` either way.
    void publish_load(const std::expected<AppPreferences, settings_file::LoadError>& loaded);

    // Settles the write of `written`. Success: `saved_revision` becomes its
    // revision (never lower than before), `message` and `preserved` clear, and its reset id, when
    // it is still the pending one, is done (also for a newer request in the slot that carries it,
    // which becomes an ordinary save). Failure: the bounded text becomes `message`; `preserved` is
    // set only when the failure kept an existing file and no reset is pending.
    void settle(const PreferencesRequest& written,
                const std::expected<void, settings_file::SettingsSaveFailure>& result);

    // The copy the interface reads.
    [[nodiscard]] PreferencesState state() const;
};

} // namespace lutmora_engine
