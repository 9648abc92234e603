#include "platform/foundation/ProcessMemory.h"

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

#include "platform/foundation/Log.h"

namespace platform {

std::size_t ProcessMemory::residentBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file) return 0;
    unsigned long size = 0, resident = 0;
    const int read = std::fscanf(file, "%lu %lu", &size, &resident);
    std::fclose(file);
    return read == 2 ? std::size_t(resident) * std::size_t(::sysconf(_SC_PAGESIZE)) : 0;
}

void ProcessMemory::returnFreedMemory(const char* reason) {
    const std::size_t before = residentBytes();
    ::malloc_trim(0);
    const std::size_t after = residentBytes();
    // What the allocator holds tells a block kept alive from freed memory the allocator keeps.
    const struct mallinfo2 held = ::mallinfo2();
    log("returned freed memory after %s: resident %.1f MB -> %.1f MB (blocks in use %.1f MB, of which mapped "
        "%.1f MB; freed but kept %.1f MB)",
        reason, before / 1048576.0, after / 1048576.0, (held.uordblks + held.hblkhd) / 1048576.0,
        held.hblkhd / 1048576.0, held.fordblks / 1048576.0);
}

void ProcessMemory::returnLargeBlocksWhenFreed() {
    // Setting the size also stops the allocator from moving it.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

}  // namespace platform
