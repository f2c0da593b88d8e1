// String tables outside a module: the files translators work in (.po, JSON, TSV) and the resource
// module writer. Nothing here loads a module or touches the library; mlang's build, export,
// import and merge commands sit on top.
#ifndef MLANG_CATALOG_H
#define MLANG_CATALOG_H

#include "MultiLang.h"

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ml {
namespace formats {
class PeStringTable;
}  // namespace formats
}  // namespace ml

namespace mlang {

typedef std::basic_string<WCHAR> WString;
typedef std::map<UINT, WString> StringTable;

const UINT kLastStringId = 0xFFFF;
// A string table entry counts its UTF-16 units in 16 bits.
const size_t kLongestString = 0xFFFF;

// Where an input went wrong: "FILE:LINE: what", or "FILE: what" when no line applies.
struct InputError {
    std::string file;
    size_t line = 0;
    std::string what;
    std::string Text() const;
};

// --- UTF (utf.cpp) -----------------------------------------------------------------------------
// Strict conversions: false at the first invalid sequence (overlong, surrogate code point, beyond
// U+10FFFF, cut short) or unpaired surrogate, with its offset in badAt.
bool DecodeUtf8(const std::string& text, WString& out, size_t& badAt);
bool EncodeUtf8(const WString& text, std::string& out, size_t& badAt);
// The 1-based line of offset in text.
size_t LineOf(const std::string& text, size_t offset);
// A string id as every catalog writes it: decimal digits only, 0..65535.
bool ParseStringId(const std::string& text, UINT& id);

// --- Language identifiers (tags: ml::formats::LangIDOfTag and TagOfLangID) ---------------------
// Windows' identifier for a language that has none of its own (LOCALE_CUSTOM_UNSPECIFIED).
const uint16_t kLanguageIdUnspecified = 0x1000;

// --- Resource modules (pe_writer.cpp) ---------------------------------------------------------
struct FileVersion {
    bool present = false;
    uint16_t parts[4] = {0, 0, 0, 0};
};
// Parses "1", "1.2", "1.2.3" or "1.2.3.4", each part 0..65535.
bool ParseFileVersion(const std::string& text, FileVersion& out);

// A 32-bit PE DLL that holds only resources: the string table in language languageId (each
// string's block written whole, as the resource compiler does) and, when version.present, a
// version resource in the same language. False with why set when an id or a string does not fit
// a string table. An empty string is stored as absent, as LoadStringW reads it.
bool WriteResourceModule(const StringTable& strings, uint16_t languageId,
                         const FileVersion& version, std::vector<uint8_t>& image,
                         std::string& why);
// Every string a parsed table holds, as a lookup of each id finds it.
StringTable TableStrings(const ml::formats::PeStringTable& table);

// --- JSON and TSV (json_catalog.cpp, tsv_catalog.cpp) -----------------------------------------
// JSON: one object, {"1": "text", ...}, each key a decimal id. TSV: one "ID<TAB>TEXT" a line as
// `mlang dump` writes it (see EscapeTsvText), or the text in double quotes as
// spreadsheets write it ("" for a quote, line breaks inside); "#" lines, blank lines, a UTF-8
// byte order mark and an "id<TAB>text" header line before the first string are skipped. Both refuse an id outside 0..65535, a duplicate id and
// invalid UTF-8, with the file and line.
// lines, when given, receives the line each id was read on.
typedef std::map<UINT, size_t> CatalogLines;
bool ReadJsonCatalog(const std::string& file, const std::string& bytes, StringTable& out,
                     InputError& error, CatalogLines* lines = nullptr);
bool ReadTsvCatalog(const std::string& file, const std::string& bytes, StringTable& out,
                    InputError& error, CatalogLines* lines = nullptr);
// False with badId set when a string holds an unpaired surrogate, which UTF-8 cannot carry.
bool WriteJsonCatalog(const StringTable& strings, std::string& out, UINT& badId);
bool WriteTsvCatalog(const StringTable& strings, std::string& out, UINT& badId);
// One TSV text on one line, as `mlang dump` and the TSV writer give it: \\, \t, \n and \r, and
// every other control character (C0, DEL and the C1 controls U+0080..U+009F, which a terminal
// may act on) as \uXXXX. utf8 is valid UTF-8.
std::string EscapeTsvText(const std::string& utf8);
// The TEXT field of a TSV line as `mlang dump` and the TSV writer write it: EscapeTsvText, or
// the text itself in double quotes ("" for a quote) when it begins with one.
std::string TsvField(const std::string& utf8);

// --- .po (po_catalog.cpp, with libgettextpo) --------------------------------------------------
// One message per string: msgctxt holds the decimal string id, msgid the base language's text,
// msgstr the translation. The header (msgid "") carries the language.
struct PoEntry {
    UINT id = 0;
    std::string context;  // the msgctxt as written: an obsolete entry may hold anything
    std::string msgid;
    std::string msgstr;
    std::string previousMsgid;   // "#| msgid": the base text a fuzzy entry was translated from
    std::string previousContext;  // "#| msgctxt"
    std::string comments;        // the translator's "# " lines
    std::string extracted;       // "#. " lines
    std::vector<std::pair<std::string, size_t>> references;  // "#: FILE:LINE"
    bool fuzzy = false;
    bool obsolete = false;
    // Where the entry starts in the file read, and its msgid and msgstr lines.
    size_t line = 0, msgidLine = 0, msgstrLine = 0;
    // What gettext counts it as: translated (a msgstr, not fuzzy), fuzzy (a msgstr marked
    // fuzzy) or untranslated (no msgstr, fuzzy or not).
    bool Translated() const { return !msgstr.empty() && !fuzzy; }
    bool FuzzyTranslation() const { return !msgstr.empty() && fuzzy; }
};
struct PoCatalog {
    std::string header;          // the header entry's msgstr, empty for none
    std::string headerComments;  // the "# " lines before it: the file's translator comments
    bool headerFuzzy = false;
    std::vector<PoEntry> entries;
    std::string Language() const;  // the header's "Language" field
};

bool PoSupported();
// A header field's value ("Language"), empty when absent.
std::string PoHeaderField(const std::string& header, const char* field);
// Reads file with libgettextpo. Refuses, with the file and line: syntax errors (an unterminated
// quote...), invalid UTF-8, a charset other than UTF-8, an entry without a numeric msgctxt, an id
// outside 0..65535, an id that two active entries hold, plural entries (kPluralAdvice says why).
extern const char kPluralAdvice[];
bool ReadPoCatalog(const std::string& file, PoCatalog& out, InputError& error);
// Renders the catalog as a .po file's bytes into text; mlang writes them as it writes every file.
// The header gets every field a PO editor expects that it lacks (EditorHeader), and each entry
// whose text holds a "%" the no-c-format flag: "{0:%d}" is no C format string, and a tool that
// took it for one would refuse a translation that reorders its placeholders.
bool WritePoCatalog(const PoCatalog& catalog, std::string& text, std::string& why);
// A header for a catalog in language ("" for a template), revised now.
std::string PoHeader(const std::string& language);
// header with the fields PO editors expect added where it lacks them: Project-Id-Version,
// PO-Revision-Date, Last-Translator, Language-Team, Language, MIME-Version,
// Content-Transfer-Encoding, and Plural-Forms where the language's is known.
std::string EditorHeader(const std::string& header);
// header with field set to value, added at the end when absent.
std::string WithHeaderField(const std::string& header, const char* field, const std::string& value);
// The time of writing as a .po header gives it ("2027-01-05 03:24+0000"), in UTC; the time of
// SOURCE_DATE_EPOCH when it is set, so that a build writes the same bytes twice.
std::string PoDateNow();
// gettext's Plural-Forms for language (a tag or a .po language), "" where it is not known.
std::string PluralFormsOf(const std::string& language);
// The strings a module of this catalog holds: msgstr, or the base text (msgid) for an entry that
// is untranslated, or fuzzy unless useFuzzy, as gettext shows them; obsolete entries are left out.
bool PoStrings(const std::string& file, const PoCatalog& catalog, bool useFuzzy,
               StringTable& out, InputError& error);
// msgmerge by string id: translation brought onto template's ids. New ids come in untranslated,
// ids the template lacks become obsolete, an entry whose base text changed becomes fuzzy with
// the old text as its previous msgid. Counts of each are returned in the summary.
struct MergeSummary {
    size_t kept = 0, added = 0, fuzzy = 0, obsolete = 0;
};
PoCatalog MergePoCatalogs(const PoCatalog& translation, const PoCatalog& templ,
                          MergeSummary& summary);
// A module's strings exported into the catalog given: fresh is the module as a catalog (msgid
// the base text, msgstr the module's), merged into given as MergePoCatalogs does; an entry keeps
// its msgstr and marks unless the module shows another text than the entry builds to (its
// msgstr, or its msgid), which then becomes its translation. updated counts those.
PoCatalog ExportIntoPoCatalog(const PoCatalog& given, const PoCatalog& fresh,
                              MergeSummary& summary, size_t& updated);

// --- Choosing a format ------------------------------------------------------------------------
enum class CatalogFormat { kUnknown, kPo, kJson, kTsv };
// By name ("po", "pot", "json", "tsv") or by a file's extension.
CatalogFormat CatalogFormatNamed(const std::string& name);
CatalogFormat CatalogFormatOfPath(const std::string& path);

}  // namespace mlang

#endif
