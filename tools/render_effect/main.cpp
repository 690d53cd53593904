// Renders a sine through one effect kind of the effect graph to a 48 kHz
// stereo float WAV file, for listening and for measuring the kind.
//
//   render-effect --kind NAME [--set KEY VALUE]... [--tone HZ] [--level L]
//                 [--seconds S] [--tempo BPM] [--echo-capacity-ms MS]
//                 [--phaser-stages N] OUTPUT.wav
//
// The graph is the input, one node of kind NAME (its JSON name, such as
// "saturation") fed by it, with the parameters set by JSON key, as its
// output. The input is a sine of HZ (default 220) at level L (default 0.5)
// on both channels for S seconds (default 2); the graph runs at BPM
// (default 120) and as many frames more as its latency, and the first
// frames it is late are dropped, so the file is S seconds long and lines up
// with the input sample for sample. An echo's delay lines hold MS
// milliseconds (1 to 5000, default 1000), a phaser has N all-pass stages
// (2 to 12, default 6); the other kinds' settings are their first.
#include "effect_graph_cli.hpp"
#include "wav_file.hpp"

#include <tool_args/arguments.hpp>

#include <fx_core/graph/effect_graph_document.hpp>
#include <fx_core/graph/effect_graph_error.hpp>
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>
#include <fx_core/graph/runtime/prepared_effect_graph.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <expected>
#include <fmt/format.h>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint32_t sample_rate = 48000;
constexpr double longest_seconds = 600.0;

constexpr std::string_view tool = "render-effect";
constexpr std::string_view usage =
    "usage: render-effect --kind NAME [--set KEY VALUE]... [--tone HZ] [--level L] "
    "[--seconds S] [--tempo BPM] [--echo-capacity-ms MS] [--phaser-stages N] OUTPUT.wav\n";

constexpr float default_echo_capacity_ms = 1000.0F;
constexpr std::uint32_t default_phaser_stages = 6;

struct Options {
    std::optional<fx_core::EffectKindTag> kind;
    effect_graph_cli::ParameterValues parameters;
    double tone_hz = 220.0;
    double level = 0.5;
    double seconds = 2.0;
    double tempo_bpm = fx_core::EffectGraphRuntime::initial_tempo;
    std::optional<float> echo_capacity_ms;
    std::optional<std::uint32_t> phaser_stages;
    std::string output;
};

using tool_args::Range;

// Reads the value of `flag` into `option` with `read`, unless it was given
// already.
template <class Value, class Read>
std::expected<void, tool_args::Refusal> read_once(tool_args::Arguments& arguments,
                                                  std::string_view flag,
                                                  std::optional<Value>& option, Read read) {
    if (option) {
        return std::unexpected(tool_args::given_twice(flag));
    }
    const auto text = arguments.value_of(flag);
    if (!text) {
        return std::unexpected(text.error());
    }
    const auto value = read(*text);
    if (!value) {
        return std::unexpected(value.error());
    }
    option = static_cast<Value>(*value);
    return {};
}

