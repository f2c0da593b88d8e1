// Moves the backend's build-time locations for the test seam; the Win32 backend has none.
#ifndef MULTILANG_TESTING_LOCATIONS_H
#define MULTILANG_TESTING_LOCATIONS_H

namespace ml {
namespace testing {
void SetLocations(const char* systemDirectory, const char* registryFile, const char* localeFile);
}
}  // namespace ml

#endif
