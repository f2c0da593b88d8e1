// What may live here: how the POSIX backend's calling conventions lay out a variable argument
// list, for the formatter's readers to take the values in place. The build's include path picks
// this folder for a POSIX build.
#ifndef MULTILANG_POSIX_BACKEND_VA_LIST_H
#define MULTILANG_POSIX_BACKEND_VA_LIST_H

#include <stdint.h>
#include <string.h>

#include <type_traits>

namespace ml {
namespace platform {

// Where the calling convention lays the next count variable arguments out as one array of
// pointer-wide slots, each 32-bit value in the low half of its own, that array; else null. A list
// that is a pointer is such an array (i686); the x86-64 System V list points into its register
// area while the arguments fit there, then into its stack area. Each field is loaded on its own,
// as va_start stored it.
template <typename List>
constexpr bool kListIsArray =
#if defined(__i386__) || defined(__x86_64__)
    std::is_same<List, char*>::value;
#else
    false;
#endif

template <typename List>
const uintptr_t* ArgumentsInPlace(List args, int count) {
    if constexpr (kListIsArray<List>) return reinterpret_cast<const uintptr_t*>(args);
#if defined(__x86_64__)
    if constexpr (!std::is_same<List, char*>::value) {
        const unsigned char* list = reinterpret_cast<const unsigned char*>(args);
        const unsigned kRegisterAreaEnd = 6 * 8;
        uint32_t used;
        memcpy(&used, list, sizeof used);
        if (used >= kRegisterAreaEnd) {
            const uintptr_t* stack;
            memcpy(&stack, list + 8, sizeof stack);
            return stack;
        }
        if (used + 8 * static_cast<unsigned>(count) > kRegisterAreaEnd) return nullptr;
        const unsigned char* registers;
        memcpy(&registers, list + 16, sizeof registers);
        return reinterpret_cast<const uintptr_t*>(registers + used);
    }
#endif
    (void)args;
    (void)count;
    return nullptr;
}

}  // namespace platform
}  // namespace ml

#endif
