// Win32: the host's locations (MultiLangLocations.h), a system directory and a key that stands
// for HKEY_LOCAL_MACHINE; where the host set none, the system's own.
#ifndef MULTILANG_WIN32_LOCATIONS_H
#define MULTILANG_WIN32_LOCATIONS_H

#include "platform/win32/windows.h"

#include "MultiLangLocations.h"

#include <atomic>

namespace ml {
namespace win32 {

const size_t kLocationCapacity = MULTILANG_LOCATION_MAX + 1;

// One whole set, never changed once in force. A host's set is counted: each call that uses it
// holds a reference, and the last one frees it.
struct LocationSet {
    mutable std::atomic<long> references;
    WCHAR systemDirectory[kLocationCapacity];  // empty: the system's
    HKEY hive;                                 // HKEY_LOCAL_MACHINE for the system's
    WCHAR registryKey[kLocationCapacity];      // the key below hive; empty: the hive itself
};

// The set the calling thread reads while this object lives: the one its hold took, else the one
// in force now, kept for this object's life.
class LocationsInUse {
public:
    LocationsInUse() noexcept;
    ~LocationsInUse();
    LocationsInUse(const LocationsInUse&) = delete;
    LocationsInUse& operator=(const LocationsInUse&) = delete;

    const LocationSet* operator->() const noexcept { return m_set; }

private:
    const LocationSet* m_set;
    bool m_counted;
};

// The thread slot that holds a call's set, taken and given back with the thread record's slot.
bool OpenHeldSetSlot();
void CloseHeldSetSlot();

// The one point where a new set has come in force: anything kept of what the old set's
// locations answered must be forgotten here.
void LocationsChanged();

}  // namespace win32
}  // namespace ml

#endif
