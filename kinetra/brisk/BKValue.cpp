/*
 * Builds, assigns and combines short float vectors that hold up to four components inline and
 * longer ones in an owned block. data() picks the storage by onHeap_, so that flag must match
 * store_ before components are touched. Copy assignment reuses a block that is large enough, which
 * means a short value may still live on the heap. Arithmetic between two values covers only the
 * components both have.
 */
#include "kinetra/brisk/BKValue.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

void BKValue::initSize(int n) {
    // Must come before store_ is overwritten, because the block's pointer lives in store_ and
    // would be lost.
    releaseHeap();
    store_ = Storage{};
    size_ = n < 0 ? 0 : n;
    if (size_ > 4) {
        // The trailing () zeroes the floats; n = 5 is the first size to allocate, n = 4 stays
        // inline.
        store_.block = Block{new float[size_](), size_};
        onHeap_ = true;
    }
}



BKValue::BKValue(double a, double b) : size_(2) {
    store_.values[0] = static_cast<float>(a);
    store_.values[1] = static_cast<float>(b);
}

BKValue::BKValue(double a, double b, double c, double d) : size_(4) {
    store_.values[0] = static_cast<float>(a);
    store_.values[1] = static_cast<float>(b);
    store_.values[2] = static_cast<float>(c);
    store_.values[3] = static_cast<float>(d);
}

BKValue::BKValue(const Vec3& v) : size_(3) {
    store_.values[0] = v.x;
    store_.values[1] = v.y;
    store_.values[2] = v.z;
}

BKValue::BKValue(const std::vector<float>& v) : BKValue(v.data(), static_cast<int>(v.size())) {}

// `values` must not point into this value's own block, since initSize frees that block before the
// copy.
void BKValue::copyLong(const float* values, int count) {
    initSize(count);
    if (size_ > 0) std::memcpy(data(), values, size_ * sizeof(float));
}

BKValue::BKValue(std::initializer_list<float> v) {
    initSize(static_cast<int>(v.size()));
    if (v.size() > 0) std::memcpy(data(), v.begin(), v.size() * sizeof(float));
}



// A block of 8 set to size 3 keeps its capacity, so a later 7 allocates nothing and uncovers the
// old components rather than zeros.
void BKValue::ensureValues(int n) {
    if (n < 0) n = 0;
    // Shorter sizes keep the owned block; inline sizes keep whatever the inline components hold.
    if (onHeap_ ? store_.block.capacity < n : n >= 5) {
        // Allocated before the old block is released, so a throwing new leaves the value as it
        // was.
        float* fresh = new float[n]();
        releaseHeap();
        store_.block = Block{fresh, n};
        onHeap_ = true;
    }
    size_ = n;
}

BKValue& BKValue::operator=(const BKValue& other) {
    if (this == &other) return *this;
    // Inline over inline, as ensureValues and the copy below would do it.
    if (!onHeap_ && !other.onHeap_) {
        // Inline values never exceed four components, which is the limit copyFew needs.
        size_ = other.size_;
        copyFew(store_.values, other.store_.values, size_);
        return *this;
    }
    // Losing the old components here does no harm, as all of them are overwritten next.
    ensureValues(other.size_);
    if (size_ > 0) std::memcpy(data(), other.data(), size_ * sizeof(float));
    return *this;
}

BKValue& BKValue::operator=(BKValue&& other) noexcept {
    if (this == &other) return *this;
    // takeOver overwrites store_ without freeing, so an owned block has to go first.
    releaseHeap();
    takeOver(other);
    return *this;
}

// The size becomes the number of components given: a scalar assigned to a four-component value
// leaves size 1.
BKValue& BKValue::assignComponents(std::initializer_list<double> components) {
    // An owned block has room for at least five; otherwise the inline store holds up to four.
    size_ = static_cast<int>(components.size());
    float* d = data();
    int i = 0;
    for (double c : components) d[i++] = static_cast<float>(c);
    return *this;
}

BKValue& BKValue::operator=(double v) { return assignComponents({v}); }
BKValue& BKValue::operator=(float v) { return assignComponents({static_cast<double>(v)}); }
BKValue& BKValue::operator=(const Vec3& v) {
    return assignComponents({static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)});
}

bool BKValue::operator==(const BKValue& other) const {
    if (size_ != other.size_) return false;
    // Where the components live plays no part, so a value in a kept block can equal an inline one.
    return size_ == 0 || std::memcmp(data(), other.data(), size_ * sizeof(float)) == 0;
}

BKValue BKValue::operator+(const BKValue& other) const {
    BKValue result(*this);
    result += other;
    return result;
}

BKValue BKValue::operator-(const BKValue& other) const {
    BKValue result(*this);
    result -= other;
    return result;
}

BKValue& BKValue::operator+=(const BKValue& other) {
    // With sizes 4 and 2 only the first two components change.
    const int m = size_ < other.size_ ? size_ : other.size_;
    float* d = data();
    const float* o = other.data();
    for (int i = 0; i < m; ++i) d[i] = d[i] + o[i];
    return *this;
}

BKValue& BKValue::operator-=(const BKValue& other) {
    const int m = size_ < other.size_ ? size_ : other.size_;
    float* d = data();
    const float* o = other.data();
    for (int i = 0; i < m; ++i) d[i] = d[i] - o[i];
    return *this;
}

BKValue BKValue::operator*(double f) const {
    BKValue result(*this);
    float* d = result.data();
    for (int i = 0; i < size_; ++i) d[i] = static_cast<float>(static_cast<double>(d[i]) * f);
    return result;
}

float BKValue::dot(const BKValue& a, const BKValue& b) {
    const int m = a.size_ < b.size_ ? a.size_ : b.size_;
    float sum = 0.0f;
    // Each fused step rounds once, so changing the order or splitting the multiply from the add
    // can alter the last bits.
    for (int i = 0; i < m; ++i) sum = std::fmaf(a[i], b[i], sum);
    return sum;
}

BKValue BKValue::lerp(const BKValue& a, const BKValue& b, float t) {
    BKValue result(a);
    const int m = a.size_ < b.size_ ? a.size_ : b.size_;
    float* d = result.data();
    // From 2 to 6 at t = 0.25 this gives 4 * 0.25 + 2 = 3; components of `a` beyond the shorter
    // size stay as copied.
    for (int i = 0; i < m; ++i) d[i] = std::fmaf(b[i] - a[i], t, a[i]);
    return result;
}

float BKValue::length() const {
    float sum = 0.0f;
    const float* d = data();
    for (int i = 0; i < size_; ++i) sum = std::fmaf(d[i], d[i], sum);
    return sum == 0.0f ? 0.0f : std::sqrt(sum);
}

BKValue BKValue::normalize() const {
    float len = length();
    // Dividing by 1 lets a zero vector through unchanged instead of producing NaN; (3, 4) has
    // length 5 and becomes (0.6, 0.8).
    if (len == 0.0f) len = 1.0f;
    BKValue result;
    result.initSize(size_);
    const float* s = data();
    float* d = result.data();
    for (int i = 0; i < size_; ++i) d[i] = s[i] / len;
    return result;
}

void BKValue::print() const {
    for (int i = 0; i < size_; ++i) std::printf("\n %f is %i of %i", static_cast<double>(data()[i]), i, size_);
    std::printf("\n");
}

void BKValue::printM(const char*) const {}
