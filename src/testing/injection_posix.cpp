/*
 * Keeps what tests change in the POSIX backend: a process-wide table of locations and switches,
 * and per-thread counters that decide which file reads fail. The setters obtain the table through
 * Installed(), which creates it on first use and hooks in FailFileRead. FailFileReads then sets
 * the calling thread's counters, which that hook consults.
 */
#include "testing/injection.h"

#include "formats/utf.h"
#include "platform/injection.h"


namespace ml {
namespace testing {

namespace {
// Per thread, so a test's failures never reach reads made by other threads.
thread_local long t_failAt = 0;
thread_local bool t_failPersistent = false;
thread_local long t_reads = 0;

// Counts even while disarmed, for FileReads. With n = 2 the first read passes and the second
// fails; the third fails only when persistent.
bool FailFileRead() {
    long read = ++t_reads;
    if (t_failAt == 0) return false;
    return read == t_failAt || (t_failPersistent && read > t_failAt);
}

// The backend's unload hook frees the table; a later call installs a fresh one.
platform::Injection& Installed() {
    if (!platform::g_injection) {
        platform::g_injection = new platform::Injection;
        platform::g_injection->failFileRead = FailFileRead;
    }
    return *platform::g_injection;
}
}  // namespace

void SetLocations(const char* systemDirectory, const char* registryFile, const char* localeFile) {
    platform::Injection& table = Installed();
    if (systemDirectory && *systemDirectory) {
        table.systemDirectory = systemDirectory;
        formats::ToUtf16(table.systemDirectory.data(), table.systemDirectory.size(),
                         table.systemDirectoryUtf16);
    }
    if (registryFile && *registryFile) table.registryFile = registryFile;
    if (localeFile && *localeFile) table.localeFile = localeFile;
}

void SetHostExecutable(const char* path) {
    platform::Injection& table = Installed();
    table.hostExecutable = path ? path : "";
    // A path that does not convert is dropped in both forms, which leaves the same state as null.
    if (!formats::ToUtf16(table.hostExecutable.data(), table.hostExecutable.size(),
                          table.hostExecutableUtf16)) {
        table.hostExecutable.clear();
        table.hostExecutableUtf16.clear();
    }
}

void FailFileReads(long n, bool persistent) {
    // Needed even for n = 0: without the hook no reads are counted.
    Installed();
    t_failAt = n;
    t_failPersistent = persistent;
    t_reads = 0;
}

long FileReads() { return t_reads; }

void EnablePathWatches(bool enabled) { Installed().pathWatchesOff = !enabled; }

}  // namespace testing
}  // namespace ml
