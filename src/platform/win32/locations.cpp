// Win32: the host's locations in force for the whole process, and the set each call holds.
#include "platform/win32/locations.h"

#include "platform/counted_set.h"
#include "platform/platform.h"

#include <new>

namespace ml {
namespace win32 {

namespace {

// The system's own locations: never counted, never freed.
LocationSet g_systemSet = {{0}, {0}, HKEY_LOCAL_MACHINE, {0}};
// The host's set; none while the system's is in force.
platform::CountedSetInForce<LocationSet> g_hostSet;
// Holds the set of the calling thread's call; null outside a call.
DWORD g_heldSetSlot = TLS_OUT_OF_INDEXES;

bool IsSeparator(WCHAR c) { return c == L'\\' || c == L'/'; }

WCHAR AsciiUpper(WCHAR c) { return c >= L'a' && c <= L'z' ? static_cast<WCHAR>(c - 32) : c; }

// "C:\...", "C:/..." or "\\server\share...": a path that leans on no current drive or directory.
bool IsAbsolute(LPCWSTR path) {
    WCHAR drive = AsciiUpper(path[0]);
    if (drive >= L'A' && drive <= L'Z' && path[1] == L':' && IsSeparator(path[2])) return true;
    return IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] && !IsSeparator(path[2]);
}

// The text after prefix when text starts with it, ASCII case aside; null otherwise.
LPCWSTR AfterPrefix(LPCWSTR text, LPCWSTR prefix) {
    for (; *prefix; ++text, ++prefix) {
        if (AsciiUpper(*text) != *prefix) return nullptr;
    }
    return text;
}

// "HKEY_CURRENT_USER\..." or "HKEY_LOCAL_MACHINE\...", the hive alone too: the hive, and the
// key below it without its trailing separators.
bool ParseRegistryKey(LPCWSTR text, LocationSet& set) {
    const struct {
        LPCWSTR name;
        HKEY hive;
    } kHives[] = {{L"HKEY_CURRENT_USER", HKEY_CURRENT_USER}, {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}};
    for (const auto& hive : kHives) {
        LPCWSTR rest = AfterPrefix(text, hive.name);
        if (!rest || (*rest && *rest != L'\\')) continue;
        if (*rest) ++rest;
        size_t length = 0;
        for (; rest[length]; ++length) set.registryKey[length] = rest[length];
        while (length > 0 && set.registryKey[length - 1] == L'\\') --length;
        set.registryKey[length] = 0;
        set.hive = hive.hive;
        return true;
    }
    return false;
}

// The lengths were checked above the seam.
DWORD FillHostSet(LPCWSTR systemDirectory, LPCWSTR registryStore, LPCWSTR localeFile,
                  LocationSet& set) {
    set.references = 1;
    set.systemDirectory[0] = 0;
    set.hive = HKEY_LOCAL_MACHINE;
    set.registryKey[0] = 0;
    // The system's default language is the system's: there is no file to name it here.
    if (localeFile) return ERROR_NOT_SUPPORTED;
    if (systemDirectory) {
        if (!IsAbsolute(systemDirectory)) return ERROR_BAD_PATHNAME;
        size_t length = 0;
        for (; systemDirectory[length]; ++length) set.systemDirectory[length] = systemDirectory[length];
        set.systemDirectory[length] = 0;
    }
    if (registryStore && !ParseRegistryKey(registryStore, set)) return ERROR_BAD_PATHNAME;
    return ERROR_SUCCESS;
}

void Unreference(const LocationSet* set) { platform::CountedSetInForce<LocationSet>::Release(set); }

// The set in force, counted when it is the host's.
const LocationSet* TakeSetInForce(bool& counted) {
    const LocationSet* set = g_hostSet.Take();
    counted = set != nullptr;
    return set ? set : &g_systemSet;
}

// TlsGetValue clears the last-error code, which a failure's report still needs.
const LocationSet* HeldSet() {
    if (g_heldSetSlot == TLS_OUT_OF_INDEXES) return nullptr;
    const DWORD code = ::GetLastError();
    void* held = ::TlsGetValue(g_heldSetSlot);
    ::SetLastError(code);
    return static_cast<const LocationSet*>(held);
}

void PutInForce(LocationSet* set) {
    g_hostSet.Put(set);
    LocationsChanged();
}

}  // namespace

LocationsInUse::LocationsInUse() noexcept : m_counted(false) {
    m_set = HeldSet();
    if (!m_set) m_set = TakeSetInForce(m_counted);
}

LocationsInUse::~LocationsInUse() {
    if (m_counted) Unreference(m_set);
}

bool OpenHeldSetSlot() {
    if (g_heldSetSlot == TLS_OUT_OF_INDEXES) g_heldSetSlot = ::TlsAlloc();
    return g_heldSetSlot != TLS_OUT_OF_INDEXES;
}

void CloseHeldSetSlot() {
    if (g_heldSetSlot != TLS_OUT_OF_INDEXES) ::TlsFree(g_heldSetSlot);
    g_heldSetSlot = TLS_OUT_OF_INDEXES;
    g_hostSet.PutNoneAtUnload();
}

void LocationsChanged() { platform::ForgetKeptAnswers(); }

}  // namespace win32

namespace platform {

bool LocationsHold() {
    if (win32::g_heldSetSlot == TLS_OUT_OF_INDEXES || win32::HeldSet()) return false;
    bool counted;
    const win32::LocationSet* set = win32::TakeSetInForce(counted);
    const DWORD code = ::GetLastError();
    const bool held = ::TlsSetValue(win32::g_heldSetSlot, const_cast<win32::LocationSet*>(set)) != 0;
    ::SetLastError(code);
    // Without the slot the call reads the set in force at each look.
    if (!held && counted) win32::Unreference(set);
    return held;
}

void LocationsRelease() {
    const win32::LocationSet* set = win32::HeldSet();
    if (!set) return;
    const DWORD code = ::GetLastError();
    ::TlsSetValue(win32::g_heldSetSlot, nullptr);
    ::SetLastError(code);
    if (set != &win32::g_systemSet) win32::Unreference(set);
}

DWORD SetHostLocations(LPCWSTR systemDirectory, LPCWSTR registryStore, LPCWSTR localeFile) {
    if (!systemDirectory && !registryStore && !localeFile) {
        win32::PutInForce(nullptr);
        return ERROR_SUCCESS;
    }
    win32::LocationSet* set = new (std::nothrow) win32::LocationSet;
    if (!set) return ERROR_NOT_ENOUGH_MEMORY;
    const DWORD status = win32::FillHostSet(systemDirectory, registryStore, localeFile, *set);
    if (status != ERROR_SUCCESS) {
        delete set;
        return status;
    }
    win32::PutInForce(set);
    return ERROR_SUCCESS;
}

}  // namespace platform
}  // namespace ml
