// The process's own memory as the system sees it, and giving freed memory back to the system.
#pragma once

#include <cstddef>

namespace platform {

class ProcessMemory {
public:
    // Resident set size in bytes (0 when it cannot be read).
    static std::size_t residentBytes();
    // The most resident memory since the process started or since the last resetPeakResident (0 when unknown).
    static std::size_t peakResidentBytes();
    // Restarts the peak at the present resident size.
    static void resetPeakResident();
    // Hands the allocator's free pages back to the system. The allocator keeps what a big job freed for the
    // process's own reuse; after the launch-time job or a memory warning nothing will reuse it soon. Logs the
    // resident size before and after with the reason.
    static void returnFreedMemory(const char* reason);
    // Sets the allocator up for a long play: all threads share two heaps (one heap per thread keeps what each
    // thread freed), blocks of 4 MB and more get pages of their own, given back when they are freed (by default
    // the allocator raises that size to the largest block freed so far), and smaller ones, such as a frame's
    // scratch pictures, keep their pages for the next frame instead of faulting fresh ones in every frame.
    static void returnLargeBlocksWhenFreed();

    ProcessMemory() = delete;
};

}  // namespace platform
