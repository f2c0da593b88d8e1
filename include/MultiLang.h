// MultiLang: the Multiple Language Service.
//
// Resolves the user-interface language of a process or web session, finds and loads a
// component's language resource module, and hands back its strings, plain or with numbered
// placeholders filled ("{1:%s} owes {0:%d}"). Every failure is reported by the return value and
// leaves a message that GetErrorMessage reads on the same thread. All text is UTF-16.
#ifndef MULTILANG_H
#define MULTILANG_H

#ifdef _WIN32
#include <windows.h>
#define ML_TEXT(s) L##s
#else
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef int BOOL;
typedef struct HINSTANCE__* HINSTANCE;
#define ML_TEXT(s) u##s
#endif

#if defined(MULTILANG_STATIC)
#define MULTILANG_API
#elif defined(_WIN32)
#ifdef MULTILANG_BUILDING
#define MULTILANG_API __declspec(dllexport)
#else
#define MULTILANG_API __declspec(dllimport)
#endif
#else
#define MULTILANG_API __attribute__((visibility("default")))
#endif

// The C functions' calling convention, named so that a host whose default is another (/Gz,
// /Gr) still calls them as the library defines them. x64 has one convention and ignores it.
#ifdef _WIN32
#define MULTILANG_CALL __cdecl
#else
#define MULTILANG_CALL
#endif
#ifdef __cplusplus
#define MULTILANG_NOEXCEPT noexcept
#else
#define MULTILANG_NOEXCEPT
#endif

// No exception leaves the library: every member and function below is noexcept, and a failure,
// running out of memory included, is reported by the return value and the thread's message.
//
// Results in the calling thread's string buffer: LoadResString(id) and FormatString(id, size) of
// CMultiLang, and LoadResString(id, language) of CMultiLangSrv, return a pointer into it. It is
// valid on that thread only, until the thread's next call of one of these three on any object,
// or until the thread ends or the library is unloaded. Such a pointer may be passed to any
// FormatString, as an argument or as the buffer form's pattern: it stays valid for the whole
// call. The buffer form of FormatString and CMultiLangSrv::FormatString leave the string buffer
// as it is.

// A C host (/TC) sees the three C functions at the end; the classes are C++'s.
#ifdef __cplusplus

// One component's resource module in one language. Construct it with the component's base name
// ("acc" or "acc.dll") to load the module of the language in force, or empty and call
// LoadResource. A loaded object may serve string requests from several threads at once; loading,
// releasing and destroying must not overlap any other use of it.
class MULTILANG_API CMultiLang {
public:
    CMultiLang() noexcept;
    explicit CMultiLang(LPCWSTR name) noexcept;
    virtual ~CMultiLang() noexcept;

    // Loads the module of the resolved language (registry non-zero: the installation's default
    // language), falling back to the system language's zh-TW, zh-CN or en-US module. Returns the
    // module now held, or null with the previous module kept.
    HINSTANCE LoadResource(LPCWSTR name, int registry) noexcept;
    // Loads the module of the named language, with no system-language fallback.
    HINSTANCE LoadResource(LPCWSTR name, LPCWSTR language) noexcept;
    HINSTANCE GetResourceHandle() noexcept;
    // Copies the current language (at most 5 characters) into out; size must be at least 6.
    int GetCurrentLangID(LPWSTR out, int size) noexcept;

    // Composes the module path of name for the language in force; 1 when a path was written.
    int LoadResourcePath(LPCWSTR name, LPWSTR out, UINT outLen, int registry) noexcept;

    // Copies string id into out (size characters, terminator included); its length, 0 on failure.
    int LoadResString(UINT id, LPWSTR out, int size) noexcept;
    // String id in the calling thread's string buffer (see above for how long it stays); an empty
    // string on failure, never null.
    LPCWSTR LoadResString(UINT id) noexcept;

