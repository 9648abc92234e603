#include "platform/foundation/ProcessMemory.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <sys/resource.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Log.h"

using platform::ProcessMemory;

// Small blocks freed under a live one at the top of the heap stay with the allocator until trimmed: the
// pattern a long job of many small frames leaves behind.
TEST(ProcessMemory, FreedSmallBlocksGoBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own free lists";
#endif
    constexpr std::size_t kBlocks = 200000, kBlockSize = 1000;  // about 200 MB
    std::vector<std::unique_ptr<char[]>> blocks;
    blocks.reserve(kBlocks);
    for (std::size_t i = 0; i < kBlocks; ++i) {
        blocks.emplace_back(new char[kBlockSize]);
        for (std::size_t j = 0; j < kBlockSize; j += 512) blocks.back()[j] = char(i);
    }
    auto pin = std::make_unique<char[]>(kBlockSize);
    blocks.clear();
    blocks.shrink_to_fit();
    const std::size_t held = ProcessMemory::residentBytes();
    ASSERT_GT(held, 0u);
    platform::LogCapture log;
    ProcessMemory::returnFreedMemory("a test");
    const std::size_t after = ProcessMemory::residentBytes();
    EXPECT_LT(after + 100 * 1048576, held) << "held " << held << ", after " << after;
    EXPECT_TRUE(log.contains("returned freed memory after a test: resident "));
}

// A large block freed raises the allocator's own size for "large"; the next one of that size then comes from
// the heap, and freed under a live block it stays resident.
TEST(ProcessMemory, LargeBlocksGoBackToTheSystemWhenFreedAfterOneWasFreedBefore) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own free lists";
#endif
    ProcessMemory::returnLargeBlocksWhenFreed();
    constexpr std::size_t kBlock = 16 * 1048576;
    auto touched = [] {
        auto block = std::make_unique<char[]>(kBlock);
        for (std::size_t j = 0; j < kBlock; j += 4096) block[j] = 1;
        return block;
    };
    touched().reset();
    const std::size_t before = ProcessMemory::residentBytes();
    auto second = touched();
    auto pin = std::make_unique<char[]>(1000);
    second.reset();
    const std::size_t after = ProcessMemory::residentBytes();
    EXPECT_LT(after, before + kBlock / 2) << "before " << before << ", after " << after;
}

namespace {

long minorFaultsOfThisThread() {
    struct rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The allocator's heaps as its own report lists them.
int heapCount() {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* report = ::open_memstream(&text, &size);
    ::malloc_info(0, report);
    std::fclose(report);
    int heaps = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")); ++at) ++heaps;
    std::free(text);
    return heaps;
}

}  // namespace

// A frame's scratch picture (a few MB) made and freed every frame keeps its pages: giving them back and faulting
// fresh ones in every frame costs more than drawing into them.
TEST(ProcessMemory, AFrameSizedBlockMadeAndFreedEveryFrameKeepsItsPages) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own free lists";
#endif
    ProcessMemory::returnLargeBlocksWhenFreed();
    constexpr std::size_t kBlock = 3 * 1048576, kFrames = 20;
    auto frame = [] {
        auto block = std::make_unique<char[]>(kBlock);
        for (std::size_t j = 0; j < kBlock; j += 4096) block[j] = 1;
    };
    frame();
    const long before = minorFaultsOfThisThread();
    for (std::size_t i = 0; i < kFrames; ++i) frame();
    const long faults = minorFaultsOfThisThread() - before;
    EXPECT_LT(faults, long(kBlock / 4096)) << "faults over " << kFrames << " frames";
}

// Decoder and drawing threads share two heaps: each heap of its own would keep what its thread freed, and many
// of them keep more than the game uses.
TEST(ProcessMemory, ManyThreadsShareTwoHeaps) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator has no such heaps";
#endif
    ProcessMemory::returnLargeBlocksWhenFreed();
    constexpr int kThreads = 8;
    std::barrier allAllocated(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            auto block = std::make_unique<char[]>(1000);
            allAllocated.arrive_and_wait();  // alive together, so none takes over a heap another left
        });
    for (auto& thread : threads) thread.join();
    EXPECT_LE(heapCount(), 2);
}

// The log line says what the allocator holds besides the resident size, so a block kept alive reads apart from
// freed memory the allocator keeps: a live 32 MB block counts among the blocks in use.
TEST(ProcessMemory, TheLogLineCountsLiveBlocksApartFromFreedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own accounts";
#endif
    constexpr std::size_t kBlock = 32 * 1048576;
    auto live = std::make_unique<char[]>(kBlock);
    for (std::size_t j = 0; j < kBlock; j += 4096) live[j] = 1;
    platform::LogCapture log;
    ProcessMemory::returnFreedMemory("a live block");
    ASSERT_EQ(log.lines().size(), 1u);
    double inUse = 0, mapped = 0, kept = -1;
    const std::string line = log.lines()[0];
    const auto at = line.find("(blocks in use ");
    ASSERT_NE(at, std::string::npos) << line;
    ASSERT_EQ(std::sscanf(line.c_str() + at, "(blocks in use %lf MB, of which mapped %lf MB; freed but kept %lf MB)",
                          &inUse, &mapped, &kept),
              3)
        << line;
    EXPECT_GE(inUse, 32.0) << line;
    EXPECT_GE(mapped, 32.0) << line;
    EXPECT_GE(kept, 0.0) << line;
}

// The peak holds a block freed since, and a reset brings it back down to what is resident now.
TEST(ProcessMemory, ThePeakKeepsAFreedBlockUntilReset) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine";
#endif
    ProcessMemory::resetPeakResident();
    const std::size_t start = ProcessMemory::peakResidentBytes();
    ASSERT_GT(start, 0u);
    constexpr std::size_t kBlock = 64 * 1048576;
    {
        auto block = std::make_unique<char[]>(kBlock);
        for (std::size_t j = 0; j < kBlock; j += 4096) block[j] = 1;
    }
    ::malloc_trim(0);
    const std::size_t peak = ProcessMemory::peakResidentBytes();
    EXPECT_GE(peak, start + kBlock / 2);
    ProcessMemory::resetPeakResident();
    EXPECT_LT(ProcessMemory::peakResidentBytes(), peak - kBlock / 4);
}
