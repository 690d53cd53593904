// The model's transformations and instrument changes, each one undoable step.
#include <lutmora_engine/domain/model/history.hpp>
#include <lutmora_engine/domain/transform/slide.hpp>
#include <lutmora_engine/domain/transform/transpose.hpp>

#include <utility>

namespace lutmora_engine {

// A preview is applied only to the exact document it was made from, and only if computing it again
// gives the same result.
std::expected<void, TransformError>
Model::apply_transformation(const TransformationPreview& preview) {
    if (document_ != preview.base) {
        return std::unexpected(TransformError::plain(TransformErrorKind::ProjectChanged));
    }
    auto fresh = preview.transpose ? transform::transpose(document_, preview.amount)
                                   : transform::slide_shape(document_, preview.amount);
    if (!fresh) {
        return std::unexpected(std::move(fresh.error()));
    }
    // Compares the whole preview, not just the amount, so a `result` that does not belong to this
    // base and amount is never committed.
    if (*fresh != preview) {
        return std::unexpected(TransformError::plain(TransformErrorKind::PreviewChanged));
    }
    commit_transformation(preview);
    return {};
}

// Takes the same route as a preview confirmed by the user, so the transposition is computed twice.
// The returned preview describes what was applied.
std::expected<TransformationPreview, TransformError>
Model::transpose_and_apply(std::int8_t semitones) {
    auto preview = transform::transpose(document_, semitones);
    if (!preview) {
        return preview;
    }
    if (auto applied = apply_transformation(*preview); !applied) {
        return std::unexpected(std::move(applied.error()));
    }
    return preview;
}

void Model::commit_transformation(const TransformationPreview& preview) {
    commit(preview.result);
}

// Name, custom pitches and capo change in one call, so a single undo restores all of them.
std::expected<void, InstrumentError>
Model::set_tuning(std::string_view name, std::optional<OpenPitches> custom, std::uint8_t capo) {
    auto next = document_.change_instrument(name, custom, capo);
    if (!next) {
        return std::unexpected(std::move(next.error()));
    }
    commit(std::move(*next));
    return {};
}

// Custom pitches still travel with a tuning name, for which the default one is used.
std::expected<void, InstrumentError> Model::set_custom_tuning(const OpenPitches& pitches,
                                                              std::uint8_t capo) {
    return set_tuning(default_tuning_name, pitches, capo);
}

} // namespace lutmora_engine
