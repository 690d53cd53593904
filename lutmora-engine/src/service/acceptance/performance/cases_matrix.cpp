// The performance matrix: the tie, repluck and choke laws checked straight
// on the shared renderer, with no file in between, at three rates and three
// block sizes, one numeric row per combination kept in "matrix.json".
#include "service/acceptance/performance/cases.hpp"

#include "service/acceptance/performance/delivery.hpp"
#include "service/acceptance/performance/files.hpp"

#include <base_core/file/posix.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace lutmora_engine::acceptance {
namespace {

using json_value::Array;
using json_value::Object;
using json_value::Value;

// The renders of one row, in the order tie, repluck, choke.
enum Phrase : std::size_t { TiePhrase, RepluckPhrase, ChokePhrase, phrase_count };
using RowRenders = std::array<TracedRender, phrase_count>;
using Phrases = std::array<Document, phrase_count>;

// What the two references of one rate are: one gate across the tie and one
// across the choke frame, released a beat after it.
struct References {
    // Released at expected_off, so the whole tie render can be compared with it.
    std::vector<float> tie;
    // Its gate is still open at the choke frame, so only the part before that frame is compared
    // with the choke render.
    std::vector<float> choke;
};

// What one row measured, before it is judged.
struct RowFindings {
    double tie_difference_rms = 0.0;
    std::vector<std::uint64_t> tie_releases;
    bool repluck_prefix_equal = false;
    // The difference between repluck and tie just after the second beat starts; it must be large,
    // whereas the tie difference must be zero.
    double new_excitation_rms = 0.0;
    bool choke_prefix_equal = false;
    float post_choke_peak = 0.0f;
    // Kept in trace order, because row_passes compares the list with an ordered pair.
    std::vector<AppliedAction> choke_frame_actions;
    std::array<ExpectedCounts, phrase_count> counts{};
};

// Samples `first` up to `end` of `samples`, cut at its end.
std::span<const float> slice(std::span<const float> samples, std::size_t first, std::size_t end) {
    // The start is cut first because std::clamp needs its lower bound not to exceed its upper one.
    // With 10 samples, a request for 12 up to 20 becomes 10 up to 10, an empty slice and not an
    // access past the end.
    first = std::min(first, samples.size());
    end = std::clamp(end, first, samples.size());
    return samples.subspan(first, end - first);
}

// Sample-exact equality of the first `count` samples of both lists; a list
// shorter than that makes them differ.
bool same_prefix(std::span<const float> a, std::span<const float> b, std::size_t count) {
    return std::ranges::equal(slice(a, 0, count), slice(b, 0, count));
}

Outcome<Phrases> build_phrases() {
    Phrases phrases;
    // The order must follow the Phrase enum, since the fixtures are stored by this index and later
    // read by the enum's names. The phrases are built once and shared by all rates and block
    // sizes.
    const std::array<std::span<const StringConnection>, phrase_count> lowest{
        tie_phrase, repluck_phrase, choke_phrase};
    for (std::size_t i = 0; i < phrase_count; ++i) {
        auto fixture = one_string_fixture(lowest[i], false);
        if (!fixture) {
            return std::unexpected(std::move(fixture.error()));
        }
        phrases[i] = std::move(*fixture);
    }
    return phrases;
}

// The references depend on the rate but not on the row's block size, so one pair serves all rows
// of a rate.
Outcome<References> build_references(const Phrases& phrases, std::uint32_t rate,
                                     const MatrixFrames& frames) {
    auto tie = check_continuous_reference(phrases[TiePhrase], rate, frames.frames_per_case,
                                          frames.expected_off, 0, lowest_string_velocity,
                                          one_string_pitch);
    if (!tie) {
        return std::unexpected(std::move(tie.error()));
    }
    auto choke =
        check_continuous_reference(phrases[ChokePhrase], rate, frames.frames_per_case,
                                   3 * frames.beat, 0, lowest_string_velocity, one_string_pitch);
    if (!choke) {
        return std::unexpected(std::move(choke.error()));
    }
    return References{std::move(*tie), std::move(*choke)};
}

Outcome<RowRenders> render_row(const Phrases& phrases, std::uint32_t rate, std::uint32_t block,
                               const MatrixFrames& frames, TracedRenderer render) {
    RowRenders renders;
    for (std::size_t i = 0; i < phrase_count; ++i) {
        // One pass without looping, prepared anew for each render. The three renders of a row
        // share the same length, which the sample comparisons in measure_row rely on.
        auto program = prepare_loop_program(phrases[i], rate, 1, false);
        if (!program) {
            return std::unexpected(std::move(program.error()));
        }
        auto rendered = render(*program, frames.frames_per_case, block, std::nullopt);
        if (!rendered) {
            return std::unexpected(std::move(rendered.error()));
        }
        renders[i] = std::move(*rendered);
    }
    return renders;
}

// Only measures and does not judge: a broken law ends up as a number or a false flag in the
// findings, so the row can still be written before row_passes rejects it. An error comes back only
// when two lists cannot be compared.
Outcome<RowFindings> measure_row(const RowRenders& renders, const References& references,
                                 const MatrixFrames& frames) {
    RowFindings findings;
    const std::span<const float> tie(renders[TiePhrase].pcm);
    const std::span<const float> repluck(renders[RepluckPhrase].pcm);
    const std::span<const float> choke(renders[ChokePhrase].pcm);
    auto tie_difference = compare_pcm(tie, references.tie);
    if (!tie_difference) {
        return std::unexpected(std::move(tie_difference.error()));
    }
    findings.tie_difference_rms = *tie_difference;
    findings.tie_releases = release_frames(renders[TiePhrase].trace, 0);
    // Repluck and tie must sound the same until the first note is let go, a lead before the second
    // beat. With a beat of 12,000 frames and a lead of 576, that is the first 22,848 samples. The
    // beat must not be shorter than the lead, or the unsigned subtraction wraps round.
    findings.repluck_prefix_equal = same_prefix(repluck, tie, 2 * (frames.beat - frames.lead));
    const std::size_t excitation_first = 2 * frames.beat;
    const std::size_t excitation_end = excitation_first + 2 * frames.window;
    // The tie carries the old note on through this window, so subtracting it leaves what the
    // second pluck changed. Both slices use the same bounds to keep the samples aligned.
    auto excitation = compare_pcm(slice(repluck, excitation_first, excitation_end),
                                  slice(tie, excitation_first, excitation_end));
    if (!excitation) {
        return std::unexpected(std::move(excitation.error()));
    }
    findings.new_excitation_rms = *excitation;
    // Four beats of samples are two beats of frames, the stretch before the choke; the reference
    // is released only at the third beat.
    findings.choke_prefix_equal = same_prefix(choke, references.choke, 4 * frames.beat);
    // Takes the loudest sample from the silence frame to the end of the render. The frames between
    // the choke and that point are left out of the measurement.
    findings.post_choke_peak = peak_from(choke, 2 * frames.silence);
    for (const AppliedTraceEntry& entry : renders[ChokePhrase].trace) {
        if (entry.frame == frames.choke) {
            findings.choke_frame_actions.push_back(entry.action);
        }
    }
    for (std::size_t i = 0; i < phrase_count; ++i) {
        findings.counts[i] = count_trace_actions(renders[i].trace);
    }
    return findings;
}

// The row law, in its order.
bool row_passes(const RowFindings& findings, const RowRenders& renders,
                const MatrixFrames& frames) {
    // The choke frame must hold exactly these two actions, the release of the note first and the
    // choke second. An extra action or the opposite order fails the row.
    const std::vector<AppliedAction> choke_boundary{Release{one_string_pitch}, Choke{}};
    // The tie must match its reference with a difference of exactly zero, and the choke must end
    // in exact silence. The repluck is held to a threshold instead, since its new attack has to be
    // clearly present and has no reference of its own.
    return findings.tie_difference_rms == 0.0 && findings.counts[TiePhrase] == tie_phrase_counts &&
           findings.tie_releases == std::vector{frames.expected_off} &&
           findings.repluck_prefix_equal && findings.new_excitation_rms > least_excitation_rms &&
           findings.counts[RepluckPhrase] == repluck_phrase_counts && findings.choke_prefix_equal &&
           findings.post_choke_peak == 0.0f &&
           findings.counts[ChokePhrase] == choke_phrase_counts &&
           findings.choke_frame_actions == choke_boundary && renders_audible_unclipped(renders);
}

Value row_value(std::uint32_t rate, std::uint32_t block, const MatrixFrames& frames,
                const RowRenders& renders, const RowFindings& findings, bool passed) {
    // Gives the three cases their common members, with the expected counts beside the actual ones,
    // so a failed row shows what differed. The measurements special to each case are inserted
    // afterwards.
    const auto case_members = [&](Phrase phrase, const ExpectedCounts& expected) {
        return Object::from_members({
            {"actualCounts", counts_array(findings.counts[phrase])},
            {"actualTrace", trace_events_value(renders[phrase].trace)},
            {"expectedCounts", counts_array(expected)},
        });
    };
    Object tie = case_members(TiePhrase, tie_phrase_counts);
    tie.insert("continuousReferenceDifferenceRms", Value::binary64(findings.tie_difference_rms));
    tie.insert("expectedOffFrame", Value::unsigned_integer(frames.expected_off));
    Object repluck = case_members(RepluckPhrase, repluck_phrase_counts);
    repluck.insert("newExcitationDifferenceRms", Value::binary64(findings.new_excitation_rms));
    repluck.insert("prefixBeforeOriginalReleaseEqual",
                   Value::boolean(findings.repluck_prefix_equal));
    Object choke = case_members(ChokePhrase, choke_phrase_counts);
    choke.insert("continuousPrefixEqual", Value::boolean(findings.choke_prefix_equal));
    choke.insert("expectedChokeFrame", Value::unsigned_integer(frames.choke));
    choke.insert("postThreeMsPeak", Value::binary64(static_cast<double>(findings.post_choke_peak)));
    choke.insert("silenceFromFrame", Value::unsigned_integer(frames.silence));
    return Value::object(Object::from_members({
        {"blockFrames", Value::unsigned_integer(block)},
        {"choke", Value::object(std::move(choke))},
        {"durationSecondsPerCase",
         Value::binary64(static_cast<double>(frames.frames_per_case) / static_cast<double>(rate))},
        {"framesPerCase", Value::unsigned_integer(frames.frames_per_case)},
        {"passed", Value::boolean(passed)},
        {"repluck", Value::object(std::move(repluck))},
        {"sampleRate", Value::unsigned_integer(rate)},
        {"tie", Value::object(std::move(tie))},
    }));
}

// Rewrites the whole file with the rows gathered so far, so after each call it is a complete
// document and not a fragment to be appended to.
Outcome<void> write_matrix(const std::string& directory, const Array& rows) {
    return write_json_artifact(base_core::posix::join_path(directory, std::string(matrix_file)),
                               Value::object(Object::from_members({
                                   {"rows", Value::array(rows)},
                                   {"schema", Value::string(std::string(matrix_schema))},
                               })));
}

} // namespace

