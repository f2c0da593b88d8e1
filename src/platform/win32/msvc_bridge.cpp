// Win32: the two classes as a host built with Microsoft's compiler sees them. Its constructors
// return `this`; its objects' table holds one slot, the deleting destructor with a flags
// argument, and before it the locator that typeid and dynamic_cast read. The constructors here
// run ours, then point the object at that table. msvc_names.def gives them, and the members whose
// calling convention already matches, their decorated names.
//
// Sound only while the destructor is each class's one virtual member and the library never
// deletes, nor calls through the table of, an object a host made: the library's tests guard both.
#include "platform/win32/windows.h"

#include "MultiLang.h"

#include <stddef.h>
#include <string.h>

#include <new>

namespace {

// The run-time type information of the 32-bit ABI: absolute pointers throughout.
template <size_t N>
struct TypeDescriptor {
    const void* typeInfoTable;
    void* undecoratedName;  // filled in by the host's run-time on its first name()
    char decoratedName[N];
};

struct MemberDisplacement {
    int memberOffset;
    int tableOffset;  // -1: no virtual base
    int tableDisplacement;
};

struct BaseClassDescriptor {
    const void* typeDescriptor;
    DWORD containedBases;
    MemberDisplacement where;
    DWORD attributes;
};

struct ClassHierarchyDescriptor {
    DWORD signature;
    DWORD attributes;  // 0: single, non-virtual inheritance
    DWORD baseCount;
    const BaseClassDescriptor* const* bases;
};

struct CompleteObjectLocator {
    DWORD signature;
    DWORD offset;
    DWORD constructorDisplacementOffset;
    const void* typeDescriptor;
    const ClassHierarchyDescriptor* hierarchy;
};

typedef void*(__attribute__((thiscall)) * DeletingDestructor)(void* self, unsigned flags);

// The object's table pointer holds &deletingDestructor; the locator sits in the slot before it.
struct VirtualTable {
    const CompleteObjectLocator* locator;
    DeletingDestructor deletingDestructor;
};

// One class's descriptors and table. The type descriptor is written to by the host's run-time,
// so it is not constant data.
template <size_t N>
struct RuntimeTypeInformation {
    TypeDescriptor<N> type;
    BaseClassDescriptor self;
    const BaseClassDescriptor* bases[2];
    ClassHierarchyDescriptor hierarchy;
    CompleteObjectLocator locator;
    VirtualTable table;
};

// The type_info table lives in the host's run-time, which this library cannot name; no run-time
// reads it through a descriptor (name, comparison and casts read the decorated name).
template <size_t N>
constexpr RuntimeTypeInformation<N> Describe(RuntimeTypeInformation<N>& info,
                                             const char (&decoratedName)[N],
                                             DeletingDestructor destructor) {
    RuntimeTypeInformation<N> described{};
    for (size_t i = 0; i < N; ++i) described.type.decoratedName[i] = decoratedName[i];
    described.self = BaseClassDescriptor{&info.type, 0, MemberDisplacement{0, -1, 0}, 0};
    described.bases[0] = &info.self;
    described.hierarchy = ClassHierarchyDescriptor{0, 0, 1, info.bases};
    described.locator = CompleteObjectLocator{0, 0, 0, &info.type, &info.hierarchy};
    described.table = VirtualTable{&info.locator, destructor};
    return described;
}

const unsigned kFreeMemory = 1;
const unsigned kArray = 2;

// The host's release Universal CRT takes objects from the process heap: they go back there.
void FreeHostMemory(void* block) noexcept { ::HeapFree(::GetProcessHeap(), 0, block); }

// Flags as the compiler passes them: bit 0 frees the memory; bit 1 marks an array whose element
// count sits in the word before the first element. The destructor call is qualified: a virtual
// call would come back here through the host's table.
template <typename T>
void* DestroyAsHost(T* self, unsigned flags) noexcept {
    if (flags & kArray) {
        size_t* count = reinterpret_cast<size_t*>(self) - 1;
        for (size_t i = *count; i > 0; --i) self[i - 1].T::~T();
        if (flags & kFreeMemory) FreeHostMemory(count);
        return count;
    }
    self->T::~T();
    if (flags & kFreeMemory) FreeHostMemory(self);
    return self;
}

void* __attribute__((thiscall)) DestroyMultiLang(void* self, unsigned flags) noexcept {
    return DestroyAsHost(static_cast<CMultiLang*>(self), flags);
}

void* __attribute__((thiscall)) DestroyMultiLangSrv(void* self, unsigned flags) noexcept {
    return DestroyAsHost(static_cast<CMultiLangSrv*>(self), flags);
}

RuntimeTypeInformation<sizeof(".?AVCMultiLang@@")> g_multiLangType =
    Describe(g_multiLangType, ".?AVCMultiLang@@", DestroyMultiLang);
RuntimeTypeInformation<sizeof(".?AVCMultiLangSrv@@")> g_multiLangSrvType =
    Describe(g_multiLangSrvType, ".?AVCMultiLangSrv@@", DestroyMultiLangSrv);

template <typename T, size_t N>
T* AdoptHostTable(T* self, const RuntimeTypeInformation<N>& info) noexcept {
    const void* table = &info.table.deletingDestructor;
    memcpy(static_cast<void*>(self), &table, sizeof table);
    return self;
}

}  // namespace

// Reached only by the decorated names in msvc_names.def.
extern "C" {

__attribute__((thiscall)) CMultiLang* MultiLangHostConstruct(CMultiLang* self) noexcept {
    return AdoptHostTable(new (self) CMultiLang(), g_multiLangType);
}

__attribute__((thiscall)) CMultiLang* MultiLangHostConstructNamed(CMultiLang* self,
                                                                   LPCWSTR name) noexcept {
    return AdoptHostTable(new (self) CMultiLang(name), g_multiLangType);
}

__attribute__((thiscall)) CMultiLangSrv* MultiLangSrvHostConstruct(CMultiLangSrv* self) noexcept {
    return AdoptHostTable(new (self) CMultiLangSrv(), g_multiLangSrvType);
}

}  // extern "C"
