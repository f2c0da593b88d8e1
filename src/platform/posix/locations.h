// The POSIX backend's locations, fixed at build time (MULTILANG_SYSTEM_DIR, MULTILANG_REGISTRY_FILE,
// MULTILANG_LOCALE_FILE), which a test build's injection table may replace.
#ifndef MULTILANG_POSIX_LOCATIONS_H
#define MULTILANG_POSIX_LOCATIONS_H

#include "platform/platform.h"

#include <string>

namespace ml {
namespace posix {

// Each location is built on first use and kept once built; a build that failed (no memory, no
// /proc) gives empty text to that call, and the next call builds it again.
const std::string& SystemDirectoryPath();
// The same in UTF-16, where a sequence that is not UTF-8 is U+FFFD.
const std::u16string& SystemDirectoryPathUtf16();
const std::string& RegistryFilePath();
const std::string& LocaleFilePath();
// The host executable's path, read once: as on Windows, where a module's file name is fixed when
// it loads, a program renamed or replaced while it runs keeps the path it started with. Empty
// when the system does not tell it, or when memory ran out (then *outOfMemory is set, if given).
const std::string& ExecutablePath(bool* outOfMemory = nullptr);
// The same in UTF-16.
const std::u16string& ExecutablePathUtf16(bool* outOfMemory = nullptr);

// For the unload hook: releases the locations and the injection table, and the table of open modules when it holds none.
void ReleaseLocations();
// Drops what was built of a location, so that the next use builds it from the injection table
// as it is now. No call may be under way.
enum class KnownLocation { kSystemDirectory, kHostExecutable, kAll };
void ForgetLocation(KnownLocation which);
void ReleaseModuleTable();

}  // namespace posix
}  // namespace ml

#endif
