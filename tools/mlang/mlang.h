// mlang: a command-line host of the library. It links the library's objects, so it may reach the
// trace hook and the platform seam; what it shows is what a host of the same name would get.
#ifndef MLANG_MLANG_H
#define MLANG_MLANG_H

#include "MultiLang.h"

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace mlang {

enum ExitCode : int { kDone = 0, kFailed = 1, kUsage = 2 };

typedef std::basic_string<WCHAR> WString;
// A module's string table: identifier to text, in identifier order.
typedef std::map<UINT, WString> StringTable;

// --- Text (text.cpp) --------------------------------------------------------------------------
// UTF-8 to UTF-16 and back; invalid sequences and unpaired surrogates become U+FFFD.
WString FromUtf8(const std::string& text);
std::string ToUtf8(const WString& text);
std::string ToUtf8(const WCHAR* text);
// The text of a Win32 error number, without its line break. Windows' texts name their subject
// "%1" ("%1 is not a valid Win32 application."): subject stands there.
std::string SystemErrorText(DWORD code, const std::string& subject = "it");
// The calling thread's last error message, as CMultiLang::GetErrorMessage gives it.
std::string LibraryErrorMessage();
// utf8 with every control character but tab, line feed and carriage return (C0, DEL, C1)
// written as \uXXXX.
std::string WithoutControls(const std::string& utf8);
// Writes utf8 to the standard output, WithoutControls.
void Print(const std::string& utf8);
// "mlang: what" on the error stream, WithoutControls; returns code.
int Fail(int code, const std::string& what);

// --- Command lines (commands.cpp) -------------------------------------------------------------
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;  // options that take a value
    std::set<std::string> flags;
};
// Splits args into positional arguments and the options a command knows ("--" ends the options);
// false with error set on an unknown option or a missing value.
bool ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& flags,
                    const std::set<std::string>& valued, Arguments& out, std::string& error);
int UsageError(const std::string& what);

// The options of the commands that resolve a component as a host does.
extern const std::set<std::string> kHostFlags;   // --registry
extern const std::set<std::string> kHostValues;  // --web-lang, --host
// The location options as given (--system-dir DIR, --registry-store STORE, --locale-file FILE),
// which Run took out of the command line and put in force.
const std::vector<std::string>& LocationArguments();
// With --host EXE, runs command and args again in a copy of mlang named EXE, --host left out,
// and returns its exit code; -1 when --host is not given.
int AnswerAsHost(const std::string& command, const std::vector<std::string>& args,
                 const Arguments& arguments);
// Sets the web-client language of --web-lang; false, with code set, when it is refused.
bool ApplyWebClientLang(const Arguments& arguments, int& code);
// A string identifier as written on the command line; false when it is not one.
bool ParseIdentifier(const std::string& text, UINT& id);

// --- Placeholders (placeholders.cpp) ---------------------------------------------------------
// What a conversion reads: an integer, a pointer-sized value (%p), text or a character, wide or
// narrow as the conversion's size and type say (Windows wide semantics).
enum class ValueKind { kInteger, kPointer, kWideText, kNarrowText, kWideChar, kNarrowChar };
struct Placeholder {
    int slot;
    ValueKind kind;
    std::string conversion;  // as written, "%5d"
};
// The placeholders of pattern in order of appearance, read by the library's own formatter rules,
// or the first piece the formatter refuses (faultAt: its offset in the pattern).
struct PatternReading {
    enum Fault {
        kNone,
        kStrayPercent,
        kBadConversion,
        kTooManyPlaceholders,
        kTooWide,  // a width or precision past the formatter's bound
    } fault = kNone;
    size_t faultAt = 0;
    std::vector<Placeholder> placeholders;  // those read before any fault
};
PatternReading ReadPattern(const WString& pattern);
// How many placeholders pattern has, whether or not the formatter takes their conversions.
int PlaceholderCount(const WString& pattern);
// The placeholders of pattern; false when the formatter refuses it.
bool ReadPlaceholders(const WString& pattern, std::vector<Placeholder>& out);
// --- Findings in one string (findings.cpp) ----------------------------------------------------
struct StringFinding {
    std::string kind;     // "refused", "percent", "number", "blank", "mojibake"
    std::string message;  // follows "string N "
};
// What text shows on its own; isPattern says the string is formatted (its reference has
// placeholders), so that a lone "%" is refused even where the text has no placeholder.
void FindInString(const WString& text, bool isPattern, std::vector<StringFinding>& out);
// Whether text has a letter outside its placeholders: something a translator translates.
bool HasLetters(const WString& text);

