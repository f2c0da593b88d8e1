// Win32: what a held module's path showed the last time its file was found there by identity,
// read without opening anything. Every folder's write time moves when an entry in it is made,
// removed or renamed, so while no step of the path moved, the path still names the held file,
// and a held load is answered with a few attribute queries instead of an open and a close.
#ifndef MULTILANG_WIN32_HELD_PATH_H
#define MULTILANG_WIN32_HELD_PATH_H

#include "platform/win32/windows.h"

#include <stdint.h>

#include <memory>

namespace ml {
namespace win32 {

// The attributes a path step is compared by; LastAccessTime moves on reads, so it is left out.
struct StepTimes {
    int64_t created;
    int64_t written;
    int64_t changed;
    int64_t size;
    ULONG attributes;
};

struct PathTimes {
    std::unique_ptr<WCHAR[]> ntPath;          // "\??\" and the path
    std::unique_ptr<USHORT[]> prefixBytes;    // each step's prefix of ntPath: root, folders, file
    std::unique_ptr<StepTimes[]> times;
    size_t steps = 0;
};

// Whether the volume of the open file keeps folder write times as the check needs: a local
// NTFS or ReFS volume. Costs about ten registry queries under Wine, so it is asked once a module.
bool VolumeKeepsFolderTimes(HANDLE file);

// The times of every step of path, a full drive path "X:\..." of the file open as held (its size
// and write time given), taken before the open at readStart. Null, and nothing to trust, when
// the path is not in canonical form, a step is a reparse point or cannot be read, or any step's
// write time is not settled: within a few seconds of readStart a later change could show the
// same time.
std::unique_ptr<PathTimes> ReadSettledPathTimes(LPCWSTR path, int64_t size, FILETIME written,
                                                FILETIME readStart);

// True when every step shows the times it was read with.
bool PathTimesUnchanged(const PathTimes& path);

}  // namespace win32
}  // namespace ml

#endif
