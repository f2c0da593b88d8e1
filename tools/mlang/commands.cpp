// The command line, and the commands that read one string: string and format.
#include "mlang.h"

#include "MultiLangLocations.h"
#include "platform/platform.h"
#include "strings/pattern.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <iterator>
#include <new>

namespace mlang {

namespace {

// Turns a list of arguments into one command and its exit code. Run guards RunCommand, which first
// takes the location options out and puts them in force, then answers help and version itself or
// hands the remaining arguments to a command. The string and format commands share a path: their
// options are parsed, a host's answer may end the command early, a module is loaded through a
// CMultiLang, and the string is read from it. The format command goes on to type its arguments by
// the pattern's placeholders and to pass them as variadic values.
const char kHelp[] =
    "usage: mlang [LOCATIONS] COMMAND ...\n"
    "\n"
    "  resolve NAME [--registry] [--web-lang L] [--host EXE] [--trace]\n"
    "      the module path of component NAME, its language and where the language came from;\n"
    "      --host EXE resolves as a host program named EXE (PORTAL.EXE, ADMIN.EXE...) would\n"
    "  string NAME ID [--lang L | --registry] [--web-lang L] [--host EXE] [--trace]\n"
    "      string ID of NAME's module, loaded as such a host loads it, or for language L\n"
    "  format NAME ID [options of string] [--] [ARG...]\n"
    "      string ID with its placeholders filled: ARG N is argument N, a number for\n"
    "      d i u o x X p, text for s S, one character for c C\n"
    "  dump FILE [--lang L] [--json]\n"
    "      every string of a resource module file, one \"ID<TAB>TEXT\" a line; a table held\n"
    "      in several languages is listed as the loader takes it, or in language L only\n"
    "  check NAME --langs L1,L2,... [--ref L] [--dir DIR] [--untranslated] [--stats] [--json]\n"
    "      identifiers missing from a language, placeholders that differ from the reference\n"
    "      language's (default: the first), and in every language patterns the formatter\n"
    "      refuses, placeholders numbered outside 0..9, blank strings and UTF-8 read as a\n"
    "      code page; --untranslated adds strings the same as the reference's, --stats the\n"
    "      counts per language; modules as the library finds them, or DIR/NAME<L>.dll\n"
    "  check FILE [--format po|json|tsv] [--untranslated] [--stats] [--json]\n"
    "      the same in one catalog, each finding as FILE:LINE: id N: why; --stats counts as\n"
    "      msgfmt --statistics does\n"
    "  paths\n"
    "      the system directory, login file, registry and install path this build uses\n"
    "  build IN --lang L -o OUT.dll [--format po|json|tsv] [--langid N] [--file-version V]\n"
    "        [--use-fuzzy]\n"
    "      a resource module from a catalog: .po (msgctxt holds the id), JSON {\"id\": \"text\"}\n"
    "      or TSV ID<TAB>TEXT\n"
    "  import IN -o OUT.dll [options of build]\n"
    "  import NAME --langs L1,L2,... [--dir DIR] -o OUTDIR [--format F]\n"
    "      build, or DIR/NAME<L>.<F> to OUTDIR/NAME<L>.dll for each language\n"
    "  export MODULE -o OUT [--base BASE] [--lang L] [--template] [--format F]\n"
    "  export NAME --langs L1,L2,... [--ref L] [--dir DIR] -o OUTDIR [--template] [--format F]\n"
    "      modules to catalogs (msgid from BASE or the reference language); --template writes\n"
    "      the base language as a .pot\n"
    "  merge DEF.po REF.pot -o OUT.po\n"
    "      brings a new template into a translation, as msgmerge does\n"
    "\n"
    "LOCATIONS, before or after the command, replace the built-in ones (each an absolute path):\n"
    "  --system-dir DIR        the system directory (TLCOMSQL/Resources, the login files)\n"
    "  --registry-store STORE  Linux: the registry store file; Windows: the key that stands for\n"
    "                          HKEY_LOCAL_MACHINE, as HKEY_CURRENT_USER\\Software\\Tests\n"
    "  --locale-file FILE      Linux: the file that names the system's default locale\n"
    "\n"
    "mlang COMMAND --help shows one command; mlang --version names the build.\n"
    "exit codes: 0 done, 1 not found or failed, 2 usage\n";

// The identifier form's size: a longer result is cut, as a host's would be.
const UINT kFormatResultCapacity = 65536;

struct Slot {
    // Chooses which of the two members below CallFormat passes on; the other one is ignored.
    bool pointer;
    uint32_t number;
    const void* address;
};

// Passes exactly one 32-bit value or one pointer per slot, as the library reads them.
template <typename... Values>
LPCWSTR CallFormat(CMultiLang& lang, UINT id, const Slot* slots, int count, Values... values) {
    // The recursion adds one argument per call, so the number already passed is also the index of
    // the next slot. With count 2 and slots {text, number} the calls carry (), (address), then
    // (address, number), and the last one reaches FormatString.
    constexpr int passed = sizeof...(Values);
    // Ends the template recursion at compile time: the compiler instantiates both kinds of slot at
    // every depth, whatever count is at run time, and would not stop without this bound.
    if constexpr (passed == ml::kPatternMaxPlaceholders) {
        return lang.FormatString(id, kFormatResultCapacity, values...);
    } else {
        if (passed == count) return lang.FormatString(id, kFormatResultCapacity, values...);
        const Slot& slot = slots[passed];
        // The static type matters here, because a variadic callee sees only what was pushed:
        // address goes as a pointer and number as 32 bits, and a mix-up would misread this
        // argument and could misread those after it.
        if (slot.pointer) return CallFormat(lang, id, slots, count, values..., slot.address);
        return CallFormat(lang, id, slots, count, values..., slot.number);
    }
}

// Decimal (with a sign) or 0x hexadecimal, within 32 bits.
bool ParseNumber(const std::string& text, uint32_t& value) {
    // An empty text would convert to 0 with *end at the terminator, and so pass the checks below.
    if (text.empty()) return false;
    // The base is chosen here and not left to strtoll's base 0, which would read "010" as octal 8;
    // here it is 10. A bare "0x" goes to base 10, stops at the x and is refused.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    long long number = strtoll(text.c_str(), &end, hex ? 16 : 10);
    // The range joins the signed and the unsigned 32-bit ranges, -2147483648 to 4294967295. A
    // character left over at *end refuses the whole text, so "12a" is not read as 12.
    if (errno || *end || number < INT32_MIN || number > static_cast<long long>(UINT32_MAX)) {
        return false;
    }
    // A negative number wraps to its 32-bit pattern: -1 becomes 4294967295, which a signed
    // conversion reads back as -1.
    value = static_cast<uint32_t>(number);
    return true;
}

// Loads NAME's module as a host would, or for --lang L; prints why when nothing loads.
bool LoadComponent(CMultiLang& lang, const std::string& name, const Arguments& arguments) {
    WString wideName = FromUtf8(name);
    auto language = arguments.values.find("--lang");
    int registry = arguments.flags.count("--registry") ? 1 : 0;
    HINSTANCE module = nullptr;
    // The type of the second argument picks the overload: an int lets the library resolve the
    // language, a string names it. With --lang given, --registry therefore has no effect.
    if (language == arguments.values.end()) {
        module = lang.LoadResource(wideName.c_str(), registry);
    } else {
        module = lang.LoadResource(wideName.c_str(), FromUtf8(language->second).c_str());
    }
    bool loaded = module != nullptr;
    if (!loaded) {
        std::string which = language == arguments.values.end() ? "" : " for " + language->second;
        Fail(kFailed, "no module of " + name + which + " loads: " + LibraryErrorMessage());
    }
    return loaded;
}

bool LoadString(CMultiLang& lang, UINT id, WString& text) {
    text = lang.LoadResString(id);
    // An empty result counts as a failure, so callers that go on have at least one character of
    // text.
    if (!text.empty()) return true;
    Fail(kFailed, "string " + std::to_string(id) + ": " + LibraryErrorMessage());
    return false;
}

// The values of the arguments, typed by the placeholders that read them. Texts live in wide and
// narrow, which must outlive the slots.
int TypeArguments(const std::vector<Placeholder>& placeholders,
                  const std::vector<std::string>& args, std::vector<WString>& wide,
                  std::vector<std::string>& narrow, Slot* slots, int& count) {
    count = 0;
    // The highest slot read decides the count, not the number of placeholders. A pattern that
    // reads only slot 2 takes three arguments, and one that reads slot 0 twice takes one.
    for (const Placeholder& p : placeholders) count = p.slot + 1 > count ? p.slot + 1 : count;
    if (static_cast<int>(args.size()) != count) {
        return UsageError("the pattern takes " + std::to_string(count) + " argument(s), " +
                          std::to_string(args.size()) + " given");
    }
    // Both vectors get their full size before a pointer into them is taken. Growing them later
    // could move the strings and leave the addresses in slots dangling.
    wide.assign(args.size(), WString());
    narrow.assign(args.size(), std::string());
    bool typed[ml::kPatternMaxPlaceholders] = {false};
    ValueKind kinds[ml::kPatternMaxPlaceholders];
    // A slot below count that no placeholder reads keeps this value and is passed as the number 0,
    // which holds its place in the argument list.
    for (int slot = 0; slot < count; ++slot) slots[slot] = Slot{false, 0, nullptr};
    for (const Placeholder& p : placeholders) {
        // Indexing is in range because args.size() equals count, and count is above every p.slot.
        const std::string& arg = args[p.slot];
        std::string where = "argument " + std::to_string(p.slot) + " (" + p.conversion + ")";
        // One value cannot be read two ways: an integer read as a pointer would crash a host.
        if (typed[p.slot] && kinds[p.slot] != p.kind) {
            return Fail(kFailed, "the pattern reads argument " + std::to_string(p.slot) +
                                     " both as " + ClassOf(kinds[p.slot]) + " and as " +
                                     ClassOf(p.kind));
        }
        // A slot read again with the same kind is simply filled again from the same argument,
        // which gives the same value.
        typed[p.slot] = true;
        kinds[p.slot] = p.kind;
        Slot& slot = slots[p.slot];
        switch (p.kind) {
        case ValueKind::kInteger:
        case ValueKind::kPointer:
            if (!ParseNumber(arg, slot.number)) {
                return UsageError(where + " takes a number: " + arg);
            }
            slot.pointer = p.kind == ValueKind::kPointer;
            // The number is widened without its sign, so on a 64-bit build a pointer argument of
            // -1 becomes 0xFFFFFFFF and not all ones. For an integer the address is set too, but
            // pointer is false and CallFormat passes number.
            slot.address = reinterpret_cast<const void*>(static_cast<uintptr_t>(slot.number));
            break;
        case ValueKind::kWideText:
            // The text is stored first and its address taken after, as assigning to the string may
            // replace its buffer.
            wide[p.slot] = FromUtf8(arg);
            slot = Slot{true, 0, wide[p.slot].c_str()};
            break;
        case ValueKind::kNarrowText:
            narrow[p.slot] = arg;
            slot = Slot{true, 0, narrow[p.slot].c_str()};
            break;
        case ValueKind::kWideChar: {
            WString c = FromUtf8(arg);
            // The test is on the converted text, so a letter that takes two bytes in UTF-8 but one
            // WCHAR is accepted, while an empty argument is refused.
            if (c.size() != 1) return UsageError(where + " takes one character: " + arg);
            slot.number = static_cast<uint16_t>(c[0]);
            break;
        }
        case ValueKind::kNarrowChar:
            // Bytes from 0x80 up are parts of a longer UTF-8 sequence, so alone they would stand
            // for no character.
            if (arg.size() != 1 || static_cast<unsigned char>(arg[0]) >= 0x80) {
                return UsageError(where + " takes one ASCII character: " + arg);
            }
            slot.number = static_cast<unsigned char>(arg[0]);
            break;
        }
    }
    return kDone;
}

// With --trace, the library's trace lines of the command, printed when it is done.
class TracedRun {
public:
    explicit TracedRun(const Arguments& arguments) : m_on(arguments.flags.count("--trace") != 0) {
        // Logging starts in the constructor, so whatever the library traces before this object
        // exists, such as while options are parsed, is not in the log.
        if (m_on) m_log.Start();
    }
    // Printing happens in the destructor, so a copy would stop the log and print it a second time.
    TracedRun(const TracedRun&) = delete;
    TracedRun& operator=(const TracedRun&) = delete;
    ~TracedRun() {
        if (!m_on) return;
        // The log is stopped before it is printed, so that it no longer grows while its lines are
        // written out.
        m_log.Stop();
        m_log.PrintFrom(0);
    }

private:
    bool m_on;
    TraceLog m_log;
};

// Parses the options of string and format, and answers for a --host or takes --web-lang; false
// with code set when the command is done.
bool ParseComponentCommand(const std::string& command, const std::vector<std::string>& args,
                           Arguments& arguments, int& code) {
    // The shared host options are copied into local sets and extended, which leaves the shared
    // sets unchanged for other commands.
    std::set<std::string> values = kHostValues;
    values.insert("--lang");
    std::set<std::string> flags = kHostFlags;
    flags.insert("--trace");
    std::string error;
    if (!ParseArguments(args, flags, values, arguments, error)) {
        code = UsageError(error);
        return false;
    }
    // Callers index positional[0] and positional[1] without a check of their own and rely on this
    // one.
    if (arguments.positional.size() < 2) {
        code = UsageError(command + " takes NAME and ID");
        return false;
    }
    code = AnswerAsHost(command, args, arguments);
    // A negative code means that no host answered and the command goes on in this process; zero or
    // more is the finished command's exit code.
    if (code >= 0) return false;
    return ApplyWebClientLang(arguments, code);
}

}  // namespace

// Sorts args into positionals, flags and values. {"App", "--lang", "de", "--", "--x"} gives the
// positionals App and --x and the value de for --lang. Results are added to out without clearing
// it, and on failure whatever came before the bad argument stays there.
bool ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& flags,
                    const std::set<std::string>& valued, Arguments& out, std::string& error) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only a double hyphen marks an option. An argument such as -5 is positional, so a
        // negative number can be given to format without "--" before it.
        if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            out.positional.push_back(arg);
        } else if (arg == "--") {
            // The marker itself is not stored, but a second "--" after it is an ordinary
            // positional.
            optionsEnded = true;
        } else if (flags.count(arg)) {
            out.flags.insert(arg);
        } else if (valued.count(arg)) {
            if (i + 1 == args.size()) {
                error = arg + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like, so "--lang --trace" gives --lang
            // the value "--trace". When an option is repeated, the last value wins.
            out.values[arg] = args[++i];
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

int UsageError(const std::string& what) { return Fail(kUsage, what + " (see mlang --help)"); }

bool ParseIdentifier(const std::string& text, UINT& id) {
    uint32_t value = 0;
    // ParseNumber would wrap "-1" to 4294967295, which would then pass for an identifier, so a
    // leading minus sign is refused first. On failure id keeps its old value.
    if (text.empty() || text[0] == '-' || !ParseNumber(text, value)) return false;
    id = value;
    return true;
}

namespace {

// The lines of the help that belong to command: those that start with it, and the lines
// indented under them. Empty for a command the help does not name.
std::string CommandHelp(const std::string& command) {
    std::string out;
    bool inCommand = false;
    const std::string help = kHelp;
    for (size_t start = 0; start < help.size();) {
        size_t end = help.find('\n', start);
        std::string line = help.substr(start, end - start);
        start = end == std::string::npos ? help.size() : end + 1;
        // Exactly two spaces before a word start an entry, and deeper lines continue the one
        // above, so the layout of kHelp is part of this logic. A command with several entries,
        // such as import or export, collects them all.
        if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ') {
            // The space after the name keeps a command from matching a longer one that begins with
            // it; the second test accepts a name alone on its line, as paths is.
            inCommand = line.compare(2, command.size() + 1, command + " ") == 0 ||
                        line.substr(2) == command;
        } else if (line.compare(0, 2, "  ") != 0) {
            // Blank lines and headings end an entry. The blank line after merge is what keeps the
            // LOCATIONS section out of its help.
            inCommand = false;
        }
        if (inCommand) out += line + "\n";
    }
    // The two spaces of the first entry's indent are cut to join it to the prefix: "  paths"
    // becomes "usage: mlang paths". Later lines keep their indent.
    return out.empty() ? out : "usage: mlang " + out.substr(2);
}

bool AsksForHelp(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        // After "--" the text belongs to the command, so format can take "--help" as an argument
        // of the pattern.
        if (arg == "--") return false;
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

// The location options with their values, in the order given, as TakeLocations removed them;
// LocationArguments hands them out.
std::vector<std::string> g_locationArguments;

// Takes the location options out of args, anywhere before "--", and puts them in force; false
// with code set when one is refused.
bool TakeLocations(std::vector<std::string>& args, int& code) {
    // Ties each option to the member it sets, so a new location needs only a row here and its line
    // in kHelp.
    const struct {
        const char* option;
        LPCWSTR MultiLangLocations::*field;
    } kOptions[] = {{"--system-dir", &MultiLangLocations::pszSystemDirectory},
                    {"--registry-store", &MultiLangLocations::pszRegistryStore},
                    {"--locale-file", &MultiLangLocations::pszLocaleFile}};
    // The texts are all collected before any pointer to them is taken, because growth of this
    // vector may move short strings and would invalidate earlier c_str() results.
    std::vector<std::pair<std::string, WString>> given;
    for (size_t i = 0; i < args.size() && args[i] != "--";) {
        auto known = std::find_if(std::begin(kOptions), std::end(kOptions),
                                  [&](const auto& option) { return args[i] == option.option; });
        if (known == std::end(kOptions)) {
            ++i;
            continue;
        }
        if (i + 1 == args.size()) {
            code = UsageError(args[i] + " needs a value");
            return false;
        }
        given.emplace_back(args[i], FromUtf8(args[i + 1]));
        g_locationArguments.insert(g_locationArguments.end(), args.begin() + static_cast<long>(i),
                                   args.begin() + static_cast<long>(i) + 2);
        // i stays where it is: the erase moves the next argument into this place, and advancing
        // would skip it.
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    }
    if (given.empty()) return true;
    // The structure carries its own size in the first member; a location that was not given stays
    // null.
    MultiLangLocations locations = {sizeof locations, nullptr, nullptr, nullptr};
    for (const auto& option : given) {
        for (const auto& known : kOptions) {
            // Options are applied in the order given, so when one is repeated the last value is
            // the one passed on.
            if (option.first == known.option) locations.*known.field = option.second.c_str();
        }
    }
    // All locations go in one call, so a refusal yields a single status for the set. The message
    // therefore names every option given, as in "--system-dir, --locale-file: ...".
    DWORD status = SetMultiLangLocations(&locations);
    if (status == 0) return true;
    std::string options;
    for (const auto& option : given) options += (options.empty() ? "" : ", ") + option.first;
    code = UsageError(options + ": " + SystemErrorText(status));
    return false;
}

// args is taken by value because TakeLocations erases from it.
int RunCommand(std::vector<std::string> args) {
    int code = kDone;
    if (!TakeLocations(args, code)) return code;
    // Tested after the locations are taken out, since they may have been the only arguments;
    // args[0] is then the command even when options stood before it.
    if (args.empty()) return UsageError("no command");
    const std::string& command = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h" || command == "help") {
        std::string one = rest.empty() ? "" : CommandHelp(rest[0]);
        if (!rest.empty() && one.empty()) return UsageError("unknown command " + rest[0]);
        Print(one.empty() ? kHelp : one);
        return kDone;
    }
    if (command == "--version") {
        Print(VersionLine() + "\n");
        return kDone;
    }
    // Help is answered before any command runs, so "--help" or "-h" ahead of "--" wins even where
    // it stands as an option's value.
    if (AsksForHelp(rest)) {
        std::string one = CommandHelp(command);
        if (one.empty()) return UsageError("unknown command " + command);
        Print(one);
        return kDone;
    }
    if (command == "paths") return Paths(rest);
    if (command == "resolve") return Resolve(rest);
    if (command == "string") return String(rest);
    if (command == "format") return Format(rest);
    if (command == "dump") return Dump(rest);
    if (command == "check") return Check(rest);
    if (command == "build") return Build(rest);
    if (command == "import") return Import(rest);
    if (command == "export") return Export(rest);
    if (command == "merge") return Merge(rest);
    return UsageError("unknown command " + command);
}

}  // namespace

const std::vector<std::string>& LocationArguments() { return g_locationArguments; }

int Run(const std::vector<std::string>& args) {
    try {
        // Only a failed allocation is turned into an exit code; any other exception passes through
        // to the caller.
        return RunCommand(args);
    } catch (const std::bad_alloc&) {
        return Fail(kFailed, "out of memory");
    }
}

int String(const std::vector<std::string>& args) {
    Arguments arguments;
    int code = kDone;
    if (!ParseComponentCommand("string", args, arguments, code)) return code;
    UINT id = 0;
    // ParseComponentCommand has ensured at least two positionals, so this refuses extra ones,
    // which format would take as arguments.
    if (arguments.positional.size() != 2) return UsageError("string takes NAME and ID");
    if (!ParseIdentifier(arguments.positional[1], id)) {
        return UsageError("not a string identifier: " + arguments.positional[1]);
    }
    // Declared before lang and so destroyed after it: the trace also covers the library's work in
    // lang's destructor, and comes out after the command's own text.
    TracedRun trace(arguments);
    CMultiLang lang;
    WString text;
    // Each helper prints its own reason, so no message is added here, and the string is looked up
    // only once a module has loaded.
    if (!LoadComponent(lang, arguments.positional[0], arguments) || !LoadString(lang, id, text)) {
        return kFailed;
    }
    Print(ToUtf8(text) + "\n");
    return kDone;
}

int Format(const std::vector<std::string>& args) {
    Arguments arguments;
    int code = kDone;
    if (!ParseComponentCommand("format", args, arguments, code)) return code;
    UINT id = 0;
    if (!ParseIdentifier(arguments.positional[1], id)) {
        return UsageError("not a string identifier: " + arguments.positional[1]);
    }
    TracedRun trace(arguments);
    CMultiLang lang;
    WString pattern;
    if (!LoadComponent(lang, arguments.positional[0], arguments)) return kFailed;
    if (!LoadString(lang, id, pattern)) return kFailed;
    // The pattern is read here only to learn its placeholders; the formatting below is done by
    // identifier through the library.
    std::vector<Placeholder> placeholders;
    if (!ReadPlaceholders(pattern, placeholders)) {
        return Fail(kFailed, "string " + std::to_string(id) +
                                 " is no pattern the formatter takes: " + ToUtf8(pattern));
    }
    std::vector<std::string> values(arguments.positional.begin() + 2, arguments.positional.end());
    // These own the texts that slots points to, so they must live until both CallFormat and the
    // probe below are done.
    std::vector<WString> wide;
    std::vector<std::string> narrow;
    Slot slots[ml::kPatternMaxPlaceholders];
    int count = 0;
    int typed = TypeArguments(placeholders, values, wide, narrow, slots, count);
    // TypeArguments has already reported the problem; the code passes on its distinction between a
    // usage error and a pattern that cannot be served.
    if (typed != kDone) return typed;

    WString result = CallFormat(lang, id, slots, count);
    // An empty result is not yet an error, since a pattern of one text placeholder given an empty
    // argument also yields nothing. The same pattern and values are formatted again for their
    // verdict.
    if (result.empty()) {
        // The identifier form answers a refused pattern with an empty string and no message.
        ml::platform::FormatValue probe[ml::kPatternMaxPlaceholders];
        for (int slot = 0; slot < count; ++slot) {
            if (slots[slot].pointer) {
                probe[slot].pointer = slots[slot].address;
            } else {
                probe[slot].number = slots[slot].number;
            }
        }
        // Only the verdict is wanted, so a minimal buffer will do and its content is dropped.
        WCHAR scratch[2];
        int verdict = ml::FormatPatternSlots(scratch, 2, pattern.c_str(), probe, count);
        if (verdict == ml::kFormatRefused || verdict == ml::kFormatTooWide) {
            return Fail(kFailed, "the formatter refuses string " + std::to_string(id) + ": " +
                                     ToUtf8(pattern));
        }
    }
    Print(ToUtf8(result) + "\n");
    return kDone;
}

}  // namespace mlang
