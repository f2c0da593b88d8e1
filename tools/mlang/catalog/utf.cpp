// Strict UTF-8 and UTF-16: a file that is not what it claims is refused, never repaired.
#include "catalog.h"

#include "formats/utf.h"

#include <ctype.h>
#include <stdint.h>

#include <new>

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

// The library's conversion, once no unpaired surrogate is left for it to replace.
bool EncodeUtf8(const WString& text, std::string& out, size_t& badAt) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        uint16_t unit = static_cast<uint16_t>(text[i]);
        bool paired = unit <= 0xDBFF && i + 1 < text.size() &&
                      static_cast<uint16_t>(text[i + 1]) >= 0xDC00 &&
                      static_cast<uint16_t>(text[i + 1]) <= 0xDFFF;
        if (unit >= 0xD800 && unit <= 0xDFFF && !paired) {
            badAt = i;
            return false;
        }
        i += unit >= 0xD800 && paired;
    }
    std::u16string wide(text.begin(), text.end());
    if (!ml::formats::ToUtf8(wide.data(), wide.size(), out)) throw std::bad_alloc();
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
