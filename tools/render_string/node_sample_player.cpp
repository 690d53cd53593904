// The sample player node on its own: a looped, transposed and finishing
// sine.
#include "node_sample_player.hpp"

#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/modular/nodes/sample_player/sample_player_node.hpp>
#include <synth_core/synth/sample/prepared/prepared_sample.hpp>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace render_string {
namespace {
namespace sample_player_script {

// Synthesizes the sine that both node renders use, and plays it through one sample player node.
// prepared_tone builds the source at its own recording rate, independent of the output rate, and
// returns it prepared or an error text. render_sample_player then ticks one node through looped,
// transposed and one-shot phases, changing a single control between them, so each phase starts
// from the playback state the last one reached. Failures of either step come back as strings
// instead of a partial render.
constexpr std::uint32_t sine_source_rate = 44100;
constexpr double sine_seconds = 2.0;
constexpr float tone_amplitude = 0.5f;
constexpr double silence_after_seconds = 0.1;
// A one-shot at twice the speed finishes within the sample's length.
constexpr double longest_one_shot_seconds = sine_seconds;

enum Lane : std::size_t {
    Ratio = 0,
    LoopMode = 8,
    Crossfade = 9,
};

} // namespace sample_player_script
} // namespace

std::expected<std::shared_ptr<const synth_core::PreparedSample>, std::string> prepared_tone() {
    using namespace sample_player_script;
    // 2 s at 44100 Hz is 88200 frames, which hold exactly 440 cycles of 220 Hz. The end therefore
    // meets the start in phase, as a periodic sample needs; a length or frequency that leaves a
    // fraction of a cycle would put a jump at the seam.
    const auto source_frames = static_cast<std::size_t>(sine_seconds * sine_source_rate);
    std::vector<float> plane(source_frames);
    for (std::size_t j = 0; j < plane.size(); ++j) {
        // The phase is computed from the index in double precision rather than summed step by
        // step, so rounding errors do not build up along the plane.
        plane[j] = tone_amplitude *
                   static_cast<float>(std::sin(2.0 * std::numbers::pi * tone_frequency *
                                               static_cast<double>(j) / sine_source_rate));
    }
    const auto buffer = synth_core::SampleBuffer::create(std::move(plane), {}, sine_source_rate);
    auto prepared =
        synth_core::PreparedSample::prepare(*buffer, synth_core::SampleLoopMode::Periodic);
    if (!prepared) {
        return std::unexpected(std::string(synth_core::message(prepared.error())));
    }
    return *prepared;
}

std::expected<StereoRender, std::string> render_sample_player(std::uint32_t sample_rate) {
    using namespace sample_player_script;
    const auto prepared = prepared_tone();
    if (!prepared) {
        return std::unexpected(prepared.error());
    }
    // The reference frequency equals the pitch sent to the inputs below, so ratio 1 plays the tone
    // as recorded, at 220 Hz.
    synth_core::modular::SamplePlayerNode node(
        synth_core::modular::SamplePlayerResource{*prepared, tone_frequency},
        static_cast<float>(sample_rate));

    // Ratio, Coarse, Fine, Level, Speed, SampleStart, SampleEnd,
    // SampleOffset, LoopMode, Crossfade, CrossfadeCurve, Retrigger, Freeze,
    // Position, PositionCvAmount.
    std::array<float, 15> controls{1.0f, 0.0f,  0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f,
                                   1.0f, 10.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // The voice's pitch at the reference, amplitude 1, nothing else patched.
    std::array<float, 10> inputs{
        static_cast<float>(tone_frequency), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    // Elements 0 and 1 are recorded as left and right; element 3 is read below as the finished
    // flag, zero while the one-shot still plays.
    std::array<float, 4> outputs{};
    StereoRender out;
    const auto frame = [&] {
        node.tick(inputs, controls, outputs);
        out.left.push_back(outputs[0]);
        out.right.push_back(outputs[1]);
    };

    // Comes before the first tick so that the first recorded frame already belongs to the started
    // note.
    node.press_key(false);
    for (std::uint32_t i = 0; i < sample_rate; ++i) {
        frame();
    }
    // Doubles the pitch to 440 Hz without another key press, so the change is heard within the
    // running note.
    controls[Ratio] = 2.0f;
    for (std::uint32_t i = 0; i < sample_rate; ++i) {
        frame();
    }
    // Ends the looping in mid-note. At ratio 2 the whole 2 s sample lasts 1 s, so the remainder
    // ends well inside the 2 s limit.
    controls[LoopMode] = 0.0f;
    const auto longest_frames = static_cast<std::size_t>(longest_one_shot_seconds * sample_rate);
    for (std::size_t i = 0; i < longest_frames && outputs[3] == 0.0f; ++i) {
        frame();
    }
    // Reaching the frame limit without the flag is an error, so a voice that never ends is not
    // returned as a good render.
    if (outputs[3] == 0.0f) {
        return std::unexpected(std::string("the one-shot did not finish"));
    }
    const auto silence_frames = static_cast<std::size_t>(silence_after_seconds * sample_rate);
    for (std::size_t i = 0; i < silence_frames; ++i) {
        frame();
    }
    return out;
}

} // namespace render_string
