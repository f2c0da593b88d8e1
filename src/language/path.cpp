// Which language applies to a component and where its resource module lives.
#include "frame/frame.h"
#include "base/wide.h"
#include "language/language.h"
#include "platform/platform.h"

namespace ml {

// Builds the path of a component's resource module as directory, name, language and, where the
// name had one, the .dll extension. The directory comes from the system directory in web mode,
// otherwise from the install path; the language comes from the registry, the web client or the
// login file. The append helpers share one buffer of kPathCapacity and return false when a piece
// does not fit. LoadResourcePath runs them in that order and writes m_szLangID and out only once
// the whole path is composed.
const WCHAR kInstallPathKey[] = ML_TEXT("SOFTWARE\\Talvor\\WF\\V8.610\\Install\\CurrentInstPath");
const WCHAR kSetupKey[] = ML_TEXT("SOFTWARE\\Talvor\\WF\\V8.610\\Setup");

namespace {
const WCHAR kExtension[] = ML_TEXT(".dll");
const size_t kExtensionLength = 4;
}  // namespace

namespace {

// C0, DEL and C1: none of them names anything, and C1 includes the terminal's CSI.
bool IsControl(WCHAR c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

// Works on length units, not up to a terminator, so a part of a string can be checked. D83D
// followed by DE00 passes; either of them alone gives true.
bool HasUnpairedSurrogate(const WCHAR* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        WCHAR c = text[i];
        if (c < 0xD800 || c > 0xDFFF) continue;
        if (c >= 0xDC00 || i + 1 == length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
            return true;
        }
        // Steps over the low half just matched; looked at by itself, it would count as unpaired.
        ++i;
    }
    return false;
}

// The language becomes part of a file name, so separators and the colon are refused. An empty
// language passes here, which is why LoadResourcePath tests for that itself.
bool IsPathSafeLanguage(const WCHAR* language) {
    size_t length = 0;
    for (; language[length]; ++length) {
        WCHAR c = language[length];
        if (c == '\\' || c == '/' || c == ':' || IsControl(c)) return false;
    }
    return !HasUnpairedSurrogate(language, length);
}

// Works in place: an emptied path is what ComposeInstallDirectory takes as no install path.
void DropUnsafeInstallPath(WCHAR* installPath) {
    if (!installPath[0]) return;
    if (!platform::IsAbsolutePath(installPath)) {
        Trace(ML_TEXT("Install path is not absolute, not used:%s\n"), installPath);
        installPath[0] = 0;
    } else if (HasUnpairedSurrogate(installPath, WideLength(installPath))) {
        // As for a language: on POSIX the lone half would become U+FFFD, another folder's name.
        Trace(ML_TEXT("Install path holds an unpaired surrogate, not used:%s\n"), installPath);
        installPath[0] = 0;
    }
}

bool AppendSeparator(WCHAR* path) {
    const WCHAR separator[] = {platform::kPathSeparator, 0};
    return WideAppend(path, kPathCapacity, separator);
}

// An empty install path succeeds and adds nothing, so the module path ends up as a bare file name.
bool ComposeInstallDirectory(WCHAR* path, const WCHAR* installPath) {
    if (!installPath[0]) return true;
    return WideAppend(path, kPathCapacity, installPath) && AppendSeparator(path) &&
           AppendDirectory(path, ML_TEXT("Resources"));
}

// Adds the piece and its separator together or not at all: when the separator no longer fits, path
// is cut back to its earlier length.
bool AppendDirectory(WCHAR* path, const WCHAR* piece) {
    size_t length = WideLength(path);
    if (!WideAppend(path, kPathCapacity, piece) || !AppendSeparator(path)) {
        path[length] = 0;
        return false;
    }
    return true;
}

// Puts the language between the stem and the extension: "Menu.dll" with "enu" keeps 8 - 4 = 4
// characters and gives "Menuenu.dll". nameHasExtension must be true only for names of at least
// four characters, or the subtraction wraps. On failure path is as it was on entry.
bool AppendModuleFileName(WCHAR* path, const WCHAR* name, bool nameHasExtension,
                          const WCHAR* language, bool withExtension) {
    size_t length = WideLength(path);
    size_t nameLength = WideLength(name);
    if (nameHasExtension) nameLength -= kExtensionLength;
    // POSIX file names are UTF-8, where a lone surrogate turns into U+FFFD: two names would
    // share one file. Each piece is checked alone, so two halves cannot pair up across it.
    if (HasUnpairedSurrogate(name, nameLength) ||
        HasUnpairedSurrogate(language, WideLength(language))) {
        return false;
    }
    bool fits = WideAppendN(path, kPathCapacity, name, nameLength) &&
                WideAppend(path, kPathCapacity, language) &&
                (!withExtension || WideAppend(path, kPathCapacity, kExtension));
    if (!fits) path[length] = 0;
    return fits;
}

}  // namespace ml

using namespace ml;

namespace {

bool ComposeWebDirectory(WCHAR* path) {
    UINT length = platform::SystemDirectory(path, kPathCapacity - 1);
    // Zero is a failed call, and a length that reaches the size passed in is taken as a directory
    // that did not fit.
    if (length == 0 || length >= kPathCapacity - 1) {
        path[0] = 0;
        return false;
    }
    return AppendSeparator(path) && AppendDirectory(path, ML_TEXT("TLCOMSQL")) &&
           AppendDirectory(path, ML_TEXT("Resources"));
}

}  // namespace

int CMultiLang::LoadResourcePath(LPCWSTR name, LPWSTR out, UINT outLen, int registry) noexcept {
    WCHAR path[kPathCapacity] = {0};
    WCHAR language[kLanguageCapacity] = {0};
    if (!name || WideLengthUpTo(name, kNameLimit) > kNameLimit) return 0;

    // This one copy decides both the directory and the language below, so the two agree on the
    // mode.
    WCHAR webLanguage[kWebClientLangCapacity];
    CopyWebClientLang(webLanguage);
    // Lives until the function returns, so it spans the reads of both the install path and the
    // default language.
    platform::RegistryHoldScope oneLook;
    bool webMode = webLanguage[0] != 0;
#if defined(__cpp_exceptions)  // the Windows DLL is built without them: nothing there can throw
    try {
#endif
        // A directory that does not fit fails the call: a cut path would name another file.
        if (webMode) {
            Trace(ML_TEXT("Web client lang id:%s\n"), webLanguage);
            if (!ComposeWebDirectory(path)) return 0;
        } else {
            // Must start empty: ReadRegistryString queries only while the first character is zero.
            WCHAR installPath[kPathCapacity] = {0};
            DWORD size = kInstallPathBytes;
            ReadRegistryString(kInstallPathKey, ML_TEXT(""), installPath, &size);
            DropUnsafeInstallPath(installPath);
            if (!ComposeInstallDirectory(path, installPath)) return 0;
            Trace(ML_TEXT("Get Z9 resources path:%s\n"), path);
        }

        // The registry flag wins over the web language, but in web mode the directory chosen above
        // stays the web one.
        if (registry) {
            GetLangIDFromRegistry(language, kLanguageBytes);
            Trace(ML_TEXT("Get LangID from registry:%s\n"), language);
        } else if (webMode) {
            WideCopy(language, kLanguageCapacity, webLanguage);
            Trace(ML_TEXT("Get LangID from globle variable:%s\n"), language);
        } else {
            WCHAR query[260] = {0};
            if (GetQueryString(query)) {
                // A reader failure ends the call; the default language is not tried in its place.
                if (!GetLangIDFromLoginFile(query, language)) return 0;
            } else {
                GetLangIDFromRegistry(language, kLanguageBytes);
            }
        }
        // A source can leave the language empty without reporting failure, as when the registry
        // key does not open or the login file's path does not fit. This test catches those cases.
        if (!language[0] || !IsPathSafeLanguage(language)) return 0;

        bool hasExtension = ExistExtend(name) == 1;
        if (!AppendModuleFileName(path, name, hasExtension, language, hasExtension)) return 0;
        // The object records at most kLangIDLength (5) characters, while the path above was built
        // with the whole language.
        WideCopy(m_szLangID, kLangIDCapacity, language);
        WideCopy(out, outLen, path);
        Trace(ML_TEXT("Get first resource path:%s\n"), path);
        return 1;
#if defined(__cpp_exceptions)
    } catch (...) {
        RecordEscapedException();
        return 0;
    }
#endif
}

// The search starts at the second character, so ".dll" alone gives 0. Letter case does not matter.
int CMultiLang::ExistExtend(LPCWSTR name) noexcept {
    if (!name || !name[0]) return 0;
    for (size_t i = 1; name[i]; ++i) {
        if (name[i] != '.') continue;
        // Each character is read only if the one before it is not the terminator: for "a." d is 0
        // and nothing after it is touched.
        WCHAR d = name[i + 1], l1 = d ? name[i + 2] : 0, l2 = l1 ? name[i + 3] : 0;
        if ((d == 'd' || d == 'D') && (l1 == 'l' || l1 == 'L') && (l2 == 'l' || l2 == 'L')) {
            return 1;
        }
    }
    return 0;
}

// The resolver is a temporary, so the language it records is gone when the call returns.
int LoadResourcePath(LPCWSTR name, LPWSTR out, UINT outLen, int registry) noexcept {
    CMultiLang resolver;
    return resolver.LoadResourcePath(name, out, outLen, registry);
}
