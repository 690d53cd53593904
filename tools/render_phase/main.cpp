// Renders two seconds of the 440 Hz Reconstructed20 sine to a 48 kHz stereo
// float WAV file, for listening to the phase reconstruction.
//
//   render-phase [--modulation RATIO INDEX] OUTPUT.wav
//
// --modulation adds phase modulation by a second reconstructor at RATIO
// times 440 Hz: the carrier's phase moves by INDEX radians times the
// modulator's output, the simple FM pair whose sidebands reach far past the
// output band and, without the reconstruction, fold back into it.
#include "wav_file.hpp"

#include <synth_core/synth/phase_reconstruction/reconstructor.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace pr = synth_core::phase_reconstruction;

constexpr std::uint32_t sample_rate = 48000;
constexpr double seconds = 2.0;
constexpr float carrier_hz = 440.0f;
constexpr float level = 0.5f; // -6 dBFS, headroom for the filters' ripple
constexpr double largest_ratio = 100.0;
constexpr double largest_index = 1000.0;

constexpr std::string_view usage = "usage: render-phase [--modulation RATIO INDEX] OUTPUT.wav\n";

struct Modulation {
    double ratio = 0.0;
    double index = 0.0;
};

struct Options {
    std::optional<Modulation> modulation;
    std::string output;
};

std::optional<double> parse_number(std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--modulation" && i + 2 < argc && !options.modulation) {
            const auto ratio = parse_number(argv[++i]);
            const auto index = parse_number(argv[++i]);
            if (!ratio || !index || !(*ratio > 0.0) || *ratio > largest_ratio || *index < 0.0 ||
                *index > largest_index) {
                return std::nullopt;
            }
            options.modulation = Modulation{*ratio, *index};
        } else if (!arg.starts_with("--") && options.output.empty()) {
            options.output = std::string(arg);
        } else {
            return std::nullopt;
        }
    }
    if (options.output.empty()) {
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

    const auto tables = std::make_shared<const pr::PhaseReconstructionTables>(
        pr::PhaseReconstructionTables::build());
    const auto rate = static_cast<float>(sample_rate);
    pr::PhaseReconstructor carrier(tables, rate, 0.0);
    pr::PhaseReconstructor modulator(tables, rate, 0.0);
    const float modulator_hz =
        options->modulation ? static_cast<float>(options->modulation->ratio * carrier_hz) : 0.0f;
    const double index = options->modulation ? options->modulation->index : 0.0;

    const auto frames = static_cast<std::size_t>(seconds * sample_rate);
    std::vector<float> left(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        double modulation = 0.0;
        if (options->modulation) {
            modulation = index * modulator.render_binary32({0.0, modulator_hz, 1.0f, 0.0f});
        }
        left[n] =
            static_cast<float>(carrier.render_binary32({modulation, carrier_hz, level, 0.0f}));
    }
    const std::vector<float>& right = left;

    const auto written =
        render_string::write_stereo_float_wav(options->output, sample_rate, left, right);
    if (!written) {
        std::fprintf(stderr, "render-phase: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
