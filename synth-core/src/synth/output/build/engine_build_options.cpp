// The preflight of a device output's set-up and the options the prepared
// output reads of it.
#include <synth_core/synth/output/build/engine_build_options.hpp>

#include <synth_core/synth/common/observation_error.hpp>
#include <synth_core/synth/common/source_program_error.hpp>
#include <synth_core/synth/output/observation/observation_publisher.hpp>
#include <synth_core/synth/output/recording/performance_recorder.hpp>
#include <synth_core/synth/output/recording/recording_error.hpp>
#include <synth_core/synth/output/recording/replacement_recorder.hpp>

#include <base_core/message_table.hpp>

#include <array>
#include <string>

namespace synth_core::output {
namespace {

// The preflight's own refusals: facilities that need another one set up.
enum class MissingFacility : std::uint8_t { ProgramsNeedReplacement, RecordingNeedsBoth };

// The rows stand in enumerator order because refuse_options indexes this table with the
// enumerator's value. The static_assert below stops a build in which swapped rows would pair a
// refusal with the wrong sentence.
constexpr std::array<base_core::MessageRow<MissingFacility>, 2> missing_sentences{{
    {MissingFacility::ProgramsNeedReplacement, "source programs require track replacements"},
    {MissingFacility::RecordingNeedsBoth,
     "structural recording requires command recording and track replacements"},
}};
static_assert(base_core::rows_in_order(missing_sentences));

std::unexpected<PrepareError> refuse_options(std::string text) {
    return std::unexpected(PrepareError{std::move(text)});
}

std::unexpected<PrepareError> refuse_options(MissingFacility missing) {
    return refuse_options(
        std::string(missing_sentences[static_cast<std::size_t>(missing)].sentence));
}

// Shared by two checks in preflight, so a replacement channel capacity and a command recording
// capacity above PerformanceRecorder::max_capacity are refused with the same text.
std::unexpected<PrepareError> refuse_capacity() {
    return refuse_options(
        PerformanceRecordingError{PerformanceRecordingErrorKind::CapacityExceeded}.message());
}

// Both ends count as inside: with a low end of 1, the value 1 passes and 0 is refused.
bool within(std::uint64_t value, std::uint64_t low, std::uint64_t high) noexcept {
    return value >= low && value <= high;
}

} // namespace

// The checks run in a fixed order and the first failure is returned, so a set-up with several
// problems reports just one of them. Optional facilities that are absent or not enabled skip their
// own checks.
std::expected<void, PrepareError>
EngineBuildOptions::preflight(const EngineDescription& description) const {
    if (programs) {
        if (!programs->publishable()) {
            return refuse_options(
                SourceProgramError::of(SourceProgramErrorKind::InvalidCallbackLimits).message());
        }
        // Programs depend on track replacement; OutputRenderer::create holds an invariant on the
        // same pairing, so it is refused here as an ordinary error first.
        if (!replacement) {
            return refuse_options(MissingFacility::ProgramsNeedReplacement);
        }
    }
    if (observation.enabled &&
        (!within(observation.packets, 1, ObservationPublisher::max_packets) ||
         !within(observation.interval_us, 1, ObservationPublisher::max_interval_us))) {
        return refuse_options(ObservationError::of(ObservationErrorKind::InvalidPolicy).message());
    }
    if (render_ahead) {
        if (auto valid = render_ahead->validate(); !valid) {
            return std::unexpected(valid.error());
        }
    }
    if (replacement_recording.enabled) {
        if (!within(replacement_recording.snapshot_capacity, 1,
                    ReplacementRecorder::max_snapshots) ||
            !within(replacement_recording.byte_budget, 1, ReplacementRecorder::max_byte_budget)) {
            return refuse_options(
                ReplacementRecordingError::of(ReplacementRecordingErrorKind::SnapshotBudget)
                    .message());
        }
        // The channel capacity has an upper bound here but no lower one, so 0 passes this check.
        if (replacement_recording.channel_capacity > PerformanceRecorder::max_capacity) {
            return refuse_capacity();
        }
        // What counts is that recording is present, not its value: a recording capacity of 0 still
        // satisfies this dependency.
        if (!recording || !replacement) {
            return refuse_options(MissingFacility::RecordingNeedsBoth);
        }
    }
    if (recording && *recording > PerformanceRecorder::max_capacity) {
        return refuse_capacity();
    }
    if (clock) {
        if (auto valid = clock->bounds.validate(); !valid) {
            return refuse_options(std::string(valid.error().message()));
        }
    }
    // The description is checked against the same EngineOptions that the build later hands to
    // SynthEngine::from_description, so both must keep going through prepare_description to agree.
    if (auto checked = description.check(SceneEngine::prepare_description(*this)); !checked) {
        return refuse_options(message(checked.error()));
    }
    return {};
}

// The budget is consulted after the plain preflight has passed, so a description that is wrong in
// itself is reported as such and not as a budget refusal.
std::expected<void, PrepareError>
EngineBuildOptions::preflight_with_budget(const EngineDescription& description,
                                          const dsp_core::MemoryBudget& budget) const {
    if (auto checked = preflight(description); !checked) {
        return checked;
    }
    if (auto admitted = description.check_admitted(budget); !admitted) {
        return refuse_options(message(admitted.error()));
    }
    return {};
}

PrepareOptions EngineBuildOptions::prepare_options() const {
    PrepareOptions options;
    // The optional becomes a flag and a number: absent gives false and 0, while a present capacity
    // of 0 gives true and 0. Readers must test the flag, not the number.
    options.recording = RecordingOptions{recording.has_value(), recording.value_or(0)};
    options.replacement_recording = replacement_recording;
    options.observation = observation;
    options.programs_enabled = programs.has_value();
    options.render_ahead = render_ahead;
    options.clock = clock;
    options.effect_handoff = effect_handoff;
    return options;
}

} // namespace synth_core::output
