// The commands between modules and translators' files: build (a catalog to a module), import
// (one or a component's set), export (modules to catalogs, or the base language as a .pot) and
// merge (a new .pot into a translation, as msgmerge does).
#include "mlang.h"

#include "catalog/catalog.h"
#include "formats/locale_names.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace mlang {

namespace {

// Carries strings between resource modules and catalog files, one function for each command. Build
// and the per-language loop of Import meet in BuildModule, where ReadCatalog fills a string table,
// a module image is made of it in memory and WriteBytes puts it on disk. Export loads each Module
// and passes it to WriteCatalog, which for .po first merges with a catalog already at the output.
// Helpers that return false have either reported the error themselves or set a code or reason for
// the caller to return or report.
const std::set<std::string> kBuildValues = {"--lang", "--output", "--format", "--langid",
                                            "--file-version"};
const std::set<std::string> kBuildFlags = {"--use-fuzzy"};
// Import and Export add these to their own options. The presence of --langs is what switches
// either command from a single file to a set.
const std::set<std::string> kSetValues = {"--langs", "--ref", "--dir"};

// "-o" is the one short option, as compilers spell it.
std::vector<std::string> WithLongOutput(const std::vector<std::string>& args) {
    std::vector<std::string> out(args);
    for (std::string& arg : out) {
        // What follows "--" stays as written, so a file may be called "-o".
        if (arg == "--") break;
        if (arg == "-o") arg = "--output";
    }
    return out;
}

// On false, code is the exit code the command must return; on true it is left alone.
bool Parse(const std::vector<std::string>& args, const std::set<std::string>& flags,
           std::set<std::string> values, Arguments& out, int& code) {
    std::string error;
    if (ParseArguments(WithLongOutput(args), flags, values, out, error)) return true;
    code = UsageError(error);
    return false;
}

// An absent option and an empty one look alike here. Where the difference matters, as with
// --langs, callers ask values.count instead.
std::string Value(const Arguments& arguments, const std::string& option) {
    auto found = arguments.values.find(option);
    return found == arguments.values.end() ? std::string() : found->second;
}

// Every file mlang writes comes through here: it is written beside path, each write, the flush
// to disk and the close checked, and renamed over path only then, so a full disk or an I/O error
// fails the command and leaves the old file as it was.
bool WriteBytes(const std::string& path, const void* data, size_t size, std::string& why) {
    // The same directory keeps both names on one file system, where a rename need not copy any
    // data.
    std::string partial = path + ".partial";
    FILE* out = fopen(partial.c_str(), "wb");
    if (!out) {
        why = std::string("cannot be written: ") + strerror(errno);
        return false;
    }
    // An empty buffer may come with a null pointer, so fwrite is skipped for size 0; the empty
    // file is still flushed.
    bool written = (size == 0 || fwrite(data, 1, size, out) == size) && SyncToDisk(out);
    // Saved at once, since fclose may set errno anew.
    int failure = errno;
    // The file is closed even after a failed write, but a close error is reported only when
    // nothing failed before it, so the message gives the first cause.
    if (fclose(out) != 0 && written) {
        written = false;
        failure = errno;
    }
    if (!written) {
        std::remove(partial.c_str());
        why = std::string("cannot be written: ") + strerror(failure);
        return false;
    }
    std::error_code error;
    // std::filesystem::rename replaces an existing file on Windows too, where the C rename refuses
    // to.
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::remove(partial.c_str());
        why = "cannot be written: " + error.message();
        return false;
    }
    return true;
}

CatalogFormat FormatFor(const Arguments& arguments, const std::string& path) {
    std::string named = Value(arguments, "--format");
    // A --format that names no known format gives kUnknown; it does not fall back to the
    // extension.
    return named.empty() ? CatalogFormatOfPath(path) : CatalogFormatNamed(named);
}

const char* Extension(CatalogFormat format) {
    switch (format) {
    case CatalogFormat::kPo: return ".po";
    case CatalogFormat::kJson: return ".json";
    case CatalogFormat::kTsv: return ".tsv";
    case CatalogFormat::kUnknown: break;
    }
    return "";
}

