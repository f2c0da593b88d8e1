// Hostile files through the paths the library reads them by: resource modules cut and damaged at
// every byte, crafted images, malformed registry stores and login files that try to expand or
// fetch entities. Each must fail clearly, leave what was loaded before as it was, and stay within
// 16 MiB of memory. Time is bounded by the work each reader does, which the fuzz targets' time
// limits watch; no test here measures time.
#include "formats/pe_string_table.h"
#include "formats/registry_export.h"
#include "formats/utf.h"
#include "platform/platform.h"
#include "platform/posix/file_io.h"
#include "platform/posix/locations.h"
#include "support/temp_dir.h"
#include "testing/injection.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <pugixml.hpp>
#include <string>
#include <vector>

// Every C++ allocation of this program is counted, so that a test can bound the memory a call
// takes at its peak. pugixml allocates through its own hook, which the login tests point here.
namespace {

const size_t kHeader = alignof(std::max_align_t);
std::atomic<size_t> g_inUse{0};
std::atomic<size_t> g_peak{0};

void* CountedAllocate(size_t size) {
    char* block = static_cast<char*>(malloc(size + kHeader));
    if (!block) return nullptr;
    memcpy(block, &size, sizeof size);
    size_t now = g_inUse.fetch_add(size) + size;
    size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return block + kHeader;
}

void CountedRelease(void* pointer) {
    if (!pointer) return;
    char* block = static_cast<char*>(pointer) - kHeader;
    size_t size;
    memcpy(&size, block, sizeof size);
    g_inUse.fetch_sub(size);
    free(block);
}

void* ThrowingAllocate(size_t size) {
    void* pointer = CountedAllocate(size);
    if (!pointer) throw std::bad_alloc();
    return pointer;
}

}  // namespace

