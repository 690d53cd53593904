// Thread names: the calling thread named, the kernel given at most 15 bytes of whole characters.
#include <base_core/thread_name.hpp>

#include <gtest/gtest.h>

#include <pthread.h>

#include <array>
#include <string>
#include <thread>

namespace {
namespace thread_name_test {

TEST(ThreadName, OsNameKeepsAtMostFifteenBytesWithoutSplittingUtf8) {
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"lutmora-search", "lutmora-search"},
        {"lutmora-recommendations", "lutmora-recomme"},
        {"audio-core output worker", "audio-core outp"},
        {"abcdefghijklmn\xC3\xA9", "abcdefghijklmn"}, // a two-byte character at bytes 14-15
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base_core::os_thread_name(c.name), c.expected);
    }
}

TEST(ThreadName, NamesTheCallingThread) {
    std::string seen;
    std::thread worker([&] {
        base_core::set_current_thread_name("lutmora-preferences");
        std::array<char, 32> buffer{};
        pthread_getname_np(pthread_self(), buffer.data(), buffer.size());
        seen = buffer.data();
    });
    worker.join();
    EXPECT_EQ(seen, "lutmora-prefere");
}

} // namespace thread_name_test
} // namespace
