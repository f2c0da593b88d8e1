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
#include <stdint.h>
#include <string.h>

#include <new>

#if !defined(__i386__)
extern "C" const IMAGE_DOS_HEADER __ImageBase;  // the linker's: this module's own base
#endif

namespace {

#if defined(__i386__)
// Microsoft's compiler passes `this` in ECX and the callee pops the arguments.
#define MULTILANG_HOST_MEMBER __attribute__((thiscall))
// The run-time type information of the 32-bit ABI: absolute pointers throughout.
typedef const void* Reference;
const DWORD kLocatorSignature = 0;
Reference Refer(const void* target) { return target; }
#else
// x64 has one calling convention: `this` in RCX for both compilers.
#define MULTILANG_HOST_MEMBER
// The run-time type information of x64: offsets from the image base of the module that holds it,
// found by the run-time from the locator's offset of itself. GCC writes no image-relative offset
// as a constant, so the descriptors are written when the DLL loads.
typedef DWORD Reference;
const DWORD kLocatorSignature = 1;
Reference Refer(const void* target) {
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(target) -
                              reinterpret_cast<uintptr_t>(&__ImageBase));
}
#endif

// The host's run-time fills in undecoratedName on its first name(), so this is no constant.
template <size_t N>
struct TypeDescriptor {
    const void* typeInfoTable;
    void* undecoratedName;
    char decoratedName[N];
};

struct MemberDisplacement {
    int memberOffset;
    int tableOffset;  // -1: no virtual base
    int tableDisplacement;
};

struct BaseClassDescriptor {
    Reference typeDescriptor;
    DWORD containedBases;
    MemberDisplacement where;
    DWORD attributes;
#if !defined(__i386__)
    Reference hierarchy;  // read where attributes has kHasHierarchy
#endif
};

struct ClassHierarchyDescriptor {
    DWORD signature;
    DWORD attributes;  // 0: single, non-virtual inheritance
    DWORD baseCount;
    Reference bases;   // the array of Reference to each BaseClassDescriptor
};

struct CompleteObjectLocator {
    DWORD signature;
    DWORD offset;
    DWORD constructorDisplacementOffset;
    Reference typeDescriptor;
    Reference hierarchy;
#if !defined(__i386__)
    Reference self;
#endif
};

typedef void*(MULTILANG_HOST_MEMBER* DeletingDestructor)(void* self, unsigned flags);

// The object's table pointer holds &deletingDestructor; the locator sits in the slot before it.
struct VirtualTable {
    const CompleteObjectLocator* locator;
    DeletingDestructor deletingDestructor;
};

// One class's descriptors and table.
template <size_t N>
struct RuntimeTypeInformation {
    TypeDescriptor<N> type;
    BaseClassDescriptor self;
    Reference bases[2];
    ClassHierarchyDescriptor hierarchy;
    CompleteObjectLocator locator;
    VirtualTable table;
};

// The type_info table lives in the host's run-time, which this library cannot name; no run-time
// reads it through a descriptor (name, comparison and casts read the decorated name).
template <size_t N>
RuntimeTypeInformation<N> Describe(RuntimeTypeInformation<N>& info,
                                   const char (&decoratedName)[N],
                                   DeletingDestructor destructor) {
    RuntimeTypeInformation<N> described{};
    for (size_t i = 0; i < N; ++i) described.type.decoratedName[i] = decoratedName[i];
    described.self.typeDescriptor = Refer(&info.type);
    described.self.where = MemberDisplacement{0, -1, 0};
#if !defined(__i386__)
    const DWORD kHasHierarchy = 0x40;
    described.self.attributes = kHasHierarchy;
    described.self.hierarchy = Refer(&info.hierarchy);
#endif
    described.bases[0] = Refer(&info.self);
    described.hierarchy.baseCount = 1;
    described.hierarchy.bases = Refer(info.bases);
    described.locator.signature = kLocatorSignature;
    described.locator.typeDescriptor = Refer(&info.type);
    described.locator.hierarchy = Refer(&info.hierarchy);
#if !defined(__i386__)
    described.locator.self = Refer(&info.locator);
#endif
    described.table = VirtualTable{&info.locator, destructor};
    return described;
}

const unsigned kFreeMemory = 1;
const unsigned kArray = 2;

// The host's release Universal CRT takes objects from the process heap: they go back there.
void FreeHostMemory(void* block) noexcept { ::HeapFree(::GetProcessHeap(), 0, block); }

// Flags as the compiler passes them: bit 0 frees the memory; bit 1 marks an array whose element
// count sits in the size_t before the first element (8 bytes on x64). The destructor call is qualified: a virtual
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

void* MULTILANG_HOST_MEMBER DestroyMultiLang(void* self, unsigned flags) noexcept {
    return DestroyAsHost(static_cast<CMultiLang*>(self), flags);
}

void* MULTILANG_HOST_MEMBER DestroyMultiLangSrv(void* self, unsigned flags) noexcept {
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

MULTILANG_HOST_MEMBER CMultiLang* MultiLangHostConstruct(CMultiLang* self) noexcept {
    return AdoptHostTable(new (self) CMultiLang(), g_multiLangType);
}

MULTILANG_HOST_MEMBER CMultiLang* MultiLangHostConstructNamed(CMultiLang* self,
                                                              LPCWSTR name) noexcept {
    return AdoptHostTable(new (self) CMultiLang(name), g_multiLangType);
}

MULTILANG_HOST_MEMBER CMultiLangSrv* MultiLangSrvHostConstruct(CMultiLangSrv* self) noexcept {
    return AdoptHostTable(new (self) CMultiLangSrv(), g_multiLangSrvType);
}

}  // extern "C"
