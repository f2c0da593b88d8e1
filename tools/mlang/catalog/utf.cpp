// Strict UTF-8 and UTF-16: a file that is not what it claims is refused, never repaired.
#include "catalog.h"

#include <ctype.h>

namespace mlang {

namespace {

int ContinuationBytes(unsigned char lead) {
    if (lead < 0x80) return 0;
    if ((lead >> 5) == 0x06) return 1;
    if ((lead >> 4) == 0x0E) return 2;
    if ((lead >> 3) == 0x1E) return 3;
    return -1;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string InputError::Text() const {
    std::string where = file;
    if (line) where += ":" + std::to_string(line);
    return where + ": " + what;
}

bool DecodeUtf8(const std::string& text, WString& out, size_t& badAt) {
    static const char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    out.clear();
    out.reserve(text.size());
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t size = text.size();
    for (size_t i = 0; i < size;) {
        int more = ContinuationBytes(bytes[i]);
        if (more < 0 || size - i <= static_cast<size_t>(more)) {
            badAt = i;
            return false;
        }
        char32_t c = bytes[i] & (0x7F >> (more ? more + 1 : 0));
        for (int k = 1; k <= more; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                badAt = i;
                return false;
            }
            c = (c << 6) | (bytes[i + k] & 0x3F);
        }
        if (c < kSmallest[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            badAt = i;
            return false;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<WCHAR>(0xD800 + (c >> 10));
            out += static_cast<WCHAR>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<WCHAR>(c);
        }
        i += 1 + more;
    }
    return true;
}

bool EncodeUtf8(const WString& text, std::string& out, size_t& badAt) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<uint16_t>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
            static_cast<uint16_t>(text[i + 1]) >= 0xDC00 &&
            static_cast<uint16_t>(text[i + 1]) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(text[++i]) - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            badAt = i;
            return false;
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
    return true;
}

size_t LineOf(const std::string& text, size_t offset) {
    size_t line = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) line += text[i] == '\n';
    return line;
}

CatalogFormat CatalogFormatNamed(const std::string& name) {
    std::string lower = Lower(name);
    if (lower == "po" || lower == "pot") return CatalogFormat::kPo;
    if (lower == "json") return CatalogFormat::kJson;
    if (lower == "tsv") return CatalogFormat::kTsv;
    return CatalogFormat::kUnknown;
}

CatalogFormat CatalogFormatOfPath(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return CatalogFormat::kUnknown;
    }
    return CatalogFormatNamed(path.substr(dot + 1));
}

}  // namespace mlang
