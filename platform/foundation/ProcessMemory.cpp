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

std::size_t ProcessMemory::peakResidentBytes() {
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (!file) return 0;
    char line[256];
    unsigned long kib = 0;
    while (std::fgets(line, sizeof line, file))
        if (std::sscanf(line, "VmHWM: %lu kB", &kib) == 1) break;
    std::fclose(file);
    return std::size_t(kib) * 1024;
}

void ProcessMemory::resetPeakResident() {
    // Writing 5 to clear_refs resets the peak the kernel keeps (VmHWM) to the present resident size.
    if (std::FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", file);
        std::fclose(file);
    }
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
    // Two heaps for all threads: with one per thread (up to 8 per core) each keeps what its thread freed, and
    // with the sizes below a play reached 346 MB at 2 minutes; with two it stays near 200 to 260 MB over 11
    // minutes (the means of the last 30 s below those at 2 minutes).
    ::mallopt(M_ARENA_MAX, 2);
    // Frames make and free scratch pictures of 1 to 3 MB. Below 4 MB they come from the heaps and keep their pages
    // (at 128 KB or 1 MB a bedroom frame faulted pages in 14 to 18 times as often, 250k to 320k against 18k in
    // 5 s, and took 25 % more CPU); the larger, rare blocks get pages of their own, given back when freed. Setting
    // the size also stops the allocator from raising it to the largest block freed so far.
    ::mallopt(M_MMAP_THRESHOLD, 4 * 1048576);
    // A freed frame at the heap's top stays for the next frame; returnFreedMemory gives it back when a scene closes.
    ::mallopt(M_TRIM_THRESHOLD, 16 * 1048576);
}

}  // namespace platform
