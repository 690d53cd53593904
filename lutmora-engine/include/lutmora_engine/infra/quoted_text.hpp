// Texts and paths shown inside failure sentences, in double quotes;
// base-core's, under the engine's name.
#pragma once

#include <base_core/quoted_text.hpp>

namespace lutmora_engine {
using base_core::quoted_text;
} // namespace lutmora_engine
