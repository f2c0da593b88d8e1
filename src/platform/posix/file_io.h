// The POSIX backend's one way to read a file whole: module images, the registry store and login
// files all come through it, so a test can make any one of those reads fail.
#ifndef MULTILANG_POSIX_FILE_IO_H
#define MULTILANG_POSIX_FILE_IO_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace ml {
namespace posix {

// Reads the open file from its start into bytes: at most limit bytes, fewer when it ends first.
// False on a read error. Running out of memory throws std::bad_alloc.
bool ReadWholeFile(int fd, size_t limit, std::vector<uint8_t>& bytes);

// For the library's tests, on the calling thread only: the n-th ReadWholeFile from now fails
// (n counts from 1), and with persistent every one after it too; n = 0 stops the failures.
void FailFileReadsForTesting(long n, bool persistent);
// ReadWholeFile calls on the calling thread since the last FailFileReadsForTesting.
long FileReadsForTesting();

}  // namespace posix
}  // namespace ml

#endif
