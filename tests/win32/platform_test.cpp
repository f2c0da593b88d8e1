// The Win32 backend of the platform seam on the real services: registry, process, resource
// modules and the login language file. Needs accen-US.dll (from tests/fixtures/accen-US.rc) next
// to the test executable, and rights to write HKEY_LOCAL_MACHINE, the temporary directory and
// the system directory (a Wine prefix gives all of them; missing rights skip the test).
#include "platform/win32/windows.h"

#include "platform/platform.h"
#include "testing/injection.h"

#include <gtest/gtest.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ml::platform;

// Keeps the trailing backslash, so a file name can be appended directly: C:\t\a.exe gives C:\t\.
// Without a backslash npos + 1 is 0 and the result is empty.
std::wstring ExecutableDirectory() {
    WCHAR path[MAX_PATH];
    DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L'\\') + 1);
}

// The directory may be there from an earlier run, so the result of creating it is not looked at.
// The returned path ends in a backslash, ready for a file name.
std::wstring TemporaryDirectory(const wchar_t* name) {
    WCHAR base[MAX_PATH];
    ::GetTempPathW(MAX_PATH, base);
    std::wstring directory = std::wstring(base) + name + L"\\";
    ::CreateDirectoryW(directory.c_str(), nullptr);
    return directory;
}

// Hides the Win32 function of the same name inside this namespace, which is why the system's own
// is called with a leading ::.
bool WriteFile(const std::wstring& path, const std::string& bytes) {
    // CREATE_ALWAYS empties a file that exists, so a test can write the same name again for each
    // of its rows.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A write that stores fewer bytes than asked for counts as a failure too.
    bool ok = ::WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    ::CloseHandle(file);
    return ok;
}

const wchar_t kFixtureModule[] = L"accen-US.dll";

// --- Registry ---------------------------------------------------------------------------------

const wchar_t kTestKey[] = L"SOFTWARE\\MultiLangTests\\Win32Backend";

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        HKEY key = nullptr;
        if (!Create(kTestKey, KEY_WOW64_32KEY, &key)) {
            GTEST_SKIP() << "cannot write HKEY_LOCAL_MACHINE";
        }
        ml::win32::UniqueRegistryKey owner(key);
        Set(key, L"", L"C:\\Talvor");
        Set(key, L"DefaultLanguage", L"zh-CN");
    }
    void TearDown() override {
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
            HKEY software;
            if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_ALL_ACCESS | view,
                                &software) == ERROR_SUCCESS) {
                ::RegDeleteTreeW(software, L"MultiLangTests");
                ::RegCloseKey(software);
            }
        }
    }

    static bool Create(const wchar_t* name, REGSAM view, HKEY* key) {
        return ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, name, 0, nullptr, 0, KEY_SET_VALUE | view,
                                 nullptr, key, nullptr) == ERROR_SUCCESS;
    }

    static void Set(HKEY key, const wchar_t* name, const wchar_t* text) {
        // The size is in bytes with the terminator: "zh-CN" gives (5 + 1) * 2 = 12, the number the
        // query test expects.
        DWORD bytes = DWORD((wcslen(text) + 1) * sizeof(WCHAR));
        // A fatal assertion returns from Set alone; SetUp goes on with its next line.
        ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key, name, 0, REG_SZ,
                                                  reinterpret_cast<const BYTE*>(text), bytes));
    }
};

TEST_F(RegistryTest, QueriesValuesWithSizesInBytes) {
    // "C:\Talvor" has nine characters, so with its terminator it takes 20 bytes. A capacity of 12
    // is just enough for "zh-CN" and 10 is one unit short. In the rows without a text just the
    // status is compared.
    struct Case {
        const wchar_t* valueName;
        DWORD capacityBytes;
        long status;
        const wchar_t* text;  // expected contents when status is success
        DWORD sizeAfter;
    } cases[] = {
        {L"DefaultLanguage", 24, kErrorSuccess, L"zh-CN", 12},
        {L"", 522, kErrorSuccess, L"C:\\Talvor", 20},  // the key's default value
        {L"DefaultLanguage", 12, kErrorSuccess, L"zh-CN", 12},  // exactly fits
        {L"DefaultLanguage", 10, kErrorMoreData, nullptr, 12},
        {L"Absent", 24, kErrorFileNotFound, nullptr, 24},
    };
    RegistryKey key = RegistryOpen(kTestKey);
    ASSERT_NE(nullptr, key);
    for (const Case& c : cases) {
        WCHAR data[261] = {};
        // Goes in as the capacity and comes back as the size of the value, so each row needs its
        // own copy.
        DWORD size = c.capacityBytes;
        EXPECT_EQ(c.status, RegistryQuery(key, c.valueName, data, &size)) << c.valueName;
        if (c.text) {
            EXPECT_STREQ(c.text, data);
            EXPECT_EQ(c.sizeAfter, size);
        }
    }
    RegistryClose(key);
}

TEST_F(RegistryTest, OpensForQueryingOnly) {
    RegistryKey key = RegistryOpen(kTestKey);
    ASSERT_NE(nullptr, key);
    const WCHAR text[] = L"x";
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              ::RegSetValueExW(ml::win32::RegistryHandle(key), L"Written", 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(text), sizeof text));
    RegistryClose(key);
}

#ifdef _WIN64
// The 64-bit DLL reads the 32-bit view, as the 32-bit DLL does: a key the 64-bit view holds
// alone is absent, and a value the 64-bit view holds otherwise is not read.
TEST_F(RegistryTest, ReadsTheThirtyTwoBitViewOnly) {
    HKEY key = nullptr;
    ASSERT_TRUE(Create(kTestKey, KEY_WOW64_64KEY, &key));
    Set(key, L"DefaultLanguage", L"de-DE");
    ::RegCloseKey(key);
    ASSERT_TRUE(Create(L"SOFTWARE\\MultiLangTests\\Only64", KEY_WOW64_64KEY, &key));
    ::RegCloseKey(key);

    RegistryKey opened = RegistryOpen(kTestKey);
    ASSERT_NE(nullptr, opened);
    WCHAR data[16] = {};
    DWORD size = sizeof data;
    EXPECT_EQ(kErrorSuccess, RegistryQuery(opened, L"DefaultLanguage", data, &size));
    EXPECT_STREQ(L"zh-CN", data);
    RegistryClose(opened);
    EXPECT_EQ(nullptr, RegistryOpen(L"SOFTWARE\\MultiLangTests\\Only64"));
}
#endif