// --- Catalogs to modules ----------------------------------------------------------------------

struct BuildRequest {
    std::string input;
    std::string output;
    std::string language;  // may come from a .po header
    CatalogFormat format = CatalogFormat::kUnknown;
    // Empty means that the id is looked up from the language. It is kept as text so that an error
    // can quote it.
    std::string languageId;  // --langid, as written
    FileVersion version;
    bool useFuzzy = false;
};

// Base 0 takes decimal, 0x hexadecimal and octal with a leading 0: 1033, 0x409 and 02011 are the
// same id.
bool ParseLanguageId(const std::string& text, uint16_t& id) {
    char* end = nullptr;
    unsigned long value = strtoul(text.c_str(), &end, 0);
    // strtoul turns an empty text into 0 and accepts a minus sign, so both are refused here. *end
    // catches trailing characters, and a number too large for unsigned long comes back as its
    // maximum, which fails the range test.
    if (text.empty() || *end || value > 0xFFFF || text[0] == '-') return false;
    id = static_cast<uint16_t>(value);
    return true;
}

bool ReadCatalog(BuildRequest& request, StringTable& strings) {
    InputError error;
    bool read = false;
    if (request.format == CatalogFormat::kPo) {
        PoCatalog catalog;
        std::string bytes;  // libgettextpo opens the file itself: it is checked first
        // The chain stops at its first failure, so error describes that step.
        read = ReadCatalogBytes(request.input, bytes, error) &&
               ReadPoCatalog(request.input, catalog, error) &&
               PoStrings(request.input, catalog, request.useFuzzy, strings, error);
        // --lang wins: the header's language is used only when none was given. This is why request
        // is changed in place.
        if (read && request.language.empty()) request.language = catalog.Language();
    } else {
        std::string bytes;
        read = ReadCatalogBytes(request.input, bytes, error) &&
               (request.format == CatalogFormat::kJson
                    ? ReadJsonCatalog(request.input, bytes, strings, error)
                    : ReadTsvCatalog(request.input, bytes, strings, error));
    }
    if (!read) Fail(kFailed, error.Text());
    return read;
}

int BuildModule(BuildRequest request) {
    if (request.format == CatalogFormat::kUnknown) {
        return UsageError("which format is " + request.input + "? Name it with --format po|json|tsv");
    }
    StringTable strings;
    if (!ReadCatalog(request, strings)) return kFailed;
    // Can be judged only after the catalog is read, since a .po may have supplied the language.
    if (request.language.empty()) {
        return UsageError(request.input + ": give the module's language with --lang");
    }
    uint16_t languageId = kLanguageIdUnspecified;
    if (!request.languageId.empty()) {
        // An explicit --langid comes first, and the language tag is then not looked up at all.
        if (!ParseLanguageId(request.languageId, languageId)) {
            return UsageError("--langid takes a number in 0..0xFFFF: " + request.languageId);
        }
    } else if (!ml::formats::LangIDOfTag(request.language, languageId)) {
        // The loader reads a single-language table whatever its tag.
        Fail(kDone, "warning: " + request.language +
                        " has no Windows language id; the table is tagged 0x1000 "
                        "(custom, unspecified). Give --langid to choose one");
    }
    std::vector<uint8_t> image;
    std::string why;
    // The image is complete in memory before the output is touched, so a failure here leaves an
    // existing module as it was.
    if (!WriteResourceModule(strings, languageId, request.version, image, why)) {
        return Fail(kFailed, request.input + ": " + why);
    }
    if (!WriteBytes(request.output, image.data(), image.size(), why)) {
        return Fail(kFailed, request.output + ": " + why);
    }
    // "0x", four digits and the terminator take 7 bytes; a uint16_t never needs more digits.
    char id[8];
    snprintf(id, sizeof id, "0x%04X", languageId);
    Print(request.output + ": " + std::to_string(strings.size()) + " strings in " +
          request.language + " (" + id + ")\n");
    return kDone;
}

