// Building the application state, and its interface language.
#include "state/app_state.hpp"

#include "i18n/translate.hpp"
#include "state/portal_file_dialogs.hpp"

#include <utility>

namespace lutmora::state {

using lutmora_engine::AudioController;
using lutmora_engine::SearchWorker;
using lutmora_engine::recommendations::RecommendationWorker;

// Creates the application state with its workers running, and answers what language and text the
// interface shows. The factory starts the workers, moves them into a state on the heap, adds the
// file worker if it is available and submits the first search. The notice and language lookups are
// plain switches, and translated_notice goes through interface_language, so a changed setting
// takes effect on the next call.
std::string_view notice_text(AuthoredHandNotice notice) noexcept {
    switch (notice) {
    case AuthoredHandNotice::None:
        return {};
    case AuthoredHandNotice::Cleared:
        return cleared_hand_notice;
    case AuthoredHandNotice::Adjusted:
        return adjusted_hand_notice;
    }
    // Reached only by a value outside the enumerators.
    return {};
}

// The initialisers follow the declaration order in the header, which is the order the members are
// really built in: search, recommendations, audio.
AppState::AppState(SearchWorker search_worker, AudioController audio_controller,
                   RecommendationWorker recommendation_worker)
    : search(std::move(search_worker)), recommendations(std::move(recommendation_worker)),
      audio(std::move(audio_controller)) {}

std::unique_ptr<AppState> AppState::create(StateServices services) {
    // The workspace, the model and a fresh document token come first; then
    // the workers start in this order: search, audio, recommendations.
    SearchWorker search = lutmora_engine::start_search_worker();
    AudioController audio = AudioController::start();
    RecommendationWorker recommendations =
        lutmora_engine::recommendations::start_recommendation_worker();
    // Built in place on the heap, since AppState cannot be copied or moved.
    auto state =
        std::make_unique<AppState>(std::move(search), std::move(audio), std::move(recommendations));

    std::shared_ptr<FileDialogs> dialogs = std::move(services.file_dialogs);
    // Callers may supply their own dialogs; the portal's are made only when none came.
    if (!dialogs) {
        dialogs = std::make_shared<PortalFileDialogs>();
    }
    FileWorker file_worker = FileWorker::start(std::move(dialogs));
    // An unavailable worker is dropped here and never stored, so a filled file_worker means one
    // that started. Its reason is copied into the notice before the local worker is destroyed.
    if (const auto& failure = file_worker.unavailable()) {
        state->status_notice = *failure;
    } else {
        state->file_worker.emplace(std::move(file_worker));
    }
    // Comes last, so the first search is submitted from a state that already has its workers.
    state->resubmit_search();
    return state;
}

quira_kit::Language AppState::interface_language() const noexcept {
    switch (workspace.language) {
    case lutmora_engine::LanguageSetting::System:
        // The locale flag counts only under the System setting. It is false until App::start
        // resolves the locale, so System means English before that.
        return system_language_is_chinese ? quira_kit::Language::zh_cn : quira_kit::Language::en;
    case lutmora_engine::LanguageSetting::English:
        return quira_kit::Language::en;
    case lutmora_engine::LanguageSetting::SimplifiedChinese:
        return quira_kit::Language::zh_cn;
    }
    return quira_kit::Language::en;
}

// The result is an owned string, so it does not depend on the lifetime of `text`.
std::string AppState::translated_notice(std::string_view text) const {
    return std::string(i18n::tr(interface_language(), text));
}

} // namespace lutmora::state