TEST(Registry, MissingKeyOpensNothing) {
    EXPECT_EQ(nullptr, RegistryOpen(L"SOFTWARE\\MultiLangTests\\NoSuchKey"));
    // A caller may therefore close whatever RegistryOpen gave without testing it first.
    RegistryClose(nullptr);  // harmless
}

// Values kept while the change notifications report nothing: each change is seen by the very
// next read, alone and inside a hold, with the notifications armed and with none.
class RegistryChanges : public RegistryTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ml::testing::EnablePathWatches(GetParam());
        RegistryTest::SetUp();
    }
    void TearDown() override {
        RegistryTest::TearDown();
        ml::testing::EnablePathWatches(true);
    }

    // The value as the library reads it: "(no key)" or "(no value)" when there is none.
    static std::wstring Read(bool held) {
        if (held) RegistryHold();
        std::wstring text = L"(no key)";
        if (RegistryKey key = RegistryOpen(kTestKey)) {
            WCHAR data[64] = {};
            DWORD size = sizeof data - sizeof(WCHAR);
            text = RegistryQuery(key, L"DefaultLanguage", data, &size) == kErrorSuccess
                       ? std::wstring(data)
                       : L"(no value)";
            RegistryClose(key);
        }
        if (held) RegistryRelease();
        return text;
    }
    static void DeleteKey(const wchar_t* parent, const wchar_t* name) {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, parent, 0,
                                                 KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key));
        ::RegDeleteTreeW(key, name);
        ::RegCloseKey(key);
    }
    static void SetLanguage(const wchar_t* text) {
        HKEY key = nullptr;
        ASSERT_TRUE(Create(kTestKey, KEY_WOW64_32KEY, &key));
        Set(key, L"DefaultLanguage", text);
        ::RegCloseKey(key);
    }
};

INSTANTIATE_TEST_SUITE_P(Notified, RegistryChanges, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Kept" : "ReadEachTime";
                         });

TEST_P(RegistryChanges, TheNextReadSeesEachChange) {
    struct Step {
        const char* change;
        void (*make)();
        const wchar_t* seen;
    } steps[] = {
        {"value rewritten", [] { SetLanguage(L"de-DE"); }, L"de-DE"},
        {"value removed",
         [] {
             HKEY key;
             ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTestKey, 0,
                                                      KEY_SET_VALUE | KEY_WOW64_32KEY, &key));
             ::RegDeleteValueW(key, L"DefaultLanguage");
             ::RegCloseKey(key);
         },
         L"(no value)"},
        {"value written again", [] { SetLanguage(L"fr-FR"); }, L"fr-FR"},
        {"key deleted", [] { DeleteKey(L"SOFTWARE\\MultiLangTests", L"Win32Backend"); },
         L"(no key)"},
        {"key created again", [] { SetLanguage(L"it-IT"); }, L"it-IT"},
        {"key deleted and created with another value",
         [] {
             DeleteKey(L"SOFTWARE\\MultiLangTests", L"Win32Backend");
             SetLanguage(L"es-ES");
         },
         L"es-ES"},
        {"parent deleted and created again",
         [] {
             DeleteKey(L"SOFTWARE", L"MultiLangTests");
             SetLanguage(L"pt-BR");
         },
         L"pt-BR"},
    };
    for (bool held : {false, true}) {
        SetLanguage(L"zh-CN");
        ASSERT_EQ(L"zh-CN", Read(held));
        for (const Step& step : steps) {
            EXPECT_EQ(Read(held), Read(held)) << "read twice, before: " << step.change;
            step.make();
            EXPECT_EQ(step.seen, Read(held)) << step.change << (held ? ", held" : "");
        }
    }
}

// A thread inside its hold keeps what it read; the hold's end and every other thread's next read
// see the change.
TEST_P(RegistryChanges, AChangeDuringAHoldIsSeenWhenItEnds) {
    RegistryHold();
    ASSERT_EQ(L"zh-CN", Read(false));
    SetLanguage(L"de-DE");
    std::wstring elsewhere;
    std::thread([&] { elsewhere = Read(false); }).join();
    EXPECT_EQ(L"de-DE", elsewhere);
    RegistryRelease();
    EXPECT_EQ(L"de-DE", Read(false));
}

// --- Process and system -----------------------------------------------------------------------

TEST(Process, SystemDirectoryHasNoTrailingSeparatorAndAsksForRoom) {
    WCHAR directory[MAX_PATH];
    UINT length = SystemDirectory(directory, MAX_PATH);
    ASSERT_GT(length, 3u);
    EXPECT_EQ(wcslen(directory), length);
    EXPECT_NE(L'\\', directory[length - 1]);
    EXPECT_EQ(length + 1, SystemDirectory(directory, 3));
#ifdef _WIN64
    WCHAR wow64[MAX_PATH];
    ASSERT_GT(::GetSystemWow64DirectoryW(wow64, MAX_PATH), 0u);
    EXPECT_STREQ(wow64, directory) << "the 32-bit system directory, as the 32-bit DLL's";
#endif
}

TEST(Process, HostExecutablePathIsCutAndAlwaysTerminated) {
    WCHAR full[MAX_PATH];
    DWORD length = HostExecutablePath(full, MAX_PATH);
    // The checks below read the last four characters and compare the first five, so the path must
    // be long enough for both.
    ASSERT_GT(length, 5u);
    EXPECT_EQ(wcslen(full), length);
    EXPECT_EQ(0, _wcsicmp(full + length - 4, L".exe"));

    WCHAR cut[6];
    // Filled with a visible character, so that the terminator found later must have come from the
    // call.
    wmemset(cut, L'#', 6);
    // Six units hold five characters and the terminator. The result is the count copied, unlike
    // SystemDirectory, which reports the size it needs.
    EXPECT_EQ(5u, HostExecutablePath(cut, 6));
    EXPECT_EQ(std::wstring(full, 5), cut);

    WCHAR one[1] = {L'#'};
    // Room for one unit is room for the terminator alone.
    EXPECT_EQ(0u, HostExecutablePath(one, 1));
    EXPECT_EQ(L'\0', one[0]);
}

