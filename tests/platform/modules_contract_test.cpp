// The resource-module contract of the platform seam, run on both backends: a module file loads
// as one counted handle, what is no module is refused with the loader's code, and its strings
// come as LoadStringW gives them. Each backend's own cases stay in tests/posix and tests/win32.
#include "platform/platform.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <string>

namespace {

using namespace ml::platform;
using Text = std::basic_string<WCHAR>;

// The fixture folder as each backend's programs see it: under Wine, on drive Z:.
std::string FixturePath(const std::string& name) {
#ifdef _WIN32
    return "Z:" MULTILANG_FIXTURE_DIR "/" + name;
#else
    return MULTILANG_FIXTURE_DIR "/" + name;
#endif
}

// The code a backend gives a file that is not a module: Windows' loader reports 193.
#ifdef _WIN32
const DWORD kNotAModule = kErrorBadExeFormat;
#else
const DWORD kNotAModule = kErrorBadFormat;
#endif

Text Wide(const std::string& ascii) { return Text(ascii.begin(), ascii.end()); }

HINSTANCE Load(const std::string& path) { return ModuleLoad(Wide(path).c_str()); }

class Module {
public:
    explicit Module(HINSTANCE handle) : m_handle(handle) {}
    ~Module() {
        if (m_handle) ModuleFree(m_handle);
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    HINSTANCE get() const { return m_handle; }

private:
    HINSTANCE m_handle;
};

// String id with room for capacity characters, terminator included; "<none>" when absent.
Text String(HINSTANCE module, UINT id, int capacity) {
    Text buffer(static_cast<size_t>(capacity) + 1, '#');
    int length = ModuleLoadString(module, id, &buffer[0], capacity);
    if (length == 0) return Wide("<none>");
    EXPECT_EQ(buffer[length], 0) << "terminated";
    return buffer.substr(0, static_cast<size_t>(length));
}

TEST(ModuleContract, StringsAreCutAndTerminatedAsLoadStringWGivesThem) {
    Module acc(Load(FixturePath("accen-US.dll")));
    ASSERT_NE(acc.get(), nullptr);
    struct Case {
        UINT id;
        int capacity;
        size_t length;
        const char* start;  // the text's first characters
    } cases[] = {
        {1, 16, 5, "Hello"},
        {1, 6, 5, "Hello"},  // exactly enough
        {1, 3, 2, "He"},     // cut to capacity - 1
        {1000, 64, 17, "Block sixty-three"},
        {3, 128, 126, "en-US 0"},
        {4, 128, 127, "en-US 0"},  // fills the buffer
        {5, 128, 127, "en-US 0"},
        {5, 384, 300, "en-US 0"},
    };
    for (const Case& c : cases) {
        Text got = String(acc.get(), c.id, c.capacity);
        EXPECT_EQ(got.size(), c.length) << c.id << " in " << c.capacity;
        EXPECT_EQ(got.substr(0, strlen(c.start)), Wide(c.start)) << c.id << " in " << c.capacity;
    }
    const WCHAR clef[] = {0xD834, 0xDD1E, ' ', 'e', 'n', '-', 'U', 'S', 0};
    EXPECT_EQ(String(acc.get(), 7, 64), Text(clef)) << "a surrogate pair comes whole";

    WCHAR buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(ModuleLoadString(acc.get(), 1, buffer, 1), 0);
    EXPECT_EQ(buffer[0], 0) << "room for the terminator only";
    buffer[0] = 'x';
    EXPECT_EQ(ModuleLoadString(acc.get(), 1, buffer, 0), 0);
    EXPECT_EQ(buffer[0], 'x') << "no room: nothing written";
}

TEST(ModuleContract, MissingStringsSetTheLoaderErrors) {
    Module acc(Load(FixturePath("accen-US.dll")));
    Module none(Load(FixturePath("nostrings.dll")));
    ASSERT_NE(acc.get(), nullptr);
    ASSERT_NE(none.get(), nullptr);
    struct Case {
        HINSTANCE module;
        UINT id;
        DWORD error;
    } cases[] = {
        {acc.get(), 9, kErrorResourceNameNotFound},     // an empty slot of a present block
        {acc.get(), 999, kErrorResourceNameNotFound},
        {acc.get(), 2000, kErrorResourceNameNotFound},  // no such block
        {none.get(), 1, kErrorResourceTypeNotFound},
    };
    for (const Case& c : cases) {
        WCHAR buffer[8] = {'x'};
        ml::platform::SetLastError(0);
        EXPECT_EQ(ModuleLoadString(c.module, c.id, buffer, 8), 0) << c.id;
        EXPECT_EQ(buffer[0], 0) << c.id;
        EXPECT_EQ(ml::platform::LastError(), c.error) << c.id;
    }
}

TEST(ModuleContract, OneHandlePerFileCountedUntilTheLastFree) {
    mltest::TempDir dir;
    std::filesystem::copy_file(FixturePath("acczh-CN.dll"), dir / "acczh-CN.dll");
    std::filesystem::copy_file(FixturePath("acczh-CN.dll"), dir / "copy.dll");
    HINSTANCE first = Load(dir / "acczh-CN.dll");
    ASSERT_NE(first, nullptr);
    const std::string sameFile[] = {dir / "acczh-CN.dll", dir / "acczh-CN", dir / "ACCZH-cn.DLL"};
    for (const std::string& path : sameFile) EXPECT_EQ(Load(path), first) << path;
    Module copy(Load(dir / "copy.dll"));
    EXPECT_NE(copy.get(), nullptr);
    EXPECT_NE(copy.get(), first) << "a copy is another file, and so another module";
    for (size_t i = 0; i < sizeof sameFile / sizeof sameFile[0]; ++i) {
        EXPECT_TRUE(ModuleFree(first));
        EXPECT_EQ(String(first, 1, 16).size(), 2u) << "one reference is still held";
    }
    EXPECT_TRUE(ModuleFree(first));
    EXPECT_FALSE(ModuleFree(nullptr));
}

TEST(ModuleContract, RefusesWhatIsNoModule) {
    mltest::TempDir dir;
    dir.Write("notes.dll", "plain text");
    dir.Write("empty.dll", "");
    struct Case {
        std::string path;
        DWORD error;
    } cases[] = {
        {FixturePath("broken.dll"), kNotAModule},
        {dir / "notes.dll", kNotAModule},
        {dir / "empty.dll", kNotAModule},
        {dir / "absent.dll", kErrorModNotFound},
        {dir / "no/such/dir/acc.dll", kErrorModNotFound},
    };
    for (const Case& c : cases) {
        ml::platform::SetLastError(0);
        EXPECT_EQ(Load(c.path), nullptr) << c.path;
        EXPECT_EQ(ml::platform::LastError(), c.error) << c.path;
    }
}

}  // namespace
