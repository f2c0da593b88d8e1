// The locations fixed at build time, and the tests' replacement of them.
#include "platform/posix/posix.h"

#ifndef MULTILANG_SYSTEM_DIR
#define MULTILANG_SYSTEM_DIR "/var/lib/multilang"
#endif
#ifndef MULTILANG_REGISTRY_FILE
#define MULTILANG_REGISTRY_FILE "/etc/multilang/registry.reg"
#endif
#ifndef MULTILANG_LOCALE_FILE
#define MULTILANG_LOCALE_FILE "/etc/default/locale"
#endif

namespace ml {
namespace posix {

namespace {
struct Locations {
    std::string systemDirectory = MULTILANG_SYSTEM_DIR;
    std::string registryFile = MULTILANG_REGISTRY_FILE;
    std::string localeFile = MULTILANG_LOCALE_FILE;
};

// Outlives static teardown, since a host's static objects may still resolve paths while others
// are torn down; the unload hook, which runs after them, releases it.
Locations* g_locations = nullptr;

Locations& Current() {
    static Locations* locations = g_locations = new Locations;
    return *locations;
}
}  // namespace

void ReleaseLocations() {
    delete g_locations;
    g_locations = nullptr;
}

const std::string& SystemDirectoryPath() { return Current().systemDirectory; }
const std::string& RegistryFilePath() { return Current().registryFile; }
const std::string& LocaleFilePath() { return Current().localeFile; }

void SetLocationsForTesting(const std::string& systemDirectory, const std::string& registryFile,
                            const std::string& localeFile) {
    Locations& l = Current();
    if (!systemDirectory.empty()) l.systemDirectory = systemDirectory;
    if (!registryFile.empty()) l.registryFile = registryFile;
    if (!localeFile.empty()) l.localeFile = localeFile;
}

}  // namespace posix
}  // namespace ml
