// Registry seam on Win32: the local-machine hive, opened for querying values only. A key's values
// are kept while a change notification says nothing changed under its parent, so a resolution
// costs one wait with no timeout instead of an open, queries and a close per value.
#include "platform/win32/windows.h"

#include "platform/win32/injection.h"
#include "platform/win32/locations.h"

#include "platform/platform.h"

#include <string.h>

namespace ml {
namespace platform {
namespace {

// The 32-bit view from either DLL: the installation's values, where 64-bit Windows sends a 32-bit
// process's reads, so that a 32-bit and a 64-bit host of one installation agree.
const REGSAM kView = KEY_WOW64_32KEY;
const size_t kKeptKeys = 8;
const size_t kKeptValues = 4;
const size_t kValueNameCapacity = 64;
const size_t kKeyNameCapacity = 2 * win32::kLocationCapacity;  // a host's key and ours below it
const DWORD kKeptValueBytes = 1040;    // an install path of 260 characters and its terminator
const size_t kHolders = 16;

struct KeptValue {
    bool used;
    WCHAR name[kValueNameCapacity];
    long status;  // kErrorSuccess or kErrorFileNotFound: only a real answer is kept
    DWORD bytes;
    BYTE data[kKeptValueBytes];
};

// One key whose values are kept, by its hive and its whole path there. The watch is on the key's
// parent, with its tree: Wine signals no watch on a key that is deleted, and a key goes before
// its parent can.
struct KeptKey {
    HKEY hive;
    WCHAR name[kKeyNameCapacity];  // empty: the slot is free
    HKEY key;                      // null while the key cannot be opened
    HKEY watched;                  // the parent, armed; null: nothing is kept
    HANDLE changed;                // the watch's event
    KeptValue values[kKeptValues];
};

// The threads inside a registry hold: only the outermost hold of a thread looks at the watches.
struct Holder {
    DWORD thread;
    int depth;
};

SRWLOCK g_lock = SRWLOCK_INIT;
KeptKey g_keys[kKeptKeys];
Holder g_holders[kHolders];

class LockHold {
public:
    LockHold() { ::AcquireSRWLockExclusive(&g_lock); }
    ~LockHold() { ::ReleaseSRWLockExclusive(&g_lock); }
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;
};

bool WatchesOff() {
    Injection* table = g_injection;
    return table && table->changeWatchesOff.load(std::memory_order_relaxed);
}

// subKey below the host's key that stands for the hive: false when the whole would not fit.
bool BelowHostKey(LPCWSTR hostKey, LPCWSTR subKey, WCHAR* path, size_t capacity) {
    size_t length = 0;
    for (LPCWSTR part = hostKey; *part; ++part) path[length++] = *part;
    if (*subKey) path[length++] = L'\\';
    for (; *subKey; ++subKey) {
        if (length + 1 >= capacity) return false;
        path[length++] = *subKey;
    }
    path[length] = L'\0';
    return true;
}

void CloseKey(HKEY& key) {
    if (key) win32::KeepingLastError([key] { ::RegCloseKey(key); });
    key = nullptr;
}

void DropValues(KeptKey& kept) {
    for (KeptValue& value : kept.values) value.used = false;
}

// Arms the watch first, then opens the key: a change after the arming is signalled, so nothing
// read after it can be kept past a change.
void Refresh(KeptKey& kept) {
    CloseKey(kept.watched);
    CloseKey(kept.key);
    DropValues(kept);
    const WCHAR* last = wcsrchr(kept.name, L'\\');
    if (last && !WatchesOff()) {
        WCHAR parent[kKeyNameCapacity];
        const size_t length = static_cast<size_t>(last - kept.name);
        memcpy(parent, kept.name, length * sizeof(WCHAR));
        parent[length] = 0;
        if (!kept.changed) kept.changed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HKEY watched = nullptr;
        if (kept.changed && ::ResetEvent(kept.changed) &&
            ::RegOpenKeyExW(kept.hive, parent, 0, KEY_NOTIFY | kView, &watched) ==
                ERROR_SUCCESS) {
            kept.watched = watched;
            const DWORD filter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
            if (::RegNotifyChangeKeyValue(watched, TRUE, filter, kept.changed, TRUE) !=
                ERROR_SUCCESS) {
                CloseKey(kept.watched);
            }
        }
    }
    HKEY key = nullptr;
    if (::RegOpenKeyExW(kept.hive, kept.name, 0, KEY_QUERY_VALUE | kView, &key) ==
        ERROR_SUCCESS) {
        kept.key = key;
    } else {
        CloseKey(kept.watched);  // nothing of an absent key is kept
    }
}

// An absent key is only tried, as an uncached open would be: no watch is armed for it.
void RefreshIfPresent(KeptKey& kept) {
    HKEY probe = nullptr;
    if (::RegOpenKeyExW(kept.hive, kept.name, 0, KEY_QUERY_VALUE | kView, &probe) !=
        ERROR_SUCCESS) {
        CloseKey(kept.watched);
        CloseKey(kept.key);
        DropValues(kept);
        return;
    }
    CloseKey(probe);
    Refresh(kept);
}

// One wait with no timeout over every armed watch; each key that changed is read afresh.
void LookAtWatches() {
    HANDLE events[kKeptKeys];
    KeptKey* keys[kKeptKeys];
    for (;;) {
        DWORD count = 0;
        for (KeptKey& kept : g_keys) {
            if (!kept.watched) continue;
            events[count] = kept.changed;
            keys[count++] = &kept;
        }
        if (count == 0) return;
        const DWORD result = ::WaitForMultipleObjects(count, events, FALSE, 0);
        if (result == WAIT_TIMEOUT) return;
        if (result >= WAIT_OBJECT_0 + count) {
            for (DWORD i = 0; i < count; ++i) CloseKey(keys[i]->watched);  // nothing is kept
            return;
        }
        RefreshIfPresent(*keys[result - WAIT_OBJECT_0]);
    }
}

Holder* FindHolder(DWORD thread) {
    for (Holder& holder : g_holders) {
        if (holder.depth > 0 && holder.thread == thread) return &holder;
    }
    return nullptr;
}

// The slot of the key at path in hive, taken when free; null when the name does not fit or every
// slot is taken. A slot keeps its key until unload, so a handle to it always names that key.
KeptKey* FindKept(HKEY hive, LPCWSTR path) {
    if (!path[0] || wcslen(path) >= kKeyNameCapacity) return nullptr;
    KeptKey* free = nullptr;
    for (KeptKey& kept : g_keys) {
        if (kept.name[0] && kept.hive == hive && _wcsicmp(kept.name, path) == 0) return &kept;
        if (!kept.name[0] && !free) free = &kept;
    }
    if (free) {
        free->hive = hive;
        wcscpy(free->name, path);
        RefreshIfPresent(*free);
    }
    return free;
}

KeptKey* AsKept(RegistryKey key) {
    for (KeptKey& kept : g_keys) {
        if (key == reinterpret_cast<RegistryKey>(&kept)) return &kept;
    }
    return nullptr;
}

KeptValue* FindValue(KeptKey& kept, LPCWSTR valueName) {
    for (KeptValue& value : kept.values) {
        if (value.used && _wcsicmp(value.name, valueName) == 0) return &value;
    }
    return nullptr;
}

// Reads the value into a free slot; null when it cannot be kept.
KeptValue* KeepValue(KeptKey& kept, LPCWSTR valueName) {
    if (wcslen(valueName) >= kValueNameCapacity) return nullptr;
    for (KeptValue& value : kept.values) {
        if (value.used) continue;
        value.bytes = kKeptValueBytes;
        value.status = ::RegQueryValueExW(kept.key, valueName, nullptr, nullptr, value.data,
                                          &value.bytes);
        if (value.status == ERROR_FILE_NOT_FOUND) value.bytes = 0;
        if (value.status != ERROR_SUCCESS && value.status != ERROR_FILE_NOT_FOUND) return nullptr;
        wcscpy(value.name, valueName);
        value.used = true;
        return &value;
    }
    return nullptr;
}

long AnswerFromKept(const KeptValue& value, WCHAR* data, DWORD* size) {
    if (value.status != ERROR_SUCCESS) return value.status;
    if (value.bytes > *size) {
        *size = value.bytes;
        return ERROR_MORE_DATA;
    }
    memcpy(data, value.data, value.bytes);
    *size = value.bytes;
    return ERROR_SUCCESS;
}

}  // namespace

RegistryKey RegistryOpen(LPCWSTR subKey) {
    if (win32::Injected(ERROR_ACCESS_DENIED)) return nullptr;
    win32::LocationsInUse locations;
    WCHAR below[2 * win32::kLocationCapacity];
    if (subKey && locations->registryKey[0]) {
        if (!BelowHostKey(locations->registryKey, subKey, below, sizeof below / sizeof below[0])) {
            return nullptr;
        }
        subKey = below;
    }
    const HKEY hive = locations->hive;
    if (subKey) {
        LockHold lock;
        if (!FindHolder(::GetCurrentThreadId())) LookAtWatches();
        if (KeptKey* kept = FindKept(hive, subKey)) {
            if (!kept->watched) RefreshIfPresent(*kept);  // unwatched: opened afresh every time
            return kept->key ? reinterpret_cast<RegistryKey>(kept) : nullptr;
        }
    }
    HKEY key = nullptr;
    if (::RegOpenKeyExW(hive, subKey, 0, KEY_QUERY_VALUE | kView, &key) != ERROR_SUCCESS) {
        return nullptr;
    }
    return reinterpret_cast<RegistryKey>(key);
}

long RegistryQuery(RegistryKey key, LPCWSTR valueName, WCHAR* data, DWORD* size) {
    if (win32::Injected(ERROR_OUTOFMEMORY)) return ERROR_OUTOFMEMORY;
    BYTE* bytes = reinterpret_cast<BYTE*>(data);
    KeptKey* kept = AsKept(key);
    if (!kept) return ::RegQueryValueExW(reinterpret_cast<HKEY>(key), valueName, nullptr, nullptr,
                                         bytes, size);
    LockHold lock;
    if (!kept->key) return ERROR_KEY_DELETED;  // forgotten since the open, and gone since
    if (kept->watched && data && valueName) {
        const KeptValue* value = FindValue(*kept, valueName);
        if (!value) value = KeepValue(*kept, valueName);
        if (value) return AnswerFromKept(*value, data, size);
    }
    return ::RegQueryValueExW(kept->key, valueName, nullptr, nullptr, bytes, size);
}

void RegistryClose(RegistryKey key) {
    if (AsKept(key)) return;  // kept open with its values
    win32::UniqueRegistryKey owner(reinterpret_cast<HKEY>(key));
}

void RegistryHold() {
    LockHold lock;
    const DWORD thread = ::GetCurrentThreadId();
    if (Holder* holder = FindHolder(thread)) {
        ++holder->depth;
        return;
    }
    for (Holder& holder : g_holders) {
        if (holder.depth != 0) continue;
        holder = Holder{thread, 1};
        break;
    }
    // A thread with no room among the holders looks at every open instead.
    LookAtWatches();
}

void RegistryRelease() {
    LockHold lock;
    if (Holder* holder = FindHolder(::GetCurrentThreadId())) --holder->depth;
}

void ForgetKeptAnswers() {
    LockHold lock;
    for (KeptKey& kept : g_keys) CloseKey(kept.watched);
}

}  // namespace platform

namespace win32 {

HKEY RegistryHandle(platform::RegistryKey key) {
    platform::KeptKey* kept = platform::AsKept(key);
    return kept ? kept->key : reinterpret_cast<HKEY>(key);
}

void ReleaseKeptAnswers() {
    platform::LockHold lock;
    for (platform::KeptKey& kept : platform::g_keys) {
        platform::CloseKey(kept.watched);
        platform::CloseKey(kept.key);
        if (kept.changed) KeepingLastError([&kept] { ::CloseHandle(kept.changed); });
        memset(&kept, 0, sizeof kept);
    }
    memset(platform::g_holders, 0, sizeof platform::g_holders);
}

}  // namespace win32
}  // namespace ml
