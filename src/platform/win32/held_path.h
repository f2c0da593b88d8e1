// Win32: the folders of a held module's path, kept open from the time its file was last found
// there by identity. A folder's write time moves whenever an entry in it is made, removed or
// renamed; so while none of them moved, from the drive's root down, each name on the path still
// names the folder kept open, and the last one still holds the held file, whose image mapping
// keeps it from being written. A held load is then answered with one query per kept folder,
// which Wine serves without a server call, instead of an open and a close of the file.
#ifndef MULTILANG_WIN32_HELD_PATH_H
#define MULTILANG_WIN32_HELD_PATH_H

#include "platform/win32/windows.h"

#include <stdint.h>

#include <memory>

namespace ml {
namespace win32 {

// What a folder is compared by; LastAccessTime moves on reads, so it is left out.
struct FolderTimes {
    int64_t created;
    int64_t written;
    int64_t changed;
    ULONG attributes;
};

struct PathFolders {
    std::unique_ptr<UniqueFile[]> handles;  // the root first, the file's folder last
    std::unique_ptr<FolderTimes[]> times;
    size_t count = 0;
};

// Whether the volume of the open file keeps folder write times as the check needs: a local
// NTFS or ReFS volume. Costs about ten registry queries under Wine, so it is asked once a module.
bool VolumeKeepsFolderTimes(HANDLE file);

// Opens and reads every folder of path, a full drive path "X:\..." of a file open as held,
// whose open began at readStart. Null, and nothing to trust, when the path is not in the form
// GetFullPathNameW gives it, a folder past the root is a reparse point or cannot be opened, or
// any folder's write time is not settled: within a few seconds of readStart a later change
// could show the same time.
std::unique_ptr<PathFolders> OpenSettledFolders(LPCWSTR path, FILETIME readStart);

// True when every kept folder shows the times it was read with.
bool FoldersUnchanged(const PathFolders& path);

}  // namespace win32
}  // namespace ml

#endif
