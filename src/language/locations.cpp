// The host's locations: the exported setter checks the call's shape and the lengths; the backend
// checks each path's form and puts the set in force.
#include "MultiLangLocations.h"

#include "base/wide.h"
#include "boundary/boundary.h"
#include "platform/platform.h"

using namespace ml;

namespace {

bool TooLong(LPCWSTR location) {
    return location && WideLengthUpTo(location, MULTILANG_LOCATION_MAX) > MULTILANG_LOCATION_MAX;
}

DWORD Apply(const MultiLangLocations* locations) {
    if (!locations) return platform::SetHostLocations(nullptr, nullptr, nullptr);
    // One size so far: a host whose header has fields this library lacks must not run with
    // the machine's files in their place.
    if (locations->cbSize != sizeof(MultiLangLocations)) return platform::kErrorInvalidParameter;
    LPCWSTR system = locations->pszSystemDirectory;
    LPCWSTR registry = locations->pszRegistryStore;
    LPCWSTR locale = locations->pszLocaleFile;
    if (TooLong(system) || TooLong(registry) || TooLong(locale)) {
        return platform::kErrorFilenameExcedRange;
    }
    return platform::SetHostLocations(system, registry, locale);
}

}  // namespace

DWORD SetMultiLangLocations(const MultiLangLocations* locations) noexcept ML_ENTRY_TRY {
    DWORD status = Apply(locations);
    if (status != platform::kErrorSuccess) {
        platform::SetLastError(status);
        RecordSystemError();
    }
    return status;
} ML_ENTRY_CATCH(platform::kErrorNotEnoughMemory)
