// One instrument kind playing 64 notes at once for a number of seconds at
// 48 kHz, in 256-frame blocks: keys 40 to 103 at velocity 0.8 (MIDI 102),
// all released and struck again at every whole second, released at the end;
// and, on request, the same notes as a Standard MIDI File (format 0, 960
// ticks a second on channel 1) for an outside renderer to play.
//
//   render-instrument-notes --kind KIND [--seconds S] [--midi OUT.mid]
//                           [--pcm OUT.f32]
//
// KIND is one of guitar, subtractive, additive, fm, sampler, piano, modular
// (instrument_kinds.hpp). --pcm writes the rendered frames as interleaved
// binary32 samples, for a digest that shows a change of the instrument kept
// every bit. Prints the CPU time the render took (building the instrument
// and writing the files excluded) as `frames=N cpu_s=S`.
#include <midi_core/files/write/smf_encoder.hpp>

#include "instrument_kinds.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {
namespace render_instrument_notes {

namespace files = midi_core::files;

// Parses the options, optionally writes the score as a MIDI file, then builds one instrument and
// times a render of the same score. The score exists twice, as direct note calls in strike and
// render and as delta-timed events in note_events. Both are built from the constants below, so a
// change of keys, velocity or timing has to reach both paths or the two performances drift apart.
// The MIDI file is finished before the instrument is built, and the rendered samples are held in
// memory until the clock has stopped.
constexpr float sample_rate = 48000.0f;
constexpr std::size_t frames_per_second = 48000;
constexpr std::size_t block_frames = 256;
// Keys run from lowest_key to lowest_key + voices - 1, here 40 + 63 = 103. That top key must stay
// at or below 127 to remain a MIDI key.
constexpr std::uint64_t voices = 64;
constexpr std::uint8_t lowest_key = 40;
constexpr float velocity = 0.8f;
constexpr std::uint8_t midi_velocity = 102;   // 0.8 × 127, rounded
constexpr std::uint32_t quarter_us = 500'000; // 120 beats a minute
constexpr std::uint16_t ticks_per_quarter = 480;
// The factor 2 holds only while quarter_us is half a second: two quarters of 480 ticks make 960
// ticks a second. A new tempo needs a new factor.
constexpr std::uint32_t ticks_per_second = 2 * ticks_per_quarter;
// Upper limit for --seconds. At this limit --pcm keeps 3600 × 48000 × 2 = 345,600,000 floats in
// memory, about 1.4 GB.
constexpr std::size_t longest_seconds = 3600;

// Passed to fputs through data(), which needs a terminating zero; a string literal supplies it, a
// view of part of a string would not.
constexpr std::string_view usage =
    "usage: render-instrument-notes --kind "
    "guitar|subtractive|additive|fm|sampler|piano|modular [--seconds S] [--midi OUT.mid] "
    "[--pcm OUT.f32]\n";

struct Options {
    // Never takes effect as a default, because parse rejects a command line without --kind.
    instrument_kinds::Kind kind = instrument_kinds::Kind::Sampler;
    std::size_t seconds = 60;
    std::optional<std::string> midi;
    std::optional<std::string> pcm;
};

// Reads the arguments as flag and value pairs, and a repeated flag keeps its last value. Returns
// nothing for an unknown flag, an unknown kind, a bad number, a missing --kind or a flag without
// its value.
std::optional<Options> parse(int argc, char** argv) {
    Options options;
    bool have_kind = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        const std::string_view value = argv[i + 1];
        if (flag == "--kind") {
            const auto kind = instrument_kinds::kind_named(value);
            if (!kind) {
                return std::nullopt;
            }
            options.kind = *kind;
            have_kind = true;
        } else if (flag == "--seconds") {
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), options.seconds);
            // The whole value must be consumed, so "10s" is rejected although its digits parse.
            // Zero and anything above longest_seconds are rejected too.
            if (error != std::errc{} || end != value.data() + value.size() ||
                options.seconds == 0 || options.seconds > longest_seconds) {
                return std::nullopt;
            }
        } else if (flag == "--midi") {
            options.midi = std::string(value);
        } else if (flag == "--pcm") {
            options.pcm = std::string(value);
        } else {
            return std::nullopt;
        }
    }
    // With the program name counted, complete pairs give an odd argc. An even one means a last
    // flag without a value, which the loop steps over silently, so it is caught here.
    if (!have_kind || argc % 2 == 0) {
        return std::nullopt;
    }
    return options;
}

// Processor time of the whole process, summed over its threads, so time spent waiting is not
// counted. Only the difference of two readings is used.
double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Each key is released just before it is struck again, so no key receives a second note_on while
// still held. The first strike passes false because nothing sounds yet.
void strike(synth_core::InstrumentModel& instrument, bool release_first) {
    for (std::uint64_t v = 0; v < voices; ++v) {
        const auto key = static_cast<std::uint8_t>(lowest_key + v);
        if (release_first) {
            instrument.note_off(key);
        }
        instrument.note_on(key, 0.0f, velocity);
    }
}

