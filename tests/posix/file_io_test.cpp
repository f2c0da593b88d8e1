// The POSIX backend's file reading: errno's values in Win32's terms, and the one way files open.
#include "base/errors.h"
#include "platform/posix/file_io.h"
#include "platform/posix/win32_errors.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>

namespace {

using namespace ml::errors;
using ml::posix::Win32ErrorFromErrno;

TEST(ErrnoErrors, EachValueHasItsWin32Code) {
    const struct {
        int error;
        DWORD expected;
    } cases[] = {
        {ENOENT, kErrorFileNotFound},    {ENOTDIR, kErrorPathNotFound},
        {EACCES, kErrorAccessDenied},    {EBADF, kErrorInvalidHandle},
        {ENOMEM, kErrorNotEnoughMemory}, {EINVAL, kErrorInvalidParameter},
        {ELOOP, kErrorGenFailure},       {0, kErrorGenFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(Win32ErrorFromErrno(c.error), c.expected);
    }
}

// What the system answers for a missing file, a file taken for a directory, a directory and a
// FIFO, as the readers see it.
TEST(ErrnoErrors, OpeningWhatIsNotARegularFile) {
    mltest::TempDir dir;
    dir.Write("file", "x");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const struct {
        const char* name;
        DWORD expected;
    } cases[] = {
        {"missing", kErrorFileNotFound},
        {"file/inside", kErrorPathNotFound},
        {"sub", kErrorFileNotFound},
        {"fifo", kErrorFileNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat status;
        errno = 0;
        ml::posix::FileDescriptor file = ml::posix::OpenRegularFile((dir / c.name).c_str(), status);
        EXPECT_LT(file.get(), 0);
        EXPECT_EQ(Win32ErrorFromErrno(errno), c.expected);
    }
    struct stat status;
    EXPECT_GE(ml::posix::OpenRegularFile((dir / "file").c_str(), status).get(), 0);
}

}  // namespace
