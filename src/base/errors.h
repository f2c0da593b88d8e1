// Win32 error numbers the library itself produces or tests for: both backends and the portable
// formats report failures in these terms.
#ifndef MULTILANG_ERRORS_H
#define MULTILANG_ERRORS_H

#include "MultiLang.h"

namespace ml {
namespace errors {

enum : DWORD {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorGenFailure = 31,
    kErrorBadFormat = 11,
    kErrorBadExeFormat = 193,
    kErrorInvalidParameter = 87,
    kErrorInsufficientBuffer = 122,
    kErrorModNotFound = 126,
    kErrorMoreData = 234,
    kErrorNoAccess = 998,
    kErrorResourceDataNotFound = 1812,
    kErrorResourceTypeNotFound = 1813,
    kErrorResourceNameNotFound = 1814,
    kErrorResourceLangNotFound = 1815,
    kErrorFileInvalid = 1006,
    kErrorInvalidData = 13,
    kErrorNotSupported = 50,
    kErrorBadPathname = 161,
    kErrorFilenameExcedRange = 206,
    kErrorNoUnicodeTranslation = 1113,
};

}  // namespace errors
}  // namespace ml

#endif
