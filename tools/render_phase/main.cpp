// Renders two seconds of the 440 Hz Reconstructed20 sine to a 48 kHz stereo
// float WAV file, for listening to the phase reconstruction.
//
//   render-phase [--modulation RATIO INDEX] OUTPUT.wav
//   render-phase --wavetable saw [--frequency HZ] [--legacy] OUTPUT.wav
//
// --modulation adds phase modulation by a second reconstructor at RATIO
// times 440 Hz: the carrier's phase moves by INDEX radians times the
// modulator's output, the simple FM pair whose sidebands reach far past the
// output band and, without the reconstruction, fold back into it.
//
// --wavetable saw plays a 64-partial saw wavetable through the Moment20
// source (the moving wavetable integrated over 32 dense intervals a sample,
// prefiltered and returned 32:1, every sample with a proven bound) at HZ
// (440 by default); --legacy reads the template's level banks point by
// point instead, the first level whose harmonics stay below 0.45 × the rate
// faded towards the next, for comparison by ear.
#include "wav_file.hpp"

#include <tool_args/arguments.hpp>

#include <synth_core/synth/phase_reconstruction/moment20.hpp>
#include <synth_core/synth/phase_reconstruction/reconstructor.hpp>
#include <synth_core/synth/wavetable/bank.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/carrier_geometry.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/geometry.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/plan.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/template.hpp>

#include <algorithm>
#include <numbers>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <expected>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace pr = synth_core::phase_reconstruction;
namespace wt = synth_core::wavetable;

// Turns the command line into either a sine, optionally phase modulated, or a saw wavetable tone,
// and writes it as a float WAV file. parse settles the options and refuses combinations that do
// not fit; main then builds one set of reconstruction tables that the sine pair and the wavetable
// source share. For a wavetable, render_wavetable fills the left channel through the integrating
// source or, in legacy mode, through point_read; otherwise main's own loop runs modulator and
// carrier sample by sample. The file is written only after rendering has succeeded.
constexpr std::uint32_t sample_rate = 48000;
constexpr double seconds = 2.0;
constexpr float carrier_hz = 440.0f;
constexpr float level = 0.5f; // -6 dBFS, headroom for the filters' ripple
constexpr double largest_ratio = 100.0;
constexpr double largest_index = 1000.0;
// At 48000 Hz this gives 21600 Hz, which serves both as the upper bound of --frequency and as the
// band limit in point_read.
constexpr double frequency_share = 0.45; // of the sample rate
// Long enough for the partials below: the 64th still gets 2048 / 64 = 32 points a cycle, far from
// the frame's own limit of 1024 partials.
constexpr std::size_t saw_length = 2048;
constexpr int saw_partials = 64;

constexpr std::string_view usage =
    "usage: render-phase [--modulation RATIO INDEX] OUTPUT.wav\n"
    "       render-phase --wavetable saw [--frequency HZ] [--legacy] OUTPUT.wav\n";

// The ratio multiplies the carrier's 440 Hz; the index is the phase swing in radians for a
// modulator output of 1.
struct Modulation {
    double ratio = 0.0;
    double index = 0.0;
};

struct Options {
    std::optional<Modulation> modulation;
    // A flag is enough because parse accepts a single table name, "saw".
    bool wavetable = false;
    bool legacy = false;
    // Stays empty when not given, so that parse can refuse it without --wavetable;
    // render_wavetable fills in the 440 Hz default.
    std::optional<double> frequency;
    std::string output;
};

using tool_args::Range;

