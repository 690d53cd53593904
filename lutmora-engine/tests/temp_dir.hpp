// The engine's tests take their scratch directories from base-core's test
// support.
#pragma once

#include <base_core/testing/temp_dir.hpp>
