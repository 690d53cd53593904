// Counting interposers of the POSIX lock entry points. A call from our code
// (or from an inline standard-library header, which std::mutex is) binds to
// these definitions in the executable; each counts when the calling thread
// is armed and then calls the next definition in the lookup order, the C
// library's (or a sanitizer's in between).
#include <base_core/testing/lock_counter.hpp>

#if LUTMORA_LOCK_COUNTER

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#endif

namespace base_core::testing {
namespace {

thread_local bool locks_armed = false;
thread_local std::uint64_t locks = 0;

} // namespace

void arm_lock_counter() noexcept {
    locks = 0;
    locks_armed = true;
}

std::uint64_t disarm_lock_counter() noexcept {
    locks_armed = false;
    return locks;
}

#if LUTMORA_LOCK_COUNTER
namespace {

void count_lock() noexcept {
    if (locks_armed) {
        ++locks;
    }
}

// The next definition of `name`, looked up once. A plain atomic keeps the
// lookup free of static-initialisation guards, which could themselves lock.
template <typename Function>
Function* next_definition(std::atomic<void*>& cache, const char* name) noexcept {
    void* found = cache.load(std::memory_order_acquire);
    if (found == nullptr) {
        found = dlsym(RTLD_NEXT, name);
        if (found == nullptr) {
            std::fprintf(stderr, "lock counter: no next definition of %s\n", name);
            std::abort();
        }
        cache.store(found, std::memory_order_release);
    }
    return reinterpret_cast<Function*>(found);
}

} // namespace
#endif

} // namespace base_core::testing

#if LUTMORA_LOCK_COUNTER

// One counting forwarder per entry point: same signature, count, then call on.
#define LUTMORA_COUNTED_LOCK(name, params, args)                                                   \
    extern "C" int name params noexcept {                                                          \
        static std::atomic<void*> next{nullptr};                                                   \
        base_core::testing::count_lock();                                                          \
        return base_core::testing::next_definition<int params>(next, #name) args;                  \
    }

LUTMORA_COUNTED_LOCK(pthread_mutex_lock, (pthread_mutex_t * m), (m))
LUTMORA_COUNTED_LOCK(pthread_mutex_trylock, (pthread_mutex_t * m), (m))
LUTMORA_COUNTED_LOCK(pthread_mutex_timedlock, (pthread_mutex_t * m, const timespec* t), (m, t))
LUTMORA_COUNTED_LOCK(pthread_mutex_clocklock, (pthread_mutex_t * m, clockid_t c, const timespec* t),
                     (m, c, t))
LUTMORA_COUNTED_LOCK(pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
LUTMORA_COUNTED_LOCK(pthread_rwlock_tryrdlock, (pthread_rwlock_t * l), (l))
LUTMORA_COUNTED_LOCK(pthread_rwlock_timedrdlock, (pthread_rwlock_t * l, const timespec* t), (l, t))
LUTMORA_COUNTED_LOCK(pthread_rwlock_clockrdlock,
                     (pthread_rwlock_t * l, clockid_t c, const timespec* t), (l, c, t))
LUTMORA_COUNTED_LOCK(pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
LUTMORA_COUNTED_LOCK(pthread_rwlock_trywrlock, (pthread_rwlock_t * l), (l))
LUTMORA_COUNTED_LOCK(pthread_rwlock_timedwrlock, (pthread_rwlock_t * l, const timespec* t), (l, t))
LUTMORA_COUNTED_LOCK(pthread_rwlock_clockwrlock,
                     (pthread_rwlock_t * l, clockid_t c, const timespec* t), (l, c, t))
LUTMORA_COUNTED_LOCK(pthread_spin_lock, (pthread_spinlock_t * l), (l))
LUTMORA_COUNTED_LOCK(pthread_spin_trylock, (pthread_spinlock_t * l), (l))

#endif
