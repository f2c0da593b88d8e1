// POSIX: one non-blocking read of one inotify descriptor tells whether what any watched path
// names may have changed, so the registry store, the login file and the modules found at their
// paths can be kept between uses without a stat() per use.
#ifndef MULTILANG_POSIX_PATH_WATCH_H
#define MULTILANG_POSIX_PATH_WATCH_H

#include <string>

namespace ml {
namespace posix {

// What the watch tells of one path at one moment.
struct WatchLook {
    // False when the path cannot be watched: not absolute, with "." or ".." in it, a symbolic
    // link on the way or at its end, on a file system whose changes may come unreported, or no
    // inotify to be had; and at the first look of a path, which arms nothing. The caller then
    // checks the file itself.
    bool watched;
    // Moves on every event that may concern the path: the file written, truncated, its times or
    // links changed; it or any directory on the way created, removed or renamed; a full queue.
    // A caller that took the count before it looked at the file, and finds it unmoved after,
    // knows the file is still as it saw it.
    unsigned long changes;
};

// Whether a look reads the queue or takes a read this thread made earlier in the same call.
enum class WatchRead {
    kNow,
    // Reads it; outside a resolution, the read also serves the module load that follows on this
    // thread (a load by name and language reads the install path, then loads).
    kNowForTheLoad,
    // Takes a read made earlier in this thread's resolution, else reads.
    kResolution,
    // Takes the read of the resolution, or the one kNowForTheLoad left, else reads.
    kResolutionOrLoad,
};

// Looks at path on the process's one watch, arming it there first when it is not. Thread-safe;
// never throws.
WatchLook LookAtWatch(const std::string& path, WatchRead read);

// A resolution spans the outermost registry hold on a thread: its values come from one look at
// the store, and its checks from one read of the queue.
void BeginResolution();
void EndResolution();

// For the unload hook.
void ReleasePathWatch();

}  // namespace posix
}  // namespace ml

#endif
