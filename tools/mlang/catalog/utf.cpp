// Strict UTF-8 and UTF-16: a file that is not what it claims is refused, never repaired.
#include "catalog.h"

#include "formats/utf.h"

#include <ctype.h>
#include <stdint.h>


namespace mlang {

namespace {

// Gives the catalog code its shared helpers: strict conversion between UTF-8 and WString, string
// ids, line numbers and the choice of format. Both conversions pass through std::u16string, and a
// path's format is found by handing its extension to the lookup by name.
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
    std::u16string wide;
    bool valid = ml::formats::ToUtf16Strict(text.data(), text.size(), wide, badAt);
    // Assigned even for invalid input; only the result tells whether out counts.
    out.assign(wide.begin(), wide.end());
    return valid;
}

bool EncodeUtf8(const WString& text, std::string& out, size_t& badAt) {
    std::u16string wide(text.begin(), text.end());
    return ml::formats::ToUtf8Strict(wide.data(), wide.size(), out, badAt);
}

bool ParseStringId(const std::string& text, UINT& id) {
    // Leading zeros count for nothing: a catalog may write 000007 for 7.
    size_t first = text.find_first_not_of('0');
    // For all zeros the last one is kept: "000" gives first 2 and length 1.
    if (first == std::string::npos) first = text.empty() ? 0 : text.size() - 1;
    // Five digits give at most 99999, so value cannot overflow.
    if (text.empty() || text.size() - first > 5) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    id = value;
    return value <= kLastStringId;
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
    // In "v1.2/strings" the dot belongs to the directory.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return CatalogFormat::kUnknown;
    }
    return CatalogFormatNamed(path.substr(dot + 1));
}

}  // namespace mlang
