// POSIX: the one home of the backend's Win32 error numbers: errno translated, and the system's
// message table, the texts of the numbers it produces and of the HRESULTs the library reports.
#include "platform/posix/win32_errors.h"

#include "base/wide.h"
#include "platform/platform.h"

#include <errno.h>
#include <string.h>

#include <new>

namespace ml {
namespace posix {

using namespace errors;

namespace {
struct ErrnoError {
    int error;
    DWORD win32;
};

const ErrnoError kErrnoErrors[] = {
    {ENOENT, kErrorFileNotFound},      {ENOTDIR, kErrorPathNotFound},
    {EACCES, kErrorAccessDenied},      {EBADF, kErrorInvalidHandle},
    {ENOMEM, kErrorNotEnoughMemory},   {EINVAL, kErrorInvalidParameter},
};
}  // namespace

DWORD Win32ErrorFromErrno(int error) {
    for (const ErrnoError& entry : kErrnoErrors) {
        if (entry.error == error) return entry.win32;
    }
    return kErrorGenFailure;
}

}  // namespace posix

namespace platform {

namespace {

struct ErrorText {
    DWORD code;
    const char16_t* text;
};

// Each text ends in a line break, as the system's texts do.
const ErrorText kErrorTexts[] = {
    {0, u"The operation completed successfully.\n"},
    {kErrorFileNotFound, u"The system cannot find the file specified.\n"},
    {kErrorPathNotFound, u"The system cannot find the path specified.\n"},
    {kErrorAccessDenied, u"Access is denied.\n"},
    {kErrorInvalidHandle, u"The handle is invalid.\n"},
    {kErrorNotEnoughMemory, u"Not enough memory resources are available to process this command.\n"},
    {kErrorBadFormat, u"An attempt was made to load a program with an incorrect format.\n"},
    {kErrorInvalidData, u"The data is invalid.\n"},
    {kErrorNotSupported, u"The request is not supported.\n"},
    {kErrorInvalidParameter, u"The parameter is incorrect.\n"},
    {kErrorBadPathname, u"The specified path is invalid.\n"},
    {kErrorFilenameExcedRange, u"The filename or extension is too long.\n"},
    {kErrorInsufficientBuffer, u"The data area passed to a system call is too small.\n"},
    {kErrorModNotFound, u"The specified module could not be found.\n"},
    {kErrorMoreData, u"More data is available.\n"},
    {kErrorNoUnicodeTranslation, u"No mapping for the Unicode character exists in the target multi-byte code page.\n"},
    {kErrorFileInvalid, u"The volume for a file has been externally altered so that the opened file is no longer valid.\n"},
    {kErrorResourceDataNotFound, u"The specified image file did not contain a resource section.\n"},
    {kErrorResourceTypeNotFound, u"The specified resource type cannot be found in the image file.\n"},
    {kErrorResourceNameNotFound, u"The specified resource name cannot be found in the image file.\n"},
    {kErrorResourceLangNotFound, u"The specified resource language ID cannot be found in the image file.\n"},
    {0x80004003u, u"Invalid pointer\n"},
    {0x80004005u, u"Unspecified error\n"},
    {0x8000FFFFu, u"Catastrophic failure\n"},
    {0x8007000Eu, u"Not enough memory resources are available to complete this operation.\n"},
};

}  // namespace

WCHAR* SystemMessage(DWORD code, bool) {
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code != code) continue;
        size_t length = WideLength(entry.text);
        WCHAR* text = new (std::nothrow) WCHAR[length + 1];
        if (text) memcpy(text, entry.text, (length + 1) * sizeof(WCHAR));
        return text;
    }
    return nullptr;
}

void FreeSystemMessage(WCHAR* text) { delete[] text; }

}  // namespace platform
}  // namespace ml
