// The library's one registry reader, and the installation's default language.
#include "frame/wide.h"
#include "language/language.h"
#include "platform/platform.h"

namespace {

const int kRegistryQueries = 12;

// Leaves a value's bytes as a terminated string within the buffer, or empties the buffer when
// the value and its terminator do not fit.
void TerminateValue(LPWSTR data, DWORD capacityBytes, DWORD valueBytes) {
    DWORD capacity = capacityBytes / sizeof(WCHAR);
    DWORD length = valueBytes / sizeof(WCHAR);
    if (length > capacity) length = capacity;
    if (length > 0 && data[length - 1] == 0) return;
    if (length < capacity) {
        data[length] = 0;
    } else if (capacity > 0) {
        data[0] = 0;
    }
}

}  // namespace

void CMultiLang::ReadRegistryString(LPCWSTR subKey, LPCWSTR valueName, LPWSTR data, DWORD* size) {
    if (!data || !size || *size < sizeof(WCHAR)) return;
    ml::platform::RegistryKey key = ml::platform::RegistryOpen(subKey);
    if (!key) return;
    for (int query = 0; data[0] == 0 && query < kRegistryQueries; ++query) {
        DWORD bytes = *size;
        long status = ml::platform::RegistryQuery(key, valueName, data, &bytes);
        if (status == ml::platform::kErrorSuccess) {
            TerminateValue(data, *size, bytes);
        } else {
            data[0] = 0;  // a failed query leaves the buffer undefined
        }
    }
    ml::platform::RegistryClose(key);
}

void CMultiLang::GetLangIDFromRegistry(LPWSTR data, DWORD size) {
    ReadRegistryString(ml::kSetupKey, ML_TEXT("DefaultLanguage"), data, &size);
}
