// The tie, re-pluck and choke cases on one string, and the fixture every
// performance case builds on.
#include "service/acceptance/performance/cases.hpp"

#include "service/acceptance/performance/delivery.hpp"
#include "service/acceptance/performance/midi.hpp"
#include "service/acceptance/performance/render.hpp"
#include "service/acceptance/render/fixture.hpp"

#include <lutmora_engine/service/export/export_options.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <variant>
#include <vector>

namespace lutmora_engine::acceptance {
namespace {

using json_value::Array;
using json_value::Object;
using json_value::Value;

// The phrase is a lone Choke with no pluck before it, so its row below expects no attack, no
// release and one choke.
constexpr std::array controls_only_choke{StringConnection::Choke};

// The span only views its phrase. That holds because the phrases are constants at namespace scope
// and outlive the table.
struct TieCase {
    std::string_view name;
    std::span<const StringConnection> lowest;
    ExpectedCounts expected;
};

constexpr std::array<TieCase, 4> tie_cases{{
    {"single-tie", tie_phrase, tie_phrase_counts},
    {"explicit-repluck", repluck_phrase, repluck_phrase_counts},
    {"explicit-choke", choke_phrase, choke_phrase_counts},
    {"controls-only-choke", controls_only_choke, {0, 0, 1}},
}};
// These are positions in tie_cases, and so in the deliveries collected from it; moving a row means
// moving its name here. The fourth row has no name because only its delivery is checked, not its
// samples afterwards.
enum TieCaseIndex : std::size_t { SingleTie, ExplicitRepluck, ExplicitChoke };

// Only the lowest string sounds, open.
constexpr Frets one_string_frets{StringFret::open(), StringFret::mute(), StringFret::mute(),
                                 StringFret::mute(), StringFret::mute(), StringFret::mute()};

// The two empty optionals are the symbol and the hand, so the frets alone decide what sounds.
Shape one_string_shape() {
    return Shape{std::nullopt, one_string_frets, std::nullopt};
}

// The first samples of the step after the first, where a pluck begins; cut
// short by a shorter render, which the comparison then refuses.
std::span<const float> excitation_window(const TracedRender& wav) {
    const std::span<const float> samples(wav.pcm);
    // Both ends are cut to the render's length, so the subtraction below cannot wrap. The full
    // window runs from sample 24,000 to 28,800; a render of 26,000 samples leaves 2,000, and one
    // of 20,000 leaves none.
    const std::size_t first = std::min<std::size_t>(excitation_window_first_sample, samples.size());
    const std::size_t end = std::min<std::size_t>(excitation_window_end_sample, samples.size());
    return samples.subspan(first, end - first);
}

} // namespace

Outcome<Document> one_string_fixture(std::span<const StringConnection> lowest, bool wrap_lowest) {
    Document document;
    document.bpm = one_string_bpm;
    document.draft = one_string_shape();
    for (const StringConnection connection : lowest) {
        Step step{one_string_shape(), 1, VoicingIntent{}, {}};
        // The fill has to come before the lowest string's own connection, which it would otherwise
        // overwrite.
        step.performance.fill(StringConnection::Repluck);
        step.performance[0] = connection;
        document.steps.push_back(std::move(step));
    }
    document.wrap_ties[0] = wrap_lowest;
    // The check runs once the steps, the draft and the wrap tie are all in place, so it judges the
    // finished document.
    if (auto valid = document.validate(); !valid) {
        return std::unexpected(valid.error().message());
    }
    return document;
}

ExportOptions together_options() {
    ExportOptions options;
    options.style = PlayingStyle::Together;
    return options;
}

std::vector<std::uint64_t> release_frames(std::span<const AppliedTraceEntry> trace,
                                          std::uint8_t string) {
    std::vector<std::uint64_t> frames;
    for (const AppliedTraceEntry& entry : trace) {
        if (entry.string == string && std::holds_alternative<Release>(entry.action)) {
            frames.push_back(entry.frame);
        }
    }
    return frames;
}

double window_rms(std::span<const float> samples, std::size_t first, std::size_t end) {
    // The start is cut first because std::clamp needs its lower bound not to exceed its upper one.
    // With 100 samples, a window from 150 to 120 becomes 100 to 100, which is empty.
    first = std::min(first, samples.size());
    end = std::clamp(end, first, samples.size());
    return measure_pcm(samples.subspan(first, end - first)).rms;
}

float peak_from(std::span<const float> samples, std::size_t first) {
    const std::span<const float> rest = samples.subspan(std::min(first, samples.size()));
    // NaN compares false with everything, so a maximum found by comparison can pass over it.
    // Returning NaN makes a caller's limit test, such as peak below 0.98, come out false.
    if (std::ranges::any_of(rest, [](float sample) { return std::isnan(sample); })) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    return measure_pcm(rest).peak;
}

Outcome<PreparedPerformance> prepare_loop_program(const Document& document,
                                                  std::uint32_t sample_rate, std::uint8_t repeats,
                                                  bool loop) {
    // The 4 is the count of current beats, which the request carries although it asks for the
    // progression.
    const PerformanceOptions request{PerformanceMode::Progression, loop, 4, repeats};
    return render_performance(document, request.packed(), PlayingStyle::Together, sample_rate,
                              SoundSettings{});
}

Outcome<Value> run_tie_cases(const std::string& directory) {
    const ExportOptions options = together_options();
    // The deliveries outlive the loop because later checks read their samples and MIDI events.
    // References into the vector are taken only after the last push_back, which could otherwise
    // move the elements away.
    std::vector<PerformanceDelivery> deliveries;
    Array receipts;
    for (const TieCase& tie_case : tie_cases) {
        auto fixture = one_string_fixture(tie_case.lowest, false);
        if (!fixture) {
            return std::unexpected(std::move(fixture.error()));
        }
        auto delivery =
            deliver_performance(directory, tie_case.name, *fixture, options, tie_case.expected);
        if (!delivery) {
            return std::unexpected(std::move(delivery.error()));
        }
        // The receipt is copied out before the next line moves the whole delivery.
        receipts.push_back(delivery->receipt);
        deliveries.push_back(std::move(*delivery));
    }

    // A tie is one uninterrupted pluck: the same samples as one gate
    // released where the second beat's finite release falls.
    const TracedRender& tied = deliveries[SingleTie].wav;
    auto fixture = one_string_fixture(tie_phrase, false);
    if (!fixture) {
        return std::unexpected(std::move(fixture.error()));
    }
    // The gate ends at 2 * 12,000 - 576 = frame 23,424. The reference is asked for with as many
    // frames as the tied render, so the two can be compared over their full length.
    auto reference = check_continuous_reference(*fixture, case_sample_rate, tied.frames(),
                                                tie_phrase.size() * case_step_frames -
                                                    finite_release_lead_frames,
                                                0, lowest_string_velocity, one_string_pitch);
    if (!reference) {
        return std::unexpected(std::move(reference.error()));
    }
    // The comparison has no tolerance: a different length or a single differing sample fails it.
    if (auto same = ensure(std::ranges::equal(*reference, tied.pcm), tie_differs_text); !same) {
        return std::unexpected(std::move(same.error()));
    }

    // A repluck strikes the string anew where a tie only lets it ring.
    auto difference =
        compare_pcm(excitation_window(deliveries[ExplicitRepluck].wav), excitation_window(tied));
    if (!difference) {
        return std::unexpected(std::move(difference.error()));
    }
    // The difference must exceed 1e-5; a NaN difference compares false and fails as well.
    if (auto excited = ensure(*difference > least_excitation_rms, no_new_excitation_text);
        !excited) {
        return std::unexpected(std::move(excited.error()));
    }

    // The choke of the third step: note off, then All Sound Off, on the
    // lowest string's channel at its tick.
    const MidiEvidence& choked = deliveries[ExplicitChoke].midi;
    // The third step starts at frame 24,000. The conversion uses the tempo and resolution held
    // with this case's MIDI events, so the tick is on the same scale as theirs.
    const std::uint64_t choke_tick = frame_to_tick(2 * case_step_frames, case_sample_rate,
                                                   choked.tempo_us_per_quarter, choked.ppq);
    const std::vector<std::uint8_t> order = statuses_at_tick(choked.events, choke_tick, 0);
    const std::vector<std::uint8_t> boundary{midi_note_off, midi_control_change};
    // The whole list is compared, so a swapped order, a missing event or an extra status at that
    // tick is refused.
    if (auto ordered = ensure(order == boundary, choke_boundary_text); !ordered) {
        return std::unexpected(std::move(ordered.error()));
    }

    // The constant true below is earned: a failed sample comparison has already returned, so no
    // result is built without it.
    return Value::object(Object::from_members({
        {"authoredChokeSameTickStatusOrder", unsigned_array(order)},
        {"cases", Value::array(std::move(receipts))},
        {"publishedRepluckTransientDifferenceRms", Value::binary64(*difference)},
        {"singleContinuousGatePcmEqual", Value::boolean(true)},
    }));
}

// Readers tell the three numbers apart by position alone, so their order is fixed.
json_value::Value counts_array(const ExpectedCounts& counts) {
    return unsigned_array(std::array{counts.attacks, counts.releases, counts.chokes});
}

} // namespace lutmora_engine::acceptance
