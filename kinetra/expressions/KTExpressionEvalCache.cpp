/*
 * Keeps corrected texts in a map, beside a list that orders their keys by use and a running byte
 * total. A hit moves its key to the front; storing evicts from the back until the newcomer fits.
 * Map, list and total must change together, since eviction looks up the list's last key in the
 * map.
 */
#include "kinetra/expressions/KTExpressionEvalCache.h"

namespace {

// What an entry costs beside its texts: the map's node, the list's node and the correction's own block.
constexpr std::size_t kEntryOverhead = 512;

}  // namespace

std::size_t KTExpressionEvalCache::bytesOf(const KTExpressionCorrection& correction) {
    std::size_t bytes = kEntryOverhead + correction.text.size() + correction.proxyExpression.size() +
                        correction.callExpression.size() + correction.proxyFunction.size() +
                        correction.callFunction.size();
    for (const std::string& name : correction.toDefine) bytes += name.size() + sizeof name;
    return bytes;
}

std::shared_ptr<const KTExpressionCorrection> KTExpressionEvalCache::find(const KTExpression* owner,
                                                                          std::int64_t ordinal,
                                                                          const std::string& text) {
    auto it = entries_.find({owner, ordinal});
    // A different text under the same ordinal is a miss; the old entry stays until replaced or
    // evicted.
    if (it == entries_.end() || it->second.correction->text != text) return nullptr;
    // Splicing relinks the node, so the iterator held in the entry stays valid.
    uses_.splice(uses_.begin(), uses_, it->second.use);
    return it->second.correction;
}

void KTExpressionEvalCache::keep(const KTExpression* owner, std::int64_t ordinal,
                                 std::shared_ptr<const KTExpressionCorrection> correction) {
    const Key key{owner, ordinal};
    auto it = entries_.find(key);
    if (it != entries_.end()) drop(it);
    const std::size_t bytes = bytesOf(*correction);
    // Also keeps the unsigned subtraction below from wrapping: with a bound of 1000, a 600-byte
    // entry trims the rest to 400.
    if (bytes > bound_) return;
    trim(bound_ - bytes);
    uses_.push_front(key);
    entries_.emplace(key, Entry{std::move(correction), uses_.begin(), bytes});
    bytes_ += bytes;
}

void KTExpressionEvalCache::setBound(std::size_t bound) {
    bound_ = bound;
    trim(bound);
}

void KTExpressionEvalCache::trim(std::size_t most) {
    while (bytes_ > most && !uses_.empty()) drop(entries_.find(uses_.back()));
}

void KTExpressionEvalCache::drop(std::map<Key, Entry>::iterator entry) {
    // The map entry goes last, because its size and list position are read first.
    bytes_ -= entry->second.bytes;
    uses_.erase(entry->second.use);
    entries_.erase(entry);
}

void KTExpressionEvalCache::clear() {
    // Swapped out so that the memory goes at once, whatever the containers keep for reuse.
    std::map<Key, Entry>().swap(entries_);
    std::list<Key>().swap(uses_);
    bytes_ = 0;
}