    // Fills pattern's placeholders with the variable arguments (placeholder N takes argument N,
    // each one 32-bit value or pointer) into out. out has no size: the caller answers for its room.
    // Returns the characters written, 0 when none were, negative when the pattern is refused.
    int FormatString(LPWSTR out, LPCWSTR pattern, ...) noexcept;
    // Formats string id into the calling thread's string buffer, cut to size - 1 characters; the
    // buffer is sized by the result, never by size alone.
    LPCWSTR FormatString(UINT id, UINT size, ...) noexcept;

    // Copies the calling thread's last error message into buffer, cut to size - 1 characters.
    void GetErrorMessage(LPWSTR buffer, int size) noexcept;

private:
    CMultiLang(const CMultiLang&) noexcept;
    CMultiLang& operator=(const CMultiLang&) noexcept;

    void Initialize(LPCWSTR name) noexcept;
    void GetNewBuffer(LPWSTR& buffer, DWORD& capacity, DWORD need) noexcept;
    void GetError() noexcept;
    void SetUserError(LPCWSTR message) noexcept;
    void ReadRegistryString(LPCWSTR subKey, LPCWSTR valueName, LPWSTR data, DWORD* size) noexcept;
    void GetLangIDFromRegistry(LPWSTR data, DWORD size) noexcept;
    int ExistExtend(LPCWSTR name) noexcept;
    int GetQueryString(LPWSTR query) noexcept;
    DWORD GetSessionId() noexcept;
    int GetLangIDFromLoginFile(LPCWSTR query, LPWSTR language) noexcept;
    int ParseFormat(LPWSTR out, LPCWSTR pattern, int* order) noexcept;

    HINSTANCE m_hResource;
    WCHAR m_szLangID[6];
};

// Serves one component in several languages side by side: one CMultiLang per language, each
// request routed by the language it names, the default language serving all others.
class MULTILANG_API CMultiLangSrv {
public:
    CMultiLangSrv() noexcept;
    virtual ~CMultiLangSrv() noexcept;

    // Loads name's module for each of count languages; defaultLanguage must be one of them.
    void LoadResource(LPCWSTR name, LPCWSTR* languages, int count,
                      LPCWSTR defaultLanguage) noexcept;
    void ReleaseResource() noexcept;

    int LoadResString(UINT id, LPWSTR out, int size, LPCWSTR language) noexcept;
    LPCWSTR LoadResString(UINT id, LPCWSTR language) noexcept;
    // As CMultiLang::FormatString on the pattern of string id, keeping the result within size
    // characters of out, terminator included.
    int FormatString(UINT id, LPWSTR out, int size, LPCWSTR language, ...) noexcept;
    // Copies the default language into out; size must be at least 6.
    int GetCurrentLangID(LPWSTR out, int size) noexcept;

private:
    CMultiLangSrv(const CMultiLangSrv&) noexcept;
    CMultiLangSrv& operator=(const CMultiLangSrv&) noexcept;

    void InitializeSrv(LPCWSTR name, LPWSTR language, int index) noexcept;
    int GetLangIDIndex(LPCWSTR language) noexcept;

    WCHAR m_szDefLangID[6];
    LPWSTR* m_ppLangID;
    CMultiLang** m_ppMultiLang;
    int m_nLangCount;
};

extern "C" {
#endif
// The module path of name without loading it; as CMultiLang::LoadResourcePath.
MULTILANG_API int MULTILANG_CALL LoadResourcePath(LPCWSTR name, LPWSTR out, UINT outLen,
                                                  int registry) MULTILANG_NOEXCEPT;
// Sets the process's web-client language (0 to 9 characters; empty clears it). 1 when stored.
MULTILANG_API int MULTILANG_CALL SetWebClientLang(LPCWSTR language) MULTILANG_NOEXCEPT;
// Copies the web-client language into buffer, which holds at least 10 characters.
MULTILANG_API int MULTILANG_CALL GetWebClientLang(LPWSTR buffer) MULTILANG_NOEXCEPT;
#ifdef __cplusplus
}
#endif

#endif