// Fills in only what the options say. The caller sets input, output and format, and Import also
// replaces the language for each module.
bool BuildRequestOf(const Arguments& arguments, BuildRequest& request, int& code) {
    request.language = Value(arguments, "--lang");
    request.languageId = Value(arguments, "--langid");
    request.useFuzzy = arguments.flags.count("--use-fuzzy") != 0;
    std::string version = Value(arguments, "--file-version");
    // Without --file-version the request keeps the FileVersion it was made with.
    if (!version.empty() && !ParseFileVersion(version, request.version)) {
        code = UsageError("--file-version takes 1 to 4 numbers 0..65535 with dots: " + version);
        return false;
    }
    return true;
}

// --- Modules to catalogs ----------------------------------------------------------------------

struct Module {
    // Set by the caller before loading. It is empty when a single module is exported without
    // --lang.
    std::string language;
    StringTable strings;
};

// Reports a failure itself, so callers just return kFailed.
bool LoadModuleFile(const std::string& path, Module& module) {
    DWORD error = 0;
    if (ReadModuleFileStrings(path, module.strings, error)) return true;
    Fail(kFailed, path + ": " + SystemErrorText(error));
    return false;
}

// A component's module in one language, found as check finds it.
bool LoadComponentModule(const std::string& name, const std::string& dir, Module& module) {
    // The language is part of the file name: dir "out", name "app" and language "DE" give
    // out/appDE.dll.
    if (!dir.empty()) return LoadModuleFile(dir + "/" + name + module.language + ".dll", module);
    CMultiLang lang;
    if (!lang.LoadResource(FromUtf8(name).c_str(), FromUtf8(module.language).c_str())) {
        Fail(kFailed, module.language + ": no module of " + name + " loads: " +
                          LibraryErrorMessage());
        return false;
    }
    // lang lasts only for this call, so the strings are listed into module before it goes.
    ListModuleStrings(lang.GetResourceHandle(), module.strings);
    return true;
}

// Prints the reason itself when it returns false. badAt counts UTF-16 units, not characters or
// bytes.
bool Utf8Of(const WString& text, UINT id, std::string& out, bool po) {
    size_t badAt = 0;
    if (!EncodeUtf8(text, out, badAt)) {
        Fail(kFailed, "string " + std::to_string(id) + " holds an unpaired surrogate at unit " +
                          std::to_string(badAt) + ", which UTF-8 cannot carry");
        return false;
    }
    if (po && out.find('\0') != std::string::npos) {
        Fail(kFailed, "string " + std::to_string(id) + " holds a NUL character, which .po cannot "
                      "carry; export it as JSON or TSV");
        return false;
    }
    return true;
}

// msgid is the base language's text where the base has the string, else the module's own.
bool PoOf(const Module& module, const Module* base, bool templ, PoCatalog& catalog) {
    // A template belongs to no language, so its header is made with an empty one.
    catalog.header = PoHeader(templ ? "" : module.language);
    for (const auto& entry : module.strings) {
        PoEntry po;
        po.id = entry.first;
        // The loop follows the module, not the base. With 5 and 9 in the module and 5 and 7 in the
        // base, 5 takes its msgid from the base, 9 uses its own text for both msgid and msgstr,
        // and 7 does not appear.
        const WString* source = &entry.second;
        if (base) {
            auto found = base->strings.find(entry.first);
            if (found != base->strings.end()) source = &found->second;
        }
        if (!Utf8Of(*source, entry.first, po.msgid, true)) return false;
        // In a template msgstr stays empty.
        if (!templ && !Utf8Of(entry.second, entry.first, po.msgstr, true)) return false;
        catalog.entries.push_back(std::move(po));
    }
    return true;
}

// The translators' catalog already at output, which an export starts from: its marks, comments
// and obsolete entries are theirs. False, with the reason given, when one is there but cannot be
// read: it is never written over.
bool GivenCatalog(const std::string& output, bool& present, PoCatalog& given) {
    std::error_code error;
    present = std::filesystem::exists(output, error);
    // True covers both no file and a file that was read; present tells the two apart.
    if (!present) return true;
    InputError read;
    std::string bytes;
    if (ReadCatalogBytes(output, bytes, read) && ReadPoCatalog(output, given, read)) return true;
    Fail(kFailed, read.Text() + " (an export starts from the catalog at " + output +
                      "; mend it, or remove it to write a new one)");
    return false;
}