std::expected<Options, tool_args::Refusal> parse(int argc, char** argv) {
    Options options;
    tool_args::Arguments arguments(argc, argv);
    std::optional<double> tone;
    std::optional<double> level;
    std::optional<double> seconds;
    std::optional<double> tempo;
    while (!arguments.done()) {
        const std::string_view arg = arguments.next();
        std::expected<void, tool_args::Refusal> read;
        if (arg == "--kind") {
            read = read_once(arguments, arg, options.kind,
                             [](std::string_view name)
                                 -> std::expected<fx_core::EffectKindTag, tool_args::Refusal> {
                                 if (const auto kind = effect_graph_cli::kind_named(name)) {
                                     return *kind;
                                 }
                                 return std::unexpected(
                                     fmt::format("--kind: unknown effect kind \"{}\"", name));
                             });
        } else if (arg == "--set") {
            const auto key = arguments.value_of(arg, "a key and a value");
            const auto value = key ? arguments.value_of(arg, "a key and a value") : key;
            read = !value ? std::expected<void, tool_args::Refusal>(std::unexpected(value.error()))
                          : effect_graph_cli::read_parameter(*key, *value, options.parameters);
        } else if (arg == "--tone") {
            read = read_once(arguments, arg, tone, [&](std::string_view text) {
                return tool_args::number_in(arg, text, Range{0.0, sample_rate / 2.0, true, false});
            });
        } else if (arg == "--level") {
            read = read_once(arguments, arg, level, [&](std::string_view text) {
                return tool_args::number_in(arg, text, Range{0.0, 1.0});
            });
        } else if (arg == "--seconds") {
            read = read_once(arguments, arg, seconds, [&](std::string_view text) {
                return tool_args::seconds_in(arg, text, longest_seconds, sample_rate);
            });
        } else if (arg == "--tempo") {
            read = read_once(arguments, arg, tempo, [&](std::string_view text) {
                return tool_args::number_in(arg, text, Range{.low = 0.0, .low_included = false});
            });
        } else if (arg == "--echo-capacity-ms") {
            read = read_once(arguments, arg, options.echo_capacity_ms, [&](std::string_view text) {
                return tool_args::number_in(
                    arg, text, Range{fx_core::min_echo_capacity_ms, fx_core::max_echo_capacity_ms});
            });
        } else if (arg == "--phaser-stages") {
            read = read_once(arguments, arg, options.phaser_stages, [&](std::string_view text) {
                return tool_args::whole_in(arg, text, fx_core::min_phaser_stages,
                                           fx_core::max_phaser_stages);
            });
        } else if (arg.starts_with("--")) {
            read = std::unexpected(tool_args::unknown_option(arg));
        } else if (!options.output.empty()) {
            read = std::unexpected(tool_args::more_than_one_output(options.output, arg));
        } else {
            options.output = std::string(arg);
        }
        if (!read) {
            return std::unexpected(read.error());
        }
    }
    if (!options.kind) {
        return std::unexpected("--kind is required");
    }
    if (options.output.empty()) {
        return std::unexpected("OUTPUT.wav is required");
    }
    if (options.echo_capacity_ms && *options.kind != fx_core::EffectKindTag::Echo) {
        return std::unexpected("--echo-capacity-ms applies to --kind echo only");
    }
    if (options.phaser_stages && *options.kind != fx_core::EffectKindTag::Phaser) {
        return std::unexpected("--phaser-stages applies to --kind phaser only");
    }
    options.tone_hz = tone.value_or(options.tone_hz);
    options.level = level.value_or(options.level);
    options.seconds = seconds.value_or(options.seconds);
    options.tempo_bpm = tempo.value_or(options.tempo_bpm);
    return options;
}

// The node's kind with its structural setting: the echo's capacity and the
// phaser's stages as asked or by default.
fx_core::EffectKind effect_kind(const Options& options) {
    switch (*options.kind) {
    case fx_core::EffectKindTag::Echo:
        return fx_core::EffectKind::echo(
            options.echo_capacity_ms.value_or(default_echo_capacity_ms));
    case fx_core::EffectKindTag::Phaser:
        return fx_core::EffectKind::phaser(options.phaser_stages.value_or(default_phaser_stages));
    default:
        return fx_core::EffectKind::of(*options.kind);
    }
}

} // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        return tool_args::refuse(tool, options.error(), usage);
    }
    auto prepared = fx_core::prepare(
        effect_graph_cli::single_node_graph(effect_kind(*options), options->parameters),
        static_cast<float>(sample_rate));
    if (!prepared) {
        std::fprintf(stderr, "render-effect: %s\n", fx_core::message(prepared.error()).c_str());
        return 1;
    }
    auto runtime = fx_core::EffectGraphRuntime::build(std::move(*prepared));
    if (!runtime) {
        std::fprintf(stderr, "render-effect: %s\n", fx_core::message(runtime.error()).c_str());
        return 1;
    }
    runtime->set_tempo(options->tempo_bpm);

    const std::size_t frames = tool_args::frames_in(options->seconds, sample_rate);
    const std::size_t late = runtime->latency();
    std::vector<float> left;
    std::vector<float> right;
    left.reserve(frames);
    right.reserve(frames);
    const double step = 2.0 * std::numbers::pi * options->tone_hz / sample_rate;
    for (std::size_t n = 0; n < frames + late; ++n) {
        const float x =
            n < frames
                ? static_cast<float>(options->level * std::sin(step * static_cast<double>(n)))
                : 0.0F;
        const fx_core::StereoFrame out = runtime->process_frame(x, x);
        if (n >= late) {
            left.push_back(out.left);
            right.push_back(out.right);
        }
    }

    const auto written =
        render_string::write_stereo_float_wav(options->output, sample_rate, left, right);
    if (!written) {
        std::fprintf(stderr, "render-effect: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
