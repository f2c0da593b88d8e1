// The platform seam: every operating-system service the library uses, and nothing else.
// src/platform/win32 implements it on the Win32 services, src/platform/posix on POSIX; the
// subsystem folders reach the system only through these declarations. Error codes are Win32
// numbers on both backends. The seam declares only: what callers inline comes from the backend's
// inline folder, which the build's include path picks (backend_fast_path.h, backend_va_list.h).
#ifndef MULTILANG_PLATFORM_H
#define MULTILANG_PLATFORM_H

#include "MultiLang.h"
#include "base/errors.h"
#include "base/short_copy.h"
#include "formats/format_conversion.h"
#include "formats/pe_string_table.h"

#include <stddef.h>
#include <stdint.h>

namespace ml {
namespace platform {
// Declared ahead of the backends' fast paths, whose in-place lookups end in it; defined below with
// the module services it serves.
inline int CopyWholeString(const formats::PeStringTable& table, UINT id, WCHAR* buffer,
                           int capacity);
}  // namespace platform
}  // namespace ml

#include "backend_fast_path.h"
#include "backend_va_list.h"

namespace ml {
namespace platform {

using namespace errors;

const DWORD kTlsOutOfIndexes = 0xFFFFFFFFu;

// Calls kEnter when constructed and kLeave when destroyed.
template <void (*kEnter)(), void (*kLeave)()>
class ScopedCalls {
public:
    ScopedCalls() { kEnter(); }
    ~ScopedCalls() { kLeave(); }
    ScopedCalls(const ScopedCalls&) = delete;
    ScopedCalls& operator=(const ScopedCalls&) = delete;
};

// --- Thread's last-error code ---------------------------------------------------------------
DWORD LastError();
void SetLastError(DWORD code);

// --- The calling thread's record -----------------------------------------------------------
// The library keeps one pointer per thread. OpenThreadSlot takes the system's slot for it and
// returns the slot's index (a TLS index on Win32, a key on POSIX), or kTlsOutOfIndexes when the
// system has none left. onThreadExit is called with a thread's non-null record when that thread
// ends, on platforms with no thread-detach notification of their own (POSIX); on Win32 the
// entry point's thread detach does it. CloseThreadSlot gives the slot back: no exit hook runs
// after it, and the calling thread's record reads null.
DWORD OpenThreadSlot(void (*onThreadExit)(void*));
void CloseThreadSlot();
// The calling thread's record: null when it has none or no slot is open. Keeps the last-error
// code. Inline, from the backend, since every request that uses a thread buffer starts here.
void* ThreadRecord();
// Stores record as the calling thread's; false when no slot is open or the system refused.
bool SetThreadRecord(void* record);

// --- Process-wide lock ----------------------------------------------------------------------
// One lock for short copies of process-wide values. It needs no set-up and leaves nothing to
// release at unload: an SRW lock on Win32, where the DLL carries no thread library that would keep
// a TLS index past FreeLibrary; a pthread mutex on POSIX.
void ProcessLockAcquire();
void ProcessLockRelease();
using ProcessLockHold = ScopedCalls<ProcessLockAcquire, ProcessLockRelease>;

// --- System message table -------------------------------------------------------------------
// The system's text for code, allocated by the platform, or null when it has none. Release it with
// FreeSystemMessage; callers hold it in a SystemMessageText. ignoreInserts selects
// FORMAT_MESSAGE_IGNORE_INSERTS.
WCHAR* SystemMessage(DWORD code, bool ignoreInserts);
void FreeSystemMessage(WCHAR* text);

// Owner of the system's text for one code: empty when the system has none.
class SystemMessageText {
public:
    SystemMessageText(DWORD code, bool ignoreInserts) : m_text(SystemMessage(code, ignoreInserts)) {}
    ~SystemMessageText() {
        if (m_text) FreeSystemMessage(m_text);
    }
    SystemMessageText(const SystemMessageText&) = delete;
    SystemMessageText& operator=(const SystemMessageText&) = delete;