void* operator new(size_t size) { return ThrowingAllocate(size); }
void* operator new[](size_t size) { return ThrowingAllocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return CountedAllocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return CountedAllocate(size); }
void operator delete(void* pointer) noexcept { CountedRelease(pointer); }
void operator delete[](void* pointer) noexcept { CountedRelease(pointer); }
void operator delete(void* pointer, size_t) noexcept { CountedRelease(pointer); }
void operator delete[](void* pointer, size_t) noexcept { CountedRelease(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { CountedRelease(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { CountedRelease(pointer); }

namespace {

namespace fs = std::filesystem;
using namespace ml::platform;
using Bytes = std::vector<uint8_t>;

const size_t kMemoryBound = 16u << 20;

// The most memory in use at once since construction, beyond what was in use then.
class PeakMemory {
public:
    PeakMemory() : base_(g_inUse.load()) { g_peak.store(base_); }
    size_t Growth() const { return g_peak.load() - base_; }

private:
    size_t base_;
};

// In memory where the system has it: the module sweeps write some 40,000 files.
class TempDir : public mltest::TempDir {
public:
    TempDir() : mltest::TempDir(InMemory()) {}

private:
    static std::string InMemory() {
        std::error_code error;
        return fs::is_directory("/dev/shm", error) ? "/dev/shm" : "";
    }
};

void WriteFile(const std::string& path, const void* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}
void WriteFile(const std::string& path, const std::string& bytes) {
    WriteFile(path, bytes.data(), bytes.size());
}

Bytes ReadFixture(const std::string& name) {
    std::ifstream in(std::string(MULTILANG_FIXTURE_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u16string Wide(const std::string& utf8) {
    std::u16string out;
    ml::formats::ToUtf16(utf8.data(), utf8.size(), out);
    return out;
}

HINSTANCE Load(const std::string& path) { return ModuleLoad(Wide(path).c_str()); }

// Ids that reach every fixture's strings, empty slots and missing blocks.
const UINT kProbeIds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 32, 48, 1000, 1001, 2000, 0xFFFF};

// The string of each probe id, or the loader's error for it; every answer must be terminated
// within the buffer.
std::vector<std::u16string> Answers(HINSTANCE module) {
    std::vector<std::u16string> answers;
    const int kCapacity = 400;
    for (UINT id : kProbeIds) {
        std::u16string buffer(kCapacity + 1, u'#');
        SetLastError(0);
        int length = ModuleLoadString(module, id, &buffer[0], kCapacity);
        EXPECT_TRUE(length >= 0 && length < kCapacity && buffer[length] == 0) << id;
        if (length <= 0) {
            answers.push_back(u"<error " + Wide(std::to_string(LastError())) + u">");
        } else {
            answers.push_back(buffer.substr(0, length));
        }
    }
    return answers;
}

const char* const kFixtures[] = {"accen-US.dll", "acczh-CN.dll", "acczh-TW.dll", "langs.dll",
                                 "nostrings.dll"};

// A module loaded before the hostile ones, whose strings must not change.
class KeptModule {
public:
    KeptModule(const TempDir& dir, const Bytes& image) {
        WriteFile(dir / "kept.dll", image.data(), image.size());
        handle_ = Load(dir / "kept.dll");
        EXPECT_NE(handle_, nullptr);
        answers_ = Answers(handle_);
    }
    ~KeptModule() {
        EXPECT_EQ(Answers(handle_), answers_);
        ModuleFree(handle_);
    }
    const std::vector<std::u16string>& answers() const { return answers_; }

private:
    HINSTANCE handle_;
    std::vector<std::u16string> answers_;
};

// Loads path and checks what it answers; returns false when the module was refused, which
// must be for its format and within the memory bound either way.
bool LoadChecked(const std::string& path, std::vector<std::u16string>* answers) {
    PeakMemory memory;
    SetLastError(0);
    HINSTANCE module = Load(path);
    EXPECT_LE(memory.Growth(), kMemoryBound);
    if (!module) {
        EXPECT_EQ(LastError(), kErrorBadFormat);
        return false;
    }
    std::vector<std::u16string> got = Answers(module);
    if (answers) *answers = got;
    EXPECT_TRUE(ModuleFree(module));
    return true;
}

// A cut either loses a string, and the module is refused, or only padding, and every string is
// the intact module's.
TEST(HostileModules, EveryFixtureCutAtEveryByte) {
    for (const char* fixture : kFixtures) {
        SCOPED_TRACE(fixture);
        TempDir dir;
        Bytes image = ReadFixture(fixture);
        KeptModule kept(dir, image);
        size_t loaded = 0;
        for (size_t size = 0; size < image.size(); ++size) {
            WriteFile(dir / "cut.dll", image.data(), size);
            std::vector<std::u16string> answers;
            if (!LoadChecked(dir / "cut.dll", &answers)) continue;
            ++loaded;
            EXPECT_EQ(answers, kept.answers()) << "cut at " << size;
        }
        EXPECT_GT(loaded, 0u);  // the trailing padding can go
    }
}

TEST(HostileModules, EveryFixtureWithEachByteFlipped) {
    for (const char* fixture : kFixtures) {
        SCOPED_TRACE(fixture);
        TempDir dir;
        Bytes image = ReadFixture(fixture);
        KeptModule kept(dir, image);
        for (size_t i = 0; i < image.size(); ++i) {
            image[i] ^= 0xFF;
            WriteFile(dir / "flipped.dll", image.data(), image.size());
            LoadChecked(dir / "flipped.dll", nullptr);
            image[i] ^= 0xFF;
        }
    }
}

// A PE32 image with one section (file offset 0x200, RVA 0x1000) of the given size, and tables
// written into it by offset within the section.
class CraftedModule {
public:
    static const uint32_t kRaw = 0x200;
    static const uint32_t kRva = 0x1000;
    static const uint32_t kOptional = 0x40 + 24;
    static const uint32_t kSectionHeader = kOptional + 224;
    static const uint32_t kResourceDirectory = kOptional + 96 + 2 * 8;

    explicit CraftedModule(uint32_t sectionSize) : bytes_(kRaw + sectionSize, 0) {
        Put16(0, 0x5A4D);
        Put32(0x3C, 0x40);
        Put32(0x40, 0x00004550);
        Put16(0x44, 0x14C);
        Put16(0x46, 1);
        Put16(0x54, 224);
        Put16(kOptional, 0x10B);
        Put32(kOptional + 92, 16);
        Put32(kResourceDirectory, kRva);
        Put32(kResourceDirectory + 4, sectionSize);
        memcpy(&bytes_[kSectionHeader], ".rsrc", 5);
        Put32(kSectionHeader + 8, sectionSize);
        Put32(kSectionHeader + 12, kRva);
        Put32(kSectionHeader + 16, sectionSize);
        Put32(kSectionHeader + 20, kRaw);
    }

    // A directory table of id entries; a target with the high bit leads to another table.
    void Table(uint32_t at, uint32_t count, uint32_t (*name)(uint32_t), uint32_t target) {
        Put16(kRaw + at + 14, static_cast<uint16_t>(count));
        for (uint32_t i = 0; i < count; ++i) {
            Put32(kRaw + at + 16 + 8 * i, name(i));
            Put32(kRaw + at + 20 + 8 * i, target);
        }
    }
    // A data entry at `at` for a block at `block` holding "Hi" as its string 1.
    void Block(uint32_t at, uint32_t block) {
        Put32(kRaw + at, kRva + block);
        Put32(kRaw + at + 4, 8);
        Put16(kRaw + block + 2, 2);
        Put16(kRaw + block + 4, u'H');
        Put16(kRaw + block + 6, u'i');
    }
    void Put16(size_t at, uint16_t value) { memcpy(&bytes_[at], &value, 2); }
    void Put32(size_t at, uint32_t value) { memcpy(&bytes_[at], &value, 4); }
    Bytes& bytes() { return bytes_; }

private:
    Bytes bytes_;
};

uint32_t RtString(uint32_t) { return 6; }
uint32_t EnUs(uint32_t) { return 0x0409; }
uint32_t BlockOne(uint32_t) { return 1; }

// Root at 0 -> RT_STRING names at 0x18 -> block 1 -> languages at 0x30 -> data at 0x48 -> "Hi".
CraftedModule Minimal(uint32_t sectionSize = 0x200) {
    CraftedModule m(sectionSize);
    m.Table(0x00, 1, RtString, 0x80000018u);
    m.Table(0x18, 1, BlockOne, 0x80000030u);
    m.Table(0x30, 1, EnUs, 0x48);
    m.Block(0x48, 0x58);
    return m;
}

// Every block id from 1 to 0xFFFF, each with its own language table: only ids within
// LoadStringW's reach are indexed, and the index stays small.
CraftedModule EveryBlockId() {
    const uint32_t kCount = 0xFFFF;
    const uint32_t kNames = 0x18;
    const uint32_t kLanguages = kNames + 16 + 8 * kCount;
    const uint32_t kData = kLanguages + 24 * kCount;
    CraftedModule m(kData + 0x20);
    m.Table(0x00, 1, RtString, 0x80000000u | kNames);
    m.Put16(CraftedModule::kRaw + kNames + 14, static_cast<uint16_t>(kCount));
    for (uint32_t i = 0; i < kCount; ++i) {
        uint32_t languages = kLanguages + 24 * i;
        m.Put32(CraftedModule::kRaw + kNames + 16 + 8 * i, i + 1);
        m.Put32(CraftedModule::kRaw + kNames + 20 + 8 * i, 0x80000000u | languages);
        m.Table(languages, 1, EnUs, kData);
    }
    m.Block(kData, kData + 0x10);
    return m;
}

// A language table of 0xFFFF id and 0xFFFF named entries, each read once.
CraftedModule LongestLanguageTable() {
    const uint32_t kEntries = 2 * 0xFFFF;
    const uint32_t kData = 0x30 + 16 + 8 * kEntries;
    CraftedModule m(kData + 0x20);
    m.Table(0x00, 1, RtString, 0x80000018u);
    m.Table(0x18, 1, BlockOne, 0x80000030u);
    m.Table(0x30, 0xFFFF, EnUs, kData);
    m.Put16(CraftedModule::kRaw + 0x30 + 12, 0xFFFF);  // the named entries, after the ids
    for (uint32_t i = 0xFFFF; i < kEntries; ++i) {
        m.Put32(CraftedModule::kRaw + 0x30 + 16 + 8 * i, 0x80000000u);
        m.Put32(CraftedModule::kRaw + 0x30 + 20 + 8 * i, kData);
    }
    m.Block(kData, kData + 0x10);
    return m;
}

// Block 1's languages moved to 0x120: en-US at 0x48 as before, then zh-CN whose data entry at
// 0x140 gives rva and size. Only a thread that prefers zh-CN would read it.
void SecondLanguage(CraftedModule& m, uint32_t rva, uint32_t size) {
    const uint32_t kRaw = CraftedModule::kRaw;
    m.Put32(kRaw + 0x18 + 20, 0x80000120u);
    m.Put16(kRaw + 0x120 + 14, 2);
    m.Put32(kRaw + 0x120 + 16, 0x0409);
    m.Put32(kRaw + 0x120 + 20, 0x48);
    m.Put32(kRaw + 0x120 + 24, 0x0804);
    m.Put32(kRaw + 0x120 + 28, 0x140);
    m.Put32(kRaw + 0x140, rva);
    m.Put32(kRaw + 0x140 + 4, size);
}

// A second section header, after the first: size bytes at rva, read from the file at raw.
void SecondSection(CraftedModule& m, uint32_t rva, uint32_t size, uint32_t raw) {
    const uint32_t header = CraftedModule::kSectionHeader + 40;
    m.Put16(0x46, 2);
    m.Put32(header + 8, size);
    m.Put32(header + 12, rva);
    m.Put32(header + 16, size);
    m.Put32(header + 20, raw);
}

TEST(HostileModules, CraftedImages) {
    using Craft = void (*)(CraftedModule&);
    const uint32_t kSection = CraftedModule::kSectionHeader;
    const uint32_t kRaw = CraftedModule::kRaw;
    struct Case {
        const char* what;
        CraftedModule (*build)();
        Craft craft;
        UINT id;  // the id that reads "Hi" when the module loads; 0 when it must be refused
    } cases[] = {
        {"intact", [] { return Minimal(); }, [](CraftedModule&) {}, 1},
        {"every block id, each with its own language table", EveryBlockId, [](CraftedModule&) {},
         0xFFF1},
        {"the longest language table", LongestLanguageTable, [](CraftedModule&) {}, 1},
        {"a cycle: the language table leads back to the root", [] { return Minimal(); },
         [](CraftedModule& m) { m.Put32(kRaw + 0x30 + 20, 0x80000000u); }, 0},
        {"a cycle: a block leads to its own names table", [] { return Minimal(); },
         [](CraftedModule& m) { m.Put32(kRaw + 0x18 + 20, 0x80000018u); }, 0},
        {"a fifth level below the language table", [] { return Minimal(); },
         [](CraftedModule& m) {
             m.Put32(kRaw + 0x30 + 20, 0x80000060u);
             m.Table(0x60, 1, EnUs, 0x80000078u);
             m.Table(0x78, 1, EnUs, 0x48);
         },
         0},
        {"section address and size wrap at 32 bits onto the resource address",
         [] { return Minimal(); },
         [](CraftedModule& m) {
             m.Put32(kSection + 12, 0xFFFFF000u);
             m.Put32(kSection + 8, 0x2000);
         },
         0},
        {"resource size wraps at 32 bits", [] { return Minimal(); },
         [](CraftedModule& m) { m.Put32(CraftedModule::kResourceDirectory + 4, 0xFFFFFFFFu); }, 1},
        {"data entry address wraps back into the section", [] { return Minimal(); },
         [](CraftedModule& m) { m.Put32(kRaw + 0x48, 0xFFFFFFFFu); }, 0},
        {"section claims 4 GiB, entries run past the file", [] { return Minimal(); },
         [](CraftedModule& m) {
             m.Put32(kSection + 16, 0xFFFFFFFFu);
             m.Put16(kRaw + 0x18 + 14, 0x8000);
         },
         0},
        {"resource directory in the last bytes of the file", [] { return Minimal(); },
         [](CraftedModule& m) { m.Put32(CraftedModule::kResourceDirectory, 0x1000 + 0x1F8); },
         0},
        {"section starts past the end of the file", [] { return Minimal(); },
         [](CraftedModule& m) { m.Put32(kSection + 20, 0x10000); }, 0},
        {"a second language whose data lies inside the section", [] { return Minimal(); },
         [](CraftedModule& m) { SecondLanguage(m, CraftedModule::kRva + 0x58, 8); }, 1},
        {"a second language whose data runs past the section", [] { return Minimal(); },
         [](CraftedModule& m) { SecondLanguage(m, CraftedModule::kRva + 0x1F8, 0x1000); }, 0},
        {"a second language whose data lies before the section", [] { return Minimal(); },
         [](CraftedModule& m) { SecondLanguage(m, 0x10, 8); }, 0},
        {"a second language whose data entry lies past the resource view",
         [] { return Minimal(); },
         [](CraftedModule& m) {
             SecondLanguage(m, CraftedModule::kRva + 0x58, 8);
             m.Put32(kRaw + 0x120 + 28, 0x1F8);
         },
         0},
        {"blocks 1 and 2 share one language table", [] { return Minimal(); },
         [](CraftedModule& m) {
             m.Table(0x18, 2, [](uint32_t i) { return i + 1; }, 0x80000030u);
         },
         17},
        {"block 1's data in a second section", [] { return Minimal(0x400); },
         [](CraftedModule& m) {
             SecondSection(m, 0x3000, 0x100, kRaw + 0x300);
             m.Put32(kRaw + 0x48, 0x3008);
             m.Put16(kRaw + 0x308 + 2, 2);
             m.Put16(kRaw + 0x308 + 4, u'H');
             m.Put16(kRaw + 0x308 + 6, u'i');
         },
         1},
        // zh-CN's data lies only in the second section, which also holds en-US's: en-US's
        // still maps through the first, though the walk asked the second last.
        {"a second section over the first: an address in both maps through the first",
         [] { return Minimal(0x400); },
         [](CraftedModule& m) {
             SecondSection(m, CraftedModule::kRva + 0x50, 0x400, kRaw);
             SecondLanguage(m, CraftedModule::kRva + 0x420, 8);
         },
         1},
    };
    TempDir dir;
    KeptModule kept(dir, ReadFixture("accen-US.dll"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CraftedModule module = c.build();
        c.craft(module);
        WriteFile(dir / "crafted.dll", module.bytes().data(), module.bytes().size());
        PeakMemory memory;
        SetLastError(0);
        HINSTANCE handle = Load(dir / "crafted.dll");
        // The file's own copy is the largest part.
        EXPECT_LE(memory.Growth(), module.bytes().size() + kMemoryBound);
        if (c.id == 0) {
            EXPECT_EQ(handle, nullptr);
            EXPECT_EQ(LastError(), kErrorBadFormat);
            continue;
        }
        ASSERT_NE(handle, nullptr);
        WCHAR buffer[8];
        EXPECT_EQ(ModuleLoadString(handle, c.id, buffer, 8), 2);
        EXPECT_EQ(std::u16string(buffer), u"Hi");
        ModuleFree(handle);
    }
}

// The Windows loader finds no resources where the resource directory's declared size is below
// one directory header, and reads on past a size of one; the Linux build answers the same.
TEST(HostileModules, DeclaredResourceSizeBelowOneDirectoryHoldsNoResources) {
    TempDir dir;
    const struct {
        uint32_t size;
        int length;
        DWORD error;
    } cases[] = {{0, 0, kErrorResourceDataNotFound},
                 {8, 0, kErrorResourceDataNotFound},
                 {15, 0, kErrorResourceDataNotFound},
                 {16, 2, kErrorSuccess}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        CraftedModule module = Minimal();
        module.Put32(CraftedModule::kResourceDirectory + 4, c.size);
        WriteFile(dir / "sized.dll", module.bytes().data(), module.bytes().size());
        HINSTANCE handle = Load(dir / "sized.dll");
        ASSERT_NE(handle, nullptr);
        WCHAR buffer[8];
        SetLastError(kErrorSuccess);
        EXPECT_EQ(ModuleLoadString(handle, 1, buffer, 8), c.length);
        EXPECT_EQ(LastError(), c.error);
        ModuleFree(handle);
    }
}

// A file of size bytes that holds almost nothing: bytes at its start, then a hole.
void WriteSparseFile(const std::string& path, const std::string& start, off_t size) {
    WriteFile(path, start);
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

const off_t kMaxModuleBytes = 16 << 20;

// A module above the size cap is refused before a byte of it is read, however little of it is
// really on disk; one at the cap still loads.
TEST(HostileModules, FilesAboveTheSizeCapAreRefusedUnread) {
    TempDir dir;
    Bytes image = ReadFixture("accen-US.dll");
    std::string start(image.begin(), image.end());
    const off_t sizes[] = {kMaxModuleBytes + 1, off_t(3) << 30};
    for (off_t size : sizes) {
        SCOPED_TRACE(size);
        WriteSparseFile(dir / "sparse.dll", start, size);
        ml::testing::FailFileReads(0, false);
        PeakMemory memory;
        SetLastError(0);
        EXPECT_EQ(Load(dir / "sparse.dll"), nullptr);
        EXPECT_EQ(LastError(), kErrorBadFormat);
        EXPECT_EQ(ml::testing::FileReads(), 0);
        EXPECT_LE(memory.Growth(), 1u << 20);
    }
    CraftedModule atCap = Minimal(kMaxModuleBytes - CraftedModule::kRaw);
    ASSERT_EQ(atCap.bytes().size(), size_t(kMaxModuleBytes));
    WriteFile(dir / "cap.dll", atCap.bytes().data(), atCap.bytes().size());
    HINSTANCE loaded = Load(dir / "cap.dll");
    ASSERT_NE(loaded, nullptr);
    ModuleFree(loaded);
}

// The index of an image holds no more than its reachable blocks, whatever the tables claim.
TEST(HostileModules, IndexMemoryIsBoundedByWhatLoadStringCanReach) {
    CraftedModule module = EveryBlockId();
    ml::formats::PeStringTable table;
    PeakMemory memory;
    ASSERT_EQ(table.Parse(module.bytes().data(), module.bytes().size(), 0x0409), kErrorSuccess);
    EXPECT_LE(memory.Growth(), 1u << 20);
}

const char kStoreHeader[] = "Windows Registry Editor Version 5.00\r\n\r\n";
const char kSetupLine[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Talvor\\WF\\V8.610\\Setup]\r\n";
const char16_t kSetupKey[] = u"SOFTWARE\\Talvor\\WF\\V8.610\\Setup";

std::u16string Query(const char16_t* key, const char16_t* name) {
    RegistryKey opened = RegistryOpen(key);
    if (!opened) return u"<no key>";
    WCHAR data[64];
    DWORD size = sizeof data;
    long status = RegistryQuery(opened, name, data, &size);
    RegistryClose(opened);
    if (status != 0) return u"<error " + Wide(std::to_string(status)) + u">";
    return std::u16string(data, size / sizeof(WCHAR)).c_str();
}

// One bad line between two good values: both good ones still read, through the registry seam.
TEST(HostileStores, GoodValuesAroundABadLineStillRead) {
    struct Case {
        const char* what;
        std::string bad;
    } cases[] = {
        {"a zero byte", std::string("\"Z\"=\"a\0b\"", 9)},
        {"invalid UTF-8", "\"U\"=\"\xC3\x28\xFF\xFE\xED\xA0\x80\""},
        {"a 1 MiB line", "\"L\"=\"" + std::string(1 << 20, 'x')},
        {"a 1 MiB quoted name", "\"" + std::string(1 << 20, 'n') + "\"=\"v\""},
        {"a lone carriage return", "\"C\"=\"x\ry\"\r\"D\"=\"z\""},
        {"only a quote", "\""},
        {"an escape at the end", "\"E\"=\"x\\"},
        {"an unclosed key line", "[HKEY_LOCAL_MACHINE\\SOFTWARE"},
        {"a second header", "Windows Registry Editor Version 5.00"},
        {"a deletion of the whole hive", "[-HKEY_LOCAL_MACHINE]"},
        {"a value continued onto the key line", "\"H\"=hex:01,\\"},
    };
    TempDir dir;
    std::string previous = ml::posix::RegistryFilePath();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A key line after the bad one, as a bad key line leaves no key open; the bad line again
        // at the end, cut off there without a line end.
        std::string store = std::string(kStoreHeader) + kSetupLine + "\"Before\"=\"1\"\r\n" +
                            c.bad + "\r\n" + kSetupLine + "\"After\"=\"2\"\r\n" + c.bad;
        std::string path = dir / ("store" + std::to_string(n++) + ".reg");
        WriteFile(path, store);
        ml::testing::SetLocations("", path, "");
        PeakMemory memory;
        EXPECT_EQ(Query(kSetupKey, u"Before"), u"1");
        EXPECT_EQ(Query(kSetupKey, u"After"), u"2");
        EXPECT_LE(memory.Growth(), kMemoryBound);
    }
    ml::testing::SetLocations("", previous, "");
}

// A store above the size cap is not read and has no values, as an unreadable one.
TEST(HostileStores, StoreAboveTheSizeCapHasNoValues) {
    TempDir dir;
    std::string store = std::string(kStoreHeader) + kSetupLine + "\"Before\"=\"1\"\r\n";
    std::string previous = ml::posix::RegistryFilePath();
    ml::testing::SetLocations("", dir / "store.reg", "");
    WriteFile(dir / "store.reg", store);
    EXPECT_EQ(Query(kSetupKey, u"Before"), u"1");
    for (off_t size : {(off_t(16) << 20) + 1, off_t(3) << 30}) {
        SCOPED_TRACE(size);
        WriteSparseFile(dir / "store.reg", store, size);
        ml::testing::FailFileReads(0, false);
        PeakMemory memory;
        EXPECT_EQ(Query(kSetupKey, u"Before"), u"<no key>");
        EXPECT_EQ(ml::testing::FileReads(), 0);
        EXPECT_LE(memory.Growth(), 1u << 20);
    }
    ml::testing::SetLocations("", previous, "");
}

// Importing a key creates its parents: a deep key line must cost one pass, however often it
// comes, and a key path beyond the registry's 255 characters is no key.
TEST(HostileStores, DeepKeysCostLinearWork) {
    std::string deepest;  // 255 characters, 128 levels
    for (int i = 0; i < 128; ++i) deepest += i ? "\\k" : "k";
    deepest += "z";
    ASSERT_EQ(deepest.size(), 256u);
    deepest.pop_back();
    std::string body;
    for (int i = 0; i < 2000; ++i) {
        body += "[HKEY_LOCAL_MACHINE\\" + deepest + "]\n\"V\"=\"" + std::to_string(i) + "\"\n";
        body += "[-HKEY_LOCAL_MACHINE\\absent\\" + std::to_string(i) + "]\n";
    }
    body += "[HKEY_LOCAL_MACHINE\\" + deepest + "z]\n\"W\"=\"too long\"\n";
    std::string tooDeep(40000, 'a');
    for (size_t i = 1; i < tooDeep.size(); i += 2) tooDeep[i] = '\\';
    body += "[HKEY_LOCAL_MACHINE\\" + tooDeep + "]\n";
    std::string file = std::string(kStoreHeader) + body;

    ml::formats::RegistryStore store;
    PeakMemory memory;
    ASSERT_TRUE(ml::formats::ParseRegistryStore(reinterpret_cast<const uint8_t*>(file.data()),
                                              file.size(), store));
    EXPECT_LE(memory.Growth(), 4 * file.size() + (1u << 20));
    EXPECT_EQ(store.keys.size(), 1u) << "only the key named is stored; its parents come from it";
    std::u16string key = Wide(deepest);
    const ml::formats::RegistryValues* values = store.FindKey(key.c_str());
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->at(u"V"), std::string("1\0" "9\0" "9\0" "9\0" "\0\0", 10));
    EXPECT_NE(store.FindKey(u"k\\k"), nullptr);
    EXPECT_NE(store.FindKey(u""), nullptr) << "the hive";
    EXPECT_EQ(store.FindKey(u"k\\x"), nullptr);
    EXPECT_EQ(store.FindKey((key + u"z").c_str()), nullptr);
}

// Counts pugixml's allocations with the rest, for the login tests.
class CountedXmlMemory {
public:
    CountedXmlMemory()
        : allocate_(pugi::get_memory_allocation_function()),
          release_(pugi::get_memory_deallocation_function()) {
        pugi::set_memory_management_functions(CountedAllocate, CountedRelease);
    }
    ~CountedXmlMemory() { pugi::set_memory_management_functions(allocate_, release_); }

private:
    pugi::allocation_function allocate_;
    pugi::deallocation_function release_;
};

// Files opened in a directory while the object lives, other than the one expected.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& directory) : fd_(inotify_init1(IN_NONBLOCK)) {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, directory.c_str(), IN_OPEN | IN_ACCESS), 0);
    }
    ~OpenWatch() { close(fd_); }
    std::vector<std::string> OthersThan(const std::string& expected) {
        std::vector<std::string> others;
        alignas(inotify_event) char events[4096];
        ssize_t length;
        while ((length = read(fd_, events, sizeof events)) > 0) {
            for (char* p = events; p < events + length;) {
                const inotify_event* event = reinterpret_cast<const inotify_event*>(p);
                std::string name = event->len ? event->name : "";
                if (name != expected) others.push_back(name);
                p += sizeof(inotify_event) + event->len;
            }
        }
        return others;
    }

private:
    int fd_;
};

// A DOCTYPE makes the file not well-formed: no entity expands, no external entity, DTD or
// inclusion is ever opened, and nested entities cost nothing.
TEST(HostileLoginFiles, NoEntityExpandsAndNothingElseIsOpened) {
    const std::string lol = "<!ENTITY l0 'lollollollollollollollollollol'>";
    std::string laughs = lol;
    for (int i = 1; i < 10; ++i) {
        std::string previous = "&l" + std::to_string(i - 1) + ";";
        std::string body;
        for (int k = 0; k < 10; ++k) body += previous;
        laughs += "<!ENTITY l" + std::to_string(i) + " '" + body + "'>";
    }
    struct Case {
        const char* what;
        std::string xml;
        const char16_t* language;
    } cases[] = {
        {"nested entities a billion laughs deep",
         "<!DOCTYPE z9login [" + laughs + "]><z9login><languageid subid='DP' name='&l9;'/>"
                                          "</z9login>",
         u"untouched"},
        {"an external entity",
         "<!DOCTYPE z9login [<!ENTITY x SYSTEM 'watched.txt'>]><z9login>"
         "<languageid subid='DP' name='&x;'>&x;</languageid></z9login>",
         u"untouched"},
        {"an external parameter entity",
         "<!DOCTYPE z9login [<!ENTITY % p SYSTEM 'watched.dtd'> %p;]><z9login>"
         "<languageid subid='DP' name='zh-CN'/></z9login>",
         u"untouched"},
        {"an external DTD", "<!DOCTYPE z9login SYSTEM 'watched.dtd'><z9login>"
                            "<languageid subid='DP' name='zh-TW'/></z9login>",
         u"untouched"},
        {"an XInclude",
         "<z9login xmlns:xi='http://www.w3.org/2001/XInclude'><xi:include href='watched.txt'/>"
         "<languageid subid='DP' name='ja-JP'/></z9login>",
         u"ja-JP"},
        {"an unterminated DOCTYPE", "<!DOCTYPE z9login [<!ENTITY x 'y'", u"untouched"},
    };
    TempDir dir;
    WriteFile(dir / "watched.txt", std::string("secret"));
    WriteFile(dir / "watched.dtd", std::string("<!ENTITY x 'from the DTD'>"));
    std::u16string path = Wide(dir / "z9Login0.lng");
    CountedXmlMemory counted;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "z9Login0.lng", c.xml);
        WCHAR language[16];
        std::char_traits<char16_t>::copy(language, u"untouched", 10);
        OpenWatch watch(dir.Path());
        PeakMemory memory;
        long status = ReadLoginLanguage(path.c_str(), u"z9login/languageid[@subid='DP']",
                                        language, 16);
        EXPECT_LE(memory.Growth(), kMemoryBound);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(std::u16string(language), c.language);
        EXPECT_EQ(watch.OthersThan("z9Login0.lng"), std::vector<std::string>());
    }
}

// A FIFO where a file is expected: opening it for reading would wait for a writer forever.
// Every reader refuses it at once, as it refuses anything that is not a regular file.
TEST(HostileFiles, NothingWaitsOnAFifo) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::string previousStore = ml::posix::RegistryFilePath();
    std::string previousLocale = ml::posix::LocaleFilePath();
    ml::testing::SetLocations("", dir / "fifo", dir / "fifo");

    SetLastError(0);
    EXPECT_EQ(Load(dir / "fifo"), nullptr);
    EXPECT_EQ(LastError(), kErrorModNotFound);
    EXPECT_EQ(Query(kSetupKey, u"Before"), u"<no key>");
    EXPECT_EQ(SystemDefaultLangID(), 0x0409) << "no locale file: English (United States)";
    WCHAR language[16] = u"untouched";
    std::u16string path = Wide(dir / "fifo");
    EXPECT_EQ(ReadLoginLanguage(path.c_str(), u"z9login/languageid", language, 16), 0);
    EXPECT_EQ(std::u16string(language), u"untouched");

    ml::testing::SetLocations("", previousStore, previousLocale);
}

}  // namespace