TEST(Process, SessionIdIsTheProcessSession) {
    DWORD expected = 0;
    ASSERT_TRUE(::ProcessIdToSessionId(::GetCurrentProcessId(), &expected));
    // Starts at a value unlike session 0, so a call that succeeds without writing it would be
    // noticed.
    DWORD session = 0xFFFFFFFF;
    EXPECT_TRUE(ProcessSessionId(&session));
    EXPECT_EQ(expected, session);
}

// --- Resource modules -------------------------------------------------------------------------

struct ModuleLoadCase {
    const wchar_t* description;
    std::wstring path;
};

TEST(Modules, LoadsByPathOrBareNameAsTheSameCountedModule) {
    const std::wstring directory = ExecutableDirectory();
    const ModuleLoadCase cases[] = {
        {L"bare name", L"accen-US.dll"},
        {L"bare name without extension", L"accen-US"},
        {L"full path", directory + L"accen-US.dll"},
        {L"full path without extension", directory + L"accen-US"},
    };
    // This load holds the module once; the loop adds four more, which makes five to release.
    HINSTANCE first = ModuleLoad(kFixtureModule);
    ASSERT_NE(nullptr, first) << "error " << ::GetLastError();
    for (const ModuleLoadCase& c : cases) {
        // The loader gives one handle for one file, so equal handles show that all four spellings
        // reached the same file.
        EXPECT_EQ(first, ModuleLoad(c.path.c_str())) << c.description;
    }
    // A copy is another file, and so another module.
    const std::wstring copy = TemporaryDirectory(L"multilang-copy") + kFixtureModule;
    ASSERT_TRUE(::CopyFileW((directory + kFixtureModule).c_str(), copy.c_str(), FALSE));
    HINSTANCE other = ModuleLoad(copy.c_str());
    EXPECT_NE(nullptr, other);
    EXPECT_NE(first, other);
    // Must come before the file is deleted, because Windows does not delete the file of a mapped
    // module.
    EXPECT_TRUE(ModuleFree(other));
    ::DeleteFileW(copy.c_str());
    // Takes back the four loads of the loop and leaves the first one standing.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) EXPECT_TRUE(ModuleFree(first));
    WCHAR text[16];
    // String 1 is "Hello". Reading it shows that the releases so far have not unloaded the module.
    EXPECT_EQ(5, ModuleLoadString(first, 1, text, 16)) << "still held once";
    EXPECT_TRUE(ModuleFree(first));
}

