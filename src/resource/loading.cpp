// Loading a component's resource module, with the fallback to the system's default language.
#include "boundary/boundary.h"
#include "trace/trace.h"
#include "base/wide.h"
#include "language/language.h"
#include "resource/loading.h"
#include "platform/platform.h"

using namespace ml;

namespace {

const WCHAR* FallbackLanguage(uint16_t systemLanguage) {
    switch (systemLanguage) {
        case 0x0404:
        case 0x0C04:
            return ML_TEXT("zh-TW");
        case 0x0804:
        case 0x1004:
        case 0x1404:
            return ML_TEXT("zh-CN");
        default:
            return ML_TEXT("en-US");
    }
}

// The install-path attempt's path: install path, "\Resources\", then the file name; the bare
// file name when there is no install path. False when it would not fit.
bool ComposeInstallAttempt(WCHAR* path, const WCHAR* installPath, const WCHAR* name,
                           bool nameHasExtension, const WCHAR* language) {
    path[0] = 0;
    return ComposeInstallDirectory(path, installPath) &&
           AppendModuleFileName(path, name, nameHasExtension, language, true);
}

bool ComposeBareAttempt(WCHAR* path, const WCHAR* name, bool nameHasExtension,
                        const WCHAR* language) {
    path[0] = 0;
    return AppendModuleFileName(path, name, nameHasExtension, language, true);
}

// A path that could not be composed is an attempt that failed.
HINSTANCE LoadComposed(const WCHAR* path, bool composed) {
    if (!composed) {
        platform::SetLastError(platform::kErrorFileNotFound);
        return nullptr;
    }
    return platform::ModuleLoad(path);
}

// The new module is held before the old one is released, so reloading the held module keeps it.
HINSTANCE SwapModule(HINSTANCE& held, HINSTANCE replacement) {
    if (held) {
        platform::ModuleFree(held);
        Trace(ML_TEXT("Free resource handle:0x%x\n"), held);
    }
    held = replacement;
    Trace(ML_TEXT("Load resource handle:0x%x\n"), held);
    return held;
}

// Swaps the module in and tells report, when there is one, which attempt gave it.
HINSTANCE Loaded(HINSTANCE& held, HINSTANCE module, LoadAttempt attempt, const WCHAR* path,
                 LoadReport* report) {
    SwapModule(held, module);
    if (report) {
        report->attempt = attempt;
        WideCopy(report->path, kPathCapacity, path);
    }
    return module;
}

}  // namespace

namespace ml {

// Both loads reach the module table and the registry behind the seam: each is a boundary.
HINSTANCE LoadResource(LPCWSTR name, int registry, ModuleSlot slot, LoadReport* report) noexcept
    ML_ENTRY_TRY {
    if (report) report->attempt = LoadAttempt::kNone;
    if (!name) {
        RecordInvalidParameter();
        return nullptr;
    }
    if (WideLengthUpTo(name, kNameLimit) > kNameLimit) return nullptr;
    Trace(ML_TEXT("Resource parameter:%s Registry parameter:%d\n"), name, registry);
    platform::LocationsHoldScope oneSet;
    platform::RegistryHoldScope oneLook;

    Resolution resolution;
    WCHAR path[kPathCapacity] = {0};
    // The whole buffer goes to the resolver: a 260-character path cut to 259 would name another file.
    if (ResolveResourcePath(name, path, kPathCapacity, registry, slot.language, resolution) == 1) {
        HINSTANCE module = platform::ModuleLoad(path);
        if (module) return Loaded(slot.module, module, LoadAttempt::kFirstPath, path, report);
    }

    // The install path is read again, as every load that needs it does.
    const WCHAR* language = FallbackLanguage(platform::SystemDefaultLangID());
    WideCopy(slot.language, kLangIDCapacity, language);
    WCHAR installPath[kPathCapacity];
    ReadInstallPath(installPath);
    bool hasExtension = resolution.nameHasExtension;

    bool composed = ComposeInstallAttempt(path, installPath, name, hasExtension, language);
    HINSTANCE module = LoadComposed(path, composed);
    Trace(ML_TEXT("Get Z9 default resource path:%s\n"), path);
    if (module) return Loaded(slot.module, module, LoadAttempt::kInstallDefault, path, report);

    composed = ComposeBareAttempt(path, name, hasExtension, language);
    module = LoadComposed(path, composed);
    Trace(ML_TEXT("Get system default resource path:%s\n"), path);
    if (module) return Loaded(slot.module, module, LoadAttempt::kSystemDefault, path, report);

    RecordSystemError();
    return nullptr;
} ML_ENTRY_CATCH(nullptr)

void ReleaseHeldModule(HINSTANCE module) noexcept {
    if (!module) return;
    // Should the module table's lock fail, the reference stays, and nothing reaches the host.
    ML_ENTRY_TRY { platform::ModuleFree(module); }
    ML_ENTRY_CATCH_QUIETLY()
    Trace(ML_TEXT("Free resource handle:0x%x\n"), module);
}

}  // namespace ml

void CMultiLang::Initialize(LPCWSTR name) noexcept {
    m_hResource = nullptr;
    if (!name || WideLengthUpTo(name, kNameLimit) <= kNameLimit) m_hResource = LoadResource(name, 0);
}

HINSTANCE CMultiLang::LoadResource(LPCWSTR name, int registry) noexcept {
    return ml::LoadResource(name, registry, {m_hResource, m_szLangID}, nullptr);
}

HINSTANCE CMultiLang::LoadResource(LPCWSTR name, LPCWSTR language) noexcept ML_ENTRY_TRY {
    // A null or over-long name, or a null language, changes nothing.
    if (!name || !language) {
        RecordInvalidParameter();
        return nullptr;
    }
    if (WideLengthUpTo(name, kNameLimit) > kNameLimit) return nullptr;
    WideCopy(m_szLangID, kLangIDCapacity, language);
    if (!IsPathSafeLanguage(language)) return nullptr;

    platform::LocationsHoldScope oneSet;
    WCHAR installPath[kPathCapacity];
    ReadInstallPath(installPath);
    bool hasExtension = ExistExtend(name) == 1;

    WCHAR path[kPathCapacity];
    HINSTANCE module =
        LoadComposed(path, ComposeInstallAttempt(path, installPath, name, hasExtension, language));
    if (!module) {
        module = LoadComposed(path, ComposeBareAttempt(path, name, hasExtension, language));
    }
    return module ? SwapModule(m_hResource, module) : nullptr;
} ML_ENTRY_CATCH(nullptr)
