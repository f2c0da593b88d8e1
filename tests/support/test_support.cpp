#include "support/test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

namespace mltest {

std::string U8(const WCHAR* text) {
    std::string out;
    if (!text) return "(null)";
    for (size_t i = 0; text[i]; ++i) {
        char32_t c = static_cast<char16_t>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(text[i + 1]) - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

WString W(const std::string& utf8) {
    WString out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char b = utf8[i];
        char32_t c;
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
        i += 1 + extra;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<WCHAR>(0xD800 | (c >> 10));
            out += static_cast<WCHAR>(0xDC00 | (c & 0x3FF));
        } else {
            out += static_cast<WCHAR>(c);
        }
    }
    return out;
}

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
