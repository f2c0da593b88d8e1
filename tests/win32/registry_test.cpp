// The Win32 registry seam on the real registry: sizes in bytes, query-only opening and the
// 32-bit view. Needs rights to write HKEY_LOCAL_MACHINE (a Wine prefix gives them; missing rights
// skip the test).
#include "platform/win32/windows.h"

#include "platform/platform.h"

#include <gtest/gtest.h>
#include <string.h>

namespace {

using namespace ml::platform;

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
        DWORD bytes = DWORD((wcslen(text) + 1) * sizeof(WCHAR));
        ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key, name, 0, REG_SZ,
                                                  reinterpret_cast<const BYTE*>(text), bytes));
    }
};

TEST_F(RegistryTest, QueriesValuesWithSizesInBytes) {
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
              ::RegSetValueExW(reinterpret_cast<HKEY>(key), L"Written", 0, REG_SZ,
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
    RegistryClose(nullptr);  // harmless
}

}  // namespace
