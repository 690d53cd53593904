// Interposed pthread_create and pthread_setname_np: each calls on to the next
// definition (the C library's, or a sanitizer's in between) unless a test
// asked for a refusal.
//
// A sanitizer whose runtime is a shared library sits between this program
// and the C library, so the next definition is its own. One linked into the
// program itself (clang's) defines its interceptors in this very object
// file's program, where the lookup of the next definition skips them: the
// sanitizer would then never see the thread made, and reports its join as
// one of a thread it does not know. Its interceptors are therefore called
// by their own names when the program has them.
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

extern "C" {
// Defined by a sanitizer runtime that intercepts thread creation; absent
// (null) without one.
[[gnu::weak]] int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, Start, void*);
[[gnu::weak]] int __interceptor_pthread_setname_np(pthread_t, const char*);
}

namespace {

template <typename Function>
Function* next_of(Function* interceptor, const char* name) noexcept {
    if (interceptor != nullptr) {
        return interceptor;
    }
    return reinterpret_cast<Function*>(pcm_core::testing::next_definition(name));
}

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, Start start,
                              void* argument) noexcept {
    if (const int error = pcm_core::testing::creation_refusal.exchange(0); error != 0) {
        return error;
    }
    static auto* next = next_of(&__interceptor_pthread_create, "pthread_create");
    return next(thread, attributes, start, argument);
}

extern "C" int pthread_setname_np(pthread_t thread, const char* name) noexcept {
    if (pcm_core::testing::naming_refused.load()) {
        return ERANGE;
    }
    static auto* next = next_of(&__interceptor_pthread_setname_np, "pthread_setname_np");
    return next(thread, name);
}
