// The process's own memory as the system sees it, and giving freed memory back to the system.
#pragma once

#include <cstddef>

namespace platform {

class ProcessMemory {
public:
    // Resident set size in bytes (0 when it cannot be read).
    static std::size_t residentBytes();
    // Hands the allocator's free pages back to the system. The allocator keeps what a big job freed for the
    // process's own reuse; after the launch-time job or a memory warning nothing will reuse it soon. Logs the
    // resident size before and after with the reason.
    static void returnFreedMemory(const char* reason);
    // From now on blocks of 128 KB and more get pages of their own, given back when they are freed. By
    // default the allocator raises that size to the largest block freed so far, so frames of a few MB then
    // come from heaps that keep them after they are freed; decoder threads spread those over many heaps.
    // The price: a block of that size made and freed every frame costs fresh pages (page faults) every frame,
    // so per-frame scratch pictures are worth keeping for reuse.
    static void returnLargeBlocksWhenFreed();

    ProcessMemory() = delete;
};

}  // namespace platform
