// The hosts' whole C run-time: the entry point and the allocation operators on the process heap,
// as a release build of the Universal CRT allocates. Everything else comes from msvcrt.dll.
#include "host.h"

#include <stdlib.h>

// cdecl whatever the host's default convention, as Microsoft's compiler takes main.
extern "C" int __cdecl main();

extern "C" int _fltused = 0;

extern "C" int __cdecl _purecall() {
    printf("pure virtual call\n");
    ExitProcess(3);
}

extern "C" void __cdecl mainCRTStartup() { exit(main()); }

namespace {
void* Allocate(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size ? size : 1); }
void Free(void* block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}
}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, size_t) noexcept { Free(block); }
void operator delete[](void* block, size_t) noexcept { Free(block); }

// The type_info table the compiler's type descriptors name. msvcrt.dll does not export it, and no
// run-time call goes through it.
extern "C" const void* const host_type_info_table[1] = {nullptr};
#ifdef _WIN64
#pragma comment(linker, "/alternatename:??_7type_info@@6B@=host_type_info_table")
#else
#pragma comment(linker, "/alternatename:??_7type_info@@6B@=_host_type_info_table")
#endif
