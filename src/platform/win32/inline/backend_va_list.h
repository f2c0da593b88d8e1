// What may live here: how the Win32 backend's calling conventions lay out a variable argument
// list, for the formatter's readers to take the values in place. The build's include path picks
// this folder for a Win32 build.
#ifndef MULTILANG_WIN32_BACKEND_VA_LIST_H
#define MULTILANG_WIN32_BACKEND_VA_LIST_H

#include <stdint.h>

#include <type_traits>

namespace ml {
namespace platform {

// Where the calling convention lays the next count variable arguments out as one array of
// pointer-wide slots, each 32-bit value in the low half of its own, that array; else null. On
// i686 and on x64 Windows a list is a pointer, and always such an array.
template <typename List>
constexpr bool kListIsArray = std::is_same<List, char*>::value;

template <typename List>
const uintptr_t* ArgumentsInPlace(List args, int count) {
    if constexpr (kListIsArray<List>) return reinterpret_cast<const uintptr_t*>(args);
    (void)args;
    (void)count;
    return nullptr;
}

}  // namespace platform
}  // namespace ml

#endif
