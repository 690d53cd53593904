// The loop laws on actual audio: a phrase tied across its wrap keeps one
// decaying gate over sixteen finite passes and as an endless loop, and the
// loop's Finish and Stop land on their exact frames.
#include "service/acceptance/performance/cases.hpp"

#include "service/acceptance/performance/delivery.hpp"
#include "service/acceptance/performance/files.hpp"
#include "service/acceptance/support/fixtures.hpp"

#include <base_core/file/posix.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace lutmora_engine::acceptance {
namespace {

using json_value::Array;
using json_value::Object;
using json_value::Value;

// Both beats are ties, the last one as well, so the phrase is tied into its own start when it
// repeats and the gate has no gap at the wrap.
constexpr std::array wrapped_phrase{StringConnection::Tie, StringConnection::Tie};

constexpr std::string_view sixteen_passes_name = "wrapped-sixteen-passes";
constexpr std::uint8_t sixteen_passes = 16;
// The second number counts releases and the third chokes, as check_probe builds them. One release
// for the whole run means that no wrap inside the sixteen passes may end the gate.
constexpr ExpectedCounts sixteen_counts{1, 1, 0};
// This block size renders the reference probe and the finite passes, while the probes themselves
// use loop_probe_blocks. Keep the two different, or the comparison for the uncontrolled probe no
// longer shows that block size leaves the audio unchanged.
constexpr std::uint32_t reference_probe_blocks = 127;
// Sixteen passes of two 12,000-frame beats, released 576 frames before
// their end.
constexpr std::uint64_t sixteen_release_frame =
    sixteen_passes * wrapped_phrase.size() * case_step_frames - finite_release_lead_frames;

// The RMS windows, in interleaved samples: frames 4,800 to 12,000 early on,
// frames 360,000 to 380,000 late in the sixteen passes, frames 120,000 to
// 132,000 late in the loop probe.
constexpr std::size_t early_first = 9'600;
constexpr std::size_t early_end = 24'000;
// The window ends at frame 380,000, which is 3,424 frames before the release at 383,424. The lower
// level found here is therefore decay under a held gate and not the effect of the release.
constexpr std::size_t finite_late_first = 720'000;
constexpr std::size_t finite_late_end = 760'000;
constexpr std::size_t loop_late_first = 240'000;
// Sample 264,000 is frame 132,000, so loop_probe_frames must reach at least that far for the
// window to lie inside the probe.
constexpr std::size_t loop_late_end = 264'000;

constexpr std::string_view controlled_scope =
    "Bounded offline loop control and complete post-control observation";
constexpr std::string_view unclosed_scope =
    "Unclosed loop observation excerpt; no finite tail claim";

// One probe of the endless loop, its frames in terms of the period P.
struct Probe {
    std::string_view name;
    // Empty means the loop runs uncontrolled. A row with an action must also give a control_frame,
    // because that pointer is called without a null test once an action is set.
    std::optional<ControlAction> action;
    std::uint64_t (*control_frame)(std::uint64_t period);
    std::uint64_t (*release_frame)(std::uint64_t period); // none when null
    // The exact number of chokes the trace must hold, not a lower limit.
    std::uint64_t chokes;
    // The finite passes, rendered without a loop, that it must equal; 0 for
    // none.
    std::uint8_t equal_passes;
};

// With a period of 24,000 frames, the timely Finish comes at 48,100 and releases at 71,424, just
// as three finite passes would. The late Finish comes at 71,425 and releases at 72,000, so it
// matches no finite render and has 0 equal passes. The Stop comes at 120,037, inside the sixth
// pass and off any wrap. The lambdas capture nothing, which lets them convert to the plain
// function pointers of Probe.
constexpr std::array<Probe, 4> probes{{
    {"unbounded-probe", std::nullopt, nullptr, nullptr, 0, 0},
    // Before the third pass's release point: released there.
    {"timely-finish", ControlAction::Finish, [](std::uint64_t p) { return 2 * p + 100; },
     [](std::uint64_t p) { return 3 * p - finite_release_lead_frames; }, 0, 3},
    // One frame past it: released at the very end of that pass.
    {"late-finish", ControlAction::Finish,
     [](std::uint64_t p) { return 3 * p - finite_release_lead_frames + 1; },
     [](std::uint64_t p) { return 3 * p; }, 0, 0},
    // All six strings choked at once, though only one sounds.
    {"explicit-stop", ControlAction::Stop, [](std::uint64_t p) { return 5 * p + 37; }, nullptr,
     string_count, 0},
}};

std::optional<std::uint64_t> optional_frame(std::uint64_t (*frame)(std::uint64_t),
                                            std::uint64_t period) {
    return frame != nullptr ? std::optional(frame(period)) : std::nullopt;
}

// An absent frame becomes a default Value, so the record keeps the same keys for each probe.
Value optional_frame_value(std::optional<std::uint64_t> frame) {
    return frame ? Value::unsigned_integer(*frame) : Value();
}

// Builds the audio of one uninterrupted gate for the callers to compare sample by sample. The
// frame count must equal that of the render under test, since lists of different lengths never
// compare equal.
Outcome<std::vector<float>> gate_released_at(const Document& fixture, std::uint64_t frames,
                                             std::uint64_t release) {
    return check_continuous_reference(fixture, case_sample_rate, frames, release, 0,
                                      lowest_string_velocity, one_string_pitch);
}

// The sixteen finite passes, delivered; gives the delivery's receipt and
// its two RMS values.
struct FinitePasses {
    Value receipt;
    double early_rms = 0.0;
    double late_rms = 0.0;
};

// Checks the trace and the delivered WAV separately: the trace must show a single release on its
// frame, and the WAV must equal one continuous gate. The first failure ends the case and its text
// is returned.
Outcome<FinitePasses> check_sixteen_passes(const std::string& directory, const Document& fixture) {
    ExportOptions options = together_options();
    options.repeats = sixteen_passes;
    auto delivery =
        deliver_performance(directory, sixteen_passes_name, fixture, options, sixteen_counts);
    if (!delivery) {
        return std::unexpected(std::move(delivery.error()));
    }
    // Comparing with a one-element list rejects a missing release, a second one and one on another
    // frame in a single test.
    if (auto released =
            ensure(release_frames(delivery->render.trace, 0) == std::vector{sixteen_release_frame},
                   sixteen_release_text);
        !released) {
        return std::unexpected(std::move(released.error()));
    }
    const std::vector<float>& wav = delivery->wav.pcm;
    auto reference = gate_released_at(fixture, delivery->wav.frames(), sixteen_release_frame);
    if (!reference) {
        return std::unexpected(std::move(reference.error()));
    }
    // The floats must match exactly, with no tolerance, so a new attack or a gap at any of the
    // fifteen inner wraps fails here.
    if (auto same = ensure(std::ranges::equal(*reference, wav), sixteen_gate_text); !same) {
        return std::unexpected(std::move(same.error()));
    }
    const double early = window_rms(wav, early_first, early_end);
    const double late = window_rms(wav, finite_late_first, finite_late_end);
    if (auto decays = ensure(early > late, sixteen_decay_text); !decays) {
        return std::unexpected(std::move(decays.error()));
    }
    return FinitePasses{std::move(delivery->receipt), early, late};
}

// The checks of one probe against its table row and the reference probe.
Outcome<void> check_probe(const Probe& probe, const TracedRender& rendered,
                          const TracedRender& reference_probe, const Document& fixture,
                          std::uint64_t period) {
    const std::optional<std::uint64_t> release = optional_frame(probe.release_frame, period);
    // For example, timely-finish expects {1, 1, 0} and explicit-stop expects {1, 0, string_count},
    // because a Stop chokes and does not release. probe_value derives the same numbers for the
    // record, so change both together.
    const ExpectedCounts expected{1, release ? 1U : 0U, probe.chokes};
    if (auto counts = ensure(count_trace_actions(rendered.trace) == expected, probe_counts_text);
        !counts) {
        return counts;
    }
    if (release) {
        if (auto released = ensure(release_frames(rendered.trace, 0) == std::vector{*release},
                                   finish_release_text);
            !released) {
            return released;
        }
        // The reference covers the full probe length, so the tail after the release is compared as
        // well as the held part.
        auto gate = gate_released_at(fixture, loop_probe_frames, *release);
        if (!gate) {
            return std::unexpected(std::move(gate.error()));
        }
        if (auto same = ensure(std::ranges::equal(*gate, rendered.pcm), finish_gate_text); !same) {
            return same;
        }
    }
    if (probe.equal_passes > 0) {
        // The finite program is rendered for as many frames as the probe and with no control.
        // Equality then shows that a Finish given in time turns the endless loop into exactly this
        // many passes.
        auto finite = prepare_loop_program(fixture, case_sample_rate, probe.equal_passes, false);
        if (!finite) {
            return std::unexpected(std::move(finite.error()));
        }
        auto passes =
            render_with_trace(*finite, loop_probe_frames, reference_probe_blocks, std::nullopt);
        if (!passes) {
            return std::unexpected(std::move(passes.error()));
        }
        if (auto same = ensure(passes->pcm == rendered.pcm, timely_finish_text); !same) {
            return same;
        }
    }
    if (probe.action == ControlAction::Stop) {
        const std::uint64_t stop = probe.control_frame(period);
        // Two samples per frame, so this covers the frames before the stop and leaves out the stop
        // frame itself; a stop at 120,037 gives 240,074 samples. The span's first() requires that
        // many samples, so the probe must be longer than its stop frame.
        const std::span<const float> prefix = std::span(rendered.pcm).first(2 * stop);
        if (auto kept =
                ensure(std::ranges::equal(prefix, std::span(reference_probe.pcm).first(2 * stop)),
                       stop_prefix_text);
            !kept) {
            return kept;
        }
        // Entries that are not chokes pass this test, and a trace without chokes would pass too.
        // The count check above has already settled how many there are.
        const bool chokes_on_frame =
            std::ranges::all_of(rendered.trace, [stop](const AppliedTraceEntry& entry) {
                return !std::holds_alternative<Choke>(entry.action) || entry.frame == stop;
            });
        if (auto on_frame = ensure(chokes_on_frame, stop_choke_frame_text); !on_frame) {
            return on_frame;
        }
        // Samples between the stop and this point are not judged. From here to the end of the
        // render the peak must be exactly zero.
        const std::size_t silent_from = 2 * (stop + choke_silence_frames(case_sample_rate));
        if (auto silent = ensure(peak_from(rendered.pcm, silent_from) == 0.0f, stop_silence_text);
            !silent) {
            return silent;
        }
    }
    // Without a control, the only difference from the reference probe is the block size given to
    // the renderer, so the two lists must be identical.
    if (!probe.action) {
        return ensure(rendered.pcm == reference_probe.pcm, partitioning_text);
    }
    return {};
}

Value probe_value(const Probe& probe, const TracedRender& rendered, std::string trace_file,
                  std::uint64_t period) {
    const std::optional<std::uint64_t> release = optional_frame(probe.release_frame, period);
    const ExpectedCounts expected{1, release ? 1U : 0U, probe.chokes};
    // The programUnbounded member is a constant because run_wrapped_loops has tested that flag
    // before any record is built. The project entry names the file of the sixteen-pass delivery,
    // since the probes write only a WAV and a trace. The boundary count is a whole division, so an
    // unfinished last period is dropped.
    return Value::object(Object::from_members({
        {"actualCounts", counts_array(count_trace_actions(rendered.trace))},
        {"boundedProbeDurationSeconds",
         Value::binary64(static_cast<double>(loop_probe_frames) / case_sample_rate)},
        {"boundedProbeFrames", Value::unsigned_integer(loop_probe_frames)},
        {"completeRenderFrames", Value::unsigned_integer(rendered.frames())},
        {"controlAtFrame", optional_frame_value(optional_frame(probe.control_frame, period))},
        {"expectedCounts", counts_array(expected)},
        {"expectedReleaseFrame", optional_frame_value(release)},
        {"files", Value::object(Object::from_members({
                      {"actualTrace", Value::string(std::move(trace_file))},
                      {"project", Value::string(std::string(sixteen_passes_name) +
                                                std::string(project_file_suffix))},
                      {"wav", Value::string(std::string(probe.name) + ".wav")},
                  }))},
        {"name", Value::string(std::string(probe.name))},
        {"observedBoundaries", Value::unsigned_integer(loop_probe_frames / period)},
        {"periodFrames", Value::unsigned_integer(period)},
        {"programUnbounded", Value::boolean(true)},
        {"scope", Value::string(std::string(probe.action ? controlled_scope : unclosed_scope))},
        {"silentAtEnd", Value::boolean(rendered.silent_at_end)},
    }));
}

} // namespace

