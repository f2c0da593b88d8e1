// The Win32 resource-module seam's own cases on the real loader: bare names, the search order,
// crafted images and every string against LoadStringW. The contract both backends keep is tested
// once, in tests/platform/modules_contract_test.cpp. Needs accen-US.dll (from tests/fixtures/accen-US.rc) next to
// the test executable, and rights to write the temporary and system directories (a Wine prefix
// gives them; missing rights skip the test).
#include "platform/win32/windows.h"

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "testing/injection.h"
#include "win32/files.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ml::platform;
using namespace mltest::win32;

const wchar_t kFixtureModule[] = L"accen-US.dll";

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
    HINSTANCE first = ModuleLoad(kFixtureModule);
    ASSERT_NE(nullptr, first) << "error " << ::GetLastError();
    for (const ModuleLoadCase& c : cases) {
        EXPECT_EQ(first, ModuleLoad(c.path.c_str())) << c.description;
    }
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) EXPECT_TRUE(ModuleFree(first));
    WCHAR text[16];
    EXPECT_EQ(5, ModuleLoadString(first, 1, text, 16)) << "still held once";
    EXPECT_TRUE(ModuleFree(first));
}

TEST(Modules, BareNameNeverComesFromTheCurrentDirectory) {
    const std::wstring planted = TemporaryDirectory(L"multilang-cwd");
    const std::wstring plantedFile = planted + L"planted.dll";
    ASSERT_TRUE(::CopyFileW((ExecutableDirectory() + kFixtureModule).c_str(), plantedFile.c_str(),
                            FALSE));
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
    for (const std::wstring& path : relative) {
        EXPECT_EQ(nullptr, ModuleLoad(path.c_str())) << path;
        EXPECT_EQ(kErrorModNotFound, ::GetLastError()) << path;
    }
    EXPECT_EQ(nullptr, ml::win32::LoadFromApplicationThenSystemDirectory(L"planted.dll"));
    EXPECT_EQ(kErrorModNotFound, ::GetLastError());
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
    const std::wstring installed = std::wstring(system) + L"\\mltestsys.dll";
    if (!::CopyFileW((ExecutableDirectory() + kFixtureModule).c_str(), installed.c_str(), FALSE)) {
        GTEST_SKIP() << "cannot write the system directory";
    }
    HINSTANCE bySearch = ModuleLoad(L"mltestsys");
    HINSTANCE byHand = ml::win32::LoadFromApplicationThenSystemDirectory(L"mltestsys");
    EXPECT_NE(nullptr, bySearch);
    EXPECT_EQ(bySearch, byHand);
    HINSTANCE fromApplication =
        ml::win32::LoadFromApplicationThenSystemDirectory(kFixtureModule);
    EXPECT_EQ(ModuleLoad(kFixtureModule), fromApplication);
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
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER end;
    end.QuadPart = size;
    bool ok = ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
    ::CloseHandle(file);
    return ok;
}

TEST(Modules, FailuresLeaveTheLoaderCode) {
    // Above the size cap, whatever its start holds.
    const std::wstring oversized = TemporaryDirectory(L"multilang-bad") + L"oversized.dll";
    ASSERT_TRUE(WriteOversizedModule(oversized, (16 << 20) + 1));
    struct Case {
        std::wstring path;
        DWORD error;
    } cases[] = {
        {L"mlnosuchmodule.dll", kErrorModNotFound},
        {oversized, ERROR_BAD_EXE_FORMAT},
        // A string block that runs past its section and the file: the loader would map it.
        {L"Z:" MULTILANG_FIXTURE_DIR L"/pastsection.dll", ERROR_BAD_EXE_FORMAT},
        // Its en-US block is sound; its zh-CN block, which a zh-CN thread would read, runs past.
        {L"Z:" MULTILANG_FIXTURE_DIR L"/secondlanguagepast.dll", ERROR_BAD_EXE_FORMAT},
        // A host's full path after an install path: no folder ends in ':'.
        {L"C:\\install\\Resources\\Z:\\host\\acc.dll", kErrorModNotFound},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nullptr, ModuleLoad(c.path.c_str()));
        EXPECT_EQ(c.error, ::GetLastError()) << c.path;
    }
    EXPECT_FALSE(ModuleFree(nullptr));
    ::DeleteFileW(oversized.c_str());
}

