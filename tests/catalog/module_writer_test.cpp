// The resource modules mlang writes, read back by the library's PE reader and, in the Windows
// build, by the system's own LoadLibraryW and LoadStringW; and compared with windres' module of
// the same strings.
#include "catalog.h"
#include "formats/locale_names.h"
#include "formats/pe_string_table.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/platform.h"
#endif

namespace mlang {
namespace {

// The version test asks for the block 040704B0, whose first four digits are this value in hex; the
// two have to change together.
const uint16_t kGerman = 0x0407;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string TemporaryPath(const std::string& name) { return ::testing::TempDir() + name; }

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every string the PE reader finds in image.
StringTable ReaderStrings(const std::vector<uint8_t>& image) {
    ml::formats::PeStringTable table;
    EXPECT_EQ(table.Parse(image.data(), image.size(), 0x0409), 0u);
    return TableStrings(table);
}

// Every string the system's loader finds in the module file; the reader's strings elsewhere.
StringTable LoaderStrings(const std::string& path, const std::vector<uint8_t>& image) {
#ifdef _WIN32
    (void)image;
    StringTable strings;
    // As data, as the library loads modules: a 64-bit process maps a 32-bit module no other way.
    HMODULE module =
        LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    EXPECT_NE(module, nullptr) << path << ": error " << GetLastError();
    if (!module) return strings;
    // Room for the longest string, its terminating zero and one unit more. LoadStringW cuts a
    // string to fit the buffer, so the spare unit lets a string that is one unit too long show up
    // as such instead of being cut to the expected length.
    std::vector<WCHAR> buffer(kLongestString + 2);
    for (UINT id = 0; id <= kLastStringId; ++id) {
        int length = LoadStringW(module, id, buffer.data(), static_cast<int>(buffer.size()));
        // LoadStringW gives 0 for an absent id and for an empty string alike, so neither gets an
        // entry. Callers therefore compare with tables that hold no empty strings.
        if (length > 0) strings[id] = WString(buffer.data(), static_cast<size_t>(length));
    }
    // Has to come before the return: Windows does not let a file be deleted while it is mapped,
    // and a test removes the module it wrote soon after.
    FreeLibrary(module);
    return strings;
#else
    // The library's own loader: the file read into memory of its own, then parsed.
    (void)image;
    StringTable strings;
    std::basic_string<WCHAR> wide(path.begin(), path.end());
    HINSTANCE module = ml::platform::ModuleLoad(wide.c_str());
    EXPECT_NE(module, nullptr) << path;
    if (!module) return strings;
    std::vector<WCHAR> buffer(kLongestString + 2);
    for (UINT id = 0; id <= kLastStringId; ++id) {
        int length = ml::platform::ModuleLoadString(module, id, buffer.data(),
                                                    static_cast<int>(buffer.size()));
        if (length > 0) strings[id] = WString(buffer.data(), static_cast<size_t>(length));
    }
    ml::platform::ModuleFree(module);
    return strings;
#endif
}

// Works on its own copy, so the caller's table keeps its empty strings. erase returns the element
// after the removed one, hence no step in the loop header.
StringTable WithoutEmpty(StringTable strings) {
    for (auto it = strings.begin(); it != strings.end();) {
        it = it->second.empty() ? strings.erase(it) : std::next(it);
    }
    return strings;
}

WString Wide(const char* utf8) {
    WString out;
    size_t badAt = 0;
    EXPECT_TRUE(DecodeUtf8(utf8, out, badAt));
    return out;
}

TEST(ModuleWriter, MatchesTheResourceCompilersModule) {
    std::string json = ReadFile(MULTILANG_CATALOG_SOURCES "/catalog.json");
    StringTable strings;
    InputError error;
    ASSERT_TRUE(ReadJsonCatalog("catalog.json", json, strings, error)) << error.Text();
    // A string added to catalog.json or taken out changes this count, and catalog.dll then has to
    // be built again, since its strings are compared with the same table below.
    ASSERT_EQ(strings.size(), 11u);

    std::vector<uint8_t> written;
    std::string why;
    ASSERT_TRUE(WriteResourceModule(strings, kGerman, FileVersion(), written, why)) << why;
    std::string writtenPath = TemporaryPath("catalog-written.dll");
    WriteFile(writtenPath, written);
    std::string compiledPath = MULTILANG_CATALOG_FIXTURES "/catalog.dll";
    std::string compiledBytes = ReadFile(compiledPath);
    std::vector<uint8_t> compiled(compiledBytes.begin(), compiledBytes.end());

    StringTable fromWritten = ReaderStrings(written);
    // The strings are compared, not the bytes, so the two modules may differ in layout. No
    // WithoutEmpty is applied, so the catalog itself must hold no empty string: LoaderStrings
    // would drop it.
    EXPECT_EQ(fromWritten, strings);
    EXPECT_EQ(fromWritten, ReaderStrings(compiled));
    EXPECT_EQ(LoaderStrings(writtenPath, written), strings);
    EXPECT_EQ(LoaderStrings(compiledPath, compiled), strings);
    remove(writtenPath.c_str());
}

// Tables at the edges of the format: each loads alike through the reader and the loader.
TEST(ModuleWriter, EdgeTablesReadAlike) {
    struct Case {
        const char* name;
        StringTable strings;
        bool version;
    };
    StringTable blockOfEmpties;
    // A string table is stored in blocks of 16 consecutive ids. Ids 32 to 47 fill exactly one
    // block (32 / 16 = 2, 47 / 16 = 2) with nothing but empty strings, and 50 falls in the next,
    // so a reader that stops at the empty block loses id 50.
    for (UINT id = 32; id < 48; ++id) blockOfEmpties[id] = WString();
    blockOfEmpties[50] = Wide("after a block of empty strings");
    const Case cases[] = {
        {"empty", {}, false},
        {"only the first id", {{0, Wide("zero")}}, false},
        {"only the last id", {{65535, Wide("last")}}, false},
        {"an empty string is absent", {{1, WString()}, {2, Wide("two")}}, false},
        {"a block of empty strings", blockOfEmpties, false},
        {"the longest string", {{7, WString(kLongestString, u'x')}}, false},
        {"every block", [] {
             StringTable all;
             // One string in each block: ids 0, 16, 32 up to 65520, which makes 4096 blocks with
             // 15 empty places each.
             for (UINT id = 0; id <= kLastStringId; id += 16) all[id] = Wide("block");
             return all;
         }(), false},
        {"with a version resource", {{1, Wide("Hallo")}, {300, Wide("Welt")}}, true},
        // 3.5 MB: read into memory whose whole 2 MB pages are huge pages.
        {"every id, a large module", [] {
             StringTable all;
             for (UINT id = 0; id <= kLastStringId; ++id) {
                 // An entry takes two bytes of length and two per UTF-16 unit. With a five-digit
                 // id the text has 26 units, so 54 bytes, and 65536 of them come to about 3.5 MB.
                 all[id] = Wide(("Eintrag " + std::to_string(id) + " im Hauptbuch").c_str());
             }
             return all;
         }(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileVersion version;
        if (c.version) ASSERT_TRUE(ParseFileVersion("1.2.3.4", version));
        std::vector<uint8_t> image;
        std::string why;
        ASSERT_TRUE(WriteResourceModule(c.strings, kGerman, version, image, why)) << why;
        std::string path = TemporaryPath("catalog-edge.dll");
        WriteFile(path, image);
        EXPECT_EQ(ReaderStrings(image), WithoutEmpty(c.strings));
        EXPECT_EQ(LoaderStrings(path, image), WithoutEmpty(c.strings));
        remove(path.c_str());
    }
}

TEST(ModuleWriter, RefusesWhatAStringTableCannotHold) {
    std::vector<uint8_t> image;
    std::string why;
    // 65536 is the first id that does not fit 16 bits, and the string below is one unit longer
    // than a 16-bit length can state. The messages are compared word for word, so rewording one in
    // the writer fails here.
    EXPECT_FALSE(WriteResourceModule({{65536, Wide("x")}}, kGerman, FileVersion(), image, why));
    EXPECT_EQ(why, "string id 65536 is outside 0..65535");
    EXPECT_FALSE(WriteResourceModule({{3, WString(kLongestString + 1, u'x')}}, kGerman,
                                     FileVersion(), image, why));
    EXPECT_EQ(why, "string 3 has 65536 UTF-16 units; a string table entry holds at most 65535");
}

TEST(ModuleWriter, SameStringsGiveTheSameBytes) {
    StringTable strings = {{1, Wide("eins")}, {2, Wide("zwei")}};
    std::vector<uint8_t> first, second;
    std::string why;
    ASSERT_TRUE(WriteResourceModule(strings, kGerman, FileVersion(), first, why));
    ASSERT_TRUE(WriteResourceModule(strings, kGerman, FileVersion(), second, why));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.size() % 0x200, 0u);
}

#ifdef _WIN32
TEST(ModuleWriter, VersionResourceReadsAsTheSystemReadsIt) {
    FileVersion version;
    ASSERT_TRUE(ParseFileVersion("1.2.3.4", version));
    std::vector<uint8_t> image;
    std::string why;
    ASSERT_TRUE(WriteResourceModule({{1, Wide("Hallo")}}, kGerman, version, image, why));
    std::string path = TemporaryPath("catalog-version.dll");
    WriteFile(path, image);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_GT(size, 0u) << GetLastError();
    std::vector<uint8_t> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root block holds the fixed version numbers. VerQueryValueW returns pointers into info,
    // so info must stay alive and keep its size while fixed and text are in use.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Each half packs two parts, the first in the high 16 bits: 1.2 gives 1 << 16 | 2 =
    // 0x00010002, and 3.4 gives 0x00030004.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
    wchar_t* text = nullptr;
    // 040704B0 is the language 0x0407 followed by code page 0x04B0, which is 1200, UTF-16.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040704B0\\FileVersion",
                               reinterpret_cast<void**>(&text), &length));
    EXPECT_STREQ(text, L"1.2.3.4");
    remove(path.c_str());
}
#endif

TEST(FileVersion, Parses) {
    struct Case {
        const char* text;
        bool ok;
        uint16_t parts[4];
    };
    // Parts left out count as 0, and each part has to fit 16 bits: 65535 passes, 65536 does not.
    // Empty parts, a fifth part and letters are refused.
    const Case cases[] = {
        {"1", true, {1, 0, 0, 0}},         {"1.2.3.4", true, {1, 2, 3, 4}},
        {"65535.0.1", true, {65535, 0, 1, 0}}, {"65536", false, {}},
        {"1.2.3.4.5", false, {}},          {"1..2", false, {}},
        {"1.", false, {}},                 {"", false, {}},
        {"v1", false, {}},
    };
    for (const Case& c : cases) {
        FileVersion version;
        EXPECT_EQ(ParseFileVersion(c.text, version), c.ok) << c.text;
        if (!c.ok) continue;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(version.parts[i], c.parts[i]) << c.text;
    }
}

TEST(LanguageTags, WindowsIdentifiers) {
    struct Case {
        const char* tag;
        bool known;
        uint16_t id;
    };
    // Case and the separator do not matter (EN-gb, pt_BR). A bare language gives its neutral
    // identifier, so de is 0x0007 and not the 0x0407 of de-DE, and an unknown region is refused
    // rather than falling back to the language alone.
    const Case cases[] = {
        {"zh-CN", true, 0x0804}, {"zh-TW", true, 0x0404}, {"en-US", true, 0x0409},
        {"de", true, 0x0007},    {"pt_BR", true, 0x0416}, {"EN-gb", true, 0x0809},
        {"tlh", false, 0},       {"en-XX", false, 0},     {"", false, 0},
    };
    for (const Case& c : cases) {
        uint16_t id = 0;
        EXPECT_EQ(ml::formats::LangIDOfTag(c.tag, id), c.known) << c.tag;
        if (c.known) EXPECT_EQ(id, c.id) << c.tag;
    }
}

}  // namespace
}  // namespace mlang
