// Memory of one loaded document's model records, taken from a few large blocks instead of one heap block
// each. Records are never returned one by one: the blocks go when the last record made in them is freed,
// which makes loading and freeing a document cheap. A record kept beyond its document keeps the blocks.
//
// Allocation is for one thread at a time (the reader's); the records' shared ownership may move anywhere.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

class KNModelArena : public std::enable_shared_from_this<KNModelArena> {
public:
    KNModelArena() = default;
    KNModelArena(const KNModelArena&) = delete;
    KNModelArena& operator=(const KNModelArena&) = delete;
    ~KNModelArena();

    static std::shared_ptr<KNModelArena> create() { return std::make_shared<KNModelArena>(); }

    // `alignment` is a power of two. Inline: every record of a document is made here.
    void* allocate(std::size_t bytes, std::size_t alignment) {
        const std::uintptr_t at = (next_ + alignment - 1) & ~(alignment - 1);
        if (next_ != 0 && at <= end_ && bytes <= end_ - at) {
            next_ = at + bytes;
            return reinterpret_cast<void*>(at);
        }
        return allocateInNewBlock(bytes, alignment);
    }
    std::size_t reservedBytes() const { return reserved_; }

    // The arena a reader fills on this thread while it loads a document, else null. Side blocks of the
    // records it makes (group members and their indices, rare records, string values) come from it, which
    // keeps every allocation on the reader's thread and inside the load; later ones take the heap.
    static KNModelArena* loading() { return loading_; }
    class Loading {
    public:
        explicit Loading(KNModelArena* arena) : previous_(std::exchange(loading_, arena)) {}
        Loading(const Loading&) = delete;
        Loading& operator=(const Loading&) = delete;
        ~Loading() { loading_ = previous_; }

    private:
        KNModelArena* previous_;
    };

    // A block that keeps the arena as a record does; it is given back with releaseRecord().
    void* allocateRecord(std::size_t bytes, std::size_t alignment) {
        void* made = allocate(bytes, alignment);
        retainRecord();
        return made;
    }

    // Records made through KNArenaAllocator: while any is held, the arena (owned by a shared pointer) keeps
    // itself. One count per record rather than a shared pointer in each: copying one costs two atomic
    // operations, and a record's making and freeing copy the allocator several times.
    void retainRecord() {
        // Records are made on the reader's thread while it holds the arena, before any of them is handed to
        // another thread, so no release runs meanwhile: a plain read and write count the new one, and the
        // first cannot race the last.
        const std::size_t held = records_.load(std::memory_order_relaxed);
        if (held == 0) self_ = shared_from_this();
        records_.store(held + 1, std::memory_order_relaxed);
    }
    void releaseRecord();

private:
    // Blocks grow from small (a small document wastes little) to large (a large one makes few).
    static inline thread_local KNModelArena* loading_ = nullptr;

    static constexpr std::size_t firstBlockBytes = 4 * 1024;
    static constexpr std::size_t largestBlockBytes = 256 * 1024;

    void* allocateInNewBlock(std::size_t bytes, std::size_t alignment);

    std::size_t blockBytes_ = firstBlockBytes;

    std::vector<void*> blocks_;
    std::uintptr_t next_ = 0;  // 0 before the first block
    std::uintptr_t end_ = 0;
    std::size_t reserved_ = 0;
    std::atomic<std::size_t> records_{0};
    std::shared_ptr<KNModelArena> self_;  // while records_ is not 0
};

// Standard allocator over an arena owned by a shared pointer. Whatever it made keeps the arena alive until
// it is returned; the allocator itself does not, which keeps its copies free.
template <class T>
class KNArenaAllocator {
public:
    using value_type = T;

    explicit KNArenaAllocator(const std::shared_ptr<KNModelArena>& arena) : arena_(arena.get()) {}
    explicit KNArenaAllocator(KNModelArena* arena) : arena_(arena) {}
    template <class U>
    KNArenaAllocator(const KNArenaAllocator<U>& other) : arena_(other.arena()) {}

    T* allocate(std::size_t n) {
        T* made = static_cast<T*>(arena_->allocate(n * sizeof(T), alignof(T)));
        arena_->retainRecord();
        return made;
    }
    // The memory goes with the arena.
    void deallocate(T*, std::size_t) { arena_->releaseRecord(); }

    KNModelArena* arena() const { return arena_; }
    template <class U>
    bool operator==(const KNArenaAllocator<U>& other) const { return arena_ == other.arena(); }

private:
    KNModelArena* arena_;
};

// Makes and frees a record's side record (members, rare fields): in the loading arena if there is one, else
// on the heap. The side record keeps where it was made in its member `KNModelArena* arena`.
struct KNSideRecord {
    template <class T>
    static T* make() {
        KNModelArena* arena = KNModelArena::loading();
        T* made = arena ? new (arena->allocateRecord(sizeof(T), alignof(T))) T() : new T();
        made->arena = arena;
        return made;
    }
    template <class T>
    void operator()(T* record) const {
        KNModelArena* arena = record->arena;
        if (!arena) {
            delete record;
            return;
        }
        record->~T();
        arena->releaseRecord();  // the memory goes with the arena
    }
};
