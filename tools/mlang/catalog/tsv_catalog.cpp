// TSV catalogs: "ID<TAB>TEXT" lines as `mlang dump` writes them, and the quoted fields that
// spreadsheets write for texts with tabs, quotes or line breaks.
#include "catalog.h"

#include <stdio.h>

namespace mlang {

namespace {

// Turns tab-separated text into a string table and back. The reader walks one byte buffer with at_
// as its position and line_ as the matching line number: Read splits a row into id and text,
// Quoted or Unescape produces the text and moves on past the row, and strict UTF-8 decoding comes
// last. lines_ remembers where each id was given, which also catches duplicates. Writing takes the
// other way, through TsvField and EscapeTsvText, so that a written text reads back as the same
// string.
class TsvReader {
public:
    TsvReader(const std::string& file, const std::string& bytes, StringTable& out,
              InputError& error)
        : file_(file), bytes_(bytes), out_(out), error_(error) {}

    const CatalogLines& Lines() const { return lines_; }

    bool Read() {
        // A failed read leaves the rows before the bad one in out_, so only a true result makes
        // the table usable.
        out_.clear();
        // Spreadsheets save "UTF-8 text" with a byte order mark.
        if (bytes_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;
        while (at_ < bytes_.size()) {
            // Kept from before Quoted or Advance moves at_ and line_, so an error about this row
            // names the line it starts on.
            size_t start = at_, line = line_;
            size_t end = LineEnd(start);
            std::string first = bytes_.substr(start, end - start);
            // A header counts only while no string has been read; later the same line fails as a
            // bad id. A # opens a comment only at the start of a row, not within a quoted field.
            if (first.empty() || first[0] == '#' || (lines_.empty() && IsHeader(first))) {
                Advance(end);
                continue;
            }
            size_t tab = first.find('\t');
            if (tab == std::string::npos) return Fail(line, "no tab between id and text");
            UINT id = 0;
            if (!ParseStringId(first.substr(0, tab), id)) {
                return Fail(line, "\"" + first.substr(0, tab) + "\" is no string id in 0..65535");
            }
            std::string text;
            // For 7<TAB>"a" at start 0 the tab is at 1 and the quote at 2, so the quoted text is
            // read from 3. It is read from bytes_, since first ends at the first line break and
            // the field may not.
            if (start + tab + 1 < bytes_.size() && bytes_[start + tab + 1] == '"') {
                if (!Quoted(start + tab + 2, line, text)) return false;
            } else {
                if (!Unescape(first.substr(tab + 1), line, text)) return false;
                Advance(end);
            }
            WString wide;
            size_t badAt = 0;
            // Checked after unescaping, so raw bytes and escaped characters pass the same test.
            if (!DecodeUtf8(text, wide, badAt)) return Fail(line, "invalid UTF-8");
            // emplace leaves an existing entry alone, so known.first->second is still the first
            // line. The key is the number, so 7 and 007 are duplicates.
            auto known = lines_.emplace(id, line);
            if (!known.second) {
                return Fail(line, "string id " + std::to_string(id) + " is given twice (first on line " +
                                      std::to_string(known.first->second) + ")");
            }
            out_[id] = std::move(wide);
        }
        return true;
    }

private:
    // The end of the line at start, a CR before its LF left out.
    size_t LineEnd(size_t start) const {
        size_t end = bytes_.find('\n', start);
        if (end == std::string::npos) end = bytes_.size();
        // With end > start an empty line never looks at the byte before it, which at offset 0
        // would be outside the buffer.
        return end > start && bytes_[end - 1] == '\r' ? end - 1 : end;
    }
    void Advance(size_t lineEnd) {
        // Searching from the line's end steps over a CR before the LF. A last line without LF puts
        // at_ at the size, which ends Read's loop.
        size_t next = bytes_.find('\n', lineEnd);
        at_ = next == std::string::npos ? bytes_.size() : next + 1;
        ++line_;
    }
    // A spreadsheet's column names, before the first string.
    static bool IsHeader(const std::string& line) {
        return line == "id\ttext" || line == "ID\tTEXT" || line == "Id\tText";
    }
    bool Unescape(const std::string& field, size_t line, std::string& text) {
        for (size_t i = 0; i < field.size(); ++i) {
            if (field[i] == '\t') return Fail(line, "a tab in the text; write it as \\t");
            if (field[i] != '\\') {
                text += field[i];
                continue;
            }
            // A backslash at the very end gives 0, which falls to the default case and is reported
            // without a character.
            char next = i + 1 < field.size() ? field[++i] : 0;
            switch (next) {
            case '\\': text += '\\'; break;
            case 't': text += '\t'; break;
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 'u':
                // i comes back on the last hex digit, and the loop's own ++i then steps past it.
                if (!UnescapeCharacter(field, i, text)) {
                    return Fail(line, "\\u takes four hex digits of a character (no surrogate)");
                }
                break;
            default:
                return Fail(line, "unknown escape \\" + std::string(next ? 1 : 0, next) +
                                      " (\\\\, \\t, \\n, \\r and \\uXXXX are known)");
            }
        }
        return true;
    }
    // The four hex digits after field[at] == 'u', as UTF-8; at is left on the last digit.
    static bool UnescapeCharacter(const std::string& field, size_t& at, std::string& text) {
        if (field.size() - at - 1 < 4) return false;
        uint32_t value = 0;
        for (size_t k = at + 1; k <= at + 4; ++k) {
            char c = field[k];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return false;
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        // Half a surrogate pair is no character, so one above U+FFFF has to stand in the file as
        // plain UTF-8.
        if (value >= 0xD800 && value <= 0xDFFF) return false;
        std::string utf8;
        size_t badAt = 0;
        if (!EncodeUtf8(WString(1, static_cast<WCHAR>(value)), utf8, badAt)) return false;
        text += utf8;
        at += 4;
        return true;
    }
    // A quoted field from after its opening quote: "" is a quote, and it may run over lines.
    bool Quoted(size_t from, size_t line, std::string& text) {
        for (size_t i = from; i < bytes_.size(); ++i) {
            char c = bytes_[i];
            if (c == '\n') ++line_;
            if (c != '"') {
                text += c;
                continue;
            }
            // "a""b" gives a"b. Backslashes get no such treatment here: a quoted field keeps them
            // as they are.
            if (i + 1 < bytes_.size() && bytes_[i + 1] == '"') {
                text += '"';
                ++i;
                continue;
            }
            // Only a line end, with or without CR, may follow the closing quote. The error names
            // line_, where the quote closed, not where the row began.
            size_t end = LineEnd(i + 1);
            if (end != i + 1) return Fail(line_, "text after the closing quote");
            Advance(end);
            return true;
        }
        return Fail(line, "unterminated quote");
    }
    bool Fail(size_t line, const std::string& what) {
        error_ = InputError{file_, line, what};
        return false;
    }

    // References to the caller's objects: the reader must not outlive them.
    const std::string& file_;
    const std::string& bytes_;
    StringTable& out_;
    InputError& error_;
    std::map<UINT, size_t> lines_;
    size_t at_ = 0;
    size_t line_ = 1;
};

}  // namespace

std::string EscapeTsvText(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // 0 stands for no control character, so NUL itself needs the separate c == 0 test below.
        unsigned control = c < 0x20 || c == 0x7F ? c : 0;
        // U+0080..U+009F in UTF-8: C2 80..C2 9F.
        if (c == 0xC2 && i + 1 < utf8.size()) {
            unsigned char next = static_cast<unsigned char>(utf8[i + 1]);
            if (next >= 0x80 && next <= 0x9F) control = next;
        }
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (control || c == 0) {
            // Two characters, four digits and the terminator take 7 bytes; control is at most
            // 0x9F.
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", control);
            out += escaped;
            // U+0085 is the two bytes C2 85: both are covered by the one escape, so the second is
            // skipped.
            if (control >= 0x80) ++i;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

bool ReadTsvCatalog(const std::string& file, const std::string& bytes, StringTable& out,
                    InputError& error, CatalogLines* lines) {
    TsvReader reader(file, bytes, out, error);
    if (!reader.Read()) return false;
    // The line numbers are handed over only after a complete read.
    if (lines) *lines = reader.Lines();
    return true;
}

bool WriteTsvCatalog(const StringTable& strings, std::string& out, UINT& badId) {
    out.clear();
    for (const auto& entry : strings) {
        std::string text;
        size_t badAt = 0;
        if (!EncodeUtf8(entry.second, text, badAt)) {
            // Names the string that cannot be encoded; out then holds just the rows before it.
            badId = entry.first;
            return false;
        }
        out += std::to_string(entry.first) + "\t" + TsvField(text) + "\n";
    }
    return true;
}

std::string TsvField(const std::string& utf8) {
    if (utf8.empty() || utf8[0] != '"') return EscapeTsvText(utf8);
    // A leading quote would open a quoted field: quote the whole text, as spreadsheets do.
    std::string quoted = "\"";
    // "Hi" with its quotes becomes """Hi""", which Quoted turns back. Tabs and line breaks stay
    // raw, since Quoted knows no backslash escapes.
    for (char c : utf8) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace mlang
