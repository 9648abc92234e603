// A value together with a flag saying whether it is present. Unlike std::optional, a disengaged optional
// still holds a value (the default one), which callers may read.
#pragma once

#include <utility>

namespace brisk {

template <class T>
class optional {
public:
    optional() : value_(), engaged_(false) {}
    optional(const T& value) : value_(value), engaged_(true) {}
    optional(T&& value) : value_(std::move(value)), engaged_(true) {}

    bool has_value() const { return engaged_; }
    explicit operator bool() const { return engaged_; }

    // The held value, also when disengaged.
    T& value() { return value_; }
    const T& value() const { return value_; }
    T& operator*() { return value_; }
    const T& operator*() const { return value_; }
    T* operator->() { return &value_; }
    const T* operator->() const { return &value_; }

    void reset() {
        value_ = T();
        engaged_ = false;
    }

private:
    T value_;
    bool engaged_;
};

// Two disengaged optionals are equal whatever they hold; engaged and disengaged never are.
template <class T>
bool operator==(const optional<T>& a, const optional<T>& b) {
    if (!a.has_value() || !b.has_value()) return a.has_value() == b.has_value();
    return a.value() == b.value();
}

}  // namespace brisk
