#pragma once

namespace ferrow::util {

// Asks for the cache line holding address to be loaded, for a read soon.
// Where the compiler has no such hint it does nothing; a prefetch never
// faults, so any address will do.
inline void prefetch(const void* address) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

} // namespace ferrow::util
