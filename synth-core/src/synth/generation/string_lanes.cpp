// The strings of a chord as the lanes of one loop: the loop, the attack, the
// body and the output stage of up to eight strings at once.
#include "synth/generation/string_lanes.hpp"

#include <synth_core/synth/generation/guitar_string_synth.hpp>
#include <synth_core/synth/instrument/contract/sustain_wrapper.hpp>

#include "synth/generation/lanes.hpp"
#include "synth/generation/string_frame.hpp"
#include "synth/generation/string_laws.hpp"
#include "synth/generation/string_loop.hpp"

#include <algorithm>
#include <array>

namespace synth_core::generation {
namespace {

using Group = std::array<GuitarStringSynth*, lane_count>;
static_assert(StringLanes::lanes == lane_count);

struct LaneGlide {
    Lanes current;
    Lanes target;
    Lanes coefficient;

    [[gnu::always_inline]] Lanes step() noexcept {
        return smoothing::glide_step(current, target, coefficient);
    }
};

struct LaneBody {
    body_detail::BasicStage<Lanes> r0;
    body_detail::BasicStage<Lanes> r1;
    body_detail::BasicStage<Lanes> r2;
    body_detail::BasicStage<Lanes> highpass;
    body_detail::BasicStage<Lanes> lowpass;

    [[nodiscard, gnu::always_inline]] Lanes process(Lanes x, Lanes mix) noexcept {
        return body_detail::body_sample(r0, r1, r2, highpass, lowpass, x, mix);
    }

