// Renders one fretboard string, a strummed six-string chord, one
// instrument kind through the engine, or one modular node kind on its own
// to a 48 kHz stereo float WAV file, for listening.
//
//   render-string [--chord | --engine-chord | --instrument NAME | --node KIND]
//                 [--open NOTE] [--key NOTE] [--seconds S] OUTPUT.wav
//
// One string: the open note (default 45, A2) plays the key (default: the
// open note). --chord strums C major (x32010) across standard tuning, low to
// high, 15 ms apart. The notes are released after two thirds of the length.
// --engine-chord strums E major (022100) on six tracks of a synthesis
// engine through timed note events, releases it after S seconds and renders
// until the engine falls silent. --instrument NAME (pluck, guitar,
// subtractive, additive, fm, sampler, piano) puts one engine track of that
// kind with its default tone (the sampler plays the pluck model's key 57,
// recorded at 44.1 kHz; the piano its modal voices); it plays the key (default 69, at most 115) for
// S seconds (default 1), then the key + 12 as long, each released at its end, and renders until the
// engine falls silent and 0.1 s more. --node sample-player plays the
// sample player node over a 2 s sine of 220 Hz recorded at 44.1 kHz: 1 s
// looped at its reference pitch, 1 s an octave up, then once to its end and
// 0.1 s of the silence after (the node's own script; --key and --seconds do
// not apply). --node grain-cloud plays the granular node over the same sine:
// 64 grains at most, 40 a second of 100 ms under a Hann window, position
// spread 0.2, the gate high for 2 s, then low until every grain has ended,
// and 0.1 s more (its own script too).
#include "engine_chord.hpp"
#include "engine_instrument.hpp"
#include "node_sample_player.hpp"
#include "wav_file.hpp"

#include <tool_args/arguments.hpp>

#include <synth_core/synth/generation/guitar_string_synth.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <expected>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using synth_core::GuitarConfig;
using synth_core::GuitarStringSynth;

constexpr std::uint32_t sample_rate = 48000;
constexpr double longest_seconds = 600.0;
constexpr std::size_t block_frames = 256;
constexpr std::size_t strum_frames = sample_rate * 15 / 1000;

constexpr std::array<std::uint8_t, 6> standard_tuning{40, 45, 50, 55, 59, 64};
// C major, x32010: the fretted key of each string, or none for a muted one.
constexpr std::array<std::optional<std::uint8_t>, 6> c_major{
    std::nullopt, 48, 52, 55, 60, 64,
};

constexpr std::string_view usage =
    "usage: render-string [--chord | --engine-chord | --instrument NAME | --node KIND] "
    "[--open NOTE] [--key NOTE] [--seconds S] OUTPUT.wav\n"
    "  NAME: pluck, guitar, subtractive, additive, fm, sampler or piano\n"
    "  KIND: sample-player or grain-cloud\n";
constexpr std::uint8_t instrument_default_key = 69;
constexpr std::uint8_t instrument_highest_key = 115; // its octave must stay a key
constexpr double instrument_default_seconds = 1.0;
constexpr double string_default_seconds = 3.0;

struct Options {
    bool chord = false;
    bool engine_chord = false;
    bool sample_player_node = false;
    bool grain_cloud_node = false;
    std::optional<synth_core::InstrumentDescription> instrument;
    std::uint8_t open_note = 45;
    std::optional<std::uint8_t> key;
    std::optional<double> seconds;
    std::string output;
};

// `text`, the value of `flag`, as a MIDI key.
std::expected<std::uint8_t, tool_args::Refusal> note_of(std::string_view flag,
                                                        std::string_view text) {
    const auto note = tool_args::whole_in<unsigned>(flag, text, 0, 127);
    if (!note) {
        return std::unexpected(note.error());
    }
    return static_cast<std::uint8_t>(*note);
}

std::expected<Options, tool_args::Refusal> parse(int argc, char** argv) {
    Options options;
    tool_args::Arguments arguments(argc, argv);
    bool open_given = false;
    while (!arguments.done()) {
        const std::string_view arg = arguments.next();
        if (arg == "--chord" || arg == "--engine-chord") {
            bool& mode = arg == "--chord" ? options.chord : options.engine_chord;
            if (mode) {
                return std::unexpected(tool_args::given_twice(arg));
            }
            mode = true;
            continue;
        }
        if (arg == "--instrument" || arg == "--node" || arg == "--open" || arg == "--key" ||
            arg == "--seconds") {
            const auto value = arguments.value_of(arg);
            if (!value) {
                return std::unexpected(value.error());
            }
            if (arg == "--instrument") {
                if (options.instrument) {
                    return std::unexpected(tool_args::given_twice(arg));
                }
                options.instrument = render_string::instrument_named(*value);
                if (!options.instrument) {
                    return std::unexpected(fmt::format(
                        "--instrument: unknown instrument \"{}\" (pluck, guitar, subtractive, "
                        "additive, fm, sampler or piano)",
                        *value));
                }
            } else if (arg == "--node") {
                if (options.sample_player_node || options.grain_cloud_node) {
                    return std::unexpected(tool_args::given_twice(arg));
                }
                if (*value == "sample-player") {
                    options.sample_player_node = true;
                } else if (*value == "grain-cloud") {
                    options.grain_cloud_node = true;
                } else {
                    return std::unexpected(fmt::format(
                        "--node: unknown node kind \"{}\" (sample-player or grain-cloud)", *value));
                }
            } else if (arg == "--seconds") {
                if (options.seconds) {
                    return std::unexpected(tool_args::given_twice(arg));
                }
                const auto seconds =
                    tool_args::seconds_in(arg, *value, longest_seconds, sample_rate);
                if (!seconds) {
                    return std::unexpected(seconds.error());
                }
                options.seconds = *seconds;
            } else {
                const bool open = arg == "--open";
                if (open ? open_given : options.key.has_value()) {
                    return std::unexpected(tool_args::given_twice(arg));
                }
                const auto note = note_of(arg, *value);
                if (!note) {
                    return std::unexpected(note.error());
                }
                if (open) {
                    options.open_note = *note;
                    open_given = true;
                } else {
                    options.key = *note;
                }
            }
        } else if (arg.starts_with("--")) {
            return std::unexpected(tool_args::unknown_option(arg));
        } else if (!options.output.empty()) {
            return std::unexpected(tool_args::more_than_one_output(options.output, arg));
        } else {
            options.output = std::string(arg);
        }
    }
    const int modes = (options.chord ? 1 : 0) + (options.engine_chord ? 1 : 0) +
                      (options.instrument ? 1 : 0) + (options.sample_player_node ? 1 : 0) +
                      (options.grain_cloud_node ? 1 : 0);
    if (modes > 1) {
        return std::unexpected("choose at most one of --chord, --engine-chord, --instrument and "
                               "--node");
    }
    if (options.output.empty()) {
        return std::unexpected("OUTPUT.wav is required");
    }
    if (options.instrument && options.key.value_or(0) > instrument_highest_key) {
        return std::unexpected(fmt::format(
            "--key takes at most {} with --instrument, since its octave must stay a key, not {}",
            instrument_highest_key, *options.key));
    }
    return options;
}

