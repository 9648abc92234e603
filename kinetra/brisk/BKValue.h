// The framework's one numeric value: a short vector of single-precision floats. Up to four components live
// inside the object; longer values (shape paths) own a zero-filled heap block.
#pragma once

#include <concepts>
#include <initializer_list>
#include <utility>
#include <vector>

#include "kinetra/brisk/Vec3.h"
#include "kinetra/brisk/optional.h"

class BKValue;
namespace brisk {
template <>
class optional<BKValue>;
}  // namespace brisk

// Geometry types are taken by shape: a point has double x and y; a rectangle has an origin and a size.
template <class P>
concept BKPointLike = requires(const P& p) {
    { p.x } -> std::convertible_to<double>;
    { p.y } -> std::convertible_to<double>;
} && !requires(const P& p) { p.z; };

template <class R>
concept BKRectLike = requires(const R& r) {
    { r.origin.x } -> std::convertible_to<double>;
    { r.origin.y } -> std::convertible_to<double>;
    { r.size.width } -> std::convertible_to<double>;
    { r.size.height } -> std::convertible_to<double>;
};

class BKValue {
public:
    // Inline, so that a value made to be moved is built where it goes: built out of line, its components
    // would be read back as one block right after being written one by one, which stalls.
    BKValue() : size_(1) {}  // one component, 0
    BKValue(int v) : size_(1) { store_.values[0] = static_cast<float>(v); }
    BKValue(double v) : size_(1) { store_.values[0] = static_cast<float>(v); }
    BKValue(float v) : size_(1) { store_.values[0] = v; }
    BKValue(const Vec3& v);
    BKValue(const std::vector<float>& v);
    // The same as a vector of those values. Inline for the short ones: a document's numbers are read
    // into values by the hundred thousand.
    BKValue(const float* values, int count) {
        if (count > 4) {
            copyLong(values, count);
            return;
        }
        size_ = count < 0 ? 0 : count;
        copyFew(store_.values, values, size_);
    }
    BKValue(std::initializer_list<float> v);
    template <BKPointLike P>
    BKValue(const P& p) : BKValue(static_cast<double>(p.x), static_cast<double>(p.y)) {}
    template <BKRectLike R>
    BKValue(const R& r)
        : BKValue(static_cast<double>(r.origin.x), static_cast<double>(r.origin.y),
                  static_cast<double>(r.size.width), static_cast<double>(r.size.height)) {}

    BKValue(const BKValue& other) {
        if (other.onHeap_) {
            copyLong(other.store_.block.values, other.size_);
            return;
        }
        size_ = other.size_;
        copyFew(store_.values, other.store_.values, size_);
    }
    // Takes over the other's storage; a source that owned a heap block is left empty (size 0).
    BKValue(BKValue&& other) noexcept { takeOver(other); }
    ~BKValue() { releaseHeap(); }

    BKValue& operator=(const BKValue& other);
    BKValue& operator=(BKValue&& other) noexcept;
    // Scalars, points, 3D points and rectangles overwrite the leading components without reallocating.
    BKValue& operator=(double v);
    BKValue& operator=(float v);
    BKValue& operator=(const Vec3& v);
    template <BKPointLike P>
    BKValue& operator=(const P& p) {
        return assignComponents({static_cast<double>(p.x), static_cast<double>(p.y)});
    }
    template <BKRectLike R>
    BKValue& operator=(const R& r) {
        return assignComponents({static_cast<double>(r.origin.x), static_cast<double>(r.origin.y),
                                 static_cast<double>(r.size.width), static_cast<double>(r.size.height)});
    }

    int size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Whether the components live in a heap block (more than the inline store holds, or a block kept).
    bool ownsHeap() const { return onHeap_; }
    float* data() { return onHeap_ ? store_.block.values : store_.values; }
    const float* data() const { return onHeap_ ? store_.block.values : store_.values; }
    float& operator[](int i) { return data()[i]; }
    const float& operator[](int i) const { return data()[i]; }
    // Component i, or 0 when the value is shorter.
    float get(int i) const { return (i >= 0 && i < size_) ? data()[i] : 0.0f; }