    [[nodiscard]] body_detail::BasicStage<Lanes>& stage(std::size_t i) noexcept {
        body_detail::BasicStage<Lanes>* stages[] = {&r0, &r1, &r2, &highpass, &lowpass};
        return *stages[i];
    }
};

void set_glide(LaneGlide& lanes, std::size_t lane, const smoothing::FrameSmoother& smoother) {
    lanes.current.set(lane, smoother.current);
    lanes.target.set(lane, smoother.target);
    lanes.coefficient.set(lane, smoother.coefficient);
}

// The members of a loop's filters, so that lanes are filled and emptied
// field by field.
template <typename T>
constexpr std::array<T LoopFilters<T>::*, 12> loop_fields{
    &LoopFilters<T>::damping,        &LoopFilters<T>::dc_pole,
    &LoopFilters<T>::dc_gain,        &LoopFilters<T>::allpass,
    &LoopFilters<T>::loop_gain,      &LoopFilters<T>::meter_coefficient,
    &LoopFilters<T>::damping_state,  &LoopFilters<T>::dc_input,
    &LoopFilters<T>::dc_output,      &LoopFilters<T>::allpass_input,
    &LoopFilters<T>::allpass_output, &LoopFilters<T>::energy};
constexpr auto& scalar_fields = loop_fields<float>;
constexpr auto& lane_fields = loop_fields<Lanes>;

// The delay lines of the lanes, each read N samples back and written at
// its own index.
struct LoopLines {
    std::array<float*, lane_count>& line;
    const std::array<std::size_t, lane_count>& length;
    const std::array<std::size_t, lane_count>& delay;
    std::array<std::size_t, lane_count>& write;
};

// The four loops of a chunk. Each is built for baseline x86-64 and for
// AVX2, the processor choosing at run time; either gives the same bits, as
// both do the same binary32 operations lane by lane (and neither contracts
// them). Everything they call is inlined into them (flatten), and lanes
// reach them by reference only: a lane value passed by value between code
// built for the two targets would not arrive intact.
#if defined(__clang__) || defined(__SANITIZE_THREAD__)
// clang refuses to flatten a function it builds for several targets, and
// the thread sanitizer instruments the choosing function, which the loader
// runs before the sanitizer is set up; those builds (the fuzz and race
// checks) take the baseline loops only, which give the same bits.
#define LUTMORA_LANE_KERNEL __attribute__((flatten))
#else
#define LUTMORA_LANE_KERNEL __attribute__((target_clones("avx2", "default"), flatten))
#endif

// Frames of lanes from eight lines of samples (lane l of frame j is
// from[l][j]), and back: eight frames at a time by a transpose, the rest one
// by one.
[[gnu::always_inline]] inline void gather(const std::array<const float*, lane_count>& from,
                                          std::span<Lanes> frames) noexcept {
    std::size_t j = 0;
    for (; j + lane_count <= frames.size(); j += lane_count) {
        Lanes rows[lane_count];
#pragma GCC unroll 8
        for (std::size_t l = 0; l < lane_count; ++l) {
            rows[l] = Lanes::load(from[l] + j);
        }
        transpose(rows);
#pragma GCC unroll 8
        for (std::size_t c = 0; c < lane_count; ++c) {
            frames[j + c] = rows[c];
        }
    }
    for (; j < frames.size(); ++j) {
#pragma GCC unroll 8
        for (std::size_t l = 0; l < lane_count; ++l) {
            frames[j].set(l, from[l][j]);
        }
    }
}

[[gnu::always_inline]] inline void scatter(std::span<const Lanes> frames,
                                           const std::array<float*, lane_count>& to) noexcept {
    std::size_t j = 0;
    for (; j + lane_count <= frames.size(); j += lane_count) {
        Lanes rows[lane_count];
#pragma GCC unroll 8
        for (std::size_t c = 0; c < lane_count; ++c) {
            rows[c] = frames[j + c];
        }
        transpose(rows);
#pragma GCC unroll 8
        for (std::size_t l = 0; l < lane_count; ++l) {
            rows[l].store(to[l] + j);
        }
    }
    for (; j < frames.size(); ++j) {
#pragma GCC unroll 8
        for (std::size_t l = 0; l < lane_count; ++l) {
            to[l][j] = frames[j][l];
        }
    }
}

LUTMORA_LANE_KERNEL void run_loops(LoopFilters<Lanes>& filters, LoopLines lines,
                                   std::span<Lanes> dry) noexcept {
    // Locals for the chunk, so that no store into a line or into `dry`
    // sends a state back to memory.
    LoopFilters<Lanes> loop = filters;
    const std::array<float*, lane_count> line = lines.line;
    const std::array<std::size_t, lane_count> length = lines.length;
    const std::array<std::size_t, lane_count> delay = lines.delay;
    std::array<std::size_t, lane_count> write = lines.write;
    const std::size_t frames = dry.size();
    for (std::size_t k = 0; k < frames;) {
        // A stretch over which no lane's read or write position wraps and
        // no lane reads a sample the stretch itself writes (it is no longer
        // than any lane's delay): its inputs are all in the lines already,
        // so they are gathered into lanes first, the loop then runs on
        // lanes alone, and its outputs go back into the lines after.
        std::size_t run = frames - k;
        std::array<const float*, lane_count> from{};
        std::array<float*, lane_count> to{};
#pragma GCC unroll 8
        for (std::size_t l = 0; l < lane_count; ++l) {
            const std::size_t read = read_index(write[l], delay[l], length[l]);
            run = std::min(run, std::min(length[l] - read, length[l] - write[l]));
            if (delay[l] > 0) {
                run = std::min(run, delay[l]);
            }
            from[l] = line[l] + read;
            to[l] = line[l] + write[l];
        }
        const std::span<Lanes> stretch = dry.subspan(k, run);
        gather(from, stretch);
        for (Lanes& sample : stretch) {
            sample = loop.step(sample);
        }
        scatter(stretch, to);
#pragma GCC unroll 8
        for (std::size_t l = 0; l < lane_count; ++l) {
            write[l] = write[l] + run == length[l] ? 0 : write[l] + run;
        }
        k += run;
    }
    filters = loop;
    lines.write = write;
}

LUTMORA_LANE_KERNEL void run_attack(Lanes& attack, const Lanes& step,
                                    std::span<Lanes> dry) noexcept {
    Lanes value = attack;
    const Lanes by = step;
    for (Lanes& sample : dry) {
        const Lanes a = advance_attack(value, by);
        sample = sample * smoothstep(a);
    }
    attack = value;
}

// The output stage in two loops: the body of each sample in place, then
// the meter, level and pan of the body's output.
LUTMORA_LANE_KERNEL void run_body(LaneBody& body, OutputStage<Lanes, LaneGlide>& output,
                                  std::span<Lanes> samples) noexcept {
    LaneBody run = body;
    OutputStage<Lanes, LaneGlide> stage = output;
    for (Lanes& sample : samples) {
        sample = stage.body_step(run, sample);
    }
    body = run;
    output.body_mix = stage.body_mix;
}

LUTMORA_LANE_KERNEL void run_levels(OutputStage<Lanes, LaneGlide>& output, const Lanes& gate,
                                    std::span<const Lanes> body, std::span<Lanes> left,
                                    std::span<Lanes> right) noexcept {
    OutputStage<Lanes, LaneGlide> stage = output;
    const Lanes open = gate;
    for (std::size_t k = 0; k < body.size(); ++k) {
        stage.level_step(body[k], open, left[k], right[k]);
    }
    output = stage;
}

#undef LUTMORA_LANE_KERNEL

} // namespace

GuitarStringSynth* StringLanes::string_of(InstrumentModel& source) noexcept {
    InstrumentModel* model = &source;
    if (auto* wrapper = dynamic_cast<SustainWrapper*>(model)) {
        model = &wrapper->inner();
    }
    return dynamic_cast<GuitarStringSynth*>(model);
}

namespace {

// Whether nothing can end the string's render within `frames`: its loop
// rings throughout and beyond, so the output never falls idle while the
// gate, at rest and open, cannot close it either.
bool fits_a_lane(const GuitarString& string, float gate, std::uint64_t gate_frames_left,
                 std::size_t frames) noexcept {
    return gate_frames_left == 0 && gate != 0.0f && string.rings_through(frames, string_silence);
}

} // namespace

void StringLanes::render(std::span<GuitarStringSynth* const> strings,
                         std::span<const std::span<float>> lefts,
                         std::span<const std::span<float>> rights, std::size_t frames) noexcept {
    for (std::size_t first = 0; first < strings.size(); first += lane_count) {
        const std::size_t size = std::min(lane_count, strings.size() - first);
        std::array<bool, lane_count> done{};
        // The loop of GuitarStringSynth::render for every string at once:
        // an idle string glides its smoothers over the rest and is done.
        for (std::size_t at = 0; at < frames; at += GuitarStringSynth::render_chunk) {
            const std::size_t n = std::min(GuitarStringSynth::render_chunk, frames - at);
            Group group{};
            std::array<std::size_t, lane_count> index{};
            std::size_t count = 0;
            for (std::size_t i = 0; i < size; ++i) {
                GuitarStringSynth& s = *strings[first + i];
                if (done[i]) {
                    continue;
                }
                if (!s.sounding_) {
                    s.advance_smoothers(frames - at);
                    done[i] = true;
                    continue;
                }
                if (fits_a_lane(s.string_, s.gate_, s.gate_frames_left_, n)) {
                    group[count] = &s;
                    index[count] = first + i;
                    ++count;
                }
            }
            if (count == 1) {
                // One lane costs what eight do: the string renders alone.
                count = 0;
            }
            for (std::size_t i = 0; i < size; ++i) {
                GuitarStringSynth& s = *strings[first + i];
                if (done[i] ||
                    std::find(group.begin(), group.begin() + count, &s) != group.begin() + count) {
                    continue;
                }
                const std::size_t k = s.render_chunk_frames(lefts[first + i].subspan(at, n),
                                                            rights[first + i].subspan(at, n));
                if (!s.sounding_) {
                    if (at + k < frames) {
                        s.advance_smoothers(frames - (at + k));
                    }
                    done[i] = true;
                }
            }
            if (count > 0) {
                render_lanes(std::span(group).first(count), std::span(index).first(count), lefts,
                             rights, at, n);
            }
        }
    }
}

bool StringLanes::all_in_lanes(std::span<GuitarStringSynth* const> strings,
                               std::size_t frames) noexcept {
    static_assert(chunk_frames == GuitarStringSynth::render_chunk);
    if (strings.size() < 2 || strings.size() > lane_count ||
        frames > GuitarStringSynth::render_chunk) {
        return false;
    }
    return std::ranges::all_of(strings, [frames](const GuitarStringSynth* s) {
        return s->sounding_ && fits_a_lane(s->string_, s->gate_, s->gate_frames_left_, frames);
    });
}

void StringLanes::render_lanes(std::span<GuitarStringSynth* const> group,
                               std::span<const std::size_t> index,
                               std::span<const std::span<float>> lefts,
                               std::span<const std::span<float>> rights, std::size_t at,
                               std::size_t frames) noexcept {
    std::array<Lanes, GuitarStringSynth::render_chunk> dry;
    render_dry(group, std::span(dry).first(frames));
    render_body(group, std::span(dry).first(frames));
    render_levels(group, index, lefts, rights, at, std::span(dry).first(frames));
}

void StringLanes::render_dry(std::span<GuitarStringSynth* const> group,
                             std::span<Lanes> samples) noexcept {
    const std::span<Lanes> dry = samples;
    const std::size_t count = group.size();
    const std::size_t frames = dry.size();

    // The loops. Unused lanes run on zeros through a line of their own,
    // read a chunk behind where they write, so that they never wrap within
    // the chunk and read only zeros.
    std::array<float, 2 * GuitarStringSynth::render_chunk> spare{};
    std::array<float*, lane_count> line{};
    std::array<std::size_t, lane_count> length{};
    std::array<std::size_t, lane_count> delay{};
    std::array<std::size_t, lane_count> write{};
    LoopFilters<Lanes> loop{};
    for (std::size_t l = 0; l < lane_count; ++l) {
        if (l >= count) {
            line[l] = spare.data();
            length[l] = spare.size();
            delay[l] = GuitarStringSynth::render_chunk;
            write[l] = GuitarStringSynth::render_chunk;
            continue;
        }
        GuitarString& string = group[l]->string_;
        line[l] = string.delay_.data();
        length[l] = string.delay_.size();
        delay[l] = static_cast<std::size_t>(string.tuning_.delay_samples);
        write[l] = static_cast<std::size_t>(string.write_index_);
        const LoopFilters<float> filters = string.filters();
        for (std::size_t f = 0; f < lane_fields.size(); ++f) {
            (loop.*lane_fields[f]).set(l, filters.*scalar_fields[f]);
        }
    }
    run_loops(loop, LoopLines{line, length, delay, write}, dry);
    for (std::size_t l = 0; l < count; ++l) {
        GuitarString& string = group[l]->string_;
        string.write_index_ = write[l];
        LoopFilters<float> filters = string.filters();
        for (std::size_t f = 0; f < lane_fields.size(); ++f) {
            filters.*scalar_fields[f] = (loop.*lane_fields[f])[l];
        }
        string.store_filters(filters);
    }

    // The attack ramp, then the handed-over sound.
    Lanes attack;
    Lanes attack_step;
    for (std::size_t l = 0; l < count; ++l) {
        attack.set(l, group[l]->attack_value_);
        attack_step.set(l, group[l]->attack_step_);
    }
    run_attack(attack, attack_step, dry);
    for (std::size_t l = 0; l < count; ++l) {
        GuitarStringSynth& s = *group[l];
        s.attack_value_ = attack[l];
        if (s.transient_queued_ == 0) {
            continue;
        }
        std::array<float, GuitarStringSynth::render_chunk> own;
        for (std::size_t k = 0; k < frames; ++k) {
            own[k] = dry[k][l];
        }
        s.add_transient(std::span(own).first(frames));
        for (std::size_t k = 0; k < frames; ++k) {
            dry[k].set(l, own[k]);
        }
    }
}

// The body's and the output stage's states of a group's strings in lanes,
// loaded from the strings and stored back, the body's half and the level's
// half apart.
struct StringLanes::WetLanes {
    LaneBody body{};
    OutputStage<Lanes, LaneGlide> output{};
    Lanes gate;

