// The compressor node's parameter hand-off and frame.
#include <fx_core/graph/nodes/compressor_node.hpp>

#include <base_core/same_bits.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>

namespace fx_core {
namespace {

// Hands sixteen values to a band compressor core and blends its result with the input. The slots
// before the mix slot set the gain and those after it set the detector; values_ keeps the last set
// so that each part is passed on only when its bits change. Each frame runs the core once, mixes
// dry and compressed signal, then fades towards the sidechain as far as listening is on.
constexpr float compressor_listen_on = 0.5F;

} // namespace

CompressorNode::Values CompressorNode::narrowed(std::span<const double> values) noexcept {
    LUTMORA_INVARIANT(values.size() == parameter_count,
                      "a compressor node is handed its 16 values");
    Values narrow{};
    // The transform writes as many elements as it reads, so a longer list would run past the
    // array; hence the exact count above.
    std::ranges::transform(values, narrow.begin(),
                           [](double value) { return static_cast<float>(value); });
    return narrow;
}

GainSettings CompressorNode::gain_settings(const Values& v) noexcept {
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

DetectorSettings CompressorNode::detector_settings(const Values& v) noexcept {
    return {v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15] >= compressor_listen_on};
}

// core_ is built from values_, so values_ must stay declared before core_ in the class.
CompressorNode::CompressorNode(std::span<const double> values, float sample_rate) noexcept
    : values_(narrowed(values)), core_(gain_settings(values_), sample_rate) {
    core_.set_detector(detector_settings(values_));
}

void CompressorNode::set_parameters(const ParameterSlots& slots) noexcept {
    const Values next = narrowed(std::span(slots.values).first(slots.count));
    const auto gain_part = [](const Values& v) {
        return std::span(v).first<mix_slot>();
    };
    const auto detector_part = [](const Values& v) {
        return std::span(v).subspan<mix_slot + 1>();
    };
    // The mix slot is in neither part, so a change of mix alone sets neither the gain nor the
    // detector again.
    if (!base_core::same_bits<float>(gain_part(next), gain_part(values_))) {
        core_.set_gain(gain_settings(next));
    }
    if (!base_core::same_bits<float>(detector_part(next), detector_part(values_))) {
        core_.set_detector(detector_settings(next));
    }
    values_ = next;
}

StereoSample CompressorNode::process_frame(StereoFrame in) noexcept {
    // The core runs even when the mix is 0, so it keeps following the input and its sidechain is
    // there to listen to.
    const BandCompressorFrame core = core_.process(in.left, in.right);
    const float m = mix();
    float left = in.left;
    float right = in.right;
    // The exact ends skip the blend, so a mix of 0 passes the input unchanged. Between them, input
    // 0.8 with gain 0.5 and mix 0.25 gives 0.6 + 0.1 = 0.7.
    if (m == 1.0F) {
        left = core.left_gain * in.left;
        right = core.right_gain * in.right;
    } else if (m != 0.0F) {
        left = in.left * (1.0F - m) + core.left_gain * in.left * m;
        right = in.right * (1.0F - m) + core.right_gain * in.right * m;
    }
    const double listen = core.listen;
    if (listen == 0.0) {
        return {left, right};
    }
    if (listen == 1.0) {
        return {core.sidechain[0], core.sidechain[1]};
    }
    // With listen at 0.25, an output of 0.4 and a sidechain of 0.8 give 0.5.
    return {left + (core.sidechain[0] - left) * listen,
            right + (core.sidechain[1] - right) * listen};
}

bool CompressorNode::is_silent() const noexcept {
    const auto& listen = core_.listen();
    // With listening off and not fading in, the output is the input scaled, so nothing sounds
    // after the input stops. Otherwise the sidechain filters can still ring, and their states must
    // all be zero.
    if (listen.current() == 0.0 && listen.target() == 0.0) {
        return true;
    }
    return std::ranges::all_of(core_.detector().filters().states(),
                               [](double state) { return state == 0.0; });
}

NodeStateShape CompressorNode::state_shape() const noexcept {
    return NodeStateShape::of<CompressorNode>(StateShapeCode::Compressor,
                                              {std::bit_cast<std::uint32_t>(core_.sample_rate())});
}

} // namespace fx_core
