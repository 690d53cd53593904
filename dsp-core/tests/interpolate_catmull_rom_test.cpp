// Catmull-Rom reads of a table at fractional positions.
#include <dsp_core/interpolate/catmull_rom.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {
namespace interpolate_catmull_rom_test {

using dsp_core::catmull_rom::interpolate;

TEST(CatmullRom, ReadsTablesAtFractionalPositions) {
    const std::vector<float> line{1.0F, 2.0F, 3.0F, 4.0F};
    const std::vector<float> bumpy{0.7F, -1.25F, 3.5F, 0.125F, 2.0F};
    const std::vector<float> single{0.3F};
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        // The rows point at the vectors above, so those must outlive the table of cases.
        const std::vector<float>* values;
        double position;
        float expected;
    };
    const std::vector<float> empty;
    // Midway between samples the weights are -1, 9, 9, -1 over 16. At 0.5 on the line the missing
    // left neighbour repeats 1, giving (-1 + 9 + 18 - 3) / 16 = 1.4375; at 1.5 on the bumpy table
    // it is (-0.7 - 11.25 + 31.5 - 0.125) / 16 = 1.2140625. Finite positions outside the table
    // take the nearest end value, however large, while NaN, infinity and an empty table give 0.
    const Case cases[] = {
        {"on a sample", &line, 1.0, 2.0F},
        {"half way on a line", &line, 1.5, 2.5F},
        {"a line is reproduced", &line, 1.25, 2.25F},
        {"first interval repeats the first value before it", &line, 0.5, 1.4375F},
        {"a sample of a curve is returned exactly", &bumpy, 2.0, 3.5F},
        {"curve between samples", &bumpy, 1.5, 1.2140625F},
        {"far before the start", &bumpy, -5.0, 0.7F},
        {"far before the start, fractional", &bumpy, -5.5, 0.7F},
        {"beyond the end", &bumpy, 7.25, 2.0F},
        {"huge position saturates to the end", &bumpy, 1e300, 2.0F},
        {"huge negative position saturates to the start", &bumpy, -1e300, 0.7F},
        {"one-value table", &single, 0.75, 0.3F},
        {"empty table", &empty, 1.0, 0.0F},
        {"NaN position", &line, std::nan(""), 0.0F},
        {"infinite position", &line, inf, 0.0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison allows four float units, so decimal expectations such as 1.2140625 need
        // not match to the last bit.
        EXPECT_FLOAT_EQ(interpolate(*c.values, c.position), c.expected);
    }
}

} // namespace interpolate_catmull_rom_test
} // namespace