    void load_body(std::span<GuitarStringSynth* const> group) noexcept {
        for (std::size_t l = 0; l < group.size(); ++l) {
            const GuitarStringSynth& s = *group[l];
            for (std::size_t i = 0; i < s.body_.filters_.size(); ++i) {
                const filter_core::Svf32& f = s.body_.filters_[i];
                body_detail::BasicStage<Lanes>& stage = body.stage(i);
                stage.a1.set(l, f.a1);
                stage.a2.set(l, f.a2);
                stage.a3.set(l, f.a3);
                stage.k.set(l, f.k);
                stage.ic1eq.set(l, f.ic1eq);
                stage.ic2eq.set(l, f.ic2eq);
            }
            set_glide(output.body_mix, l, s.body_mix_);
        }
    }

    void store_body(std::span<GuitarStringSynth* const> group) noexcept {
        for (std::size_t l = 0; l < group.size(); ++l) {
            GuitarStringSynth& s = *group[l];
            for (std::size_t i = 0; i < s.body_.filters_.size(); ++i) {
                s.body_.filters_[i].ic1eq = body.stage(i).ic1eq[l];
                s.body_.filters_[i].ic2eq = body.stage(i).ic2eq[l];
            }
            s.body_mix_.current = output.body_mix.current[l];
        }
    }