TEST(Modules, BareNameNeverComesFromTheCurrentDirectory) {
    const std::wstring planted = TemporaryDirectory(L"multilang-cwd");
    const std::wstring plantedFile = planted + L"planted.dll";
    ASSERT_TRUE(::CopyFileW((ExecutableDirectory() + kFixtureModule).c_str(), plantedFile.c_str(),
                            FALSE));
    // The current directory belongs to the whole process, so it is kept here and put back at the
    // end for the tests that follow.
    WCHAR previous[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(::SetCurrentDirectoryW(planted.c_str()));

    ::CreateDirectoryW((planted + L"sub").c_str(), nullptr);
    ASSERT_TRUE(::CopyFileW(plantedFile.c_str(), (planted + L"sub\\planted.dll").c_str(), FALSE));
    // Relative folders, the current drive's root and drive C's current directory: none of them
    // reaches the current directory.
    const std::wstring relative[] = {L"planted.dll", L"planted", L".\\planted.dll",
                                     L"sub\\planted.dll", L"sub/planted",
                                     planted.substr(2) + L"planted.dll", L"C:planted.dll"};
    // planted.substr(2) drops the drive letter and colon, which leaves a path from the root of the
    // current drive. C:planted.dll has a drive but no root, so it would be resolved against the
    // current directory of drive C.
    for (const std::wstring& path : relative) {
        EXPECT_EQ(nullptr, ModuleLoad(path.c_str())) << path;
        // The code is compared as well, so a file that was found and then refused as damaged would
        // not pass for one that was not found.
        EXPECT_EQ(kErrorModNotFound, ::GetLastError()) << path;
    }
    // The search helper is also asked directly, without the handling of names in ModuleLoad before
    // it.
    EXPECT_EQ(nullptr, ml::win32::LoadFromApplicationThenSystemDirectory(L"planted.dll"));
    EXPECT_EQ(kErrorModNotFound, ::GetLastError());
    // The full path does load the file, so the failures above come from where the loader looked
    // and not from the file itself.
    HINSTANCE byPath = ModuleLoad(plantedFile.c_str());
    EXPECT_NE(nullptr, byPath);
    ModuleFree(byPath);

    ::SetCurrentDirectoryW(previous);
    ::DeleteFileW((planted + L"sub\\planted.dll").c_str());
    ::DeleteFileW(plantedFile.c_str());
}

TEST(Modules, BareNameComesFromTheSystemDirectoryAfterTheApplicationDirectory) {
    WCHAR system[MAX_PATH];
    SystemDirectory(system, MAX_PATH);
    // A name of its own, which the application directory does not hold, so the system directory
    // has to supply it.
    const std::wstring installed = std::wstring(system) + L"\\mltestsys.dll";
    if (!::CopyFileW((ExecutableDirectory() + kFixtureModule).c_str(), installed.c_str(), FALSE)) {
        GTEST_SKIP() << "cannot write the system directory";
    }
    HINSTANCE bySearch = ModuleLoad(L"mltestsys");
    HINSTANCE byHand = ml::win32::LoadFromApplicationThenSystemDirectory(L"mltestsys");
    EXPECT_NE(nullptr, bySearch);
    // Both ways of searching end at the same file and so give one handle, held twice.
    EXPECT_EQ(bySearch, byHand);
    HINSTANCE fromApplication =
        ml::win32::LoadFromApplicationThenSystemDirectory(kFixtureModule);
    // This loads the fixture a second time.
    EXPECT_EQ(ModuleLoad(kFixtureModule), fromApplication);
    // fromApplication is listed twice because it was loaded twice, and the system copy is released
    // once for each of its two loads. Its file can be deleted only after that.
    for (HINSTANCE module : {bySearch, byHand, fromApplication, fromApplication}) {
        ModuleFree(module);
    }
    ::DeleteFileW(installed.c_str());
}

// A file of size bytes that holds the fixture at its start and then nothing: the file system
// keeps the rest as a hole.
bool WriteOversizedModule(const std::wstring& path, LONGLONG size) {
    if (!::CopyFileW((ExecutableDirectory() + kFixtureModule).c_str(), path.c_str(), FALSE)) {
        return false;
    }
    // OPEN_EXISTING keeps the copied contents, where CREATE_ALWAYS would empty the file.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER end;
    end.QuadPart = size;
    // Moving the pointer past the end writes nothing; SetEndOfFile then makes the file reach that
    // far.
    bool ok = ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
    ::CloseHandle(file);
    return ok;
}

TEST(Modules, FailuresLeaveTheLoaderCode) {
    const std::wstring garbage = TemporaryDirectory(L"multilang-bad") + L"garbage.dll";
    // 300 letters x do not begin with an executable's header, so the file exists but is no module.
    ASSERT_TRUE(WriteFile(garbage, std::string(300, 'x')));
    // Above the size cap, whatever its start holds.
    const std::wstring oversized = TemporaryDirectory(L"multilang-bad") + L"oversized.dll";
    // 16 << 20 is 16777216, so the file is one byte longer than 16 MiB.
    ASSERT_TRUE(WriteOversizedModule(oversized, (16 << 20) + 1));
    // The fixtures are reached through Z:, the drive under which Wine shows the Unix root by
    // default. Rows for a file that is not there expect one code and rows for a file that is no
    // usable module another, so a caller can tell the two apart.
    struct Case {
        std::wstring path;
        DWORD error;
    } cases[] = {
        {L"mlnosuchmodule.dll", kErrorModNotFound},
        {L"C:\\mlnosuchdirectory\\mod.dll", kErrorModNotFound},
        {garbage, ERROR_BAD_EXE_FORMAT},
        {oversized, ERROR_BAD_EXE_FORMAT},
        // A string block that runs past its section and the file: the loader would map it.
        {L"Z:" MULTILANG_FIXTURE_DIR L"/pastsection.dll", ERROR_BAD_EXE_FORMAT},
        // Its en-US block is sound; its zh-CN block, which a zh-CN thread would read, runs past.
        {L"Z:" MULTILANG_FIXTURE_DIR L"/secondlanguagepast.dll", ERROR_BAD_EXE_FORMAT},
    };
    for (const Case& c : cases) {
        // The path is left out of this message and given with the next one, which must read the
        // error code right after the load.
        EXPECT_EQ(nullptr, ModuleLoad(c.path.c_str()));
        EXPECT_EQ(c.error, ::GetLastError()) << c.path;
    }
    // Null is answered with false and not passed off as a release.
    EXPECT_FALSE(ModuleFree(nullptr));
    ::DeleteFileW(garbage.c_str());
    ::DeleteFileW(oversized.c_str());
}

TEST(Modules, LoadStringCutsTerminatesAndReportsMissingStrings) {
    HINSTANCE module = ModuleLoad(kFixtureModule);
    ASSERT_NE(nullptr, module);
    // The capacity counts the terminator: 6 takes all of "Hello" and 3 leaves "He". Strings are
    // stored in blocks of 16, numbered id / 16 + 1, so 1000 and 999 are entries 8 and 7 of block
    // 63, while 5000 belongs to block 313.
    struct Case {
        UINT id;
        int capacity;
        int length;
        const wchar_t* text;
    } cases[] = {
        {1, 16, 5, L"Hello"},
        {1, 6, 5, L"Hello"},
        {1, 3, 2, L"He"},
        {1000, 64, 17, L"Block sixty-three"},
        {999, 64, 0, L""},   // absent from a block that exists
        {5000, 64, 0, L""},  // absent block
    };
    for (const Case& c : cases) {
        WCHAR text[64];
        // Without this fill a missing terminator could go unnoticed. The error code is cleared
        // next, so the one found for a missing string was set by this call.
        wmemset(text, L'#', 64);
        ::SetLastError(0);
        EXPECT_EQ(c.length, ModuleLoadString(module, c.id, text, c.capacity)) << c.id;
        EXPECT_STREQ(c.text, text) << c.id;
        if (c.length == 0) {
            EXPECT_EQ(kErrorResourceNameNotFound, ::GetLastError()) << c.id;
        }
    }
    WCHAR untouched[2] = {L'#', L'#'};
    // With a capacity of 0 there is no room even for a terminator, so the call must fail and leave
    // the buffer alone.
    EXPECT_EQ(0, ModuleLoadString(module, 1, untouched, 0));
    EXPECT_EQ(L'#', untouched[0]);
    EXPECT_NE(0u, ::GetLastError());
    ModuleFree(module);
}

#if defined(__i386__) && !defined(__SSE2__)
// The SSE2 copy takes the longest string a module holds and every shorter run, at every
// alignment of either side, and writes nothing past the end.
TEST(Modules, VectorCopyCopiesEveryLengthExactly) {
    if (!g_hasVectorMoves) GTEST_SKIP() << "this processor has no SSE2";
    // The spare bytes cover the largest offsets used below: up to 8 in the source, and 16 in the
    // target with 16 guard bytes after the run.
    static uint8_t source[2 * 65535 + 16], target[2 * 65535 + 32];
    // The factor 7 is odd, so the bytes repeat only after 256 places and a copy that is off by a
    // few bytes does not match.
    for (size_t i = 0; i < sizeof source; ++i) source[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<size_t> lengths;
    // Every length up to 300 goes through the short and uneven runs; 2 * 65535 = 131070 bytes is
    // the longest string of 65535 units.
    for (size_t bytes = 0; bytes <= 300; ++bytes) lengths.push_back(bytes);
    lengths.push_back(2 * 65535);
    for (size_t bytes : lengths) {
        for (size_t from : {0, 1, 2, 3, 8}) {
            for (size_t to : {0, 2, 5, 16}) {
                // Covers the bytes before the run, the run itself and the 16 after it, so a change
                // on either side shows.
                memset(target, 0xEE, bytes + to + 16);
                CopyVectorBytes(target + to, source + from, bytes);
                ASSERT_EQ(0, memcmp(target + to, source + from, bytes)) << bytes << " bytes";
                for (size_t i = 0; i < to; ++i) ASSERT_EQ(0xEE, target[i]) << bytes << " bytes";
                // Sixteen bytes are the width of one SSE2 register, so one whole store too many
                // would be caught here.
                for (size_t i = bytes + to; i < bytes + to + 16; ++i) {
                    ASSERT_EQ(0xEE, target[i]) << bytes << " bytes";
                }
            }
        }
    }
}
#endif

// A PE32 resource module the loader maps: one section (file offset 0x200, RVA 0x1000, readable
// initialised data) holding root -> RT_STRING names at 0x18 -> block 1 -> languages at 0x30 ->
// data entry at 0x48 -> "Hi" as string 1 at 0x58.
class CraftedImage {
public:
    static const uint32_t kRaw = 0x200;
    static const uint32_t kRva = 0x1000;
    static const uint32_t kOptional = 0x40 + 24;
    static const uint32_t kSectionFlags = kOptional + 224 + 36;
    static const uint32_t kResourceSize = kOptional + 96 + 2 * 8 + 4;

    CraftedImage() : bytes_(kRaw + 0x200, '\0') {
        Put16(0, 0x5A4D);
        Put32(0x3C, 0x40);
        Put32(0x40, 0x00004550);
        Put16(0x44, 0x14C);
        Put16(0x46, 1);
        Put16(0x54, 224);
        Put16(0x56, 0x2102);                  // a 32-bit DLL
        Put16(kOptional, 0x10B);
        Put32(kOptional + 28, 0x10000000);    // image base
        Put32(kOptional + 32, 0x1000);        // section alignment
        Put32(kOptional + 36, 0x200);         // file alignment
        Put16(kOptional + 40, 4);
        Put16(kOptional + 48, 4);
        Put32(kOptional + 56, 0x2000);        // image size
        Put32(kOptional + 60, 0x200);         // header size
        Put16(kOptional + 68, 2);
        Put32(kOptional + 92, 16);
        Put32(kResourceSize - 4, kRva);
        Put32(kResourceSize, 0x200);
        memcpy(&bytes_[kOptional + 224], ".rsrc", 5);
        Put32(kOptional + 224 + 8, 0x200);
        Put32(kOptional + 224 + 12, kRva);
        Put32(kOptional + 224 + 16, 0x200);
        Put32(kOptional + 224 + 20, kRaw);
        Put32(kSectionFlags, 0x40000040);
        Table(0x00, 1, 6, 0x80000018u);
        Table(0x18, 1, 1, 0x80000030u);
        Table(0x30, 1, 0x0409, 0x48);
        Put32(kRaw + 0x48, kRva + 0x58);
        Put32(kRaw + 0x48 + 4, 2 * 16 + 4);  // all 16 strings, only string 1 not empty
        Put16(kRaw + 0x58 + 2, 2);
        Put16(kRaw + 0x58 + 4, 'H');
        Put16(kRaw + 0x58 + 6, 'i');
    }
    // A directory of count id entries from firstName, all to target.
    void Table(uint32_t at, uint32_t count, uint32_t firstName, uint32_t target) {
        Put16(kRaw + at + 14, static_cast<uint16_t>(count));
        for (uint32_t i = 0; i < count; ++i) {
            Put32(kRaw + at + 16 + 8 * i, firstName + i);
            Put32(kRaw + at + 20 + 8 * i, target);
        }
    }
    void Put16(size_t at, uint16_t value) { memcpy(&bytes_[at], &value, 2); }
    void Put32(size_t at, uint32_t value) { memcpy(&bytes_[at], &value, 4); }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

struct CraftedCase {
    const wchar_t* name;
    void (*craft)(CraftedImage&);
    bool indexed;
    bool answers;  // LoadStringW finds strings in it
    bool refused = false;  // its resource data is mapped with no access: no module (998)
};

const CraftedCase kCraftedImages[] = {
    {L"intact", [](CraftedImage&) {}, true, true},
    // The loader finds no resources where the directory declares less than its header.
    {L"resource size 0", [](CraftedImage& m) { m.Put32(CraftedImage::kResourceSize, 0); }, false,
     false},
    {L"resource size 8", [](CraftedImage& m) { m.Put32(CraftedImage::kResourceSize, 8); }, false,
     false},
    // The loader reads past a size of one directory; the index does not.
    {L"resource size 16", [](CraftedImage& m) { m.Put32(CraftedImage::kResourceSize, 16); },
     false, true},
    // Mapped with no access: no lookup may touch it (Wine's LoadStringW catches the fault with
    // 998; under an emulator the fault is no access violation and ends the process).
    {L"section not readable",
     [](CraftedImage& m) { m.Put32(CraftedImage::kSectionFlags, 0x00000040); }, false, false, true},
    {L"section with no characteristics",
     [](CraftedImage& m) { m.Put32(CraftedImage::kSectionFlags, 0); }, false, false, true},
    {L"section execute-only",
     [](CraftedImage& m) { m.Put32(CraftedImage::kSectionFlags, 0x20000020); }, false, true},
    {L"section writable, not marked readable",
     [](CraftedImage& m) { m.Put32(CraftedImage::kSectionFlags, 0x80000040); }, true, true},
    {L"blocks 1 and 2 share one language directory",
     [](CraftedImage& m) { m.Table(0x18, 2, 1, 0x80000030u); }, true, true},
};

// Every id of every fixture, of the crafted images above and of Wine's own DLLs, with room to
// spare, exactly enough and none beyond the terminator: the seam gives what LoadStringW gives on
// the same handle, whether the module's index answers or the loader does, and a string found
// leaves the thread's last-error code as it was. Modules of one language per block must be
// indexed.
TEST(Modules, LookupsMatchLoadStringWForEveryId) {
    struct Module {
        std::wstring path;
        bool indexed;  // every block in one language
        bool answers = true;
        bool refused = false;
    };
    const std::wstring fixtures = std::wstring(L"Z:" MULTILANG_FIXTURE_DIR "/");
    std::vector<Module> modules = {
        {fixtures + L"accen-US.dll", true},    {fixtures + L"acczh-CN.dll", true},
        {fixtures + L"acczh-TW.dll", true},    {fixtures + L"catalog.dll", true},
        {fixtures + L"hostileen-US.dll", true}, {fixtures + L"langs.dll", false},
        {fixtures + L"planted.dll", true},
    };
    const std::wstring crafted = TemporaryDirectory(L"multilang-crafted");
    int written = 0;
    for (const CraftedCase& c : kCraftedImages) {
        CraftedImage image;
        c.craft(image);
        const std::wstring path = crafted + L"crafted" + std::to_wstring(written++) + L".dll";
        ASSERT_TRUE(WriteFile(path, image.bytes())) << std::wstring(c.name).size();
        modules.push_back({path, c.indexed, c.answers, c.refused});
    }
    WCHAR system[MAX_PATH];
    const UINT systemLength = ::GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(systemLength, 0u);
    for (const wchar_t* name : {L"shell32.dll", L"comdlg32.dll", L"user32.dll", L"comctl32.dll"}) {
        modules.push_back({std::wstring(system, systemLength) + L"\\" + name, false});
    }
    size_t wineModules = 0;
    for (const Module& m : modules) {
        SCOPED_TRACE(std::string(m.path.begin(), m.path.end()));
        if (::GetFileAttributesW(m.path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        HINSTANCE module = ModuleLoad(m.path.c_str());
        if (m.refused) {
            EXPECT_EQ(nullptr, module);
            EXPECT_EQ(static_cast<DWORD>(ERROR_NOACCESS), ::GetLastError());
            if (module) ModuleFree(module);
            continue;
        }
        ASSERT_NE(nullptr, module) << "error " << ::GetLastError();
        EXPECT_EQ(m.indexed, ml::win32::HasStringIndex(module));
        static WCHAR ours[4096], theirs[4096];
        const DWORD kUntouched = 4242;
        int found = 0;
        for (UINT id = 0; id <= 0xFFFF; ++id) {
            for (int capacity : {2, 6, 4096}) {
                ours[0] = theirs[0] = 0;
                ::SetLastError(kUntouched);
                const int length = ModuleLoadString(module, id, ours, capacity);
                const DWORD error = ::GetLastError();
                const int expected = ::LoadStringW(module, id, theirs, capacity);
                if (expected <= 0) theirs[0] = 0;
                ASSERT_EQ(expected, length) << "id " << id << ", capacity " << capacity;
                ASSERT_EQ(0, wmemcmp(ours, theirs, static_cast<size_t>(length) + 1)) << "id " << id;
                if (length > 0) ASSERT_EQ(kUntouched, error) << "id " << id;
                if (length > 0) ++found;
            }
        }
        EXPECT_EQ(m.answers, found > 0) << "strings compared: " << found;
        if (m.path.compare(0, systemLength, system, systemLength) == 0) ++wineModules;
        EXPECT_TRUE(ModuleFree(module));
        EXPECT_FALSE(ml::win32::HasStringIndex(module)) << "unlisted once released";
    }
    EXPECT_GT(wineModules, 1u) << "no Wine DLLs in " << std::string(system, system + systemLength);
}

// A module whose home slot another handle holds is listed further on: its strings still come
// from its index, the same as LoadStringW's, and its release unlists it there.
TEST(Modules, ModulePastItsHomeSlotIsAnsweredByItsIndex) {
    HINSTANCE module = ModuleLoad(kFixtureModule);
    ASSERT_NE(nullptr, module);
    ASSERT_TRUE(ml::win32::HasStringIndex(module));
    const uintptr_t key = reinterpret_cast<uintptr_t>(module);
    StringIndexSlot& home = g_stringIndex[StringIndexHome(key)];
    // The remainder wraps the last slot round to the first.
    StringIndexSlot& next = g_stringIndex[(StringIndexHome(key) + 1) % kStringIndexSlots];
    ASSERT_EQ(key, home.handle.load());
    // The test takes this slot over, so it must not belong to another module.
    ASSERT_EQ(0u, next.handle.load()) << "the slot after the fixture's is taken";
    // The same home, 64 MiB on: no module of this process.
    next.strings.store(home.strings.load());
    // Stored after the strings, so the slot does not carry the handle before it has what the
    // handle stands for. It is also listed here before the home slot is given away, so the module
    // is in the table throughout.
    next.handle.store(key);
    // From now on a lookup that stops at the home slot would miss the module and has to go on to
    // the next one.
    home.handle.store(key + (kStringIndexSlots << 16));
    EXPECT_TRUE(ml::win32::HasStringIndex(module));
    const DWORD kUntouched = 1234;
    WCHAR ours[64], theirs[64];
    // Strings 1 and 1000 exist and 999 does not, so hits and a miss both pass through the moved
    // entry.
    for (UINT id : {1u, 1000u, 999u}) {
        for (int capacity : {3, 64}) {
            ours[0] = theirs[0] = 0;
            const int expected = ::LoadStringW(module, id, theirs, capacity);
            ::SetLastError(kUntouched);
            ASSERT_EQ(expected, ModuleLoadString(module, id, ours, capacity)) << id;
            // Only the index leaves the code of a hit as it was.
            if (expected > 0) EXPECT_EQ(kUntouched, ::GetLastError()) << id;
            // The terminator is compared as well; a miss counts as length 0, which compares two
            // empty strings.
            EXPECT_EQ(0, wmemcmp(ours, theirs, static_cast<size_t>(expected > 0 ? expected : 0) + 1));
        }
    }
    EXPECT_TRUE(ModuleFree(module));
    EXPECT_FALSE(ml::win32::HasStringIndex(module));
    // The release has to search past the home slot in the same way as the lookup does.
    EXPECT_NE(key, next.handle.load()) << "still listed after its release";
    // The home slot holds a made-up handle that no release would clear, so the test empties both
    // slots itself for the tests that follow.
    home.handle.store(0);
    next.handle.store(0);
}

TEST(Modules, NullModuleReadsTheExecutablesOwnTable) {
    // The first unit is set, so an empty string found afterwards was written by the call even
    // though it failed.
    WCHAR text[16] = {L'#'};
    ::SetLastError(0);
    EXPECT_EQ(0, ModuleLoadString(nullptr, 1, text, 16));  // this executable has no strings
    EXPECT_EQ(L'\0', text[0]);
    EXPECT_NE(0u, ::GetLastError());
}

// --- The thread's record -----------------------------------------------------------------------

// What SetThreadRecord stores, on this thread and on a thread that has stored nothing yet; the
// last-error code stays as it was.
void ExpectRecordsRead(DWORD slot) {
    SCOPED_TRACE(slot);
    const DWORD kUntouched = 4321;
    int mine = 0, theirs = 0;
    ::SetLastError(kUntouched);
    // A slot that was just opened holds nothing, so no value of an earlier owner shows through.
    EXPECT_EQ(nullptr, ThreadRecord());
    ASSERT_TRUE(SetThreadRecord(&mine));
    ::SetLastError(kUntouched);
    EXPECT_EQ(&mine, ThreadRecord());
    // TlsGetValue sets the last-error code to 0 when it succeeds, so the 4321 still standing shows
    // that reading the record does not disturb the caller's code.
    EXPECT_EQ(kUntouched, ::GetLastError());
    // Asks the system for the same slot, so the record is where any other reader of that slot
    // would find it.
    EXPECT_EQ(&mine, ::TlsGetValue(slot));
    // A new thread starts without a record and stores its own. The check after join shows that
    // this left the first thread's record alone.
    std::thread other([&theirs] {
        EXPECT_EQ(nullptr, ThreadRecord());
        EXPECT_TRUE(SetThreadRecord(&theirs));
        EXPECT_EQ(&theirs, ThreadRecord());
    });
    other.join();
    EXPECT_EQ(&mine, ThreadRecord());
    // Closing gives the slot up, and a read without an open slot answers null. The caller can then
    // open another slot for its next round.
    CloseThreadSlot();
    EXPECT_EQ(nullptr, ThreadRecord());
}

// The first 64 slots live in the thread's block, the rest in slots it gets on first use.
TEST(ThreadRecord, ReadsWhatTlsGetValueReadsInEverySlot) {
    const DWORD low = OpenThreadSlot(nullptr);
    ASSERT_NE(kTlsOutOfIndexes, low);
    ExpectRecordsRead(low);
    std::vector<DWORD> taken;
    // The loop below takes the free slots under 64 and stops at the first index beyond them.
    // TLS_OUT_OF_INDEXES is the largest DWORD, so running out of slots ends it too, and the
    // assertion after it tells the two apart.
    DWORD index;
    while ((index = ::TlsAlloc()) < 64) taken.push_back(index);
    ASSERT_NE(TLS_OUT_OF_INDEXES, index);
    ::TlsFree(index);  // the first slot past the block's is the record's
    const DWORD high = OpenThreadSlot(nullptr);
    // TlsAlloc was handing out this index when the slots below were gone, so once freed it is the
    // one expected next.
    EXPECT_EQ(index, high);
    ExpectRecordsRead(high);
    // Given back, or later code in this process would find the slots of the thread's block used
    // up.
    for (DWORD held : taken) ::TlsFree(held);
}

// --- Login language file ----------------------------------------------------------------------

const wchar_t kQueryDP[] = L"z9login/languageid[@subid='DP']";

bool XmlComponentAvailable() {
    // Declared first and so destroyed last: the interface pointer is gone before the thread leaves
    // COM.
    ml::win32::ComScope com;
    CLSID clsid;
    ml::win32::ComPtr<IUnknown> unknown;
    // The object is really created, because a registered name alone does not show that the
    // component behind it can be loaded.
    return SUCCEEDED(::CLSIDFromProgID(L"Msxml2.DOMDocument", &clsid)) &&
           SUCCEEDED(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                        unknown.receiveVoid()));
}

class LoginFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XmlComponentAvailable()) GTEST_SKIP() << "no Msxml2.DOMDocument on this machine";
        m_directory = TemporaryDirectory(L"multilang-login");
    }
    std::wstring Write(const wchar_t* name, const std::string& content) {
        std::wstring path = m_directory + name;
        EXPECT_TRUE(WriteFile(path, content));
        return path;
    }
    // The language read; the read itself must succeed.
    std::wstring Read(const std::wstring& path, const wchar_t* query = kQueryDP,
                      size_t capacity = 12) {
        // Zeroed, so a read that succeeds without writing gives an empty string. It is larger than
        // the default capacity of 12, so a longer result would show in the comparison.
        WCHAR language[32] = {};
        long result = ReadLoginLanguage(path.c_str(), query, language, capacity);
        EXPECT_EQ(S_OK, result) << std::hex << result;
        return language;
    }

    std::wstring m_directory;
};

TEST_F(LoginFileTest, ReadsTheFirstMatchingElementsName) {
    const std::wstring path = Write(L"z9Login1.lng",
                                    "<?xml version=\"1.0\"?>\n<z9login>"
                                    "<languageid subid=\"dp\" name=\"xx-LC\"/>"
                                    "<languageid subid=\"AA\" name=\"zh-TW\"/>"
                                    "<languageid subid=\"DP\" name=\"zh-CN\"/>"
                                    "<languageid subid=\"DP\" name=\"en-US\"/>"
                                    "</z9login>");
    // The file holds two DP elements and a lower-case dp ahead of them, so both the order and the
    // case of the match count. A query that matches nothing is still a successful read, with an
    // empty language.
    struct Case {
        const wchar_t* query;
        const wchar_t* language;
    } cases[] = {
        {kQueryDP, L"zh-CN"},  // not the lower-case dp before it, not the second DP
        {L"z9login/languageid[@subid='AA']", L"zh-TW"},
        {L"z9login/languageid[@subid='EA']", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.language, Read(path, c.query)) << c.query;
}

TEST_F(LoginFileTest, NameValuesAreTakenAsTheyStandCutToCapacity) {
    // The quotes are part of the name column because it is pasted into the element as it stands. A
    // capacity of 12 keeps eleven characters, a to k, and a capacity of 1 keeps none. The spaces
    // around zh-CN are not trimmed.
    struct Case {
        const char* name;  // attribute as written, or null for none
        size_t capacity;
        const wchar_t* language;
    } cases[] = {
        {"\" zh-CN \"", 12, L" zh-CN "},
        {"\"abcdefghijklmnop\"", 12, L"abcdefghijk"},
        {"\"abcdefghijklmnop\"", 1, L""},
        {"\"\"", 12, L""},
        {nullptr, 12, L""},
    };
    for (const Case& c : cases) {
        std::string element = "<languageid subid=\"DP\"";
        if (c.name) element += std::string(" name=") + c.name;
        std::wstring path = Write(L"names.lng", "<z9login>" + element + "/></z9login>");
        EXPECT_EQ(c.language, Read(path, kQueryDP, c.capacity)) << (c.name ? c.name : "none");
    }
}

TEST_F(LoginFileTest, MissingOrBrokenFilesGiveNoLanguage) {
    // The broken file never closes its languageid element, so it is not well formed, although the
    // wanted name stands in it.
    const std::wstring cases[] = {
        m_directory + L"absent.lng",
        L"C:\\mlnosuchdirectory\\z9Login1.lng",
        Write(L"broken.lng", "<z9login><languageid subid=\"DP\" name=\"zh-CN\"></z9login>"),
        Write(L"empty.lng", ""),
    };
    // Read also expects S_OK, so a file that is absent or cannot be parsed counts as having no
    // language and not as an error.
    for (const std::wstring& path : cases) EXPECT_EQ(L"", Read(path)) << path;
}

TEST_F(LoginFileTest, ExternalDefinitionsAreNeverFetched) {
    // Were the DTD read, it would give the element a name attribute.
    Write(L"defaults.dtd", "<!ATTLIST languageid name CDATA \"ex-DT\">\n");
    // The two files refer to the same definitions in different ways, one as the document type's
    // external part and one through a parameter entity. Both lie beside defaults.dtd, so the
    // relative name would resolve if it were followed.
    const std::wstring cases[] = {
        Write(L"external-dtd.lng",
              "<?xml version=\"1.0\"?>\n<!DOCTYPE z9login SYSTEM \"defaults.dtd\">\n"
              "<z9login><languageid subid=\"DP\"/></z9login>"),
        Write(L"external-entity.lng",
              "<?xml version=\"1.0\"?>\n"
              "<!DOCTYPE z9login [<!ENTITY % defaults SYSTEM \"defaults.dtd\"> %defaults;]>\n"
              "<z9login><languageid subid=\"DP\"/></z9login>"),
    };
    for (const std::wstring& path : cases) EXPECT_EQ(L"", Read(path)) << path;
}

// Whether the thread is inside an apartment: entering the multithreaded one answers S_OK when it
// is not, S_FALSE inside the multithreaded one and RPC_E_CHANGED_MODE inside a single-threaded one.
HRESULT ProbeApartment() {
    HRESULT probe = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_OK and S_FALSE both count as an entry that must be undone. RPC_E_CHANGED_MODE is a failure
    // and entered nothing, so leaving then would undo someone else's entry.
    if (SUCCEEDED(probe)) ::CoUninitialize();
    return probe;
}

TEST_F(LoginFileTest, LeavesTheThreadsApartmentAsItFoundIt) {
    const std::wstring path =
        Write(L"apartment.lng", "<z9login><languageid subid=\"DP\" name=\"zh-CN\"/></z9login>");
    // Marks a thread that is not in COM. 0 could not be used for that, because
    // COINIT_MULTITHREADED is 0.
    const DWORD kOutside = ~0u;
    struct Case {
        const char* description;
        DWORD enter;          // COINIT_* the thread is in before the read
        HRESULT probeInside;  // right after the read, before the thread leaves on its own
    } cases[] = {
        {"outside COM: entered and left", kOutside, S_OK},
        {"single-threaded: entered and left in balance", COINIT_APARTMENTTHREADED,
         RPC_E_CHANGED_MODE},
        {"multithreaded: not entered, not left", COINIT_MULTITHREADED, S_FALSE},
    };
    for (const Case& c : cases) {
        if (c.enter != kOutside) {
            ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, c.enter)));
        }
        EXPECT_EQ(L"zh-CN", Read(path)) << c.description;
        // Asked before the thread leaves on its own. A read that left the apartment once too often
        // would already give S_OK in the two rows that entered one.
        EXPECT_EQ(c.probeInside, ProbeApartment()) << c.description;
        if (c.enter != kOutside) ::CoUninitialize();
        // An entry the read had not undone would still be there now and give S_FALSE or
        // RPC_E_CHANGED_MODE. The next row also relies on starting outside COM.
        EXPECT_EQ(S_OK, ProbeApartment()) << c.description << ": nothing left entered";
    }
}

// Run with the component removed (Wine: WINEDLLOVERRIDES="msxml3=") to exercise this.
TEST(LoginFile, NoComponentIsAnInvalidPointer) {
    if (XmlComponentAvailable()) GTEST_SKIP() << "Msxml2.DOMDocument is available";
    // Holds "#", so the last comparison of the text can show that the failed call left the
    // caller's buffer alone.
    WCHAR language[12] = {L'#', 0};
    EXPECT_EQ(E_POINTER, ReadLoginLanguage(L"C:\\z9Login1.lng", kQueryDP, language, 12));
    EXPECT_STREQ(L"#", language);
    // The failure must undo its entry into COM just as a successful read does.
    EXPECT_EQ(S_OK, ProbeApartment()) << "the COM library was left again";
}

}  // namespace
