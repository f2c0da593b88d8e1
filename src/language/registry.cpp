// The library's one registry reader, the installation's default language and its install path.
#include "base/wide.h"
#include "boundary/boundary.h"
#include "language/language.h"
#include "platform/platform.h"

#include <memory>

namespace {

const int kRegistryQueries = 12;
// No buffer is larger than the largest object: a byte size above it is asked as that, since the
// registry adds its own header to the size and would wrap (Wine fails a size of 0xFFFFFFFF).
const DWORD kLargestQueryBytes = 0x7FFFFFFE;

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

// The store behind the seam is read with the standard library's containers: a boundary, where
// a failure reads as no value.
namespace ml {

const WCHAR kInstallPathKey[] = ML_TEXT("SOFTWARE\\Talvor\\WF\\V8.610\\Install\\CurrentInstPath");
const WCHAR kSetupKey[] = ML_TEXT("SOFTWARE\\Talvor\\WF\\V8.610\\Setup");

void ReadRegistryString(LPCWSTR subKey, LPCWSTR valueName, LPWSTR data, DWORD* size) noexcept {
    if (!data || !size || *size < sizeof(WCHAR)) return;
    struct Close {
        void operator()(ml::platform::RegistryKey key) const { ml::platform::RegistryClose(key); }
    };
    ML_ENTRY_TRY {
        std::unique_ptr<ml::platform::RegistryKeyTag, Close> key(ml::platform::RegistryOpen(subKey));
        if (!key) return;
        for (int query = 0; data[0] == 0 && query < kRegistryQueries; ++query) {
            DWORD bytes = *size < kLargestQueryBytes ? *size : kLargestQueryBytes;
            long status = ml::platform::RegistryQuery(key.get(), valueName, data, &bytes);
            if (status == ml::platform::kErrorSuccess) {
                TerminateValue(data, *size, bytes);
            } else {
                data[0] = 0;  // a failed query leaves the buffer undefined
            }
        }
    }
    ML_ENTRY_CATCH_QUIETLY(data[0] = 0)
}

void GetLangIDFromRegistry(LPWSTR data, DWORD size) noexcept {
    ReadRegistryString(kSetupKey, ML_TEXT("DefaultLanguage"), data, &size);
}

void ReadInstallPath(WCHAR* installPath) noexcept {
    installPath[0] = 0;
    DWORD size = kInstallPathBytes;
    ReadRegistryString(kInstallPathKey, ML_TEXT(""), installPath, &size);
    DropUnsafeInstallPath(installPath);
}

}  // namespace ml

void CMultiLang::ReadRegistryString(LPCWSTR subKey, LPCWSTR valueName, LPWSTR data,
                                    DWORD* size) noexcept {
    ml::ReadRegistryString(subKey, valueName, data, size);
}

void CMultiLang::GetLangIDFromRegistry(LPWSTR data, DWORD size) noexcept {
    ml::GetLangIDFromRegistry(data, size);
}
