#include "kinetra/model/KNKeyFrameList.h"

#include <algorithm>

KNKeyFrameList::KNKeyFrameList(const KNKeyFrameList& other)
    : block_(other.block_),
      loose_(other.loose_ ? std::make_unique<std::vector<std::shared_ptr<KNKeyFrame>>>(*other.loose_) : nullptr) {}

KNKeyFrameList& KNKeyFrameList::operator=(const KNKeyFrameList& other) {
    if (this != &other) *this = KNKeyFrameList(other);
    return *this;
}

void KNKeyFrameList::loosen() {
    if (!loose_) loose_ = std::make_unique<std::vector<std::shared_ptr<KNKeyFrame>>>();
    if (!block_) return;
    KNKeyFrame* keys = block_->keys();
    loose_->reserve(block_->count);
    for (std::uint32_t i = 0; i < block_->count; ++i) loose_->emplace_back(block_, keys + i);
    block_.reset();
}

void KNKeyFrameList::push_back(std::shared_ptr<KNKeyFrame> key) {
    loosen();
    loose_->push_back(std::move(key));
}

KNKeyFrame* KNKeyFrameList::append(KNProperty* property, std::size_t count,
                                   const std::shared_ptr<KNModelArena>& arena) {
    if (count == 0) return nullptr;
    std::shared_ptr<KNKeyFrame::Block> block = KNKeyFrame::makeBlock(property, count, arena);
    KNKeyFrame* first = block->keys();
    if (empty()) {
        loose_.reset();
        block_ = std::move(block);
        return first;
    }
    KNKeyFrame* last = empty() ? nullptr : back().get();
    loosen();
    loose_->reserve(loose_->size() + count);
    for (std::size_t i = 0; i < count; ++i) loose_->emplace_back(block, first + i);
    if (last) {
        last->setNext(first);
        first->setPrevious(last);
    }
    return first;
}

void KNKeyFrameList::dropUnfilled(std::size_t unused) {
    if (unused == 0 || empty()) return;
    KNKeyFrame::Block& block = *back()->block();
    const std::uint32_t dropped = static_cast<std::uint32_t>(std::min<std::size_t>(unused, block.count));
    const std::uint32_t kept = block.count - dropped;
    // Shrunk while the list still holds the block.
    KNKeyFrame::shrinkBlock(block, kept);
    if (block_) {
        if (kept == 0) block_.reset();
        return;
    }
    loose_->resize(loose_->size() - dropped);
    if (kept == 0 && !empty()) back()->setNext(nullptr);
}
