// Loading a component's resource module, with the fallback to the system's default language.
#include "frame/frame.h"
#include "base/wide.h"
#include "language/language.h"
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
    return ComposeInstallDirectory(path, installPath) && AppendModuleFileName(path, name, nameHasExtension, language, true);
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

}  // namespace

void CMultiLang::Initialize(LPCWSTR name) noexcept {
    if (name && WideLengthUpTo(name, kNameLimit) <= kNameLimit) {
        m_hResource = LoadResource(name, 0);
    } else {
        m_hResource = nullptr;
    }
}

// Both loads reach the module table and the registry behind the seam: each is a boundary.
HINSTANCE CMultiLang::LoadResource(LPCWSTR name, int registry) noexcept ML_ENTRY_TRY {
    if (!name || WideLengthUpTo(name, kNameLimit) > kNameLimit) return nullptr;
    Trace(ML_TEXT("Resource parameter:%s Registry parameter:%d\n"), name, registry);
    platform::RegistryHoldScope oneLook;

    WCHAR path[kPathCapacity] = {0};
    // The whole buffer goes to the resolver: a 260-character path cut to 259 would name another file.
    if (LoadResourcePath(name, path, kPathCapacity, registry) == 1) {
        HINSTANCE module = platform::ModuleLoad(path);
        if (module) return SwapModule(m_hResource, module);
    }

    const WCHAR* language = FallbackLanguage(platform::SystemDefaultLangID());
    WideCopy(m_szLangID, kLangIDCapacity, language);
    WCHAR installPath[kPathCapacity] = {0};
    DWORD size = kInstallPathBytes;
    ReadRegistryString(kInstallPathKey, ML_TEXT(""), installPath, &size);
    DropUnsafeInstallPath(installPath);
    bool hasExtension = ExistExtend(name) == 1;

    bool composed = ComposeInstallAttempt(path, installPath, name, hasExtension, language);
    HINSTANCE module = LoadComposed(path, composed);
    Trace(ML_TEXT("Get Z9 default resource path:%s\n"), path);
    if (module) return SwapModule(m_hResource, module);

    composed = ComposeBareAttempt(path, name, hasExtension, language);
    module = LoadComposed(path, composed);
    Trace(ML_TEXT("Get system default resource path:%s\n"), path);
    if (module) return SwapModule(m_hResource, module);

    GetError();
    return nullptr;
} ML_ENTRY_CATCH(nullptr)

HINSTANCE CMultiLang::LoadResource(LPCWSTR name, LPCWSTR language) noexcept ML_ENTRY_TRY {
    // A null or over-long name, or a null language, changes nothing.
    if (!name || WideLengthUpTo(name, kNameLimit) > kNameLimit || !language) return nullptr;
    WideCopy(m_szLangID, kLangIDCapacity, language);
    if (!IsPathSafeLanguage(language)) return nullptr;

    WCHAR installPath[kPathCapacity] = {0};
    DWORD size = kInstallPathBytes;
    ReadRegistryString(kInstallPathKey, ML_TEXT(""), installPath, &size);
    DropUnsafeInstallPath(installPath);
    bool hasExtension = ExistExtend(name) == 1;

    WCHAR path[kPathCapacity];
    HINSTANCE module =
        LoadComposed(path, ComposeInstallAttempt(path, installPath, name, hasExtension, language));
    if (!module) {
        module = LoadComposed(path, ComposeBareAttempt(path, name, hasExtension, language));
    }
    return module ? SwapModule(m_hResource, module) : nullptr;
} ML_ENTRY_CATCH(nullptr)
