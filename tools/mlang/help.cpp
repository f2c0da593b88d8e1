// Each command's help: its usage, its options with the form of their values, and one example.
#include "mlang.h"

namespace mlang {

namespace {

struct CommandText {
    const char* command;
    bool takesLanguage;  // its text gets the form of a language tag
    const char* text;
};

const char kLanguageValue[] =
    "  L is a culture tag as module names write it: zh-CN, en-US, zh-TW (a hyphen,\n"
    "  the region in capitals).\n";

const CommandText kCommands[] = {
    {"resolve", true,
     "usage: mlang resolve NAME [--registry] [--web-lang L] [--host EXE] [--trace]\n"
     "  The module path of component NAME (with or without .dll), its language, where the\n"
     "  language came from and the module a host loads, fallbacks included. When the load\n"
     "  falls back or finds nothing, the files that decided it (registry store, login file,\n"
     "  locale file) are named with what is wrong in them.\n"
     "  --registry      take the language from the registry's DefaultLanguage\n"
     "  --web-lang L    resolve as a web host that set client language L (at most 9 characters)\n"
     "  --host EXE      resolve as a host program named EXE (PORTAL.EXE, ADMIN.EXE, Z9EAI.EXE)\n"
     "  --trace         print the library's trace lines\n"
     "  exit 1 when no module loads, or the module is a fallback a broken file caused.\n"
     "example: mlang resolve acc.dll --host PORTAL.EXE\n"},
    {"string", true,
     "usage: mlang string NAME ID [--lang L | --registry] [--web-lang L] [--host EXE] [--trace]\n"
     "  String ID of NAME's module, loaded as a host loads it, or the module of language L.\n"
     "  ID is decimal (12) or hexadecimal (0x0C), 0..65535.\n"
     "  --lang L        load NAME<L>.dll below the install path, else by bare file name\n"
     "  other options as for resolve.\n"
     "example: mlang string acc 1 --lang zh-CN\n"},
    {"format", true,
     "usage: mlang format NAME ID [options of string] [--] [ARG...]\n"
     "  String ID with its placeholders filled: ARG N fills {N:...}. A number (decimal with a\n"
     "  sign, or 0x hexadecimal, 32 bits) for d i u o x X p, text for s S, one character for\n"
     "  c C. \"--\" ends the options, for an argument that begins with --.\n"
     "example: mlang format acc 2 --lang en-US 42 Ann\n"},
    {"dump", true,
     "usage: mlang dump FILE [--lang L] [--json]\n"
     "  Every string of a resource module file (a PE DLL), one \"ID<TAB>TEXT\" a line, TEXT\n"
     "  quoted as a TSV catalog quotes it. A table held in several languages is listed as the\n"
     "  loader takes it, or in language L only.\n"
     "  --lang L        a culture tag (zh-CN) or a language identifier (0x0804, 2052)\n"
     "  --json          {\"file\", \"strings\": [{\"id\", \"text\"}], \"languages\", \"read\"}\n"
     "  A catalog (.po, .json, .tsv) is no module: mlang build makes one from it.\n"
     "example: mlang dump Resources/acczh-CN.dll --lang zh-CN\n"},
    {"check", true,
     "usage: mlang check NAME --langs L1,L2,... [--ref L] [--dir DIR] [--untranslated]\n"
     "        [--stats] [--json]\n"
     "  Identifiers missing from a language, placeholders that differ from the reference\n"
     "  language's, and in every language patterns the formatter refuses, placeholders\n"
     "  numbered outside 0..9, blank strings and UTF-8 read as a code page.\n"
     "  --langs L1,...  the languages, comma-separated, no spaces\n"
     "  --ref L         the reference language (default: the first of --langs)\n"
     "  --dir DIR       read DIR/NAME<L>.dll instead of the modules the library finds\n"
     "  --untranslated  also strings the same as the reference's\n"
     "  --stats         counts per language: translated, fuzzy, untranslated, missing\n"
     "  --json          the findings as JSON\n"
     "example: mlang check acc --dir Resources --langs en-US,zh-CN,zh-TW\n"},
    {"paths", false,
     "usage: mlang paths\n"
     "  The system directory, login file, registry store, locale file, install path and\n"
     "  languages this build of the library uses, and what is wrong in the files it reads.\n"
     "example: mlang paths\n"},
    {"build", true,
     "usage: mlang build IN --lang L -o OUT.dll [--format po|json|tsv] [--langid N]\n"
     "        [--file-version V] [--use-fuzzy]\n"
     "  A resource module from a catalog: .po (msgctxt holds the id), JSON {\"id\": \"text\"}\n"
     "  or TSV ID<TAB>TEXT (UTF-8, or UTF-16 with a byte-order mark).\n"
     "  --lang L        the module's language; a .po's Language header gives it otherwise.\n"
     "                  zh_CN is taken as zh-CN\n"
     "  -o OUT.dll      the module to write; a host loads it as NAME<L>.dll\n"
     "  --format F      the catalog's format when its extension does not say\n"
     "  --langid N      the table's language identifier, 0..0xFFFF (0x0804 or 2052), when\n"
     "                  the tag has none or another is wanted\n"
     "  --file-version V  1 to 4 numbers 0..65535 with dots: 8.610 or 8.610.0.12\n"
     "  --use-fuzzy     take fuzzy .po translations too\n"
     "example: mlang build acczh-CN.po --lang zh-CN -o Resources/acczh-CN.dll\n"},
    {"import", true,
     "usage: mlang import IN -o OUT.dll [options of build]\n"
     "       mlang import NAME --langs L1,L2,... [--dir DIR] -o OUTDIR [--format F]\n"
     "  The first form is build. The second builds DIR/NAME<L>.<F> (F: po, the default, json\n"
     "  or tsv) into OUTDIR/NAME<L>.dll for each language.\n"
     "example: mlang import acc --langs zh-CN,zh-TW --dir po -o Resources\n"},
    {"export", true,
     "usage: mlang export MODULE -o OUT [--base BASE] [--lang L] [--template] [--format F]\n"
     "       mlang export NAME --langs L1,L2,... [--ref L] [--dir DIR] -o OUTDIR [--template]\n"
     "        [--format F]\n"
     "  Modules to catalogs; a .po's msgid is the text of BASE (or of the reference language),\n"
     "  its msgstr the module's. OUT's extension names the format: .po, .pot, .json or .tsv.\n"
     "  --base BASE     the module of the base language\n"
     "  --lang L        the Language header of the .po\n"
     "  --template      write the base language as a .pot\n"
     "example: mlang export Resources/acczh-CN.dll --base Resources/accen-US.dll -o acczh-CN.po\n"},
    {"merge", false,
     "usage: mlang merge DEF.po REF.pot -o OUT.po\n"
     "  Brings a new template into a translation, as msgmerge does: entries kept, new ones\n"
     "  added, changed ones marked fuzzy, vanished ones made obsolete.\n"
     "example: mlang merge acczh-CN.po acc.pot -o acczh-CN.po\n"},
};

}  // namespace

std::string CommandHelp(const std::string& command) {
    for (const CommandText& entry : kCommands) {
        if (command != entry.command) continue;
        std::string text = entry.text;
        if (!entry.takesLanguage) return text;
        size_t example = text.rfind("example: ");
        return text.substr(0, example) + kLanguageValue + text.substr(example);
    }
    return std::string();
}

}  // namespace mlang
