// The paths of resource modules and of the login file, and what may enter them.
#include "language/compose.h"

#include "base/wide.h"
#include "trace/trace.h"
#include "platform/platform.h"

namespace ml {

namespace {

const WCHAR kExtension[] = ML_TEXT(".dll");
const size_t kExtensionLength = 4;

// C0, DEL and C1: none of them names anything, and C1 includes the terminal's CSI.
bool IsControl(WCHAR c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool IsEitherCase(WCHAR c, char lower) { return c == lower || c == lower - 'a' + 'A'; }

// The system directory and a separator into path, the directory asked for in capacity
// characters; false, path empty, when there is none or it does not fit.
bool StartAtSystemDirectory(WCHAR* path, UINT capacity) {
    UINT length = platform::SystemDirectory(path, capacity);
    if (length == 0 || length >= capacity) {
        path[0] = 0;
        return false;
    }
    return AppendSeparator(path);
}

}  // namespace

DWORD GetSessionId() noexcept {
    DWORD session = 0;
    if (!platform::ProcessSessionId(&session)) session = 0;
    return session;
}

bool HasUnpairedSurrogate(const WCHAR* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        WCHAR c = text[i];
        if (c < 0xD800 || c > 0xDFFF) continue;
        if (c >= 0xDC00 || i + 1 == length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
            return true;
        }
        ++i;
    }
    return false;
}

bool IsPathSafeLanguage(const WCHAR* language) {
    size_t length = 0;
    for (; language[length]; ++length) {
        WCHAR c = language[length];
        if (c == '\\' || c == '/' || c == ':' || IsControl(c)) return false;
    }
    return !HasUnpairedSurrogate(language, length);
}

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

bool HasDllExtension(const WCHAR* name) {
    if (!name || !name[0]) return false;
    for (size_t i = 1; name[i]; ++i) {
        if (name[i] != '.') continue;
        WCHAR d = name[i + 1], l1 = d ? name[i + 2] : 0, l2 = l1 ? name[i + 3] : 0;
        if (IsEitherCase(d, 'd') && IsEitherCase(l1, 'l') && IsEitherCase(l2, 'l')) return true;
    }
    return false;
}

bool AppendSeparator(WCHAR* path) {
    const WCHAR separator[] = {platform::kPathSeparator, 0};
    return WideAppend(path, kPathCapacity, separator);
}

bool AppendDirectory(WCHAR* path, const WCHAR* piece) {
    size_t length = WideLength(path);
    if (!WideAppend(path, kPathCapacity, piece) || !AppendSeparator(path)) {
        path[length] = 0;
        return false;
    }
    return true;
}

bool ComposeInstallDirectory(WCHAR* path, const WCHAR* installPath) {
    if (!installPath[0]) return true;
    return WideAppend(path, kPathCapacity, installPath) && AppendSeparator(path) &&
           AppendDirectory(path, ML_TEXT("Resources"));
}

bool ComposeWebDirectory(WCHAR* path) {
    return StartAtSystemDirectory(path, kPathCapacity - 1) &&
           AppendDirectory(path, ML_TEXT("TLCOMSQL")) &&
           AppendDirectory(path, ML_TEXT("Resources"));
}

bool ComposeLoginFilePath(WCHAR* path) {
    return StartAtSystemDirectory(path, kPathCapacity) &&
           AppendDirectory(path, ML_TEXT("TLCOMSQL")) &&
           WideAppend(path, kPathCapacity, ML_TEXT("z9Login")) &&
           WideAppendNumber(path, kPathCapacity, GetSessionId(), 10) &&
           WideAppend(path, kPathCapacity, ML_TEXT(".lng"));
}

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
