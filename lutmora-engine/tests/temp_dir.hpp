// The engine's tests take their scratch directories from base-core's test
// support.
#pragma once

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

// Skips a test that needs the sweep to know our abandoned temporary files
// where the scratch directory's file system keeps no user attributes: there
// no temporary file carries the ownership mark, and by design none is swept.
// A macro, because GTEST_SKIP only returns from the function it stands in.
#define LUTMORA_SKIP_WITHOUT_USER_ATTRIBUTES(dir)                                                  \
    if (!(dir).keeps_user_attributes())                                                            \
    GTEST_SKIP() << "the file system of " << (dir).path()                                          \
                 << " keeps no user attributes, so no temporary file is marked or swept there"
