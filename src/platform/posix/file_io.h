// The POSIX backend's one way to read a file whole: module images, the registry store, login
// files and the locale file all come through it, so a test build's injection table can make any
// one of those reads fail.
#ifndef MULTILANG_POSIX_FILE_IO_H
#define MULTILANG_POSIX_FILE_IO_H

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include "MultiLang.h"

#include <vector>

namespace ml {
namespace posix {

// Owner of one file descriptor; closing keeps errno.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) noexcept : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const noexcept { return m_fd; }
    int release() noexcept {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1) noexcept;

private:
    int m_fd;
};

// A descriptor kept past the call that opened it: a held module's file, the watch's inotify
// instance. A host may close it (close_range after fork, a daemon closing all its files) and
// open its own at that number, which the library must never read, wait on or close. So each
// kept file bears a mark: its owner, as F_SETOWN_EX sets it, is the thread that kept it. A file
// the host opened has no owner or its own. The owner only says where SIGIO would go, and no kept
// file asks for signals. fstat cannot tell: every inotify instance, eventfd and epoll shares one
// inode.
class KeptDescriptor {
public:
    KeptDescriptor() = default;
    KeptDescriptor(const KeptDescriptor&) = delete;
    KeptDescriptor& operator=(const KeptDescriptor&) = delete;
    KeptDescriptor& operator=(KeptDescriptor&& other) noexcept {
        Close();
        m_fd = other.m_fd;
        m_mark = other.m_mark;
        other.m_fd = -1;
        return *this;
    }
    ~KeptDescriptor() { Close(); }

    // Takes file and marks it; false, the file closed, when it cannot be marked.
    bool Keep(FileDescriptor file) noexcept;
    int get() const noexcept { return m_fd; }
    // One fcntl: whether the number still holds the file this kept.
    bool Marked() const noexcept;
    // Closes the file when the number still holds it; else lets the number go unclosed.
    void Close() noexcept;
    // Lets the number go unclosed.
    void Drop() noexcept { m_fd = -1; }

private:
    int m_fd = -1;
    int m_mark = 0;  // the keeping thread's id
};


// Opens path for reading only when it names a regular file. The type is checked before the open
// and again on the descriptor, and the open never waits, so a FIFO or a device at the path is
// refused at once. On failure the descriptor is empty and errno says why (ENOENT for something
// that is not a regular file; a failed look at the file keeps the errno of that look).
FileDescriptor OpenRegularFile(const char* path, struct stat& status);

// Reads the open file from its start into bytes: at most limit bytes, fewer when it ends first.
// False on a read error. Running out of memory throws std::bad_alloc.
bool ReadWholeFile(int fd, size_t limit, std::vector<uint8_t>& bytes);
// The same into limit bytes the caller holds, which need not be zeroed first; done counts those
// read.
bool ReadWholeFile(int fd, size_t limit, uint8_t* bytes, size_t& done);

}  // namespace posix
}  // namespace ml

#endif