// Renders `seconds` of the notes; `kept`, when given, takes every frame.
void render(synth_core::InstrumentModel& instrument, std::size_t seconds,
            std::vector<float>* kept) {
    std::array<float, block_frames> left{};
    std::array<float, block_frames> right{};
    for (std::size_t second = 0; second < seconds; ++second) {
        strike(instrument, second > 0);
        for (std::size_t done = 0; done < frames_per_second; done += block_frames) {
            // 48000 is not a multiple of 256: after 187 full blocks (47,872 frames) the last block
            // of a second has 128. Shortening it puts the next strike exactly on the second.
            const std::size_t count = std::min(block_frames, frames_per_second - done);
            // The planes are reused, so they are cleared before each block; otherwise an
            // instrument that adds into them would pile onto the previous block.
            std::fill_n(left.begin(), count, 0.0f);
            std::fill_n(right.begin(), count, 0.0f);
            instrument.render(std::span(left).first(count), std::span(right).first(count));
            if (kept != nullptr) {
                for (std::size_t n = 0; n < count; ++n) {
                    kept->push_back(left[n]);
                    kept->push_back(right[n]);
                }
            }
        }
    }
    // These releases come after the last rendered frame, so the output holds no release tail.
    for (std::uint64_t v = 0; v < voices; ++v) {
        instrument.note_off(static_cast<std::uint8_t>(lowest_key + v));
    }
}

files::TrackEvent channel(std::uint32_t delta, midi_core::ChannelMessageKind kind,
                          std::uint8_t key) {
    // Note-offs carry velocity 0. The channel number below counts from 0, so 0 is channel 1.
    const std::uint8_t value = kind == midi_core::ChannelMessageKind::NoteOn ? midi_velocity : 0;
    return {delta, files::ChannelEvent{kind, 0, key, value}};
}

// Builds the track in time order, since each event stores only its distance from the one before.
// For 2 seconds: the tempo, 64 note-ons at tick 0, 64 note-offs and 64 note-ons at 960, 64
// note-offs at 1920, then the end marker, 258 events in all.
std::vector<files::TrackEvent> note_events(std::size_t seconds) {
    using midi_core::ChannelMessageKind;
    std::vector<files::TrackEvent> events;
    events.push_back({0, files::TempoEvent{quarter_us}});
    for (std::size_t second = 0; second <= seconds; ++second) {
        for (std::uint64_t v = 0; v < voices; ++v) {
            // Only the first note-off of a second carries the 960 ticks; the rest of the chord
            // follows at delta 0. Giving every event the delta would spread the chord out.
            const std::uint32_t delta = second > 0 && v == 0 ? ticks_per_second : 0;
            if (second > 0) {
                events.push_back(channel(delta, ChannelMessageKind::NoteOff,
                                         static_cast<std::uint8_t>(lowest_key + v)));
            }
        }
        // The extra turn at second == seconds exists for the final note-offs and must not strike
        // again.
        if (second == seconds) {
            break;
        }
        for (std::uint64_t v = 0; v < voices; ++v) {
            events.push_back(
                channel(0, ChannelMessageKind::NoteOn, static_cast<std::uint8_t>(lowest_key + v)));
        }
    }
    events.push_back({0, files::EndOfTrackEvent{}});
    return events;
}

// Returns false when encoding or the stream fails. An encoding error prints its own message here,
// and main then adds the line naming the path.
bool write_midi(const std::string& path, std::size_t seconds) {
    const std::array<files::TrackEvents, 1> tracks{note_events(seconds)};
    const auto bytes = files::encode_smf(files::SmfFormat::SingleTrack,
                                         files::MetricalDivision{ticks_per_quarter}, tracks);
    if (!bytes) {
        std::fprintf(stderr, "render-instrument-notes: %s\n", bytes.error().message().c_str());
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()),
              static_cast<std::streamsize>(bytes->size()));
    return static_cast<bool>(out);
}

} // namespace render_instrument_notes
} // namespace

int main(int argc, char** argv) {
    using namespace render_instrument_notes;
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fputs(usage.data(), stderr);
        return 2;
    }
    if (options->midi && !write_midi(*options->midi, options->seconds)) {
        std::fprintf(stderr, "render-instrument-notes: cannot write %s\n", options->midi->c_str());
        return 1;
    }
    const synth_core::InstrumentBox instrument =
        instrument_kinds::make(options->kind, voices, sample_rate);
    if (!instrument) {
        std::fputs("render-instrument-notes: the instrument was not built\n", stderr);
        return 1;
    }
    std::vector<float> kept;
    if (options->pcm) {
        // Two samples a frame, reserved up front so that growing the vector does not fall inside
        // the timed render.
        kept.reserve(2 * options->seconds * frames_per_second);
    }
    // The interval covers render alone, which with --pcm includes appending each frame to kept.
    const double before = cpu_seconds();
    render(*instrument, options->seconds, options->pcm ? &kept : nullptr);
    const double spent = cpu_seconds() - before;
    if (options->pcm) {
        std::ofstream out(*options->pcm, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(kept.data()),
                  static_cast<std::streamsize>(kept.size() * sizeof(float)));
        if (!out) {
            std::fprintf(stderr, "render-instrument-notes: cannot write %s\n",
                         options->pcm->c_str());
            return 1;
        }
    }
    std::printf("frames=%zu cpu_s=%.6f\n", options->seconds * frames_per_second, spent);
    return 0;
}