// The module as a catalog, exported into the one at output when there is one.
bool ExportedPo(const Module& module, const Module* base, bool templ, const std::string& output,
                PoCatalog& catalog, std::string& into) {
    PoCatalog fresh, given;
    bool present = false;
    // The fresh catalog comes first, so a string that .po cannot carry stops the export before the
    // existing file is read.
    if (!PoOf(module, base, templ, fresh) || !GivenCatalog(output, present, given)) return false;
    if (!present) {
        catalog = std::move(fresh);
        return true;
    }
    MergeSummary summary;
    size_t updated = 0;
    if (templ) {
        // A template holds no translations, and no obsolete entries.
        catalog = MergePoCatalogs(given, fresh, summary);
        std::vector<PoEntry> live;
        for (PoEntry& entry : catalog.entries) {
            if (!entry.obsolete) live.push_back(std::move(entry));
        }
        // Puts the remaining entries in place in their old order. The summary was counted by the
        // merge, so the message still tells how many are gone.
        catalog.entries.swap(live);
        into = " (into the template there: " + std::to_string(summary.added) + " new, " +
               std::to_string(summary.obsolete) + " gone)";
        return true;
    }
    // Unlike the template case, obsolete entries are not filtered out here.
    catalog = ExportIntoPoCatalog(given, fresh, summary, updated);
    into = " (into the catalog there: " + std::to_string(updated) + " updated from the module, " +
           std::to_string(summary.added) + " new, " + std::to_string(summary.fuzzy) + " fuzzy, " +
           std::to_string(summary.obsolete) + " obsolete)";
    return true;
}

// base and templ matter only for .po. JSON and TSV are written from the module's strings alone and
// replace whatever is at output.
int WriteCatalog(const Module& module, const Module* base, bool templ, CatalogFormat format,
                 const std::string& output) {
    std::string text, why, into;
    UINT badId = 0;
    bool ok = true;
    if (format == CatalogFormat::kPo) {
        PoCatalog catalog;
        if (!ExportedPo(module, base, templ, output, catalog, into)) return kFailed;
        // Either step puts its reason in why, so one message serves both.
        if (!WritePoCatalog(catalog, text, why) ||
            !WriteBytes(output, text.data(), text.size(), why)) {
            return Fail(kFailed, output + ": " + why);
        }
    } else {
        ok = format == CatalogFormat::kJson ? WriteJsonCatalog(module.strings, text, badId)
                                            : WriteTsvCatalog(module.strings, text, badId);
        if (!ok) {
            std::string unused;
            // The writer gives only the id. Converting that string again is done for the message
            // Utf8Of prints, which tells where the bad unit is.
            Utf8Of(module.strings.at(badId), badId, unused, false);
            return kFailed;
        }
        if (!WriteBytes(output, text.data(), text.size(), why)) {
            return Fail(kFailed, output + ": " + why);
        }
    }
    // into is empty unless the export was merged into an existing .po or .pot.
    Print(output + ": " + std::to_string(module.strings.size()) + " strings" +
          (module.language.empty() ? "" : " in " + module.language) + into + "\n");
    return kDone;
}

// On false, code holds what the command returns: a usage error for a wrong choice, kFailed for a
// format this build cannot handle.
bool CheckFormat(CatalogFormat format, bool templ, const std::string& what, int& code) {
    if (format == CatalogFormat::kUnknown) {
        code = UsageError("which format is " + what + "? Name it with --format po|json|tsv");
        return false;
    }
    if (templ && format != CatalogFormat::kPo) {
        code = UsageError("--template writes a .pot");
        return false;
    }
    if (format == CatalogFormat::kPo && !PoSupported()) {
        code = Fail(kFailed, ".po catalogs need libgettextpo, which this build of mlang lacks");
        return false;
    }
    return true;
}

}  // namespace

