// A heap array of plain values that never throws: a failed allocation leaves it empty and says
// so. For code built into the Windows DLL, which has no exceptions and no throwing operator new.
#ifndef MULTILANG_PLAIN_ARRAY_H
#define MULTILANG_PLAIN_ARRAY_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <new>
#include <type_traits>

namespace ml {

template <typename T>
class PlainArray {
    static_assert(std::is_trivial<T>::value, "plain values only");

public:
    PlainArray() = default;
    PlainArray(const PlainArray&) = delete;
    PlainArray& operator=(const PlainArray&) = delete;
    PlainArray(PlainArray&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    PlainArray& operator=(PlainArray&& other) noexcept {
        if (this != &other) {
            Clear();
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    ~PlainArray() { Clear(); }

    // count elements, zero throughout; false (and empty) when they cannot be had.
    bool Assign(size_t count) noexcept {
        if (!AssignUnset(count)) return false;
        if (count) memset(data_, 0, count * sizeof(T));
        return true;
    }
    // count elements, not zeroed, for a caller that writes each one it reads: a large array
    // zeroed first is written twice. False (and empty) when they cannot be had.
    bool AssignUnset(size_t count) noexcept {
        Clear();
        if (count == 0) return true;
        if (count >= static_cast<size_t>(PTRDIFF_MAX) / sizeof(T)) return false;
        data_ = static_cast<T*>(::operator new[](count * sizeof(T), std::nothrow));
        if (!data_) return false;
        size_ = count;
        return true;
    }
    void Clear() noexcept {
        ::operator delete[](data_);
        data_ = nullptr;
        size_ = 0;
    }

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    T& operator[](size_t i) noexcept { return data_[i]; }
    const T& operator[](size_t i) const noexcept { return data_[i]; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }

private:
    T* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace ml

#endif
