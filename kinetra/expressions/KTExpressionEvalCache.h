// The corrections of the texts that an animation's expressions hand to `eval`, kept by the expression and the
// ordinal of the request within its run, so that a text asked for again at the same point of a later run is
// not corrected again.
//
// Rules:
// - Held by the animation's interface and counted with what its scripts hold: bytes() is the size of the
//   texts kept (each entry keeps the text and its four corrected versions) plus a small overhead per entry.
// - Bounded: past the bound the least recently used entries are dropped (they are corrected again when asked
//   for); a correction larger than the bound alone is not kept.
// - The corrections handed out stay valid while the caller holds them, dropped or not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "kinetra/expressions/KTExpression.h"

class KTExpressionEvalCache {
public:
    explicit KTExpressionEvalCache(std::size_t bound) : bound_(bound) {}
    KTExpressionEvalCache(const KTExpressionEvalCache&) = delete;
    KTExpressionEvalCache& operator=(const KTExpressionEvalCache&) = delete;

    // The correction kept for the request, when its text is the one asked for.
    std::shared_ptr<const KTExpressionCorrection> find(const KTExpression* owner, std::int64_t ordinal,
                                                       const std::string& text);
    // Keeps the correction for the request, in place of the one kept before.
    void keep(const KTExpression* owner, std::int64_t ordinal,
              std::shared_ptr<const KTExpressionCorrection> correction);
    void clear();
    // Drops what is past the new bound.
    void setBound(std::size_t bound);

    std::size_t bytes() const { return bytes_; }
    std::size_t bound() const { return bound_; }
    std::size_t size() const { return entries_.size(); }
    static std::size_t bytesOf(const KTExpressionCorrection& correction);

private:
    using Key = std::pair<const KTExpression*, std::int64_t>;
    struct Entry {
        std::shared_ptr<const KTExpressionCorrection> correction;
        std::list<Key>::iterator use;
        std::size_t bytes;
    };
    void drop(std::map<Key, Entry>::iterator entry);
    void trim(std::size_t most);

    std::size_t bound_;
    std::size_t bytes_ = 0;
    std::map<Key, Entry> entries_;
    std::list<Key> uses_;  // the most recently used first
};
