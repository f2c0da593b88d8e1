// Language resolution: the registry values, the host kinds, the login file and the one value a
// resolution gives, shared by module loading and mlang.
#ifndef MULTILANG_LANGUAGE_H
#define MULTILANG_LANGUAGE_H

#include "MultiLang.h"
#include "language/compose.h"

#include <stddef.h>

namespace ml {

const size_t kLanguageCapacity = 12;
const size_t kHostPathCapacity = 260;
const DWORD kInstallPathBytes = 522;
const DWORD kLanguageBytes = 24;
// The language a CMultiLang records (m_szLangID): at most kLangIDLength characters.
const int kLangIDLength = 5;
const int kLangIDCapacity = kLangIDLength + 1;

extern const WCHAR kInstallPathKey[];
extern const WCHAR kSetupKey[];

// The private members of CMultiLang that read the registry, the host and the login file, as
// functions of their own: the members are shells over them, and the library's tests call them.
void ReadRegistryString(LPCWSTR subKey, LPCWSTR valueName, LPWSTR data, DWORD* size) noexcept;
void GetLangIDFromRegistry(LPWSTR data, DWORD size) noexcept;
int GetLangIDFromLoginFile(LPCWSTR query, LPWSTR language) noexcept;

// The install path as loads use it (kPathCapacity): read from the registry, then emptied when it
// is unsafe (DropUnsafeInstallPath).
void ReadInstallPath(WCHAR* installPath) noexcept;

// The host process as the host kinds read it.
struct HostOfProcess {
    WCHAR path[kHostPathCapacity];  // the executable's path, upper-cased
    const WCHAR* kind;              // "DP", "AA" or "EA"; null for a host of no known kind
    bool outOfMemory;               // the path could not be had for want of memory
};

// CMultiLang::GetQueryString, which is a shell over it; host receives the host as read.
int GetQueryString(LPWSTR query, HostOfProcess& host) noexcept;

// GetLangIDFromLoginFile, leaving in path (kPathCapacity) the login file it read, or nothing
// when that file's path does not fit.
int ReadLoginFile(LPCWSTR query, LPWSTR language, WCHAR* path) noexcept;

// Where a resolution took its language from.
enum class LanguageSource {
    kNone,          // it stopped before it chose one
    kRegistryFlag,  // the caller's registry flag: the installation's default language
    kWebClient,     // the web-client language
    kLoginFile,     // the session's login file, for a host of a known kind
    kNoKnownHost,   // the installation's default language, for a host of no known kind
};

// What CMultiLang::LoadResourcePath resolves for a name.
struct Resolution {
    LanguageSource source;
    WCHAR language[kLanguageCapacity];  // whole: up to 11 characters
    WCHAR directory[kPathCapacity];     // the resource directory; empty for a bare file name
    bool nameHasExtension;
    HostOfProcess host;              // as read, when the host kinds were asked
    WCHAR loginFile[kPathCapacity];  // the login file read; empty when none was
};

// Resolves name's language and resource directory as CMultiLang::LoadResourcePath does, tracing
// each step. False when no language that may enter a path applies, or the directory does not fit.
bool Resolve(LPCWSTR name, int registry, Resolution& resolution) noexcept;

// CMultiLang::LoadResourcePath, which is a shell over it, for an object whose language is
// recorded in recorded (kLangIDCapacity); resolution receives what was resolved.
int ResolveResourcePath(LPCWSTR name, LPWSTR out, UINT outLen, int registry, WCHAR* recorded,
                        Resolution& resolution) noexcept;

}  // namespace ml

#endif
