// The library's own test seam: exported only by the multilang_testing build of the library,
// never by the shipped one. It lets tests read trace lines, look into the calling thread's
// record, call the private members that take a size and move the POSIX backend's build-time
// locations.
#ifndef MULTILANG_TESTING_SEAM_H
#define MULTILANG_TESTING_SEAM_H

#include "MultiLang.h"

#ifdef _WIN32
#ifdef MULTILANG_BUILDING
#define ML_SEAM_API __declspec(dllexport)
#else
#define ML_SEAM_API __declspec(dllimport)
#endif
#else
#define ML_SEAM_API __attribute__((visibility("default")))
#endif

extern "C" {

typedef void (*MultiLangTraceSink)(LPCWSTR line, void* context);
// Every trace line goes to sink until it is reset with null.
ML_SEAM_API void MultiLangSeamSetTraceSink(MultiLangTraceSink sink, void* context);

struct MultiLangSeamRecord {
    int exists;
    DWORD cchString;
    DWORD cchError;
    LPCWSTR pszString;
    LPCWSTR pszError;
};
// The calling thread's record as it stands, without creating one.
ML_SEAM_API MultiLangSeamRecord MultiLangSeamThreadRecord();
// Creates the calling thread's record as a first use would; 1 when it exists afterwards.
ML_SEAM_API int MultiLangSeamTouchThreadRecord();
// Records alive in the process.
ML_SEAM_API long MultiLangSeamLiveRecords();
// Applies the buffer sizing rule to the calling thread's string buffer.
ML_SEAM_API void MultiLangSeamResizeStringBuffer(DWORD need);
// Writes text into the calling thread's string buffer, as a string load would.
ML_SEAM_API void MultiLangSeamFillStringBuffer(LPCWSTR text);
// CMultiLang's private members that take a size, through the functions they are shells over.
ML_SEAM_API void MultiLangSeamGetNewBuffer(LPWSTR* buffer, DWORD* capacity, DWORD need);
ML_SEAM_API void MultiLangSeamReadRegistryString(LPCWSTR subKey, LPCWSTR valueName, LPWSTR data,
                                                 DWORD* size);
ML_SEAM_API void MultiLangSeamGetLangIDFromRegistry(LPWSTR data, DWORD size);
ML_SEAM_API int MultiLangSeamGetLangIDFromLoginFile(LPCWSTR query, LPWSTR language);
// Sets the calling thread's last-error code.
ML_SEAM_API void MultiLangSeamSetLastError(DWORD code);
ML_SEAM_API DWORD MultiLangSeamLastError();
// POSIX only (no effect on Windows): replaces the system directory, the registry store file and
// the locale file, given as UTF-8 paths; null or empty keeps one as it is.
ML_SEAM_API void MultiLangSeamSetLocations(const char* systemDirectory, const char* registryFile,
                                           const char* localeFile);
// POSIX only: replaces the host executable's path (UTF-8), which decides the host's kind; null
// or empty puts the real one back.
ML_SEAM_API void MultiLangSeamSetHostExecutable(const char* path);
#ifdef _WIN32
// Windows only, on the calling thread: the n-th allocation of the DLL (kind 0) or Win32 call of
// its backend (kind 1) from now fails, and with persistent every one after it too; n = 0 stops
// them. The count returns the calls of that kind since it was armed.
ML_SEAM_API void MultiLangSeamFailCalls(int kind, long n, int persistent);
ML_SEAM_API long MultiLangSeamCallsCounted(int kind);
#endif
}

#endif
