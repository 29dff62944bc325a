// The largest single heap allocation made while an action runs, for tests that pin how much a
// reader may allocate on what stored bytes claim. It listens through AddressSanitizer's
// allocation hooks, so it works only in sanitized builds (ORVALE_SANITIZE); elsewhere
// Available() is false and callers skip. The hook sees every malloc, new and realloc of the
// process, so an action that starts threads would count theirs too.
#pragma once

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace testsupport {

namespace detail {
inline std::atomic<bool> probing{false};
inline std::atomic<std::size_t> largest{0};
inline void OnMalloc(const volatile void*, std::size_t size) {
    if (!probing.load(std::memory_order_relaxed)) return;
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}
inline void OnFree(const volatile void*) {}
}  // namespace detail

inline bool AllocationProbeAvailable() {
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(detail::OnMalloc, detail::OnFree) != 0;
    return installed;
#else
    return false;
#endif
}

// The size of the largest allocation Action made (0 when the probe is not available).
template <class F>
std::size_t LargestAllocationDuring(F&& Action) {
    if (!AllocationProbeAvailable()) {
        Action();
        return 0;
    }
    detail::largest = 0;
    detail::probing = true;
    try {
        Action();
    } catch (...) {
        detail::probing = false;
        throw;
    }
    detail::probing = false;
    return detail::largest.load();
}

}  // namespace testsupport
