// The recovery revision, and applying, saving and resetting preferences.
#include "state/app_state.hpp"

#include <utility>

namespace lutmora::state {

using lutmora_engine::AppPreferences;

void AppState::publish_recovery_revision() {
    if (recovery) {
        recovery_submit_revision(*recovery, model.document(), project_path,
                                 model.has_unsaved_changes());
    }
}

// Runs repeatedly, but takes over the loaded preferences only the first time they are ready. Later
// calls refresh just the message and the reset flag, so choices made in the workspace since then
// are not overwritten.
void AppState::poll_preferences() {
    if (!preferences_client) {
        return;
    }
    lutmora_engine::PreferencesState published = preferences_client->state();
    if (!published.ready) {
        return;
    }
    preferences_message = std::move(published.message);
    preferences_need_reset = published.preserved;
    if (!preferences_applied) {
        // Must come before the move on the next line, which empties the value read here.
        apply_loaded_preferences(published.preferences);
        preferences = std::move(published.preferences);
        preferences_applied = true;
    }
}

AppPreferences AppState::workspace_preferences() const {
    AppPreferences built;
    built.language = workspace.language;
    built.dark = workspace.dark_theme;
    built.auto_audition = workspace.auto_audition;
    built.looping = workspace.looping;
    built.search = workspace.search_options;
    built.audition = views::audition_settings(workspace);
    return built;
}

void AppState::apply_loaded_preferences(const AppPreferences& loaded) {
    // Compared before the workspace options are overwritten below; afterwards the two would be
    // equal and the search would not be repeated.
    const bool search_changed = loaded.search != workspace.search_options;
    workspace.language = loaded.language;
    workspace.dark_theme = loaded.dark;
    workspace.auto_audition = loaded.auto_audition;
    workspace.looping = loaded.looping;
    workspace.search_options = loaded.search;
    workspace.output = loaded.audition.output;
    workspace.sound = loaded.audition.sound;
    // An audio refusal becomes a message only: the workspace keeps the loaded values and the
    // search is still resubmitted.
    if (auto applied = audio.apply_settings(loaded.audition); !applied) {
        preferences_message = std::move(applied.error());
    }
    if (search_changed) {
        resubmit_search();
    }
}

void AppState::save_changed_preferences() {
    // Until the stored preferences have been applied, the workspace does not reflect them, and
    // saving it would replace them.
    if (!preferences_applied || closing) {
        return;
    }
    AppPreferences next = workspace_preferences();
    if (next == preferences) {
        return;
    }
    // Returning here leaves `preferences` unchanged, so the next call finds the same difference
    // and tries again.
    if (auto applied = audio.apply_settings(next.audition); !applied) {
        preferences_message = std::move(applied.error());
        return;
    }
    // While a reset is needed, a change takes effect in the session but is not submitted.
    // `preferences` still advances below, so the same change is not handled twice.
    if (!preferences_need_reset && preferences_client) {
        if (auto submitted = preferences_client->submit(next, false); !submitted) {
            preferences_message = submitted.error().message();
        }
    }
    preferences = std::move(next);
}

void AppState::reset_preferences() {
    const AppPreferences defaults;
    apply_loaded_preferences(defaults);
    if (preferences_client) {
        // Only this submit passes true, and only its acceptance lifts the flag that holds back
        // ordinary saves.
        if (auto submitted = preferences_client->submit(defaults, true); submitted) {
            preferences_need_reset = false;
            preferences_message.reset();
        } else {
            preferences_message = submitted.error().message();
        }
    }
    preferences = defaults;
}

} // namespace lutmora::state
