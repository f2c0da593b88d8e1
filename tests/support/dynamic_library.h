// Loading a library at run time, for the tests that need threads to exist before the library
// does, or that unload it: LoadLibraryA/FreeLibrary on Windows, dlopen/dlclose elsewhere.
#ifndef MULTILANG_TEST_DYNAMIC_LIBRARY_H
#define MULTILANG_TEST_DYNAMIC_LIBRARY_H

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace mltest {

#ifdef _WIN32
typedef HMODULE Library;
inline Library OpenLibrary(const char* name) { return LoadLibraryA(name); }
inline void* LibrarySymbol(Library library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(library, name));
}
inline void CloseLibrary(Library library) { FreeLibrary(library); }
#else
typedef void* Library;
inline Library OpenLibrary(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }
inline void* LibrarySymbol(Library library, const char* name) { return dlsym(library, name); }
inline void CloseLibrary(Library library) { dlclose(library); }
#endif

// The function name exports, typed as Function; null when it is not there.
template <typename Function>
Function LibraryFunction(Library library, const char* name) {
    return reinterpret_cast<Function>(LibrarySymbol(library, name));
}

}  // namespace mltest

#endif
