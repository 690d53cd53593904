// The document texts of the oscillator shapes.
#include <synth_core/synth/oscillator/oscillator_shape.hpp>

#include <array>
#include <cstddef>

namespace synth_core {
namespace {

constexpr std::array<std::string_view, 4> shape_names{"sine", "saw", "pulse", "triangle"};

} // namespace

std::string_view serialize(OscillatorShape shape) noexcept {
    const auto index = static_cast<std::size_t>(shape);
    return index < shape_names.size() ? shape_names[index] : shape_names[0];
}

} // namespace synth_core
