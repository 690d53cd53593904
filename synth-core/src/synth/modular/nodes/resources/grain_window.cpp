// Grain window tables.
#include <synth_core/synth/modular/nodes/resources/grain_window.hpp>

#include <synth_core/synth/sample/grains/window.hpp>

namespace synth_core::modular {

// Fills tables with the values of a grain window, sampled at index 0, 1, 2 and so on. The table's
// length and points are separate: points goes into the window itself, so a table shorter than that
// holds only its first values. table allocates the frames and leaves the rest to fill, which
// returns at once for an empty table.
void GrainWindow::fill(std::span<double> table, std::uint64_t points, GrainWindowShape shape,
                       double width, double skew) noexcept {
    if (table.empty()) {
        return;
    }
    const synth_core::GrainWindow window =
        synth_core::GrainWindow::of_binary64(points, width, skew, static_cast<std::uint8_t>(shape));
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = window.value(i);
    }
}

std::vector<double> GrainWindow::table(std::uint64_t frames, std::uint64_t points,
                                       GrainWindowShape shape, double width, double skew) {
    std::vector<double> values(frames);
    fill(values, points, shape, width, skew);
    return values;
}

} // namespace synth_core::modular