    void load_levels(std::span<GuitarStringSynth* const> group) noexcept {
        for (std::size_t l = 0; l < group.size(); ++l) {
            const GuitarStringSynth& s = *group[l];
            set_glide(output.level, l, s.level_);
            set_glide(output.left_gain, l, s.left_gain_);
            set_glide(output.right_gain, l, s.right_gain_);
            output.meter.set(l, s.meter_);
            output.meter_coefficient.set(l, s.meter_coefficient_);
            gate.set(l, s.gate_);
        }
    }

    void store_levels(std::span<GuitarStringSynth* const> group) const noexcept {
        for (std::size_t l = 0; l < group.size(); ++l) {
            GuitarStringSynth& s = *group[l];
            s.level_.current = output.level.current[l];
            s.left_gain_.current = output.left_gain.current[l];
            s.right_gain_.current = output.right_gain.current[l];
            s.meter_ = output.meter[l];
        }
    }
};

namespace {

// Lane l of `left` and `right` added into the planes lefts[index[l]] and
// rights[index[l]] from `at`.
void add_lanes(std::size_t count, std::span<const Lanes> left, std::span<const Lanes> right,
               std::span<const std::size_t> index, std::span<const std::span<float>> lefts,
               std::span<const std::span<float>> rights, std::size_t at) noexcept {
    const std::size_t frames = left.size();
    for (std::size_t l = 0; l < count; ++l) {
        const std::span<float> own_left = lefts[index[l]].subspan(at, frames);
        const std::span<float> own_right = rights[index[l]].subspan(at, frames);
        for (std::size_t k = 0; k < frames; ++k) {
            own_left[k] += left[k][l];
            own_right[k] += right[k][l];
        }
    }
}

} // namespace

void StringLanes::render_body(std::span<GuitarStringSynth* const> group,
                              std::span<Lanes> samples) noexcept {
    WetLanes wet;
    wet.load_body(group);
    run_body(wet.body, wet.output, samples);
    wet.store_body(group);
}

void StringLanes::render_levels(std::span<GuitarStringSynth* const> group,
                                std::span<const std::size_t> index,
                                std::span<const std::span<float>> lefts,
                                std::span<const std::span<float>> rights, std::size_t at,
                                std::span<const Lanes> samples) noexcept {
    const std::size_t frames = samples.size();
    WetLanes wet;
    wet.load_levels(group);
    std::array<Lanes, GuitarStringSynth::render_chunk> left;
    std::array<Lanes, GuitarStringSynth::render_chunk> right;
    run_levels(wet.output, wet.gate, samples, left, right);
    add_lanes(group.size(), std::span(left).first(frames), std::span(right).first(frames), index,
              lefts, rights, at);
    wet.store_levels(group);
}

} // namespace synth_core::generation
