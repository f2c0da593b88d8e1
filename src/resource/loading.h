// Loading a component's resource module, as CMultiLang's members do, for code that needs to
// know which attempt gave the module (mlang).
#ifndef MULTILANG_LOADING_H
#define MULTILANG_LOADING_H

#include "MultiLang.h"
#include "language/language.h"

namespace ml {

// The attempts of CMultiLang::LoadResource (name, registry flag), in their order.
enum class LoadAttempt {
    kNone,            // none loaded
    kFirstPath,       // the resolved language's module
    kInstallDefault,  // the system language's module below the install path (a named
                      // language's, for LoadResource with a language)
    kSystemDefault,   // the same by bare file name
};

struct LoadReport {
    LoadAttempt attempt;
    WCHAR path[kPathCapacity];  // the path of the attempt that loaded
    // Every attempt made, in order, with the last-error code of each that failed (0 for the one
    // that loaded); a path that could not be composed is empty, failed with "file not found".
    struct Tried {
        WCHAR path[kPathCapacity];
        DWORD error;
    } tried[3];
    int triedCount;
};

// What a load changes in an object: the module it holds (m_hResource) and the language it
// records (m_szLangID, kLangIDCapacity).
struct ModuleSlot {
    HINSTANCE& module;
    WCHAR* language;
};

// CMultiLang::LoadResource (name, registry flag), which is a shell over it, on slot; report,
// when given, tells which attempt loaded.
HINSTANCE LoadResource(LPCWSTR name, int registry, ModuleSlot slot, LoadReport* report) noexcept;

// CMultiLang::LoadResource (name, language), which is a shell over it, on slot; report, when
// given, tells which attempt loaded and what each one met.
HINSTANCE LoadResource(LPCWSTR name, LPCWSTR language, ModuleSlot slot, LoadReport* report) noexcept;

// Releases the module an object holds as the object goes, tracing it; nothing for null.
void ReleaseHeldModule(HINSTANCE module) noexcept;

}  // namespace ml

#endif