// The sixteen finite passes come first, then an uncontrolled reference probe of the endless loop,
// then the table of probes judged against it. One fixture feeds them all, so any difference comes
// from the looping, the control or the block size.
Outcome<Value> run_wrapped_loops(const std::string& directory) {
    auto fixture = one_string_fixture(wrapped_phrase, true);
    if (!fixture) {
        return std::unexpected(std::move(fixture.error()));
    }
    auto finite = check_sixteen_passes(directory, *fixture);
    if (!finite) {
        return std::unexpected(std::move(finite.error()));
    }

    // The program holds one pass marked as endless, so its total_frames is the loop period from
    // which the probe frames are worked out.
    auto program = prepare_loop_program(*fixture, case_sample_rate, 1, true);
    if (!program) {
        return std::unexpected(std::move(program.error()));
    }
    const std::uint64_t period = program->total_frames;
    auto reference_probe =
        render_with_trace(*program, loop_probe_frames, reference_probe_blocks, std::nullopt);
    if (!reference_probe) {
        return std::unexpected(std::move(reference_probe.error()));
    }
    // No release may appear even though the render is cut off after loop_probe_frames: the end of
    // the observation is not the end of the gate.
    if (auto untouched =
            ensure(count_trace_actions(reference_probe->trace) == ExpectedCounts{1, 0, 0} &&
                       program->unbounded_loop,
                   unbounded_reseeded_text);
        !untouched) {
        return std::unexpected(std::move(untouched.error()));
    }
    // A string plucked again at the wraps would bring its level back up, so a quieter late window
    // backs up the count of one.
    const double natural_early = window_rms(reference_probe->pcm, early_first, early_end);
    const double natural_late = window_rms(reference_probe->pcm, loop_late_first, loop_late_end);
    if (auto decays = ensure(natural_early > natural_late, unbounded_refreshed_text); !decays) {
        return std::unexpected(std::move(decays.error()));
    }

    Array records;
    for (const Probe& probe : probes) {
        std::optional<PerformanceControl> control;
        if (probe.action) {
            control = PerformanceControl{probe.control_frame(period), *probe.action, true};
        }
        auto rendered = render_with_trace(*program, loop_probe_frames, loop_probe_blocks, control);
        if (!rendered) {
            return std::unexpected(std::move(rendered.error()));
        }
        // The check comes before the writes, so a failing probe leaves no WAV or trace of its own,
        // while the files of earlier probes stay in the directory.
        if (auto checked = check_probe(probe, *rendered, *reference_probe, *fixture, period);
            !checked) {
            return std::unexpected(std::move(checked.error()));
        }
        const std::string wav_path =
            base_core::posix::join_path(directory, std::string(probe.name) + ".wav");
        if (auto written = write_wav_evidence(wav_path, *rendered); !written) {
            return std::unexpected(std::move(written.error()));
        }
        auto trace_file = write_trace_file(directory, probe.name, *rendered);
        if (!trace_file) {
            return std::unexpected(std::move(trace_file.error()));
        }
        records.push_back(probe_value(probe, *rendered, std::move(*trace_file), period));
    }

    // The equality flag can be a constant because a mismatch has already returned an error above.
    return Value::object(Object::from_members({
        {"finiteContinuousGatePcmEqual", Value::boolean(true)},
        {"finiteEarlyRms", Value::binary64(finite->early_rms)},
        {"finiteLateRms", Value::binary64(finite->late_rms)},
        {"finiteSixteenPasses", std::move(finite->receipt)},
        {"probes", Value::array(std::move(records))},
        {"unboundedNaturalEarlyRms", Value::binary64(natural_early)},
        {"unboundedNaturalLateRms", Value::binary64(natural_late)},
    }));
}

} // namespace lutmora_engine::acceptance
