// The trace hook: lines that tell what a call did. It does nothing for hosts; the test build's
// sink reads the lines.
#ifndef MULTILANG_TRACE_H
#define MULTILANG_TRACE_H

#include "MultiLang.h"

namespace ml {

// Keeps the thread's last-error code.
void Trace(LPCWSTR format, ...);
typedef void (*TraceSink)(LPCWSTR line, void* context);
void SetTraceSink(TraceSink sink, void* context);

}  // namespace ml

#endif
