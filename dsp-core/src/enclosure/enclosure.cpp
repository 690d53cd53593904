// The enclosure's debug text.
#include <dsp_core/enclosure/enclosure.hpp>

#include <fmt/format.h>

namespace dsp_core {

std::string debug_text(const Enclosure& e) {
    return fmt::format("Enclosure {{ lower: {}, upper: {} }}", e.lower, e.upper);
}

} // namespace dsp_core
