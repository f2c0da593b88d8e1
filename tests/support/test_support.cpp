/*
 * Converts between the library's UTF-16 text and the UTF-8 that tests compare and print, and
 * collects the library's trace lines. U8 and W turn a failed conversion into an exception, so a
 * test does not go on with half a string. TraceRecorder and ErrorMessage both hand their text out
 * through U8.
 */
#include "support/test_support.h"

#include "base/wide.h"
#include "formats/utf.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace mltest {

std::string U8(const WCHAR* text) {
    if (!text) return "(null)";
    std::u16string units(text, text + ml::WideLength(text));
    std::string out;
    if (!ml::formats::ToUtf8(units.data(), units.size(), out)) throw std::bad_alloc();
    return out;
}

WString W(const std::string& utf8) {
    std::u16string units;
    size_t badAt = 0;
    if (!ml::formats::ToUtf16Strict(utf8.data(), utf8.size(), units, badAt)) {
        throw std::invalid_argument("W: invalid UTF-8 at byte " + std::to_string(badAt) +
                                    "; write invalid UTF-16 as its units, WString{0xD800}");
    }
    return WString(units.begin(), units.end());
}

// The recorder's own address goes along as the context, so the object must stay where it is until
// its destructor takes the sink away.
TraceRecorder::TraceRecorder() { MultiLangSeamSetTraceSink(&TraceRecorder::Sink, this); }

TraceRecorder::~TraceRecorder() { MultiLangSeamSetTraceSink(nullptr, nullptr); }

void TraceRecorder::Sink(LPCWSTR line, void* context) {
    static_cast<TraceRecorder*>(context)->m_lines.push_back(U8(line));
}

bool TraceRecorder::Contains(const std::string& line) const {
    return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
}

std::string ErrorMessage() {
    CMultiLang any;
    WCHAR buffer[4096];
    any.GetErrorMessage(buffer, 4096);
    return U8(buffer);
}

}  // namespace mltest
