// Key of a group's name index: a view of a name that outlives the index (the short-key table's shared match
// names), or an owned copy of any other. Two words where a std::string takes four.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

class KNPropertyName {
public:
    KNPropertyName() = default;
    // An owned copy.
    explicit KNPropertyName(std::string_view text) { own(text); }
    explicit KNPropertyName(const std::string& text) { own(text); }
    explicit KNPropertyName(const char* text) { own(text); }
    // A view of a string that lives at least as long as every index holding the key.
    static KNPropertyName view(const std::string& lasting) {
        KNPropertyName name;
        name.data_ = lasting.c_str();
        name.size_ = static_cast<std::uint32_t>(lasting.size());
        return name;
    }

    KNPropertyName(const KNPropertyName& other) {
        if (other.owned_) {
            own(other.view());
        } else {
            data_ = other.data_;
            size_ = other.size_;
        }
    }
    KNPropertyName(KNPropertyName&& other) noexcept
        : data_(std::exchange(other.data_, "")), size_(std::exchange(other.size_, 0)),
          owned_(std::exchange(other.owned_, false)) {}
    KNPropertyName& operator=(KNPropertyName other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(owned_, other.owned_);
        return *this;
    }
    ~KNPropertyName() {
        if (owned_) delete[] data_;
    }

    std::string_view view() const { return {data_, size_}; }
    const char* c_str() const { return data_; }  // always terminated
    std::string str() const { return std::string(view()); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    friend bool operator==(const KNPropertyName& a, const KNPropertyName& b) { return a.view() == b.view(); }
    friend bool operator==(const KNPropertyName& a, std::string_view b) { return a.view() == b; }
    friend bool operator<(const KNPropertyName& a, const KNPropertyName& b) { return less(a.view(), b.view()); }
    friend bool operator<(const KNPropertyName& a, std::string_view b) { return less(a.view(), b); }
    friend bool operator<(std::string_view a, const KNPropertyName& b) { return less(a, b.view()); }

private:
    // The order of std::string_view. Names mostly differ in their first letter, which settles the order
    // without a call to memcmp.
    static bool less(std::string_view a, std::string_view b) {
        if (!a.empty() && !b.empty() && a[0] != b[0])
            return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
        return a < b;
    }

    void own(std::string_view text) {
        char* copy = new char[text.size() + 1];
        if (!text.empty()) std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
        data_ = copy;
        size_ = static_cast<std::uint32_t>(text.size());
        owned_ = true;
    }

    const char* data_ = "";
    std::uint32_t size_ = 0;
    bool owned_ = false;
};