// The kind's class as a translator sees it: "integer", "text", "character" or "pointer".
const char* ClassOf(ValueKind kind);

// The placeholders of one string as a translator must keep them: each argument number with the
// class of value its conversions read. valid is false when the formatter refuses the pattern.
struct Signature {
    bool valid = true;
    std::map<int, std::set<std::string>> classes;
};
Signature SignatureOf(const WString& text);
// "{0: integer}, {1: text}", "no placeholders" or "a pattern the formatter refuses".
std::string Describe(const Signature& signature);
// text as a JSON string, control characters (C0, DEL, C1) as \u escapes.
std::string JsonString(const std::string& text);

// --- The library's trace lines and locations (resolve.cpp) -----------------------------------
// Collects the library's trace lines between Start and Stop.
struct TraceLog {
    std::vector<std::string> lines;
    void Start();
    void Stop();
    // Prints lines from first on, one "trace:    LINE" each.
    void PrintFrom(size_t first) const;
    static void Sink(LPCWSTR line, void* context) noexcept;
};
std::string WithoutLineBreak(std::string line);
// The login file of this process's session, as the library names it.
std::string LoginFilePath();

// --- Commands (commands.cpp, paths.cpp, resolve.cpp, tables.cpp) -----------------------------
int Run(const std::vector<std::string>& args);
int Resolve(const std::vector<std::string>& args);
int String(const std::vector<std::string>& args);
int Format(const std::vector<std::string>& args);
int Dump(const std::vector<std::string>& args);
int Check(const std::vector<std::string>& args);
// check on one catalog file (catalog_check.cpp), with check's options.
int CheckCatalog(const std::string& file, const Arguments& arguments);
int Paths(const std::vector<std::string>& args);
// "mlang VERSION (BACKEND)".
std::string VersionLine();
// Catalogs and modules (catalog_commands.cpp).
int Build(const std::vector<std::string>& args);
int Import(const std::vector<std::string>& args);
int Export(const std::vector<std::string>& args);
int Merge(const std::vector<std::string>& args);

// --- The tool's platform part (host_posix.cpp, host_win32.cpp) -------------------------------
// Every string of a loaded resource module.
void ListModuleStrings(HINSTANCE module, StringTable& out);
// Reads the string table of the module file at path (UTF-8) without running it; false with a
// Win32 error number when the file cannot be read or is no resource module.
bool ReadModuleFileStrings(const std::string& path, StringTable& out, DWORD& error);
// The same for one language: kLoaderLanguage takes each block as the loader does for the system's
// language, any other value only the blocks held in that language identifier. held receives
// every language the table is held in, read those the strings came from.
const int kLoaderLanguage = -1;
struct ModuleTable {
    StringTable strings;
    std::vector<uint16_t> held;
    std::set<uint16_t> read;
};
bool ReadModuleFileTable(const std::string& path, int language, ModuleTable& out, DWORD& error);
// The same from a module file's bytes, by the library's PE reader (module_image.cpp).
bool ImageModuleTable(const std::vector<uint8_t>& image, int language, ModuleTable& out,
                      DWORD& error);

// The largest module file the library loads, and the largest catalog mlang reads: a catalog of
// such a module, escaped or quoted, with a .po's base text beside each translation.
const size_t kLargestModule = 16 << 20;
const size_t kLargestCatalog = 64 << 20;
// ERROR_FILE_TOO_LARGE.
const DWORD kErrorFileTooLarge = 223;
// Reads the regular file at path whole, refusing at once anything else (a FIFO is not waited
// on) and, unread, a file over limit (kErrorFileTooLarge); false with a Win32 error number.
bool ReadInputFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                   DWORD& error);

// A catalog file's bytes (ReadInputFile, up to kLargestCatalog); false with error set.
struct InputError;
bool ReadCatalogBytes(const std::string& path, std::string& bytes, InputError& error);

// Writes what the stream holds through to the disk (fsync, _commit), so that a full disk or an
// I/O error is seen before the file is put in place; false with errno set.
bool SyncToDisk(FILE* file);

// The items of a comma-separated option value, empty items left out.
std::vector<std::string> SplitList(const std::string& list);

// The locations only one backend has, as label and value: the registry store and the locale
// file on Linux, the registry itself on Windows.
std::vector<std::pair<std::string, std::string>> PlatformLocations();
// Runs a copy of this program named executable, in a temporary directory of its own, with args;
// returns its exit code, or -1 with error set when it could not be run.
int RunAsHost(const std::string& executable, const std::vector<std::string>& args,
              std::string& error);

}  // namespace mlang

#endif
