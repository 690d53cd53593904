// The operating system's description of an error, as failure sentences carry
// it; base-core's, under the engine's name.
#pragma once

#include <base_core/file/system_error.hpp>

namespace lutmora_engine {
using base_core::system_error_text;
} // namespace lutmora_engine
