// The Win32 registry seam on the real registry: sizes in bytes, query-only opening, the 32-bit
// view, and values kept only while no change is notified. Needs rights to write HKEY_LOCAL_MACHINE (a Wine prefix gives them; missing rights
// skip the test).
#include "platform/win32/windows.h"

#include "platform/platform.h"
#include "testing/injection.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <thread>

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

}  // namespace