// With no room at all nothing is written, and the code says why, as LoadStringW's does.
TEST(Modules, LoadStringWithNoRoomSetsAnError) {
    HINSTANCE module = ModuleLoad(kFixtureModule);
    ASSERT_NE(nullptr, module);
    WCHAR untouched[2] = {L'#', L'#'};
    ::SetLastError(0);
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
    static uint8_t source[2 * 65535 + 16], target[2 * 65535 + 32];
    for (size_t i = 0; i < sizeof source; ++i) source[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<size_t> lengths;
    for (size_t bytes = 0; bytes <= 300; ++bytes) lengths.push_back(bytes);
    lengths.push_back(2 * 65535);
    for (size_t bytes : lengths) {
        for (size_t from : {0, 1, 2, 3, 8}) {
            for (size_t to : {0, 2, 5, 16}) {
                memset(target, 0xEE, bytes + to + 16);
                CopyVectorBytes(target + to, source + from, bytes);
                ASSERT_EQ(0, memcmp(target + to, source + from, bytes)) << bytes << " bytes";
                for (size_t i = 0; i < to; ++i) ASSERT_EQ(0xEE, target[i]) << bytes << " bytes";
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
    StringIndexSlot& next = g_stringIndex[(StringIndexHome(key) + 1) % kStringIndexSlots];
    ASSERT_EQ(key, home.handle.load());
    ASSERT_EQ(0u, next.handle.load()) << "the slot after the fixture's is taken";
    // The same home, 64 MiB on: no module of this process.
    next.strings.store(home.strings.load());
    next.handle.store(key);
    home.handle.store(key + (kStringIndexSlots << 16));
    EXPECT_TRUE(ml::win32::HasStringIndex(module));
    const DWORD kUntouched = 1234;
    WCHAR ours[64], theirs[64];
    for (UINT id : {1u, 1000u, 999u}) {
        for (int capacity : {3, 64}) {
            ours[0] = theirs[0] = 0;
            const int expected = ::LoadStringW(module, id, theirs, capacity);
            ::SetLastError(kUntouched);
            ASSERT_EQ(expected, ModuleLoadString(module, id, ours, capacity)) << id;
            if (expected > 0) EXPECT_EQ(kUntouched, ::GetLastError()) << id;
            EXPECT_EQ(0, wmemcmp(ours, theirs, static_cast<size_t>(expected > 0 ? expected : 0) + 1));
        }
    }
    EXPECT_TRUE(ModuleFree(module));
    EXPECT_FALSE(ml::win32::HasStringIndex(module));
    EXPECT_NE(key, next.handle.load()) << "still listed after its release";
    home.handle.store(0);
    next.handle.store(0);
}

TEST(Modules, NullModuleReadsTheExecutablesOwnTable) {
    WCHAR text[16] = {L'#'};
    ::SetLastError(0);
    EXPECT_EQ(0, ModuleLoadString(nullptr, 1, text, 16));  // this executable has no strings
    EXPECT_EQ(L'\0', text[0]);
    EXPECT_NE(0u, ::GetLastError());
}

// A held module found again by its path is its file as it is now: by the times of the path's
// folders, kept open, while none moved (trusted here as soon as read, not seconds later), and
// with the kept answers off, by the file's identity at each open.
class HeldModulePath : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ml::testing::EnablePathWatches(GetParam());
        ml::testing::SettleHeldPathsAtOnce(true);
    }
    void TearDown() override {
        ml::testing::SettleHeldPathsAtOnce(false);
        ml::testing::EnablePathWatches(true);
    }
};

INSTANTIATE_TEST_SUITE_P(Kept, HeldModulePath, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ByKeptFolders" : "ByIdentity";
                         });

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

const std::wstring kSimplified = L"Z:" MULTILANG_FIXTURE_DIR L"/acczh-CN.dll";
const std::wstring kTraditional = L"Z:" MULTILANG_FIXTURE_DIR L"/acczh-TW.dll";  // of the same size

struct Times {
    FILETIME created, written;
};

Times TimesOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    EXPECT_TRUE(::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) << "read times";
    return {data.ftCreationTime, data.ftLastWriteTime};
}

void SetTimes(const std::wstring& path, const Times& times) {
    HANDLE handle = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(::SetFileTime(handle, &times.created, nullptr, &times.written));
    ::CloseHandle(handle);
}

// Another module at twin, with the size and times of original, in a folder with the times of
// originalFolder: only a folder above tells them apart.
void WriteTwin(const std::wstring& twin, const std::wstring& original) {
    ASSERT_TRUE(::CopyFileW(kTraditional.c_str(), twin.c_str(), FALSE));
    SetTimes(twin, TimesOf(original));
}

// Loads path until a load is answered by its kept folders; the loads in between open them again.
// A parallel test that touches a folder above makes one load open the file.
HINSTANCE LoadAnsweredByTimes(const std::wstring& path, std::vector<HINSTANCE>& loads) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const long before = ml::testing::HeldLoadsAnsweredByTimes();
        loads.push_back(ModuleLoad(path.c_str()));
        if (ml::testing::HeldLoadsAnsweredByTimes() != before) return loads.back();
    }
    ADD_FAILURE() << "no load answered by the kept folders";
    return loads.back();
}

