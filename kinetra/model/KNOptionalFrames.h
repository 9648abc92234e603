// An optional list of frames behind one pointer, with the reading interface of brisk::optional: most
// properties hold no baked frames, so the record pays one word instead of a vector and a flag. A
// disengaged list reads as empty, as a disengaged brisk::optional does.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "kinetra/brisk/optional.h"

template <class T>
class KNOptionalFrames {
public:
    using List = std::vector<T>;

    KNOptionalFrames() = default;
    KNOptionalFrames(List frames) : frames_(std::make_unique<List>(std::move(frames))) {}
    KNOptionalFrames(brisk::optional<List> frames)
        : frames_(frames.has_value() ? std::make_unique<List>(std::move(frames.value())) : nullptr) {}
    KNOptionalFrames(const KNOptionalFrames& other)
        : frames_(other.frames_ ? std::make_unique<List>(*other.frames_) : nullptr) {}
    KNOptionalFrames(KNOptionalFrames&&) noexcept = default;
    KNOptionalFrames& operator=(KNOptionalFrames other) noexcept {
        frames_ = std::move(other.frames_);
        return *this;
    }

    bool has_value() const { return frames_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const List& value() const { return frames_ ? *frames_ : none(); }
    const List& operator*() const { return value(); }
    const List* operator->() const { return &value(); }
    void reset() { frames_.reset(); }

private:
    static const List& none() {
        static const List empty;
        return empty;
    }

    std::unique_ptr<List> frames_;
};
