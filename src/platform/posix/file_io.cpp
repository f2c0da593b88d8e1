/*
 * Opens, reads and closes files through descriptors that own their number. A reader first gets a
 * descriptor and its status from the open, then passes both the descriptor and a byte limit to the
 * read. Failures come back as an empty descriptor or false with errno set, so closing on the way
 * out must leave errno alone.
 */
#include "platform/posix/file_io.h"

#include "base/errors.h"
#include "platform/posix/injection.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace ml {
namespace posix {

using namespace errors;

namespace {
bool InjectedFailure(bool (*platform::Injection::*hook)()) {
    platform::Injection* table = platform::g_injection;
    return table && table->*hook && (table->*hook)();
}
}  // namespace

void FileDescriptor::reset(int fd) noexcept {
    if (m_fd >= 0) {
        // close may overwrite errno, and callers read it after a failed open has already dropped
        // its descriptor.
        int saved = errno;
        close(m_fd);
        errno = saved;
    }
    m_fd = fd;
}

bool KeptDescriptor::Keep(FileDescriptor file) noexcept {
    Close();
    struct f_owner_ex owner = {F_OWNER_TID, gettid()};
    // On failure the parameter still owns the descriptor, so its destructor closes it.
    if (file.get() < 0 || fcntl(file.get(), F_SETOWN_EX, &owner) != 0) return false;
    m_fd = file.release();
    m_mark = owner.pid;
    return true;
}

bool KeptDescriptor::Marked() const noexcept {
    struct f_owner_ex owner;
    if (m_fd < 0 || fcntl(m_fd, F_GETOWN_EX, &owner) != 0) return false;
    return owner.type == F_OWNER_TID && owner.pid == m_mark;
}

void KeptDescriptor::Close() noexcept {
    // The temporary takes the number over only to close it with errno kept.
    if (Marked()) FileDescriptor(m_fd).reset();
    m_fd = -1;
}

FileDescriptor OpenRegularFile(const char* path, struct stat& status) {
    if (stat(path, &status) != 0) return FileDescriptor();
    if (!S_ISREG(status.st_mode)) {
        errno = ENOENT;
        return FileDescriptor();
    }
    FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) return file;
    // Another file may have taken the name between the two looks. A failed fstat says nothing
    // of the file: its errno stands, so that no caller takes it for a missing file.
    if (InjectedFailure(&platform::Injection::failFileStatus)) {
        errno = EIO;
        file.reset();
    } else if (fstat(file.get(), &status) != 0) {
        file.reset();
    } else if (!S_ISREG(status.st_mode)) {
        file.reset();
        errno = ENOENT;
    }
    return file;
}

bool ReadWholeFile(int fd, size_t limit, uint8_t* bytes, size_t& done) {
    done = 0;
    if (InjectedFailure(&platform::Injection::failFileRead)) {
        errno = EIO;
        return false;
    }
    while (done < limit) {
        // Reading at an explicit offset leaves the descriptor's file position alone and lets a
        // short read resume: after 60 of 100 bytes, the next asks for 40 at offset 60.
        ssize_t n = pread(fd, bytes + done, limit - done, static_cast<off_t>(done));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadWholeFile(int fd, size_t limit, std::vector<uint8_t>& bytes) {
    bytes.clear();
    bytes.resize(limit);
    size_t done;
    bool read = ReadWholeFile(fd, limit, bytes.data(), done);
    // Cuts off the zeroed tail; after an error, the bytes read before it remain.
    bytes.resize(done);
    return read;
}

}  // namespace posix
}  // namespace ml
