// The file layers' system calls are base-core's; the engine names them
// `posix::` as before.
#pragma once

#include <base_core/file/posix.hpp>

namespace lutmora_engine {
namespace posix = base_core::posix;
} // namespace lutmora_engine
