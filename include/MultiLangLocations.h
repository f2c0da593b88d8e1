// MultiLangLocations: where this process's MultiLang looks, set by the host, so that a host's
// own tests run with their own system directory, registry and locale: no environment variable,
// no second build of the library, no root.
//
//     MultiLangLocations mine = {sizeof mine, ML_TEXT("/tmp/host-test/system"),
//                                ML_TEXT("/tmp/host-test/registry.reg"), NULL};
//     if (SetMultiLangLocations(&mine) != 0) ...   /* a Win32 error number */
//     ...
//     SetMultiLangLocations(NULL);                 /* the built-in locations again */
//
// Each call sets the whole set: a null field is that location's built-in one, whatever an
// earlier call set. The set is the process's: every thread, every object and every exported
// function uses it from the next call on.
//
// Threads already inside a call: a call that starts before the setter returns finishes with the
// set it started with, every location of it; a call that starts after it returns uses the new
// set. The setter does not wait for calls under way. Objects keep the modules they hold; the
// next load resolves anew. No answer the library kept from the old locations (a parsed registry
// store, a login file, the locale) serves a call of the new set.
#ifndef MULTILANG_LOCATIONS_H
#define MULTILANG_LOCATIONS_H

#include "MultiLang.h"

#include <stddef.h>  /* NULL: the built-in set, or a field's built-in location */

// The longest location the library takes, in characters without the terminator: MAX_PATH less
// the terminator, as every path the library composes fits 260 characters.
#define MULTILANG_LOCATION_MAX 259

typedef struct MultiLangLocations {
    // sizeof(MultiLangLocations) as the host's header has it: later versions add fields at the
    // end, and a size the library does not know is refused.
    DWORD cbSize;
    // Stands for the Windows system directory: it holds TLCOMSQL/Resources/ (web mode) and the
    // login files TLCOMSQL/z9Login<session>.lng. Built-in: MULTILANG_SYSTEM_DIR on Linux, the
    // system's own (GetSystemDirectoryW, SysWOW64 from the x64 DLL) on Windows.
    LPCWSTR pszSystemDirectory;
    // Linux: the registry store file, in the registry editor's export format (built-in:
    // MULTILANG_REGISTRY_FILE). Windows: the key that stands for HKEY_LOCAL_MACHINE, under
    // HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE ("HKEY_CURRENT_USER\Software\HostTests\Machine"),
    // read in the 32-bit view as the machine's is.
    LPCWSTR pszRegistryStore;
    // Linux: the file that names the system's default locale, as /etc/default/locale does
    // ("LANG=zh_TW.UTF-8"; built-in: MULTILANG_LOCALE_FILE). Windows: must be null; the system's
    // default language is the system's own.
    LPCWSTR pszLocaleFile;
} MultiLangLocations;

#ifdef __cplusplus
extern "C" {
#endif
// Sets this process's locations, or with NULL puts the built-in ones back. Returns 0 when they
// are in force, else a Win32 error number, also left as the thread's error message (and, on
// Windows, its last-error code) with the set in force unchanged:
//   87  (ERROR_INVALID_PARAMETER)    cbSize is not a size the library knows;
//   161 (ERROR_BAD_PATHNAME)         a path that is empty or not absolute ("/..." on Linux;
//                                    "C:\...", "C:/..." or "\\server\share..." on Windows), or a
//                                    registry key under another hive;
//   206 (ERROR_FILENAME_EXCED_RANGE) a field longer than MULTILANG_LOCATION_MAX characters;
//   1113 (ERROR_NO_UNICODE_TRANSLATION) Linux: a path with an unpaired surrogate, which names no
//                                    file there;
//   50  (ERROR_NOT_SUPPORTED)        Windows: a locale file;
//   8   (ERROR_NOT_ENOUGH_MEMORY).
// Nothing is checked on disk: a location may name a file the test writes later.
MULTILANG_API DWORD MULTILANG_CALL SetMultiLangLocations(const MultiLangLocations* locations)
    MULTILANG_NOEXCEPT;
#ifdef __cplusplus
}
#endif

#endif
