// The test build's side of the backend's injection table: what the library's tests change.
#ifndef MULTILANG_TESTING_INJECTION_H
#define MULTILANG_TESTING_INJECTION_H

#include <string>

namespace ml {
namespace testing {

// Replaces the POSIX system directory, registry store file and locale file (UTF-8 paths); null
// or empty keeps one as it is. No effect on Windows. Not thread-safe: call it before the library
// is used.
void SetLocations(const char* systemDirectory, const char* registryFile, const char* localeFile);
inline void SetLocations(const std::string& systemDirectory, const std::string& registryFile,
                         const std::string& localeFile) {
    SetLocations(systemDirectory.c_str(), registryFile.c_str(), localeFile.c_str());
}

// Replaces the host executable's path (UTF-8), which decides the host's kind; null or empty
// puts the real one back. No effect on Windows. Not thread-safe, as SetLocations.
void SetHostExecutable(const char* path);

#ifdef _WIN32
// On the calling thread only: the n-th allocation through the DLL's nothrow allocation functions
// from now fails (n counts from 1), and with persistent every one after it too; n = 0 stops the
// failures. Allocations counted on that thread since the last FailAllocations.
void FailAllocations(long n, bool persistent);
long AllocationsCounted();
// The same for the Win32 calls the backend may see fail: each fails as the system would.
void FailSystemCalls(long n, bool persistent);
long SystemCallsCounted();
// true trusts a held module's path by its folders' times as soon as they are read, instead of a
// few seconds after they last moved, so that a test need not wait; false puts the wait back.
void SettleHeldPathsAtOnce(bool atOnce);
// Held loads answered by their path's kept folders, with no open of the file, since the process
// began.
long HeldLoadsAnsweredByTimes();
#else
// On the calling thread only: the n-th whole-file read from now fails (n counts from 1), and with
// persistent every one after it too; n = 0 stops the failures.
void FailFileReads(long n, bool persistent);
// Whole-file reads on the calling thread since the last FailFileReads.
long FileReads();
// The same for the fstat of each file the backend opens for such a read: it fails with EIO.
void FailFileStatus(long n, bool persistent);
long FileStatusCalls();
// Replaces /proc/self/exe, the link the host executable's path is read from (when no path is
// set by SetHostExecutable); null or empty puts it back. Not thread-safe, as SetLocations.
void SetExecutableLink(const char* path);
#endif
// false makes every change watch fail to arm (inotify on POSIX, the registry's change
// notifications on Windows), so that nothing is kept between calls; true arms them again.
void EnablePathWatches(bool enabled);

}  // namespace testing
}  // namespace ml

#endif
