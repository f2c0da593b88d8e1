/*
 * Hands the three test locations to the POSIX backend, with null turned into an empty string on
 * the way.
 */
#include "testing/locations.h"

#include "platform/posix/posix.h"

namespace ml {
namespace testing {

void SetLocations(const char* systemDirectory, const char* registryFile, const char* localeFile) {
    posix::SetLocationsForTesting(systemDirectory ? systemDirectory : "",
                                  registryFile ? registryFile : "", localeFile ? localeFile : "");
}

}  // namespace testing
}  // namespace ml
