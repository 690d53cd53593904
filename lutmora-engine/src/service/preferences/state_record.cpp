// The preferences service's record: submissions, the initial load and the
// settlement of each write.
#include <lutmora_engine/service/preferences/state_record.hpp>

#include <lutmora_engine/infra/bounded_message.hpp>

#include <base_core/message_table.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace lutmora_engine {
namespace {

// The counters stop here instead of wrapping to 0, which would make a new revision look older than
// a saved one and let a reset identity repeat.
constexpr std::uint64_t counter_limit = std::numeric_limits<std::uint64_t>::max();

// Fixed sentences; a refused validation speaks for itself.
constexpr std::array<base_core::MessageRow<PreferencesRefusalKind>, 5> refusal_sentences{{
    {PreferencesRefusalKind::Invalid, ""},
    {PreferencesRefusalKind::NotReady, "The settings service is not ready"},
    {PreferencesRefusalKind::Preserved,
     "Existing settings were preserved; reset saved settings before replacing them"},
    {PreferencesRefusalKind::RevisionsExhausted, "Settings revisions are exhausted"},
    {PreferencesRefusalKind::ResetIdentitiesExhausted, "Settings reset identities are exhausted"},
}};
static_assert(base_core::rows_in_order(refusal_sentences));

// Not for Invalid, whose sentence comes from a cause that this form does not carry.
std::unexpected<PreferencesRefusal> refuse(PreferencesRefusalKind kind) {
    return std::unexpected(PreferencesRefusal::plain(kind));
}

} // namespace

std::string PreferencesRefusal::message() const {
    if (kind == PreferencesRefusalKind::Invalid) {
        return cause.message();
    }
    return std::string(base_core::sentence_of(kind, refusal_sentences));
}

// The caller holds the mailbox mutex and has validated the preferences. All refusals come before
// the first change, so a refused submission leaves the record as it was.
std::expected<void, PreferencesRefusal> PreferencesRecord::accept(AppPreferences preferences,
                                                                  bool reset) {
    if (!ready || shutdown) {
        return refuse(PreferencesRefusalKind::NotReady);
    }
    if (!reset && preserved && !pending_reset) {
        return refuse(PreferencesRefusalKind::Preserved);
    }
    if (requested_revision == counter_limit) {
        return refuse(PreferencesRefusalKind::RevisionsExhausted);
    }
    if (reset && reset_counter == counter_limit) {
        return refuse(PreferencesRefusalKind::ResetIdentitiesExhausted);
    }
    // Lifting `preserved` now, before the reset is written, lets ordinary submissions follow it at
    // once.
    if (reset) {
        ++reset_counter;
        pending_reset = reset_counter;
        preserved = false;
    }
    ++requested_revision;
    current = preferences;
    // Replaces a request the thread has not taken yet, so only the newest is written. Carrying
    // pending_reset keeps an unwritten reset alive: if reset 1 waits at revision 5 and a plain
    // submission replaces it, revision 6 still goes out with reset 1.
    request = PreferencesRequest{pending_reset, std::move(preferences), requested_revision};
    return {};
}

void PreferencesRecord::publish_load(
    const std::expected<AppPreferences, settings_file::LoadError>& loaded) {
    if (loaded) {
        current = *loaded;
    } else {
        preserved = true;
        message = bounded_message(loaded.error().message());
    }
    // Set after a failed load too, or the user could never submit the reset that replaces the
    // file.
    ready = true;
}

void PreferencesRecord::settle(
    const PreferencesRequest& written,
    const std::expected<void, settings_file::SettingsSaveFailure>& result) {
    // A failed write leaves saved_revision and pending_reset alone, so the next submission carries
    // the same reset again.
    if (!result) {
        message = bounded_message(result.error().message);
        preserved = result.error().preserved && !pending_reset;
        return;
    }
    // Writes happen in revision order; should one ever settle late, the
    // published revision still never goes back.
    saved_revision = std::max(saved_revision, written.revision);
    message.reset();
    preserved = false;
    // Only the reset that was written is settled: if reset 2 was accepted while reset 1 was being
    // saved, 2 stays pending.
    if (written.reset && pending_reset == written.reset) {
        pending_reset.reset();
        // A request queued during the write may carry the same identity. Its reset is done, so
        // clearing it makes that save check the existing file again.
        if (request && request->reset == written.reset) {
            request->reset.reset();
        }
    }
}

// Copies the fields; the caller holds the mutex so that they belong together.
PreferencesState PreferencesRecord::state() const {
    return PreferencesState{current,   message, requested_revision, saved_revision, ready,
                            preserved, stopped};
}

} // namespace lutmora_engine
