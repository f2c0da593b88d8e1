// Shared by the POSIX backend only: the locations, built in (MULTILANG_SYSTEM_DIR,
// MULTILANG_REGISTRY_FILE, MULTILANG_LOCALE_FILE; a test build's injection table may replace them)
// or a host's set.
#ifndef MULTILANG_POSIX_LOCATIONS_H
#define MULTILANG_POSIX_LOCATIONS_H

#include "platform/platform.h"

#include <string>

namespace ml {
namespace posix {

struct LocationSet;

// The set of locations the calling thread reads while this object lives: the one its hold took
// (platform::LocationsHold), else the one in force now, kept for this object's life.
class LocationsInUse {
public:
    LocationsInUse() noexcept;
    ~LocationsInUse();
    LocationsInUse(const LocationsInUse&) = delete;
    LocationsInUse& operator=(const LocationsInUse&) = delete;

    // Empty when the built-in set could not be built (no memory) this time.
    const std::string& SystemDirectory() const;
    // The same in UTF-16, where a sequence that is not UTF-8 is U+FFFD.
    const std::u16string& SystemDirectoryUtf16() const;
    const std::string& RegistryFile() const;
    const std::string& LocaleFile() const;

private:
    const LocationSet* m_set;
    bool m_counted;
};
// Copies, for callers that hold no set.
std::string SystemDirectoryPath();
std::string RegistryFilePath();
std::string LocaleFilePath();

// The one point where a new set of locations has come in force: what was kept of the files the
// old set named (the parsed store, the login file's answers, the locale's language) goes.
void LocationsChanged();
// Each forgets what its file reader kept.
void ForgetRegistryStore();
void ForgetLoginAnswers();
void ForgetLocaleLanguage();

// The host executable's path, read once: as on Windows, where a module's file name is fixed when
// it loads, a program renamed or replaced while it runs keeps the path it started with. Empty
// when the system does not tell it, or when memory ran out (then *outOfMemory is set, if given).
const std::string& ExecutablePath(bool* outOfMemory = nullptr);
// The same in UTF-16.
const std::u16string& ExecutablePathUtf16(bool* outOfMemory = nullptr);

// For the unload hook: releases the locations and the injection table, and the table of open modules when it holds none.
void ReleaseLocations();
// Drops what was built of a location, so that the next use builds it from the injection table
// as it is now. No call may be under way on the executable's path.
enum class KnownLocation { kBuiltInSet, kHostExecutable, kAll };
void ForgetLocation(KnownLocation which);
void ReleaseModuleTable();

}  // namespace posix
}  // namespace ml

#endif
