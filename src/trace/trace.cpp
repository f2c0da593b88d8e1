// The trace hook. Hosts get no trace at all: with no sink set it returns at once. The library's
// tests set a sink to read the lines.
#include "trace/trace.h"
#include "platform/platform.h"

#include <stdarg.h>
#include <stdint.h>

#include <atomic>

namespace ml {

namespace {

// Formats a trace line into a fixed buffer on the stack and hands it to the installed sink. Trace
// loads the sink first and returns before any formatting when it is null; otherwise FormatLine
// feeds a LineWriter, whose line lives only until Trace returns. Sink and context are two separate
// atomics shared by all threads.
std::atomic<TraceSink> g_traceSink{nullptr};
std::atomic<void*> g_traceContext{nullptr};

const size_t kTraceLineCapacity = 1024;

class LineWriter {
public:
    void Put(WCHAR c) {
        // Leaves room for Finish's terminator: 1023 characters are kept and the rest dropped.
        if (m_length + 1 < kTraceLineCapacity) m_line[m_length++] = c;
    }
    void PutText(LPCWSTR text) {
        if (!text) text = ML_TEXT("(null)");
        while (*text) Put(*text++);
    }
    void PutNumber(uintmax_t value, unsigned base, bool negative) {
        WCHAR digits[24];
        int n = 0;
        // Runs once even for 0. Digits come lowest first, 120 as 0, 2, 1, so they are put out
        // backwards.
        do {
            unsigned digit = static_cast<unsigned>(value % base);
            digits[n++] = static_cast<WCHAR>(digit < 10 ? '0' + digit : 'a' + digit - 10);
            value /= base;
        } while (value);
        if (negative) Put('-');
        while (n) Put(digits[--n]);
    }
    LPCWSTR Finish() {
        m_line[m_length] = 0;
        return m_line;
    }

private:
    WCHAR m_line[kTraceLineCapacity];
    size_t m_length = 0;
};

// %s takes a wide string, %d an int, %x a handle.
void FormatLine(LineWriter& writer, LPCWSTR format, va_list args) {
    for (; *format; ++format) {
        // A % at the very end prints as itself, as stepping on would pass the terminator.
        if (*format != '%' || !format[1]) {
            writer.Put(*format);
            continue;
        }
        switch (*++format) {
            case 's':
                writer.PutText(va_arg(args, LPCWSTR));
                break;
            case 'd': {
                int value = va_arg(args, int);
                // Negated as unsigned, because -INT_MIN does not fit an int.
                uintmax_t magnitude = value < 0 ? 0u - static_cast<uintmax_t>(value) : value;
                writer.PutNumber(magnitude, 10, value < 0);
                break;
            }
            case 'x':
                writer.PutNumber(reinterpret_cast<uintptr_t>(va_arg(args, const void*)), 16, false);
                break;
            default:
                writer.Put(*format);
        }
    }
}

}  // namespace

void SetTraceSink(TraceSink sink, void* context) {
    // Context first, so a Trace that loads the new sink finds its context already stored.
    g_traceContext.store(context);
    g_traceSink.store(sink);
}

void Trace(LPCWSTR format, ...) {
    TraceSink sink = g_traceSink.load(std::memory_order_acquire);
    if (!sink) return;
    DWORD lastError = platform::LastError();
    LineWriter writer;
    va_list args;
    va_start(args, format);
    FormatLine(writer, format, args);
    va_end(args);
    sink(writer.Finish(), g_traceContext.load());
    platform::SetLastError(lastError);
}

}  // namespace ml