// One string of the performance: its instrument and when its note sounds.
struct Voice {
    std::unique_ptr<GuitarStringSynth> synth;
    std::uint8_t key;
    std::size_t start_frame;
};

std::vector<Voice> build_voices(const Options& options) {
    std::vector<Voice> voices;
    if (!options.chord) {
        GuitarConfig config;
        config.open_note = options.open_note;
        voices.push_back(Voice{std::make_unique<GuitarStringSynth>(config, sample_rate),
                               options.key.value_or(options.open_note), 0});
        return voices;
    }
    std::size_t start = 0;
    for (std::size_t string = 0; string < standard_tuning.size(); ++string) {
        if (!c_major[string]) {
            continue;
        }
        GuitarConfig config;
        config.open_note = standard_tuning[string];
        config.string_index = static_cast<std::uint8_t>(string);
        config.level = 0.45f;
        config.pan = -0.5f + static_cast<float>(string) * 0.2f;
        voices.push_back(Voice{std::make_unique<GuitarStringSynth>(config, sample_rate),
                               *c_major[string], start});
        start += strum_frames;
    }
    return voices;
}

} // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        return tool_args::refuse("render-string", options.error(), usage);
    }
    if (options->instrument || options->sample_player_node || options->grain_cloud_node) {
        const auto played = options->sample_player_node
                                ? render_string::render_sample_player(sample_rate)
                            : options->grain_cloud_node
                                ? render_string::render_grain_cloud(sample_rate)
                                : render_string::render_engine_instrument(
                                      sample_rate, *options->instrument,
                                      options->key.value_or(instrument_default_key),
                                      options->seconds.value_or(instrument_default_seconds));
        if (!played) {
            std::fprintf(stderr, "render-string: %s\n", played.error().c_str());
            return 1;
        }
        const auto written = render_string::write_stereo_float_wav(options->output, sample_rate,
                                                                   played->left, played->right);
        if (!written) {
            std::fprintf(stderr, "render-string: %s\n", written.error().c_str());
            return 1;
        }
        return 0;
    }
    const double seconds = options->seconds.value_or(string_default_seconds);
    if (options->engine_chord) {
        const auto chord = render_string::render_engine_chord(sample_rate, seconds);
        if (!chord) {
            std::fprintf(stderr, "render-string: %s\n", chord.error().c_str());
            return 1;
        }
        const auto written = render_string::write_stereo_float_wav(options->output, sample_rate,
                                                                   chord->left, chord->right);
        if (!written) {
            std::fprintf(stderr, "render-string: %s\n", written.error().c_str());
            return 1;
        }
        return 0;
    }
    if (!options->chord) {
        GuitarConfig config;
        config.open_note = options->open_note;
        const std::uint8_t key = options->key.value_or(options->open_note);
        if (!config.string_position(key)) {
            std::fprintf(stderr, "render-string: key %u is not playable on a string open at %u\n",
                         static_cast<unsigned>(key), static_cast<unsigned>(options->open_note));
            return 2;
        }
    }
    std::vector<Voice> voices = build_voices(*options);
    const std::size_t frames = tool_args::frames_in(seconds, sample_rate);
    const std::size_t release_frame = frames * 2 / 3;
    std::vector<float> left(frames, 0.0f);
    std::vector<float> right(frames, 0.0f);

    // Events fall on block boundaries cut at their frames.
    std::size_t position = 0;
    while (position < frames) {
        std::size_t end = std::min(position + block_frames, frames);
        for (const Voice& voice : voices) {
            for (const std::size_t event : {voice.start_frame, release_frame}) {
                if (event > position && event < end) {
                    end = event;
                }
            }
        }
        for (Voice& voice : voices) {
            if (position == voice.start_frame) {
                voice.synth->note_on(voice.key, 0.0f, 0.85f);
            }
            if (position == release_frame) {
                voice.synth->note_off(voice.key);
            }
            voice.synth->render(std::span(left).subspan(position, end - position),
                                std::span(right).subspan(position, end - position));
        }
        position = end;
    }

    const auto written =
        render_string::write_stereo_float_wav(options->output, sample_rate, left, right);
    if (!written) {
        std::fprintf(stderr, "render-string: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
