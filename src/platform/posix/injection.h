// The one table through which the library's tests change the POSIX backend: installed only by the
// test build (src/testing), never by the shipped library, where the pointer stays null and every
// call keeps its ordinary behaviour.
#ifndef MULTILANG_POSIX_INJECTION_H
#define MULTILANG_POSIX_INJECTION_H

#include <atomic>
#include <string>

namespace ml {
namespace platform {

struct Injection {
    // Asked before each whole-file read; true makes that read fail with EIO.
    bool (*failFileRead)() = nullptr;
    // Asked before the fstat of each file opened for such a read; true makes it fail with EIO.
    bool (*failFileStatus)() = nullptr;
    // Makes every path watch fail to arm, as when inotify is not to be had, so that callers fall
    // back on their own checks.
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
