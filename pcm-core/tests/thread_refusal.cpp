// Interposed pthread_create and pthread_setname_np: each calls on to the next
// definition (the C library's, or a sanitizer's in between) unless a test
// asked for a refusal.
#include "thread_refusal.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pcm_core::testing {
namespace {

std::atomic<int> creation_refusal{0};
std::atomic<bool> naming_refused{false};

void* next_definition(const char* name) noexcept {
    void* found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        std::fprintf(stderr, "thread refusal: no next definition of %s\n", name);
        std::abort();
    }
    return found;
}

} // namespace

void refuse_next_thread_creation(int error) noexcept {
    creation_refusal.store(error);
}

void refuse_thread_naming(bool refuse) noexcept {
    naming_refused.store(refuse);
}

} // namespace pcm_core::testing

using Start = void* (*)(void*);

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, Start start,
                              void* argument) noexcept {
    if (const int error = pcm_core::testing::creation_refusal.exchange(0); error != 0) {
        return error;
    }
    using Create = int(pthread_t*, const pthread_attr_t*, Start, void*);
    static auto* next =
        reinterpret_cast<Create*>(pcm_core::testing::next_definition("pthread_create"));
    return next(thread, attributes, start, argument);
}

extern "C" int pthread_setname_np(pthread_t thread, const char* name) noexcept {
    if (pcm_core::testing::naming_refused.load()) {
        return ERANGE;
    }
    using Name = int(pthread_t, const char*);
    static auto* next =
        reinterpret_cast<Name*>(pcm_core::testing::next_definition("pthread_setname_np"));
    return next(thread, name);
}
