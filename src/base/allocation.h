// Heap arrays that never throw. new (std::nothrow) T[n] still throws std::bad_array_new_length
// when n elements reach the largest object size (2^31 - 1 bytes on 32-bit x86; GCC refuses one
// element below it), so every array the library allocates checks its count first and gets null,
// as running out of memory gives.
#ifndef MULTILANG_ALLOCATION_H
#define MULTILANG_ALLOCATION_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <new>
#include <type_traits>

namespace ml {

template <typename T>
bool FitsOneObject(size_t count) noexcept {
    return count < static_cast<size_t>(PTRDIFF_MAX) / sizeof(T);
}

// count elements, left uninitialised; null when they cannot be had. Straight to the nothrow
// operator new[]: an array new-expression would keep a path that throws.
template <typename T>
T* NewArray(size_t count) noexcept {
    static_assert(std::is_trivial<T>::value, "the library's arrays hold plain values");
    if (!FitsOneObject<T>(count)) return nullptr;
    return static_cast<T*>(::operator new[](count * sizeof(T), std::nothrow));
}

// count elements, zero throughout; null when they cannot be had.
template <typename T>
T* NewZeroedArray(size_t count) noexcept {
    T* array = NewArray<T>(count);
    if (array) memset(array, 0, count * sizeof(T));
    return array;
}

}  // namespace ml

#endif
