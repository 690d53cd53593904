// The sample region law among the node laws: it lives with the sample
// player beneath the modular floor, and the nodes name it here.
#pragma once

#include <synth_core/synth/sample/region/sample_region.hpp>

namespace synth_core::modular {

using synth_core::message;
using synth_core::SampleRegion;
using synth_core::SampleRegionError;

} // namespace synth_core::modular