bool renders_audible_unclipped(std::span<const TracedRender> renders) {
    // Both limits are strict, so a peak equal to either one fails. A render without samples fails
    // too, while an empty list of renders passes because there is nothing to reject.
    return std::ranges::all_of(renders, [](const TracedRender& render) {
        const float peak = peak_from(render.pcm, 0);
        return !render.pcm.empty() && peak > delivery_audible_peak && peak < delivery_clipping_peak;
    });
}

Outcome<Value> build_matrix(const std::string& directory) {
    // Runs the matrix on the shared renderer; the overload below accepts another one, which must
    // have the same signature.
    return build_matrix(directory, render_with_trace);
}

// Each rate gets its own frame positions and references, then each block size is rendered,
// measured, judged and written in turn. The given renderer makes only the row renders; the
// references come from check_continuous_reference. The first error or failed row ends the run.
Outcome<Value> build_matrix(const std::string& directory, TracedRenderer render) {
    auto phrases = build_phrases();
    if (!phrases) {
        return std::unexpected(std::move(phrases.error()));
    }
    Array rows;
    for (const std::uint32_t rate : matrix_sample_rates) {
        const MatrixFrames frames = matrix_frames(rate);
        // Built before the block loop, so rows that differ only in block size are held to the same
        // samples. A renderer whose output changed with the block size could not pass them all.
        auto references = build_references(*phrases, rate, frames);
        if (!references) {
            return std::unexpected(std::move(references.error()));
        }
        for (const std::uint32_t block : matrix_block_frames) {
            auto renders = render_row(*phrases, rate, block, frames, render);
            if (!renders) {
                return std::unexpected(std::move(renders.error()));
            }
            auto findings = measure_row(*renders, *references, frames);
            if (!findings) {
                return std::unexpected(std::move(findings.error()));
            }
            const bool passed = row_passes(*findings, *renders, frames);
            rows.push_back(row_value(rate, block, frames, *renders, *findings, passed));
            // The row is written before its verdict is acted on. That order lets the error below
            // point to the numbers in the file; returning first would lose the failing row.
            if (auto written = write_matrix(directory, rows); !written) {
                return std::unexpected(std::move(written.error()));
            }
            if (!passed) {
                return std::unexpected(fmt::format(
                    "Actual PCM/trace law failed at {}Hz, block {}; retained matrix.json "
                    "contains its numeric row",
                    rate, block));
            }
        }
    }
    // Reached only when all rows have passed. With three rates and three block sizes there are 9
    // rows and 27 case renders; the reference renders are not counted.
    return Value::object(Object::from_members({
        {"actualAudioAndCommandObservations", Value::boolean(true)},
        {"blockFrames", unsigned_array(matrix_block_frames)},
        {"caseRenders", Value::unsigned_integer(phrase_count * rows.size())},
        {"file", Value::string(std::string(matrix_file))},
        {"rows", Value::unsigned_integer(rows.size())},
        {"sampleRates", unsigned_array(matrix_sample_rates)},
    }));
}

} // namespace lutmora_engine::acceptance
