// The PE reader against the Windows loader: dump_strings.exe lists under Wine every string that
// LoadStringW finds in a module, and the reader must find exactly the same strings in the same
// file. Compile definitions: MULTILANG_DUMP_STRINGS (the cross-built dump_strings.exe),
// MULTILANG_WINE (the wine command) and MULTILANG_FIXTURE_DIR. WINEPREFIX must name the prefix to
// use (the test never falls back to the user's own); Wine's DLLs are read from its system32.
#include "formats/pe_string_table.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Strings = std::map<UINT, std::u16string>;

struct Dump {
    bool ok = false;
    uint16_t systemLanguage = 0;
    Strings strings;
};

// Runs dump_strings.exe on path under Wine in the given locale and reads its listing.
Dump LoaderStrings(const std::string& path, const std::string& locale) {
    Dump dump;
    std::string command = "LC_ALL=" + locale + ".UTF-8 LANG=" + locale + ".UTF-8 '" +
                          MULTILANG_WINE + "' '" + MULTILANG_DUMP_STRINGS + "' 'Z:" + path +
                          "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return dump;
    std::string output;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe.get())) > 0) output.append(chunk, n);
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        if (line.compare(0, 5, "lang ") == 0) {
            std::string word;
            unsigned system = 0;
            fields >> word >> std::hex >> system;
            dump.systemLanguage = static_cast<uint16_t>(system);
            dump.ok = true;
            continue;
        }
        UINT id;
        size_t length;
        fields >> id >> length;
        std::u16string text;
        unsigned unit;
        while (fields >> std::hex >> unit) text += static_cast<char16_t>(unit);
        EXPECT_EQ(text.size(), length) << path << " id " << id;
        dump.strings[id] = text;
    }
    return dump;
}

Strings ReaderStrings(const std::string& path, uint16_t systemLanguage) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    ml::formats::PeStringTable table;
    EXPECT_EQ(table.Parse(image.data(), image.size(), systemLanguage), 0u) << path;
    Strings strings;
    for (UINT id = 0; id <= 0xFFFF; ++id) {
        const uint8_t* units;
        uint32_t length;
        if (!table.Find(id, units, length)) continue;
        std::u16string text(length, u'\0');
        memcpy(&text[0], units, length * 2);
        strings[id] = text;
    }
    return strings;
}

std::string FixturePath(const char* name) {
    return std::string(MULTILANG_FIXTURE_DIR) + "/" + name;
}

// Called after a first Wine run, which creates a new prefix with its system32.
std::vector<std::string> Modules(const std::string& prefix) {
    std::vector<std::string> modules;
    for (const char* name : {"accen-US.dll", "acczh-CN.dll", "acczh-TW.dll", "langs.dll"}) {
        modules.push_back(FixturePath(name));
    }
    for (const char* name : {"shell32.dll", "comdlg32.dll", "user32.dll", "comctl32.dll"}) {
        std::string path = prefix + "/drive_c/windows/system32/" + name;
        if (std::ifstream(path)) modules.push_back(path);
    }
    return modules;
}

// Wine's DLLs hold blocks in dozens of languages, many with the neutral sub-language (German
// as 0x0007), so each locale takes a different path through the language choice.
TEST(PeDifferential, ReaderFindsWhatTheLoaderFinds) {
    const char* prefix = getenv("WINEPREFIX");
    if (!prefix) GTEST_SKIP() << "WINEPREFIX is not set";
    if (!LoaderStrings(FixturePath("accen-US.dll"), "en_US").ok) {
        GTEST_SKIP() << "dump_strings.exe did not run under " MULTILANG_WINE;
    }
    const std::vector<std::string> modules = Modules(prefix);
    EXPECT_GT(modules.size(), 4u) << "no Wine DLLs in " << prefix;
    for (const char* locale : {"en_US", "zh_TW", "zh_HK", "de_DE"}) {
        for (const std::string& module : modules) {
            Dump loader = LoaderStrings(module, locale);
            ASSERT_TRUE(loader.ok) << locale << " " << module;
            Strings reader = ReaderStrings(module, loader.systemLanguage);
            EXPECT_FALSE(loader.strings.empty()) << module;
            EXPECT_EQ(reader.size(), loader.strings.size()) << locale << " " << module;
            int differences = 0;
            for (const auto& entry : loader.strings) {
                auto found = reader.find(entry.first);
                bool same = found != reader.end() && found->second == entry.second;
                if (!same && ++differences <= 5) {
                    ADD_FAILURE() << locale << " " << module << " id " << entry.first;
                }
            }
            EXPECT_EQ(differences, 0) << locale << " " << module;
        }
    }
}

}  // namespace