    // Sets the size to n. Growing past the owned capacity to five or more components takes a fresh
    // zero-filled block, so the old components are not carried over.
    void ensureValues(int n);

    // Bitwise comparison of the components: 0.0 and -0.0 differ, an identical NaN is equal.
    bool operator==(const BKValue& other) const;

    // Combine over the shorter size; the result keeps the left operand's size.
    BKValue operator+(const BKValue& other) const;
    BKValue operator-(const BKValue& other) const;
    BKValue& operator+=(const BKValue& other);
    BKValue& operator-=(const BKValue& other);
    // Every component widened to double, multiplied by f and rounded back to float.
    BKValue operator*(double f) const;

    static float dot(const BKValue& a, const BKValue& b);
    static BKValue lerp(const BKValue& a, const BKValue& b, float t);  // t is not clamped
    float length() const;
    BKValue normalize() const;  // a zero vector stays zero

    void print() const;
    void printM(const char* message) const;

private:
    BKValue(double a, double b);
    BKValue(double a, double b, double c, double d);
    void initSize(int n);  // fresh storage of n zeroed components
    void copyLong(const float* values, int count);
    // Inline: values are made, moved and dropped by the hundred thousand when a document loads and goes.
    void releaseHeap() {
        if (onHeap_) delete[] store_.block.values;
        onHeap_ = false;
    }
    // Other's storage, leaving it valid.
    void takeOver(BKValue& other) {
        store_ = other.store_;
        size_ = other.size_;
        onHeap_ = other.onHeap_;
        if (other.onHeap_) {
            // The block moved away: leave the source a valid empty value rather than a dangling size.
            other.store_ = Storage{};
            other.onHeap_ = false;
            other.size_ = 0;
        }
    }
    BKValue& assignComponents(std::initializer_list<double> components);
    // Exactly n (at most four) components: values are copied by the million per frame, and a library copy
    // of so few costs more than the copy.
    static void copyFew(float* to, const float* from, int n) {
        switch (n) {
            case 4: to[3] = from[3]; [[fallthrough]];
            case 3: to[2] = from[2]; [[fallthrough]];
            case 2: to[1] = from[1]; [[fallthrough]];
            case 1: to[0] = from[0]; [[fallthrough]];
            default: break;
        }
    }

    friend class brisk::optional<BKValue>;

    // Up to four components inline, or the owned block: one occupies the other's bytes, which keeps the
    // value, and an optional of it, at three words.
    struct Block {
        float* values;
        int capacity;
    };
    union Storage {
        float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        Block block;
    };

    Storage store_;
    int size_ = 0;
    bool onHeap_ = false;
    // Spare padding byte that brisk::optional<BKValue> keeps its flag in; the value itself never reads,
    // copies or moves it.
    bool engaged_ = false;
};

namespace brisk {

// Same behaviour as the general optional, with the flag stored inside the value's padding.
template <>
class optional<BKValue> {
public:
    optional() = default;
    optional(const BKValue& value) : value_(value) { value_.engaged_ = true; }
    optional(BKValue&& value) : value_(std::move(value)) { value_.engaged_ = true; }
    optional(const optional& other) : value_(other.value_) { value_.engaged_ = other.has_value(); }
    optional(optional&& other) noexcept : value_(std::move(other.value_)) { value_.engaged_ = other.has_value(); }
    optional& operator=(const optional& other) {
        value_ = other.value_;
        value_.engaged_ = other.has_value();
        return *this;
    }
    optional& operator=(optional&& other) noexcept {
        const bool engaged = other.has_value();
        value_ = std::move(other.value_);
        value_.engaged_ = engaged;
        return *this;
    }

    bool has_value() const { return value_.engaged_; }
    explicit operator bool() const { return has_value(); }

    // The held value, also when disengaged.
    BKValue& value() { return value_; }
    const BKValue& value() const { return value_; }
    BKValue& operator*() { return value_; }
    const BKValue& operator*() const { return value_; }
    BKValue* operator->() { return &value_; }
    const BKValue* operator->() const { return &value_; }

    void reset() {
        value_ = BKValue();
        value_.engaged_ = false;
    }

private:
    BKValue value_;
};

static_assert(sizeof(optional<BKValue>) == sizeof(BKValue));

}  // namespace brisk