bool ReadCatalogBytes(const std::string& path, std::string& bytes, InputError& error) {
    std::vector<uint8_t> read;
    DWORD code = 0;
    if (ReadInputFile(path, kLargestCatalog, read, code)) {
        bytes.assign(read.begin(), read.end());
        return true;
    }
    error = InputError{path, 0, code == kErrorFileTooLarge
                                    ? "is larger than 64 MiB, more than a catalog of a module holds"
                                    : "cannot be read: " + SystemErrorText(code)};
    return false;
}

int Build(const std::vector<std::string>& args) {
    Arguments arguments;
    int code = kDone;
    if (!Parse(args, kBuildFlags, kBuildValues, arguments, code)) return code;
    if (arguments.positional.size() != 1) return UsageError("build takes one catalog IN");
    BuildRequest request;
    if (!BuildRequestOf(arguments, request, code)) return code;
    request.input = arguments.positional[0];
    request.output = Value(arguments, "--output");
    if (request.output.empty()) return UsageError("build needs -o OUT.dll");
    // The format follows from the input's name, as the output is always a module. An unknown one
    // is refused in BuildModule.
    request.format = FormatFor(arguments, request.input);
    if (request.format == CatalogFormat::kPo && !PoSupported()) {
        return Fail(kFailed, ".po catalogs need libgettextpo, which this build of mlang lacks");
    }
    return BuildModule(request);
}

int Import(const std::vector<std::string>& args) {
    std::set<std::string> values = kBuildValues;
    values.insert(kSetValues.begin(), kSetValues.end());
    Arguments arguments;
    int code = kDone;
    if (!Parse(args, kBuildFlags, values, arguments, code)) return code;
    // Build gets the untouched arguments and parses them again, this time against its own options
    // without those for sets.
    if (!arguments.values.count("--langs")) return Build(args);
    // A component's set: DIR/NAME<L>.<ext> to OUTDIR/NAME<L>.dll for each language.
    if (arguments.positional.size() != 1) return UsageError("import takes one component NAME");
    std::string name = arguments.positional[0];
    // For a set, --output names a directory, not a file.
    std::string dir = Value(arguments, "--dir"), out = Value(arguments, "--output");
    if (out.empty()) return UsageError("import needs -o OUTDIR");
    // Without --format the name is empty, which gives kUnknown, and the set is taken to be .po.
    CatalogFormat format = CatalogFormatNamed(Value(arguments, "--format"));
    if (format == CatalogFormat::kUnknown) format = CatalogFormat::kPo;
    if (!CheckFormat(format, false, "the set", code)) return code;
    int result = kDone;
    for (const std::string& language : SplitList(Value(arguments, "--langs"))) {
        // A new request for each language, so that nothing carries over from the one before.
        BuildRequest request;
        if (!BuildRequestOf(arguments, request, code)) return code;
        // Never empty for a named language, so the header of its .po is not asked.
        request.language = language;
        request.format = format;
        // With no --dir, name "app" and language "DE" read ./appDE.po and write appDE.dll in the
        // output directory.
        request.input = (dir.empty() ? "." : dir) + "/" + name + language + Extension(format);
        request.output = out + "/" + name + language + ".dll";
        int built = BuildModule(request);
        // One failed language does not stop the others; the command returns the code of the last
        // failure.
        if (built != kDone) result = built;
    }
    return result;
}