    WCHAR* get() const { return m_text; }

private:
    WCHAR* m_text;
};

// --- Registry, local-machine hive, read only ------------------------------------------------
typedef struct RegistryKeyTag* RegistryKey;
// Opens subKey for querying values; null when it cannot be opened.
RegistryKey RegistryOpen(LPCWSTR subKey);
// RegQueryValueExW: copies the value's bytes into data (capacity *size bytes) and sets *size to
// the bytes copied; returns a Win32 status (kErrorMoreData when the value does not fit, and then
// data's contents are undefined). The bytes need not end in a terminator.
long RegistryQuery(RegistryKey key, LPCWSTR valueName, WCHAR* data, DWORD* size);
void RegistryClose(RegistryKey key);
// From RegistryHold to its RegistryRelease, the opens on the calling thread see the registry as
// the first of them found it: the values of one resolution come from one look at the store.
// Holds nest. On Win32 a key's values are kept while a change notification reports nothing, and
// the outermost hold of a thread looks at the notifications once for all the opens within it.
void RegistryHold();
void RegistryRelease();
using RegistryHoldScope = ScopedCalls<RegistryHold, RegistryRelease>;
// Drops every answer kept because nothing changed, so that the next read asks the system: the
// one way to forget, which a new set of locations calls. Thread-safe.
void ForgetKeptAnswers();

// --- Process and system ---------------------------------------------------------------------
// The separator of directories in the paths the library composes: '\\' on Win32, '/' on POSIX.
extern const WCHAR kPathSeparator;
// GetSystemDirectoryW: the length written (no trailing separator), the capacity needed
// (terminator included) when capacity is too small, 0 on failure.
UINT SystemDirectory(WCHAR* buffer, UINT capacity);
// The host executable's full path, cut to capacity - 1 characters and always terminated;
// returns the length written, 0 on failure with the last-error code set (kErrorNotEnoughMemory
// when memory ran out).
DWORD HostExecutablePath(WCHAR* buffer, DWORD capacity);
// The session number of the calling process; false when it cannot be learnt.
bool ProcessSessionId(DWORD* session);
// The system's default language identifier (primary language and sub-language).
uint16_t SystemDefaultLangID();

// --- The host's locations (MultiLangLocations.h) --------------------------------------------
// Puts a host's system directory, registry store (POSIX: a file; Win32: the key standing for
// HKEY_LOCAL_MACHINE) and locale file in force, each null one the built-in; all null puts the
// built-in set back. The lengths are checked above the seam, each value's form here. Returns a
// Win32 status; on failure the set in force stays. Once in force, no answer kept from another set
// serves a later call.
DWORD SetHostLocations(LPCWSTR systemDirectory, LPCWSTR registryStore, LPCWSTR localeFile);
// From an outermost hold to its release, every location the calling thread reads comes from the
// set in force when the hold began, whatever is set meanwhile. LocationsHold returns true for
// the outermost hold, whose scope alone calls LocationsRelease.
bool LocationsHold();
void LocationsRelease();
class LocationsHoldScope {
public:
    LocationsHoldScope() : m_outermost(LocationsHold()) {}
    ~LocationsHoldScope() {
        if (m_outermost) LocationsRelease();
    }
    LocationsHoldScope(const LocationsHoldScope&) = delete;
    LocationsHoldScope& operator=(const LocationsHoldScope&) = delete;

private:
    bool m_outermost;
};

// --- Login language file --------------------------------------------------------------------
// Reads the XML file at path, selects the first node matching query and copies the node's "name"
// attribute, at most capacity - 1 characters, into language when it is non-empty. A file that is
// missing or not well-formed yields no language. Returns an HRESULT: negative when the reader
// failed (0x80004003 when no reader could be had).
long ReadLoginLanguage(LPCWSTR path, LPCWSTR query, WCHAR* language, size_t capacity);

// --- Resource modules -----------------------------------------------------------------------
// True when path names its file whatever the current directory: "/..." on POSIX; "X:\...",
// "X:/..." or a UNC path on Win32.
bool IsAbsolutePath(LPCWSTR path);
// Loads a resource module as data, never running code of it: a file name without extension
// gets ".dll"; a path that is not absolute is searched below the host executable's directory,
// then below the system directory, never the current directory. A file larger than 16 MiB is no
// module. Loading a held file again returns the same handle, counted; a file that replaced it
// (deleted and created anew, renamed over it, rewritten) is another module. Null on failure,
// with the last-error code set.
HINSTANCE ModuleLoad(LPCWSTR path);
// Releases one reference; false when the handle is not a loaded module.
bool ModuleFree(HINSTANCE module);
// CopyStringInPlace(out, units, length) copies length units and the terminator, or returns false
// for an entry with no string (length 0) and for one the in-place answer leaves out of line.
// Inline, from the backend, which picks the copy by processor.
bool CopyStringInPlace(WCHAR* out, const uint8_t* units, uint32_t length);
// Both backends answer in place when a module's table holds the string whole within capacity:
// that is the whole of a common lookup, so it makes no call. buffer is not null. Returns the
// length, or -1 for the backend's own way.
__attribute__((always_inline)) inline int CopyWholeString(const formats::PeStringTable& table,
                                                         UINT id, WCHAR* buffer, int capacity) {
    const uint8_t* units;
    uint32_t length;
    // Signed: a capacity below 1 holds no string.
    if (!table.Entry(id, units, length) || static_cast<int>(length) >= capacity ||
        !CopyStringInPlace(buffer, units, length)) {
        return -1;
    }
    return static_cast<int>(length);
}
// The cases of ModuleLoadString that its in-place answer below leaves.
int ModuleLoadStringOutOfLine(HINSTANCE module, UINT id, WCHAR* buffer, int capacity);
// Found in place (the POSIX module itself, or the Win32 module's table in its home slot), a
// string is copied with the last-error code left as it was, as LoadStringW leaves it on success.
// buffer is not null. Returns the length, or -1 for the out-of-line way. Inline, from the backend.
int ModuleLoadStringInPlace(HINSTANCE module, UINT id, WCHAR* buffer, int capacity);
// LoadStringW: copies string id, cut to capacity - 1 characters and terminated, and returns the
// length stored; 0 with the last-error code set when there is no such string. A null module means
// the host executable's own string table.
__attribute__((always_inline)) inline int ModuleLoadString(HINSTANCE module, UINT id,
                                                          WCHAR* buffer, int capacity) {
    if (buffer) {
        const int copied = ModuleLoadStringInPlace(module, id, buffer, capacity);
        if (copied >= 0) return copied;
    }
    return ModuleLoadStringOutOfLine(module, id, buffer, capacity);
}

// --- Formatting -----------------------------------------------------------------------------
// kListIsArray<List>, true when a va_list parameter of type List is one array of pointer-wide
// slots, and ArgumentsInPlace(args, count), where the next count variable arguments lie as such
// an array, or null: inline, from the backend's backend_va_list.h, by its calling conventions.
using formats::Conversion;
using formats::FormatValue;
using formats::kFlagHash;
using formats::kFlagMinus;
using formats::kFlagPlus;
using formats::kFlagSpace;
using formats::kFlagZero;

// Writes one conversion with its value, Windows wide semantics (s and c wide; hs, S, hc and C
// narrow). Returns the characters written, or -1 when the result needs more than capacity - 1
// characters; out is terminated either way when capacity is at least 1.
int FormatConversion(WCHAR* out, size_t capacity, const Conversion& conversion, FormatValue value);

}  // namespace platform

// --- The seam's one upcall ------------------------------------------------------------------
// Defined by the library above the seam; each backend calls it on library entry, by the Win32
// reason numbers: 1 process attach, 2 thread attach, 3 thread detach, 0 process detach.
// processEnding tells a detach at process exit from an unload.
BOOL OnLibraryEntry(DWORD reason, bool processEnding = false);

}  // namespace ml

#endif
