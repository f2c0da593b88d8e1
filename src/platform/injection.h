// The one table through which the library's tests change the backend: installed only by the
// test build (src/testing), never by the shipped library, where the pointer stays null and every
// entry keeps its ordinary behaviour. The POSIX backend reads the file hooks and locations, the
// Win32 backend the allocation and system-call hooks.
#ifndef MULTILANG_PLATFORM_INJECTION_H
#define MULTILANG_PLATFORM_INJECTION_H

#include <atomic>
#include <string>

namespace ml {
namespace platform {

struct Injection {
    // Asked before each whole-file read; true makes that read fail with EIO.
    bool (*failFileRead)() = nullptr;
    // Asked before the fstat of each file opened for such a read; true makes it fail with EIO.
    bool (*failFileStatus)() = nullptr;
    // Asked by the DLL's nothrow allocation functions; true makes that allocation give null.
    bool (*failAllocation)() = nullptr;
    // Asked before each Win32 call the backend may see fail (registry, module files and loads,
    // the system directory, the executable path, the login file and its component); true makes
    // that call fail as the system would.
    bool (*failSystemCall)() = nullptr;
    // Makes every change watch fail to arm, as when inotify or a change notification is not to be
    // had, so that callers fall back on their own checks.
    std::atomic<bool> pathWatchesOff{false};
    // Replace the build-time locations when not empty; their UTF-16 forms are built from them.
    std::string systemDirectory;
    std::string registryFile;
    std::string localeFile;
    // Replaces the host executable's path when not empty.
    std::string hostExecutable;
    // Replaces /proc/self/exe, the link the host executable's path is read from, when not empty.
    std::string executableLink;
};

// Null unless a test build installed its table. Not thread-safe to change: tests set it before
// the calls that read it.
extern Injection* g_injection;

}  // namespace platform
}  // namespace ml

#endif