// Reads the arguments in one pass and checks how they combine only after the loop, so the options
// may come in any order. The first problem met ends the parse with its refusal.
std::expected<Options, tool_args::Refusal> parse(int argc, char** argv) {
    Options options;
    tool_args::Arguments arguments(argc, argv);
    while (!arguments.done()) {
        const std::string_view arg = arguments.next();
        if (arg == "--modulation") {
            // A repeated option is refused instead of the later value silently replacing the
            // earlier one; the other options follow the same rule.
            if (options.modulation) {
                return std::unexpected(tool_args::given_twice(arg));
            }
            const auto ratio = arguments.value_of(arg, "a ratio and an index");
            // When the ratio is missing, its refusal is passed on as the index result, so the
            // single check below covers both values and the second is not asked for after a
            // failure.
            const auto index = ratio ? arguments.value_of(arg, "a ratio and an index") : ratio;
            if (!index) {
                return std::unexpected(index.error());
            }
            const auto ratio_value = tool_args::number_in("--modulation RATIO", *ratio,
                                                          Range{0.0, largest_ratio, false, true});
            if (!ratio_value) {
                return std::unexpected(ratio_value.error());
            }
            const auto index_value =
                tool_args::number_in("--modulation INDEX", *index, Range{0.0, largest_index});
            if (!index_value) {
                return std::unexpected(index_value.error());
            }
            options.modulation = Modulation{*ratio_value, *index_value};
        } else if (arg == "--wavetable") {
            if (options.wavetable) {
                return std::unexpected(tool_args::given_twice(arg));
            }
            const auto table = arguments.value_of(arg);
            if (!table) {
                return std::unexpected(table.error());
            }
            if (*table != "saw") {
                return std::unexpected(
                    fmt::format("--wavetable: unknown wavetable \"{}\" (saw)", *table));
            }
            options.wavetable = true;
        } else if (arg == "--frequency") {
            if (options.frequency) {
                return std::unexpected(tool_args::given_twice(arg));
            }
            const auto text = arguments.value_of(arg);
            if (!text) {
                return std::unexpected(text.error());
            }
            const auto frequency = tool_args::number_in(
                arg, *text, Range{0.0, frequency_share * sample_rate, false, false});
            if (!frequency) {
                return std::unexpected(frequency.error());
            }
            options.frequency = *frequency;
        } else if (arg == "--legacy") {
            if (options.legacy) {
                return std::unexpected(tool_args::given_twice(arg));
            }
            options.legacy = true;
        } else if (arg.starts_with("--")) {
            // Only a double dash marks an option; an argument such as "-x" falls through and is
            // taken as the output name.
            return std::unexpected(tool_args::unknown_option(arg));
        } else if (!options.output.empty()) {
            return std::unexpected(tool_args::more_than_one_output(options.output, arg));
        } else {
            options.output = std::string(arg);
        }
    }
    // From here on the whole command line is known, so these checks see the final state of each
    // option.
    if (options.output.empty()) {
        return std::unexpected("OUTPUT.wav is required");
    }
    // render_wavetable always passes a phase offset of zero, so a modulation given here would have
    // no effect.
    if (options.wavetable && options.modulation) {
        return std::unexpected("--modulation does not go with --wavetable");
    }
    if (!options.wavetable && options.frequency) {
        return std::unexpected("--frequency needs --wavetable");
    }
    if (!options.wavetable && options.legacy) {
        return std::unexpected("--legacy needs --wavetable");
    }
    return options;
}

// One cycle of the saw: (2/π) Σ (-1)^(k+1) sin(2π k x) / k over the partials.
std::vector<float> saw_frame() {
    std::vector<float> frame(saw_length);
    for (std::size_t i = 0; i < saw_length; ++i) {
        const double x = static_cast<double>(i) / static_cast<double>(saw_length);
        double v = 0.0;
        // Adds the smallest terms first, which loses less to rounding than starting with the
        // largest.
        for (int k = saw_partials; k >= 1; --k) {
            // Odd partials add and even ones subtract, which puts the jump in the middle of the
            // frame: the value climbs from 0 through about 0.5 at i = 512 and jumps from near 1 to
            // near -1 around i = 1024.
            const double sign = k % 2 == 1 ? 1.0 : -1.0;
            v += sign * std::sin(2.0 * std::numbers::pi * k * x) / k;
        }
        frame[i] = static_cast<float>(2.0 / std::numbers::pi * v);
    }
    return frame;
}

// The level banks read point by point: the first level whose harmonics stay
// below 0.45 × the rate, faded towards the next between the band edges.
double point_read(std::span<const wt::LevelBank> banks, double phase, double frequency) {
    const double limit = frequency_share * sample_rate;
    // Starts at the last bank, which is kept when even its harmonics pass the limit. There must be
    // at least one bank, since the subtraction would wrap on an empty span.
    std::size_t o = banks.size() - 1;
    for (std::size_t l = 0; l < banks.size(); ++l) {
        // The first match is the level with the most harmonics that fit only if the banks are
        // ordered by falling harmonic_limit; the fade below relies on that order too.
        if (limit >= static_cast<double>(banks[l].harmonic_limit) * frequency) {
            o = l;
            break;
        }
    }
    const double value = banks[o].bank.read_morph(phase, 0.0f);
    // The fade needs a level before this one for its lower edge and one after it to fade to; the
    // first and last levels lack one of these and are played unmixed.
    if (o == 0 || o + 1 >= banks.size()) {
        return value;
    }
    // The chosen level serves frequencies from where the previous level stops fitting up to where
    // it stops fitting itself. With neighbouring limits of 64 and 32 harmonics the edges are 21600
    // / 64 = 337.5 Hz and 21600 / 32 = 675 Hz, so 440 Hz gives a fade of about 0.30: 70 % of this
    // level and 30 % of the next. At the upper edge the next level has taken over fully, so the
    // switch to it makes no step.
    const double start = limit / static_cast<double>(banks[o - 1].harmonic_limit);
    const double end = limit / static_cast<double>(banks[o].harmonic_limit);
    const double fade = std::clamp((frequency - start) / (end - start), 0.0, 1.0);
    return (1.0 - fade) * value + fade * banks[o + 1].bank.read_morph(phase, 0.0f);
}

