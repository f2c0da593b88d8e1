// Shared by the POSIX backend only: the locations fixed at build time (MULTILANG_SYSTEM_DIR,
// MULTILANG_REGISTRY_FILE, MULTILANG_LOCALE_FILE), which a test build's injection table may replace.
#ifndef MULTILANG_POSIX_H
#define MULTILANG_POSIX_H

#include "platform/platform.h"

#include <string>

namespace ml {
namespace posix {

const std::string& SystemDirectoryPath();
// The same in UTF-16; empty when it is not UTF-8.
const std::u16string& SystemDirectoryPathUtf16();
const std::string& RegistryFilePath();
const std::string& LocaleFilePath();
// The host executable's path, read once: as on Windows, where a module's file name is fixed when
// it loads, a program renamed or replaced while it runs keeps the path it started with. Empty
// when the system does not tell it.
const std::string& ExecutablePath();
// The same in UTF-16; empty also when the path is not UTF-8.
const std::u16string& ExecutablePathUtf16();

// For the unload hook: releases the locations and the injection table, and the table of open modules when it holds none.
void ReleaseLocations();
void ReleaseModuleTable();

}  // namespace posix
}  // namespace ml

#endif
