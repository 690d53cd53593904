// Renders a sine through one effect kind of the effect graph to a 48 kHz
// stereo float WAV file, for listening and for measuring the kind.
//
//   render-effect --kind NAME [--set KEY VALUE]... [--tone HZ] [--level L]
//                 [--seconds S] [--tempo BPM] OUTPUT.wav
//
// The graph is the input, one node of kind NAME (its JSON name, such as
// "saturation") fed by it, with the parameters set by JSON key, as its
// output. The input is a sine of HZ (default 220) at level L (default 0.5)
// on both channels for S seconds (default 2); the graph runs at BPM
// (default 120) and as many frames more as its latency, and the first
// frames it is late are dropped, so the file is S seconds long and lines up
// with the input sample for sample.
#include "effect_graph_cli.hpp"
#include "wav_file.hpp"

#include <fx_core/graph/effect_graph_document.hpp>
#include <fx_core/graph/effect_graph_error.hpp>
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>
#include <fx_core/graph/runtime/prepared_effect_graph.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint32_t sample_rate = 48000;
constexpr double longest_seconds = 600.0;

constexpr std::string_view usage =
    "usage: render-effect --kind NAME [--set KEY VALUE]... [--tone HZ] [--level L] "
    "[--seconds S] [--tempo BPM] OUTPUT.wav\n";

struct Options {
    std::optional<fx_core::EffectKindTag> kind;
    effect_graph_cli::ParameterValues parameters;
    double tone_hz = 220.0;
    double level = 0.5;
    double seconds = 2.0;
    double tempo_bpm = fx_core::EffectGraphRuntime::initial_tempo;
    std::string output;
};

using effect_graph_cli::parse_number;

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--kind" && has_value && !options.kind) {
            options.kind = effect_graph_cli::kind_named(argv[++i]);
            if (!options.kind) {
                return std::nullopt;
            }
        } else if (arg == "--set" && i + 2 < argc) {
            if (!effect_graph_cli::read_parameter(argv[i + 1], argv[i + 2], options.parameters)) {
                return std::nullopt;
            }
            i += 2;
        } else if ((arg == "--tone" || arg == "--level" || arg == "--seconds" ||
                    arg == "--tempo") &&
                   has_value) {
            const auto value = parse_number(argv[++i]);
            if (!value) {
                return std::nullopt;
            }
            if (arg == "--tone" && *value >= 0.0 && *value < sample_rate / 2.0) {
                options.tone_hz = *value;
            } else if (arg == "--level" && *value >= 0.0 && *value <= 1.0) {
                options.level = *value;
            } else if (arg == "--seconds" && *value > 0.0 && *value <= longest_seconds) {
                options.seconds = *value;
            } else if (arg == "--tempo" && *value > 0.0) {
                options.tempo_bpm = *value;
            } else {
                return std::nullopt;
            }
        } else if (!arg.starts_with("--") && options.output.empty()) {
            options.output = std::string(arg);
        } else {
            return std::nullopt;
        }
    }
    if (!options.kind || options.output.empty()) {
        return std::nullopt;
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fputs(usage.data(), stderr);
        return 2;
    }
    auto prepared =
        fx_core::prepare(effect_graph_cli::single_node_graph(
                             fx_core::EffectKind::of(*options->kind), options->parameters),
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

    const auto frames = static_cast<std::size_t>(options->seconds * sample_rate);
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
