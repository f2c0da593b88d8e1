// The POSIX backend's one home of Win32 error numbers: the errno values it translates, and the
// texts of the numbers it reports (SystemMessage), in win32_errors.cpp.
#ifndef MULTILANG_POSIX_WIN32_ERRORS_H
#define MULTILANG_POSIX_WIN32_ERRORS_H

#include "MultiLang.h"

namespace ml {
namespace posix {

// The Win32 error code for errno's value after a failed file call, from one table; a value the
// table does not hold is a general failure (ERROR_GEN_FAILURE), never a missing file.
DWORD Win32ErrorFromErrno(int error);

}  // namespace posix
}  // namespace ml

#endif
