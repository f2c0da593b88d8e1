// The boundary of the exported functions and members: a failure becomes the thread's error
// message and the call's result, and no exception passes it.
#ifndef MULTILANG_BOUNDARY_H
#define MULTILANG_BOUNDARY_H

#include "MultiLang.h"

namespace ml {

// The thread's error message, for code outside CMultiLang's members.
void RecordSystemError() noexcept;
void RecordUserError(LPCWSTR message) noexcept;
// A null pointer argument of an exported function or member: the call fails with error 87 ("The
// parameter is incorrect."), as a copy form with no room does.
void RecordInvalidParameter() noexcept;
// For the handler at an exported entry whose call reaches the standard library behind the seam
// (the POSIX backend's containers): the call then fails as running out of memory does, which is
// what those throw in practice.
void RecordEscapedException() noexcept;

// The one way to stop an exception: ML_ENTRY_TRY before a body (an entry's whole body, as a
// function-try-block, or a block within it), then ML_ENTRY_CATCH(failure), which records the
// escape and returns failure, or ML_ENTRY_CATCH_QUIETLY(statement), which runs statement and
// records nothing. The Windows DLL is built without exceptions, and then only the body remains.
#if defined(__cpp_exceptions)
#define ML_ENTRY_TRY try
#define ML_ENTRY_CATCH(...)                 \
    catch (...) {                           \
        ::ml::RecordEscapedException();     \
        return __VA_ARGS__;                 \
    }
#define ML_ENTRY_CATCH_QUIETLY(...) \
    catch (...) {                   \
        __VA_ARGS__;                \
    }
#else
#define ML_ENTRY_TRY
#define ML_ENTRY_CATCH(...)
#define ML_ENTRY_CATCH_QUIETLY(...)
#endif

}  // namespace ml

#endif
