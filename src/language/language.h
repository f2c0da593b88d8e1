// Language resolution: the registry values, the host kinds and the pieces of resource paths,
// shared by path resolution and module loading.
#ifndef MULTILANG_LANGUAGE_H
#define MULTILANG_LANGUAGE_H

#include "MultiLang.h"

#include <stddef.h>

namespace ml {

const size_t kNameLimit = 260;
const size_t kPathCapacity = 261;
const size_t kLanguageCapacity = 12;
const DWORD kInstallPathBytes = 522;
const DWORD kLanguageBytes = 24;
// The language a CMultiLang records (m_szLangID): at most kLangIDLength characters.
const int kLangIDLength = 5;
const int kLangIDCapacity = kLangIDLength + 1;

extern const WCHAR kInstallPathKey[];
extern const WCHAR kSetupKey[];

// A language may become part of a file name only when it holds no path separator, no ':' (a drive
// or a stream), no control character (C0, DEL, C1) and no unpaired surrogate: anything else
// could point a load at another folder or another language's file.
bool IsPathSafeLanguage(const WCHAR* language);

// True when text[0, length) holds a surrogate that is not half of a pair.
bool HasUnpairedSurrogate(const WCHAR* text, size_t length);

// Empties an install path read from the registry that is not absolute, tracing it: it would be
// resolved against the current directory, where a planted folder could wait. One holding an
// unpaired surrogate goes the same way.
void DropUnsafeInstallPath(WCHAR* installPath);

// Appends the platform's path separator; false when the path would no longer fit kPathCapacity.
bool AppendSeparator(WCHAR* path);

// The resource directory below an install path: installPath, a separator and "Resources" and a
// separator appended to path, or nothing for an empty installPath. False when it does not fit.
bool ComposeInstallDirectory(WCHAR* path, const WCHAR* installPath);

// Appends a directory piece and a separator ("Resources" -> "Resources\"); false when the path
// would no longer fit kPathCapacity.
bool AppendDirectory(WCHAR* path, const WCHAR* piece);

// Appends the module file name: name (less its ".dll" when it carries one), language, and ".dll"
// when withExtension; false, with path unchanged, when it would not fit kPathCapacity or the
// name's piece or the language holds an unpaired surrogate.
bool AppendModuleFileName(WCHAR* path, const WCHAR* name, bool nameHasExtension,
                          const WCHAR* language, bool withExtension);

// The private members of CMultiLang that read the registry, the session and the login file, as
// functions of their own: the members are shells over them, and the library's tests call them.
void ReadRegistryString(LPCWSTR subKey, LPCWSTR valueName, LPWSTR data, DWORD* size) noexcept;
void GetLangIDFromRegistry(LPWSTR data, DWORD size) noexcept;
DWORD GetSessionId() noexcept;
int GetLangIDFromLoginFile(LPCWSTR query, LPWSTR language) noexcept;

}  // namespace ml

#endif
