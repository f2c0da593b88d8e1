// The Win32 login-file seam through Msxml2.DOMDocument: the first matching element's name, and
// the thread's apartment left as it was found.
#include "platform/win32/windows.h"

#include "platform/platform.h"
#include "win32/files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ml::platform;
using namespace mltest::win32;

const wchar_t kQueryDP[] = L"z9login/languageid[@subid='DP']";

bool XmlComponentAvailable() {
    ml::win32::ComScope com;
    CLSID clsid;
    ml::win32::ComPtr<IUnknown> unknown;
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
    const std::wstring cases[] = {
        m_directory + L"absent.lng",
        L"C:\\mlnosuchdirectory\\z9Login1.lng",
        Write(L"broken.lng", "<z9login><languageid subid=\"DP\" name=\"zh-CN\"></z9login>"),
        Write(L"empty.lng", ""),
    };
    for (const std::wstring& path : cases) EXPECT_EQ(L"", Read(path)) << path;
}

TEST_F(LoginFileTest, ExternalDefinitionsAreNeverFetched) {
    // Were the DTD read, it would give the element a name attribute.
    Write(L"defaults.dtd", "<!ATTLIST languageid name CDATA \"ex-DT\">\n");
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
    if (SUCCEEDED(probe)) ::CoUninitialize();
    return probe;
}

TEST_F(LoginFileTest, LeavesTheThreadsApartmentAsItFoundIt) {
    const std::wstring path =
        Write(L"apartment.lng", "<z9login><languageid subid=\"DP\" name=\"zh-CN\"/></z9login>");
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
        EXPECT_EQ(c.probeInside, ProbeApartment()) << c.description;
        if (c.enter != kOutside) ::CoUninitialize();
        EXPECT_EQ(S_OK, ProbeApartment()) << c.description << ": nothing left entered";
    }
}

// Run with the component removed (Wine: WINEDLLOVERRIDES="msxml3=") to exercise this.
TEST(LoginFile, NoComponentIsAnInvalidPointer) {
    if (XmlComponentAvailable()) GTEST_SKIP() << "Msxml2.DOMDocument is available";
    WCHAR language[12] = {L'#', 0};
    EXPECT_EQ(E_POINTER, ReadLoginLanguage(L"C:\\z9Login1.lng", kQueryDP, language, 12));
    EXPECT_STREQ(L"#", language);
    EXPECT_EQ(S_OK, ProbeApartment()) << "the COM library was left again";
}

}  // namespace
