// What the hosts built with clang in Microsoft's ABI share: the Windows headers as such a host sees
// them, WCHAR as wchar_t or (built with /Zc:wchar_t-) unsigned short, the run-time's type_info,
// and checks that report and count.
#ifndef MULTILANG_MSVC_HOST_H
#define MULTILANG_MSVC_HOST_H

#ifndef _NATIVE_WCHAR_T_DEFINED
typedef unsigned short wchar_t;  // as Microsoft's headers declare it when wchar_t is no keyword
#endif

#include <windows.h>
#include <psapi.h>
#include <stdio.h>

#include "MultiLang.h"

#ifdef _WIN64
static_assert(sizeof(CMultiLang) == 32, "the library lays CMultiLang out in 32 bytes");
static_assert(sizeof(CMultiLangSrv) == 48, "the library lays CMultiLangSrv out in 48 bytes");
// x64 has one calling convention for members and functions alike.
#define HOST_THISCALL
#else
static_assert(sizeof(CMultiLang) == 20, "the library lays CMultiLang out in 20 bytes");
static_assert(sizeof(CMultiLangSrv) == 28, "the library lays CMultiLangSrv out in 28 bytes");
#define HOST_THISCALL __thiscall
#endif
#ifdef _NATIVE_WCHAR_T_DEFINED
static_assert(!__is_same(WCHAR, unsigned short), "WCHAR is the wchar_t type");
#else
static_assert(__is_same(WCHAR, unsigned short), "WCHAR is unsigned short");
#endif

// The run-time's own class, as msvcrt.dll exports its members.
class type_info {
public:
    virtual ~type_info();
    __declspec(dllimport) int operator==(const type_info& other) const;
    __declspec(dllimport) int operator!=(const type_info& other) const;
    __declspec(dllimport) const char* name() const;

private:
    type_info(const type_info&);
    type_info& operator=(const type_info&);
    void* m_undecoratedName;
    char m_decoratedName[1];
};
namespace std {
using ::type_info;
}

inline void* operator new(size_t, void* where) noexcept { return where; }

namespace host {

inline int& Failures() {
    static int failures = 0;
    return failures;
}

inline void Check(bool passed, const char* what, int line) {
    if (passed) return;
    printf("line %d: %s\n", line, what);
    ++Failures();
}

inline bool Same(const WCHAR* a, const WCHAR* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

inline bool EndsWith(const WCHAR* text, const WCHAR* end) {
    int textLength = 0, endLength = 0;
    while (text[textLength]) ++textLength;
    while (end[endLength]) ++endLength;
    return textLength >= endLength && Same(text + textLength - endLength, end);
}

inline bool SameNarrow(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Whether block, taken from the process heap, is still allocated there. Only the heap itself can
// tell, so the block's address is asked about after it was given back.
inline bool Allocated(const void* block) {
    return HeapSize(GetProcessHeap(), 0, block) != static_cast<SIZE_T>(-1);
}

// Whether a view of the module file named (e.g. L"acczh-CN.dll") is mapped in the process. The
// library maps resource modules as image resources, which the loader's module list leaves out.
inline bool ModuleLoaded(const WCHAR* fileName) {
    WCHAR tail[MAX_PATH] = L"\\";
    for (int i = 0; fileName[i] && i + 2 < MAX_PATH; ++i) {
        tail[i + 1] = fileName[i];
        tail[i + 2] = 0;
    }
    MEMORY_BASIC_INFORMATION region;
    for (const char* address = nullptr;
         VirtualQuery(address, &region, sizeof region) == sizeof region;
         address = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        WCHAR mapped[MAX_PATH * 2];
        if (region.State != MEM_FREE && region.BaseAddress == region.AllocationBase &&
            (region.Type == MEM_IMAGE || region.Type == MEM_MAPPED) &&
            GetMappedFileNameW(GetCurrentProcess(), region.BaseAddress, mapped, MAX_PATH * 2) &&
            EndsWith(mapped, tail)) {
            return true;
        }
        if (static_cast<const char*>(region.BaseAddress) + region.RegionSize <
            static_cast<const char*>(region.BaseAddress)) {
            break;  // the last region ends the address space
        }
    }
    return false;
}

inline int Finish() {
    if (Failures()) {
        printf("%d checks failed\n", Failures());
        return 1;
    }
    printf("OK\n");
    return 0;
}

}  // namespace host

#define CHECK(condition) host::Check((condition), #condition, __LINE__)

#endif
