// Standard allocator for the side blocks of a reader's records (a layer's strings, a property's baked
// frames): a block made while a reader loads on this thread comes from its document's arena (see
// KNModelArena::loading), any other from the heap. Each block starts with the arena it came from, so every
// copy of the allocator is equal and a container may grow or be copied after the load: only the reader's
// thread, during its load, allocates in the arena.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>

#include "kinetra/model/KNModelArena.h"

template <class T>
class KNLoadingAllocator {
public:
    using value_type = T;

    KNLoadingAllocator() = default;
    template <class U>
    KNLoadingAllocator(const KNLoadingAllocator<U>&) {}

    T* allocate(std::size_t n) {
        KNModelArena* arena = KNModelArena::loading();
        const std::size_t bytes = kHeader + n * sizeof(T);
        char* block = static_cast<char*>(arena ? arena->allocateRecord(bytes, kAlignment) : ::operator new(bytes));
        *reinterpret_cast<KNModelArena**>(block) = arena;
        return reinterpret_cast<T*>(block + kHeader);
    }
    void deallocate(T* made, std::size_t) {
        char* block = reinterpret_cast<char*>(made) - kHeader;
        if (KNModelArena* arena = *reinterpret_cast<KNModelArena**>(block)) {
            arena->releaseRecord();  // the memory goes with the arena
        } else {
            ::operator delete(block);
        }
    }

    template <class U>
    bool operator==(const KNLoadingAllocator<U>&) const { return true; }

private:
    static constexpr std::size_t kAlignment = std::max(alignof(KNModelArena*), alignof(T));
    static constexpr std::size_t kHeader = kAlignment;
    static_assert(kAlignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
};