int Export(const std::vector<std::string>& args) {
    std::set<std::string> values = {"--output", "--format", "--base", "--lang"};
    values.insert(kSetValues.begin(), kSetValues.end());
    Arguments arguments;
    int code = kDone;
    if (!Parse(args, {"--template"}, values, arguments, code)) return code;
    if (arguments.positional.size() != 1) return UsageError("export takes one MODULE or NAME");
    bool templ = arguments.flags.count("--template") != 0;
    std::string output = Value(arguments, "--output");
    if (output.empty()) return UsageError("export needs -o OUT");

    if (!arguments.values.count("--langs")) {
        CatalogFormat format = FormatFor(arguments, output);
        if (!CheckFormat(format, templ, output, code)) return code;
        Module module, base;
        // Only a label: it goes into the .po header and the closing message, and does not select
        // what is loaded.
        module.language = Value(arguments, "--lang");
        if (!LoadModuleFile(arguments.positional[0], module)) return kFailed;
        std::string basePath = Value(arguments, "--base");
        if (!basePath.empty() && !LoadModuleFile(basePath, base)) return kFailed;
        // A null base tells PoOf to take the module's own text as msgid.
        return WriteCatalog(module, basePath.empty() ? nullptr : &base, templ, format, output);
    }

    // A component's set: OUTDIR/NAME<L>.<ext>, msgid from the reference language (the first
    // unless --ref names another); --template writes OUTDIR/NAME.pot from it alone.
    std::string name = arguments.positional[0], dir = Value(arguments, "--dir");
    CatalogFormat format = CatalogFormatNamed(Value(arguments, "--format"));
    if (format == CatalogFormat::kUnknown) format = CatalogFormat::kPo;
    if (!CheckFormat(format, templ, "the set", code)) return code;
    std::vector<Module> modules;
    for (const std::string& language : SplitList(Value(arguments, "--langs"))) {
        modules.emplace_back();
        modules.back().language = language;
    }
    if (modules.empty()) return UsageError("--langs names no language");
    std::string ref = Value(arguments, "--ref");
    // Index 0, the first of --langs, unless --ref moves it.
    size_t reference = 0;
    if (!ref.empty()) {
        while (reference < modules.size() && modules[reference].language != ref) ++reference;
        // The names are compared exactly, so --ref has to be spelled as in --langs.
        if (reference == modules.size()) return UsageError("--ref must be one of --langs");
    }
    for (Module& module : modules) {
        // All modules are loaded before the first catalog is written, so one that does not load
        // leaves every output as it was.
        if (!LoadComponentModule(name, dir, module)) return kFailed;
    }
    // A reference into modules, which must not grow from here on.
    const Module& base = modules[reference];
    // Without a base the reference language's own texts become the msgids, and the file name
    // carries no language.
    if (templ) return WriteCatalog(base, nullptr, true, format, output + "/" + name + ".pot");
    int result = kDone;
    for (const Module& module : modules) {
        // The reference language is exported too, with itself as base, so its msgid and msgstr are
        // the same.
        int written = WriteCatalog(module, &base, false, format,
                                   output + "/" + name + module.language + Extension(format));
        // As in Import, the remaining languages are still written after a failure.
        if (written != kDone) result = written;
    }
    return result;
}

int Merge(const std::vector<std::string>& args) {
    Arguments arguments;
    int code = kDone;
    if (!Parse(args, {}, {"--output"}, arguments, code)) return code;
    if (arguments.positional.size() != 2) {
        return UsageError("merge takes a translation DEF.po and a template REF.pot");
    }
    if (!PoSupported()) {
        return Fail(kFailed, ".po catalogs need libgettextpo, which this build of mlang lacks");
    }
    std::string output = Value(arguments, "--output");
    if (output.empty()) return UsageError("merge needs -o OUT.po");
    PoCatalog translation, templ;
    InputError error;
    std::string bytes;  // libgettextpo opens the files itself: they are checked first
    // bytes is overwritten by the second call, as only the outcome of these two checks is used.
    // Both files pass before either is parsed.
    if (!ReadCatalogBytes(arguments.positional[0], bytes, error) ||
        !ReadCatalogBytes(arguments.positional[1], bytes, error) ||
        !ReadPoCatalog(arguments.positional[0], translation, error) ||
        !ReadPoCatalog(arguments.positional[1], templ, error)) {
        return Fail(kFailed, error.Text());
    }
    MergeSummary summary;
    PoCatalog merged = MergePoCatalogs(translation, templ, summary);
    std::string text, why;
    // Nothing is written until both inputs are read and merged, so OUT.po may be DEF.po itself.
    if (!WritePoCatalog(merged, text, why) || !WriteBytes(output, text.data(), text.size(), why)) {
        return Fail(kFailed, output + ": " + why);
    }
    Print(output + ": " + std::to_string(summary.kept) + " kept, " +
          std::to_string(summary.added) + " new, " + std::to_string(summary.fuzzy) + " fuzzy, " +
          std::to_string(summary.obsolete) + " obsolete\n");
    return kDone;
}

}  // namespace mlang