TEST_P(HeldModulePath, SeesTheFileOrAFolderOnTheWayReplacedByATwin) {
    enum class How { kFileRenamedAway, kFolderReplaced, kFolderTwoUpReplaced, kOtherFileAdded };
    struct Case {
        const char* what;
        How how;
    } cases[] = {
        {"the file renamed away, a twin in its place", How::kFileRenamedAway},
        {"its folder renamed away, a twin folder in its place", How::kFolderReplaced},
        {"a folder two up renamed away, a twin tree in its place", How::kFolderTwoUpReplaced},
        {"another file added beside it", How::kOtherFileAdded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mltest::TempDir temp;
        const std::wstring top = Wide(temp.Path()) + L"\\";
        const std::wstring folder = top + L"install\\Resources\\";
        const std::wstring path = folder + L"acczh-CN.dll";
        ASSERT_TRUE(::CreateDirectoryW((top + L"install").c_str(), nullptr));
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
        ASSERT_TRUE(::CopyFileW(kSimplified.c_str(), path.c_str(), FALSE));

        std::vector<HINSTANCE> loads;
        loads.push_back(ModuleLoad(path.c_str()));
        const HINSTANCE held = loads.back();
        ASSERT_NE(held, nullptr);
        loads.push_back(ModuleLoad(path.c_str()));
        EXPECT_EQ(loads.back(), held);
        if (GetParam()) {
            EXPECT_EQ(LoadAnsweredByTimes(path, loads), held);
        } else {
            const long before = ml::testing::HeldLoadsAnsweredByTimes();
            loads.push_back(ModuleLoad(path.c_str()));
            EXPECT_EQ(loads.back(), held);
            EXPECT_EQ(ml::testing::HeldLoadsAnsweredByTimes(), before);
        }
        // Past the file system's time granularity, so that the change shows a later time.
        ::Sleep(30);

        switch (c.how) {
            case How::kFileRenamedAway:
                ASSERT_TRUE(::MoveFileW(path.c_str(), (folder + L"old.dll").c_str()));
                WriteTwin(path, folder + L"old.dll");
                break;
            case How::kFolderReplaced:
            case How::kFolderTwoUpReplaced: {
                const bool twoUp = c.how == How::kFolderTwoUpReplaced;
                const std::wstring swapped = twoUp ? top + L"install" : top + L"install\\Resources";
                const std::wstring next = swapped + L"-next";
                ASSERT_TRUE(::CreateDirectoryW(next.c_str(), nullptr));
                std::wstring nextFolder = next + L"\\";
                if (twoUp) {
                    nextFolder += L"Resources\\";
                    ASSERT_TRUE(::CreateDirectoryW(nextFolder.c_str(), nullptr));
                }
                WriteTwin(nextFolder + L"acczh-CN.dll", path);
                SetTimes(nextFolder.substr(0, nextFolder.size() - 1), TimesOf(folder.substr(0, folder.size() - 1)));
                if (twoUp) SetTimes(next, TimesOf(swapped));
                ASSERT_TRUE(::MoveFileW(swapped.c_str(), (swapped + L"-old").c_str()));
                ASSERT_TRUE(::MoveFileW(next.c_str(), swapped.c_str()));
                break;
            }
            case How::kOtherFileAdded:
                ASSERT_TRUE(WriteFile(folder + L"other.txt", "x"));
                break;
        }

        loads.push_back(ModuleLoad(path.c_str()));
        const HINSTANCE now = loads.back();
        ASSERT_NE(now, nullptr);
        WCHAR text[16];
        if (c.how == How::kOtherFileAdded) {
            EXPECT_EQ(now, held);
        } else {
            EXPECT_NE(now, held);
            ASSERT_EQ(2, ModuleLoadString(now, 1, text, 16));
            EXPECT_EQ(std::wstring(text), L"\u60a8\u597d");
            // Found again by the times it was read with.
            loads.push_back(ModuleLoad(path.c_str()));
            EXPECT_EQ(loads.back(), now);
        }
        ASSERT_EQ(2, ModuleLoadString(held, 1, text, 16));
        EXPECT_EQ(std::wstring(text), L"\u4f60\u597d");
        for (HINSTANCE module : loads) EXPECT_TRUE(ModuleFree(module));
    }
}

// Loads answered by the kept folders count under the shared lock, beside loads and frees that
// open the file or release under the exclusive one: no reference is lost or made up.
TEST_P(HeldModulePath, ThreadsLoadAndFreeAHeldPathTogether) {
    mltest::TempDir temp;
    const std::wstring path = Wide(temp.Path()) + L"\\acczh-CN.dll";
    ASSERT_TRUE(::CopyFileW(kSimplified.c_str(), path.c_str(), FALSE));
    const HINSTANCE held = ModuleLoad(path.c_str());
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(ModuleLoad(path.c_str()), held);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const HINSTANCE module = ModuleLoad(path.c_str());
                if (module != held || !ModuleFree(module)) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(ModuleFree(held));
    EXPECT_TRUE(ModuleFree(held));
    EXPECT_FALSE(ModuleFree(held)) << "released with the last reference";
}

}  // namespace
