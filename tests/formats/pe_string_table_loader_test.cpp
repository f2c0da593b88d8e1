// The portable string-table reader against the Windows loader in the same process: every string
// LoadStringW finds in a module, the reader finds too, the same, in the same file. The modules are
// the fixtures and Wine's own DLLs, whose blocks come in dozens of languages, many with the
// neutral sub-language (German as 0x0007); the test runs in several locales, so each takes a
// different path through the language choice. MULTILANG_FIXTURE_DIR names the fixtures.
#include "platform/win32/windows.h"

#include "formats/pe_string_table.h"

#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using Strings = std::map<UINT, std::wstring>;

Strings LoaderStrings(const std::string& path) {
    Strings strings;
    HMODULE module = ::LoadLibraryExA(path.c_str(), nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    EXPECT_NE(module, nullptr) << path << ": error " << ::GetLastError();
    if (!module) return strings;
    static WCHAR buffer[65536];
    for (UINT id = 0; id <= 0xFFFF; ++id) {
        int length = ::LoadStringW(module, id, buffer, 65536);
        if (length > 0) strings[id].assign(buffer, static_cast<size_t>(length));
    }
    ::FreeLibrary(module);
    return strings;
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
        std::wstring text(length, L'\0');
        memcpy(&text[0], units, length * 2);
        strings[id] = text;
    }
    return strings;
}

std::vector<std::string> Modules() {
    std::vector<std::string> modules;
    for (const char* name : {"accen-US.dll", "acczh-CN.dll", "acczh-TW.dll", "langs.dll"}) {
        modules.push_back(std::string("Z:") + MULTILANG_FIXTURE_DIR + "/" + name);
    }
    char system[MAX_PATH];
    UINT length = ::GetSystemDirectoryA(system, MAX_PATH);
    for (const char* name : {"shell32.dll", "comdlg32.dll", "user32.dll", "comctl32.dll"}) {
        std::string path = std::string(system, length) + "\\" + name;
        if (std::ifstream(path)) modules.push_back(path);
    }
    return modules;
}

TEST(PeDifferential, ReaderFindsWhatTheLoaderFinds) {
    const std::vector<std::string> modules = Modules();
    EXPECT_GT(modules.size(), 4u) << "no Wine DLLs in the system directory";
    const uint16_t systemLanguage = ::GetSystemDefaultLangID();
    for (const std::string& module : modules) {
        Strings loader = LoaderStrings(module);
        Strings reader = ReaderStrings(module, systemLanguage);
        EXPECT_FALSE(loader.empty()) << module;
        EXPECT_EQ(reader.size(), loader.size()) << module;
        int differences = 0;
        for (const auto& entry : loader) {
            auto found = reader.find(entry.first);
            bool same = found != reader.end() && found->second == entry.second;
            if (!same && ++differences <= 5) ADD_FAILURE() << module << " id " << entry.first;
        }
        EXPECT_EQ(differences, 0) << module << " in language " << std::hex << systemLanguage;
    }
}

}  // namespace
