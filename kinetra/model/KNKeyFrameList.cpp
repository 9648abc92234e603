/*
 * Stores a property's keys in one of two forms and switches between them. A first append() keeps
 * its block whole; a later append() or a push_back() goes through loosen(), which turns the list
 * into a vector of owning pointers. No function here turns a vector back into a block.
 * dropUnfilled() trims the tail in either form, so it must follow its append() before other keys
 * are added.
 */
#include "kinetra/model/KNKeyFrameList.h"

#include <algorithm>

KNKeyFrameList::KNKeyFrameList(const KNKeyFrameList& other) {
    // A block is shared; a heap list is copied, as the two lists may grow apart.
    if (Loose* loose = other.loose()) {
        // Only the pointers are copied; both lists still refer to the same keys.
        holdLoose(std::make_shared<Loose>(*loose));
    } else {
        held_ = other.held_;
    }
}

KNKeyFrameList& KNKeyFrameList::operator=(const KNKeyFrameList& other) {
    if (this != &other) *this = KNKeyFrameList(other);
    return *this;
}

void KNKeyFrameList::holdBlock(std::shared_ptr<KNKeyFrame::Block> block) {
    KNKeyFrame::Block* address = block.get();
    held_ = std::shared_ptr<void>(std::move(block), address);
}

void KNKeyFrameList::holdLoose(std::shared_ptr<Loose> loose) {
    // The tag sits only in the stored address; the shared count still frees the vector through its
    // original pointer.
    void* tagged = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(loose.get()) | looseTag);
    held_ = std::shared_ptr<void>(std::move(loose), tagged);
}

KNKeyFrameList::Loose& KNKeyFrameList::loosen() {
    if (Loose* loose = this->loose()) return *loose;
    auto made = std::make_shared<Loose>();
    if (KNKeyFrame::Block* block = this->block()) {
        // The keys share the block's count, which the list gives up below.
        std::shared_ptr<KNKeyFrame::Block> owner(held_, block);
        KNKeyFrame* keys = block->keys();
        made->reserve(block->count);
        for (std::uint32_t i = 0; i < block->count; ++i) made->emplace_back(owner, keys + i);
    }
    Loose& loose = *made;
    holdLoose(std::move(made));
    return loose;
}

void KNKeyFrameList::push_back(std::shared_ptr<KNKeyFrame> key) { loosen().push_back(std::move(key)); }

KNKeyFrame* KNKeyFrameList::append(KNProperty* property, std::size_t count,
                                   const std::shared_ptr<KNModelArena>& arena) {
    if (count == 0) return nullptr;
    std::shared_ptr<KNKeyFrame::Block> block = KNKeyFrame::makeBlock(property, count, arena);
    KNKeyFrame* first = block->keys();
    if (empty()) {
        holdBlock(std::move(block));
        return first;
    }
    // Stays valid across loosen(), which moves ownership but leaves the keys where they are.
    KNKeyFrame* last = back().get();
    Loose& loose = loosen();
    loose.reserve(loose.size() + count);
    for (std::size_t i = 0; i < count; ++i) loose.emplace_back(block, first + i);
    last->setNext(first);
    first->setPrevious(last);
    return first;
}

void KNKeyFrameList::dropUnfilled(std::size_t unused) {
    if (unused == 0 || empty()) return;
    KNKeyFrame::Block& block = *back()->block();
    // Capped at the last block, so earlier blocks are untouched: 10 keys appended with 3 unused
    // keeps 7.
    const std::uint32_t dropped = static_cast<std::uint32_t>(std::min<std::size_t>(unused, block.count));
    const std::uint32_t kept = block.count - dropped;
    // Shrunk while the list still holds the block.
    KNKeyFrame::shrinkBlock(block, kept);
    Loose* loose = this->loose();
    if (!loose) {
        if (kept == 0) held_.reset();
        return;
    }
    loose->resize(loose->size() - dropped);
    // The whole block went, so the key before it must lose the link append() gave it.
    if (kept == 0 && !empty()) back()->setNext(nullptr);
}
