// Counting replacements of the global allocation functions.
#include <base_core/testing/allocation_counter.hpp>

#include <cstdlib>
#include <new>

namespace base_core::testing {
namespace {

// All four are per thread and constant-initialised, so operator new can read them even before any
// static constructor has run, and arming or refusing on one thread leaves the others alone.
thread_local bool armed = false;
thread_local std::uint64_t allocations = 0;
thread_local bool refusing = false;
// Read only while `refusing` is true, so a limit left from an earlier use has no effect.
thread_local std::uint64_t refused_from = 0;

[[nodiscard]] bool refused(std::size_t size) noexcept {
    return refusing && size >= refused_from;
}

// Counts before it can refuse or fail, so an attempt that ends in bad_alloc still counts.
void* counted_allocation(std::size_t size) {
    if (armed) {
        ++allocations;
    }
    if (refused(size)) {
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would pass here for exhausted memory, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void* counted_aligned_allocation(std::size_t size, std::align_val_t alignment) {
    if (armed) {
        ++allocations;
    }
    if (refused(size)) {
        throw std::bad_alloc();
    }
    const auto align = static_cast<std::size_t>(alignment);
    // Rounded up because aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become
    // 163 / 64 * 64 = 128, and 0 bytes become 64.
    const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded)) {
        return p;
    }
    throw std::bad_alloc();
}

} // namespace

void arm_allocation_counter() noexcept {
    allocations = 0;
    armed = true;
}

std::uint64_t disarm_allocation_counter() noexcept {
    armed = false;
    return allocations;
}

// The limit is inclusive and compares the requested size before rounding; 0 refuses every
// allocation.
void refuse_allocations_from(std::uint64_t bytes) noexcept {
    refused_from = bytes;
    refusing = true;
}

void stop_refusing_allocations() noexcept {
    refusing = false;
}

} // namespace base_core::testing

using base_core::testing::counted_aligned_allocation;
using base_core::testing::counted_allocation;

void* operator new(std::size_t size) {
    return counted_allocation(size);
}
void* operator new[](std::size_t size) {
    return counted_allocation(size);
}
// Shares the counting path, so a refusal's bad_alloc must be caught here and turned into null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_allocation(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_allocation(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return counted_aligned_allocation(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return counted_aligned_allocation(size, alignment);
}
// Both malloc and aligned_alloc memory goes back through free, so every form of delete is alike
// and none touches the count.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
