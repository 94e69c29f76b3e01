#pragma once

// Replaces the global operator new and delete of the program with ones that count every
// operator new, for tests and benchmarks that check how often a path allocates. Include it in
// exactly one source file of a program: the replacements are definitions.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace kt57::test {
inline std::atomic<uint64_t> operatorNewCalls{0};
}  // namespace kt57::test

void* operator new(std::size_t n) {
    kt57::test::operatorNewCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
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
