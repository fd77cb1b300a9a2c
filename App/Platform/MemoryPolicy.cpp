#include "Platform/MemoryPolicy.h"

#include <malloc.h>

namespace MemoryPolicy {

void returnLargeBlocksWhenFreed() {
    // A fixed threshold also turns off the C library's own adjustment of it.
    constexpr int kThreshold = 256 * 1024;
    mallopt(M_MMAP_THRESHOLD, kThreshold);
    mallopt(M_TRIM_THRESHOLD, 2 * kThreshold);
}

void returnFreedMemory() { malloc_trim(0); }

} // namespace MemoryPolicy
