#include "kinetra/model/KNModelArena.h"

#include <algorithm>
#include <cstdint>
#include <new>

KNModelArena::~KNModelArena() {
    for (void* block : blocks_) ::operator delete(block);
}

void* KNModelArena::allocateInNewBlock(std::size_t bytes, std::size_t alignment) {
    // A record larger than a block gets a block of its own; the current block stays open for small ones.
    if (bytes + alignment > largestBlockBytes / 4) {
        void* own = ::operator new(bytes + alignment);
        blocks_.push_back(own);
        reserved_ += bytes + alignment;
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(own);
        return reinterpret_cast<void*>((at + alignment - 1) & ~(alignment - 1));
    }
    while (blockBytes_ < bytes + alignment) blockBytes_ *= 2;
    void* block = ::operator new(blockBytes_);
    blocks_.push_back(block);
    next_ = reinterpret_cast<std::uintptr_t>(block);
    end_ = next_ + blockBytes_;
    reserved_ += blockBytes_;
    blockBytes_ = std::min(blockBytes_ * 2, largestBlockBytes);
    return allocate(bytes, alignment);
}

void KNModelArena::releaseRecord() {
    if (records_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // May free this arena: nothing of it is touched after.
    std::shared_ptr<KNModelArena> last = std::move(self_);
}