// The saw, or why it could not be rendered.
std::optional<std::string>
render_wavetable(const Options& options, std::span<float> out,
                 const std::shared_ptr<const pr::PhaseReconstructionTables>& tables) {
    // The template is built from a list of frames; here it holds just one, so point_read keeps its
    // morph position at 0.
    const std::vector<std::vector<float>> frames{saw_frame()};
    const auto built = wt::WavetableTemplate::build(frames);
    if (!built) {
        return std::string(synth_core::message(built.error()));
    }
    const double frequency = options.frequency.value_or(carrier_hz);
    const auto rate = static_cast<float>(sample_rate);
    // This path needs neither the reconstruction tables nor the mixture plan, and returns before
    // any of them is used.
    if (options.legacy) {
        const std::vector<wt::LevelBank> banks = wt::mip_banks(**built);
        pr::PhaseAccumulator phase(0.0);
        for (float& sample : out) {
            const double at = phase.advance_hz(frequency, rate);
            sample = static_cast<float>(level * point_read(banks, at, frequency));
        }
        return std::nullopt;
    }
    // The geometry is prepared for the raised rate at which the source looks up the table, not for
    // the output rate.
    const auto geometry =
        wt::MixtureGeometry::prepare(*built, pr::lookup_rate_factor * static_cast<double>(rate));
    if (!geometry) {
        return std::string(synth_core::message(geometry.error()));
    }
    auto plan = wt::MixturePlan::bind_rate(*geometry, std::nullopt);
    if (!plan) {
        return std::string(synth_core::message(plan.error()));
    }
    // The plan is moved into the shared bank geometry, so it must not be used after this
    // statement.
    pr::Moment20Source source(
        tables,
        std::make_shared<const pr::MomentPrefilterKernel>(pr::prefilter::build_kernel_tables()),
        wt::MomentBankGeometry::share(std::move(*plan)), pr::IntegrationSettings::for_processor(),
        rate, 0.0);
    // The order matches the calls in main: phase offset, frequency in Hz, level. Nothing varies
    // during the note, so one control serves every sample.
    const pr::PhaseControl32 control{0.0, static_cast<float>(frequency), level, 0.0f};
    for (float& sample : out) {
        const auto rendered = pr::render_moment_sample(source, control);
        if (!rendered) {
            // Stops at the first sample that fails. The rest of the buffer keeps its old contents,
            // but main then exits without writing it.
            return pr::message(rendered.error());
        }
        sample = static_cast<float>(rendered->sample);
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        return tool_args::refuse("render-phase", options.error(), usage);
    }

    // Built once and held by shared pointer, since both reconstructors and the wavetable source
    // read the same tables.
    const auto tables = std::make_shared<const pr::PhaseReconstructionTables>(
        pr::PhaseReconstructionTables::build());
    const auto rate = static_cast<float>(sample_rate);
    pr::PhaseReconstructor carrier(tables, rate, 0.0);
    pr::PhaseReconstructor modulator(tables, rate, 0.0);
    // A ratio of 2 gives 880 Hz. Without --modulation the modulator is not run at all, and the
    // zero is not used.
    const float modulator_hz =
        options->modulation ? static_cast<float>(options->modulation->ratio * carrier_hz) : 0.0f;
    const double index = options->modulation ? options->modulation->index : 0.0;

    // 2.0 × 48000 = 96000 frames.
    const auto frames = static_cast<std::size_t>(seconds * sample_rate);
    std::vector<float> left(frames);
    if (options->wavetable) {
        if (const auto failed = render_wavetable(*options, left, tables)) {
            std::fprintf(stderr, "render-phase: %s\n", failed->c_str());
            return 1;
        }
    }
    // The second condition skips the whole loop when render_wavetable has already filled the
    // channel.
    for (std::size_t n = 0; n < frames && !options->wavetable; ++n) {
        double modulation = 0.0;
        if (options->modulation) {
            // The modulator runs at level 1, so the index alone sets the depth: an index of 2
            // moves the carrier's phase by about 2 radians either way. It must advance exactly
            // once per carrier sample, or the two frequencies would lose their ratio.
            modulation = index * modulator.render_binary32({0.0, modulator_hz, 1.0f, 0.0f});
        }
        left[n] =
            static_cast<float>(carrier.render_binary32({modulation, carrier_hz, level, 0.0f}));
    }
    // An alias, not a copy: both channels of the file are read from the same samples.
    const std::vector<float>& right = left;

    const auto written =
        render_string::write_stereo_float_wav(options->output, sample_rate, left, right);
    if (!written) {
        std::fprintf(stderr, "render-phase: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
