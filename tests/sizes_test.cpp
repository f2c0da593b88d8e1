// Every member that takes a size or a count, called with each value a host may pass: nothing is
// thrown, nothing is written past what the result needs, and no size makes a buffer larger than
// the result takes.
#include "MultiLangLocations.h"
#include "support/environment.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <functional>
#include <utility>

// The private members that take a size: shells over the functions the test seam calls.
struct PrivateMembers {
    static void GetNewBuffer(LPWSTR& buffer, DWORD& capacity, DWORD need) {
        MultiLangSeamGetNewBuffer(&buffer, &capacity, need);
    }
    static void ReadRegistryString(LPCWSTR key, LPCWSTR name, LPWSTR data, DWORD* size) {
        MultiLangSeamReadRegistryString(key, name, data, size);
    }
    static void GetLangIDFromRegistry(LPWSTR data, DWORD size) {
        MultiLangSeamGetLangIDFromRegistry(data, size);
    }
};

using namespace mltest;

namespace {

// A host may rely on it: no member lets an exception out.
static_assert(noexcept(CMultiLang()) && noexcept(CMultiLang(ML_TEXT("acc"))) &&
                  noexcept(std::declval<CMultiLang&>().~CMultiLang()) &&
                  noexcept(CMultiLangSrv()) && noexcept(std::declval<CMultiLangSrv&>().~CMultiLangSrv()),
              "construction and destruction");
static_assert(noexcept(std::declval<CMultiLang&>().LoadResource(nullptr, 0)) &&
                  noexcept(std::declval<CMultiLang&>().LoadResource(nullptr, ML_TEXT(""))) &&
                  noexcept(std::declval<CMultiLang&>().GetResourceHandle()) &&
                  noexcept(std::declval<CMultiLang&>().GetCurrentLangID(nullptr, 0)) &&
                  noexcept(std::declval<CMultiLang&>().LoadResourcePath(nullptr, nullptr, 0, 0)) &&
                  noexcept(std::declval<CMultiLang&>().LoadResString(0, nullptr, 0)) &&
                  noexcept(std::declval<CMultiLang&>().LoadResString(0)) &&
                  noexcept(std::declval<CMultiLang&>().FormatString(nullptr, nullptr)) &&
                  noexcept(std::declval<CMultiLang&>().FormatString(0u, 0u)) &&
                  noexcept(std::declval<CMultiLang&>().GetErrorMessage(nullptr, 0)),
              "CMultiLang");
static_assert(noexcept(std::declval<CMultiLangSrv&>().LoadResource(nullptr, nullptr, 0, nullptr)) &&
                  noexcept(std::declval<CMultiLangSrv&>().ReleaseResource()) &&
                  noexcept(std::declval<CMultiLangSrv&>().LoadResString(0, nullptr, 0, nullptr)) &&
                  noexcept(std::declval<CMultiLangSrv&>().LoadResString(0, nullptr)) &&
                  noexcept(std::declval<CMultiLangSrv&>().FormatString(0, nullptr, 0, nullptr)) &&
                  noexcept(std::declval<CMultiLangSrv&>().GetCurrentLangID(nullptr, 0)),
              "CMultiLangSrv");
static_assert(noexcept(LoadResourcePath(nullptr, nullptr, 0, 0)) &&
                  noexcept(SetWebClientLang(nullptr)) && noexcept(GetWebClientLang(nullptr)) &&
                  noexcept(SetMultiLangLocations(nullptr)),
              "functions");

// The values the sweep passes for every size and count. -1 and 0xFFFFFFFF are the same 32 bits,
// signed or not, so the table holds them once.
const uint32_t kSizes[] = {0, 1, 0x3FFFFFFF, 0x40000000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};

std::string Hex(uint32_t size) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", size);
    return text;
}

int Signed(uint32_t size) { return static_cast<int>(size); }

// A host's buffer, every character a marker until the library writes it.
class HostBuffer {
public:
    static const size_t kCapacity = 512;
    HostBuffer() { Reset(); }
    void Reset() {
        for (WCHAR& c : m_text) c = kMarker;
    }
    WCHAR* Data() { return m_text; }
    // The characters the library may have written: up to the last that is no longer the marker.
    size_t Touched() const {
        size_t n = kCapacity;
        while (n > 0 && m_text[n - 1] == kMarker) --n;
        return n;
    }
    std::string Text() const { return Touched() ? U8(m_text) : "(untouched)"; }

private:
    static const WCHAR kMarker = 0x2603;
    WCHAR m_text[kCapacity];
};

// text as a host buffer of size characters receives it: cut to size - 1, terminated.
std::string Cut(const std::string& text, uint32_t size) {
    return text.substr(0, size == 0 ? 0 : std::min<size_t>(text.size(), size - 1));
}

class Sizes : public ::testing::Test {
protected:
    Sizes() {
        install = machine.InstallWith({"accen-US.dll", "acczh-CN.dll", "hostileen-US.dll"});
        machine.Store().Set(kInstallPathKey, "", install);
        machine.Store().Set(kSetupKey, "DefaultLanguage", "en-US");
        EXPECT_NE(en.LoadResource(ML_TEXT("acc"), ML_TEXT("en-US")), nullptr);
        LPCWSTR languages[] = {ML_TEXT("en-US"), ML_TEXT("zh-CN")};
        server.LoadResource(ML_TEXT("acc"), languages, 2, ML_TEXT("en-US"));
    }
    std::string ResolvedPath() const {
        return install + Separator() + "Resources" + Separator() + "accen-US";
    }

    Machine machine;
    std::string install;
    CMultiLang en;
    CMultiLangSrv server;
};

// What one call gives for a size: its result, and the text the host's buffer then holds, or
// nothing written at all. touchLimit, when not 0, is how far the library may write in place of
// the text and its terminator.
struct Outcome {
    int result;
    bool written;
    std::string text;
    size_t touchLimit;
};
Outcome Untouched(int result) { return {result, false, "", 0}; }
Outcome Holding(int result, const std::string& text, size_t touchLimit = 0) {
    return {result, true, text, touchLimit};
}

TEST_F(Sizes, MembersThatFillTheHostsBuffer) {
    en.GetCurrentLangID(nullptr, 5);
    const std::string message = ErrorMessage();
    ASSERT_EQ(message, "The buffer size less than minimum.");
    const std::string path = ResolvedPath();

    struct Member {
        const char* name;
        std::function<int(WCHAR* out, uint32_t size)> call;
        std::function<Outcome(uint32_t size)> outcome;
    };
    auto langID = [](uint32_t size) { return Signed(size) < 6 ? Untouched(0) : Holding(1, "en-US"); };
    auto hello = [](uint32_t size) {
        if (Signed(size) < 1) return Untouched(0);
        return size == 1 ? Holding(0, "") : Holding(5, "Hello");
    };
    auto resolved = [&](uint32_t size) { return size == 0 ? Untouched(1) : Holding(1, Cut(path, size)); };
    const Member members[] = {
        {"CMultiLang::GetCurrentLangID",
         [&](WCHAR* out, uint32_t size) { return en.GetCurrentLangID(out, Signed(size)); }, langID},
        {"CMultiLang::LoadResString",
         [&](WCHAR* out, uint32_t size) { return en.LoadResString(1, out, Signed(size)); }, hello},
        {"CMultiLang::GetErrorMessage",
         [&](WCHAR* out, uint32_t size) {
             en.GetCurrentLangID(nullptr, 5);
             en.GetErrorMessage(out, Signed(size));
             return 0;
         },
         [&](uint32_t size) {
             if (Signed(size) < 1) return Untouched(0);
             if (size == 1) return Holding(0, "");
             // The whole error buffer: the message, its terminator and the zeros behind them.
             return Holding(0, message, MultiLangSeamThreadRecord().cchError);
         }},
        {"CMultiLang::LoadResourcePath",
         [&](WCHAR* out, uint32_t size) { return en.LoadResourcePath(ML_TEXT("acc"), out, size, 1); },
         resolved},
        {"LoadResourcePath",
         [&](WCHAR* out, uint32_t size) { return LoadResourcePath(ML_TEXT("acc"), out, size, 1); },
         resolved},
        {"CMultiLangSrv::LoadResString",
         [&](WCHAR* out, uint32_t size) {
             return server.LoadResString(1, out, Signed(size), ML_TEXT("en-US"));
         },
         hello},
        {"CMultiLangSrv::FormatString",
         [&](WCHAR* out, uint32_t size) {
             return server.FormatString(2, out, Signed(size), ML_TEXT("en-US"), 42, ML_TEXT("Ann"));
         },
         [](uint32_t size) {
             if (Signed(size) < 1) return Untouched(0);
             return size == 1 ? Holding(0, "") : Holding(11, "Ann owes 42");
         }},
        {"CMultiLangSrv::GetCurrentLangID",
         [&](WCHAR* out, uint32_t size) { return server.GetCurrentLangID(out, Signed(size)); },
         langID},
    };
    HostBuffer out;
    for (const Member& member : members) {
        for (uint32_t size : kSizes) {
            SCOPED_TRACE(std::string(member.name) + " with size " + Hex(size));
            out.Reset();
            int result = member.call(out.Data(), size);
            Outcome expected = member.outcome(size);
            EXPECT_EQ(result, expected.result);
            if (!expected.written) {
                EXPECT_EQ(out.Touched(), 0u) << out.Text();
                continue;
            }
            EXPECT_EQ(out.Text(), expected.text);
            size_t limit = expected.touchLimit ? expected.touchLimit : expected.text.size() + 1;
            EXPECT_LE(out.Touched(), limit) << "written past the result";
        }
    }
}

// A null pointer in place of any buffer, name or language fails the call with error 87 and its
// text, and changes nothing else; a null language of a server request is no fault (the default
// serves it), and GetErrorMessage, the reader of the message, leaves it as it was.
TEST_F(Sizes, NullPointerArgumentsFailTheCall) {
    WCHAR out[64];
    en.LoadResString(1, out, 0);
    const std::string invalidParameter = ErrorMessage();
    ASSERT_NE(invalidParameter.find("parameter"), std::string::npos) << invalidParameter;
    const HINSTANCE module = en.GetResourceHandle();
    LPCWSTR languages[] = {ML_TEXT("en-US"), ML_TEXT("zh-CN")};
    LPCWSTR withNull[] = {ML_TEXT("en-US"), nullptr};
    CMultiLangSrv other;

    struct Call {
        const char* name;
        std::function<bool()> fails;  // true when the result is the call's failure
    };
    const Call calls[] = {
        {"CMultiLang(NULL)", [] { CMultiLang o(nullptr); return o.GetResourceHandle() == nullptr; }},
        {"LoadResource(NULL, 0)", [&] { return en.LoadResource(nullptr, 0) == nullptr; }},
        {"LoadResource(NULL, language)",
         [&] { return en.LoadResource(nullptr, ML_TEXT("en-US")) == nullptr; }},
        {"LoadResource(name, NULL)",
         [&] { return en.LoadResource(ML_TEXT("acc"), static_cast<LPCWSTR>(nullptr)) == nullptr; }},
        {"GetCurrentLangID(NULL, 6)", [&] { return en.GetCurrentLangID(nullptr, 6) == 0; }},
        {"LoadResourcePath(NULL, out)",
         [&] { return en.LoadResourcePath(nullptr, out, 64, 1) == 0; }},
        {"LoadResourcePath(name, NULL)",
         [&] { return en.LoadResourcePath(ML_TEXT("acc"), nullptr, 64, 1) == 0; }},
        {"::LoadResourcePath(NULL, out)", [&] { return LoadResourcePath(nullptr, out, 64, 1) == 0; }},
        {"::LoadResourcePath(name, NULL)",
         [&] { return LoadResourcePath(ML_TEXT("acc"), nullptr, 64, 1) == 0; }},
        {"LoadResString(id, NULL, 64)", [&] { return en.LoadResString(1, nullptr, 64) == 0; }},
        {"FormatString(NULL, pattern)", [&] { return en.FormatString(nullptr, ML_TEXT("x")) == 0; }},
        {"FormatString(out, NULL)", [&] { return en.FormatString(out, nullptr) == 0; }},
        {"CMultiLangSrv::LoadResource(NULL, ...)",
         [&] { other.LoadResource(nullptr, languages, 2, ML_TEXT("en-US")); return true; }},
        {"CMultiLangSrv::LoadResource(name, NULL, ...)",
         [&] { other.LoadResource(ML_TEXT("acc"), nullptr, 2, ML_TEXT("en-US")); return true; }},
        {"CMultiLangSrv::LoadResource with a null language",
         [&] { other.LoadResource(ML_TEXT("acc"), withNull, 2, ML_TEXT("en-US")); return true; }},
        {"CMultiLangSrv::LoadResource(..., NULL)",
         [&] { other.LoadResource(ML_TEXT("acc"), languages, 2, nullptr); return true; }},
        {"CMultiLangSrv::LoadResString(id, NULL, 64, language)",
         [&] { return server.LoadResString(1, nullptr, 64, ML_TEXT("en-US")) == 0; }},
        {"CMultiLangSrv::FormatString(id, NULL, 64, language)",
         [&] { return server.FormatString(2, nullptr, 64, ML_TEXT("en-US"), 42, ML_TEXT("Ann")) == 0; }},
        {"CMultiLangSrv::GetCurrentLangID(NULL, 6)",
         [&] { return server.GetCurrentLangID(nullptr, 6) == 0; }},
        {"SetWebClientLang(NULL)", [] { return SetWebClientLang(nullptr) == 0; }},
        {"GetWebClientLang(NULL)", [] { return GetWebClientLang(nullptr) == 0; }},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        en.GetCurrentLangID(nullptr, 5);  // a message of another kind before each call
        EXPECT_TRUE(call.fails());
        EXPECT_EQ(ErrorMessage(), invalidParameter);
    }
    EXPECT_EQ(en.GetResourceHandle(), module) << "the module held stays";
    EXPECT_EQ(en.GetCurrentLangID(out, 6), 1);
    EXPECT_EQ(U8(out), "en-US") << "the language held stays";
    WCHAR web[10];
    EXPECT_EQ(GetWebClientLang(web), 1);
    EXPECT_EQ(U8(web), "") << "a null language sets nothing";
    en.GetErrorMessage(nullptr, 64);
    EXPECT_EQ(ErrorMessage(), invalidParameter);
    EXPECT_EQ(server.LoadResString(1, out, 64, nullptr), 5);
    EXPECT_EQ(U8(out), "Hello");
}

// A translation is outside input: its "{0:%2147483647d}" took a minute and 8.4 GB. A width or
// precision past the bound is refused where the pattern is read, with its reason, on 32 bits as
// on 64; the widest allowed is written in full.
TEST_F(Sizes, WidthsPastTheBoundAreRefused) {
    const std::string tooWide = "The pattern asks for a width or precision above 1048575.";
    CMultiLang hostile;
    ASSERT_NE(hostile.LoadResource(ML_TEXT("hostile"), ML_TEXT("en-US")), nullptr);
    LPCWSTR english[] = {ML_TEXT("en-US")};
    CMultiLangSrv hostileServer;
    hostileServer.LoadResource(ML_TEXT("hostile"), english, 1, ML_TEXT("en-US"));
    const UINT kWidestInt = 5;  // "{0:%2147483647d}"
    WCHAR out[64];
    const std::function<bool()> refusals[] = {
        [&] { return WString(hostile.FormatString(kWidestInt, 0x7FFFFFFF, 42)).empty(); },
        [&] {
            return hostileServer.FormatString(kWidestInt, out, 64, ML_TEXT("en-US"), 42) == -1 &&
                   !out[0];
        },
        [&] { return en.FormatString(out, ML_TEXT("{0:%.1048576x}"), 42) == -1 && !out[0]; },
        [&] {
            LPCWSTR pattern = ML_TEXT("{1:%s}{0:%2147483647.3d}");
            return en.FormatString(out, pattern, 42, ML_TEXT("x")) == -1;
        },
    };
    for (const auto& refused : refusals) {
        en.GetCurrentLangID(nullptr, 5);
        EXPECT_TRUE(refused());
        EXPECT_EQ(ErrorMessage(), tooWide);
    }
    const int kWidest = 1048575;
    for (const WCHAR* pattern : {ML_TEXT("{0:%1048575d}"), ML_TEXT("{0:%.1048575d}")}) {
        std::vector<WCHAR> wide(kWidest + 2, 0x2603);
        ASSERT_EQ(en.FormatString(wide.data(), pattern, 42), kWidest);
        WString text(wide.data());
        ASSERT_EQ(text.size(), static_cast<size_t>(kWidest));
        EXPECT_EQ(U8(text.substr(kWidest - 3)), pattern[4] == '.' ? "042" : " 42");
        EXPECT_EQ(wide[kWidest + 1], 0x2603);
    }
}

// The identifier form threw std::bad_array_new_length out of the 32-bit DLL for sizes above
// 0x3FFFFFFF, and sized the buffer by the host's size alone (4 GiB for "Ann owes 42" on Linux).
TEST_F(Sizes, IdentifierFormSizesItsBufferByTheResult) {
    const WString longText = en.LoadResString(5);
    ASSERT_EQ(longText.size(), 300u);
    struct Case {
        uint32_t size;
        const WCHAR* name;
        std::string expected;
    };
    std::vector<Case> cases;
    for (uint32_t size : kSizes) cases.push_back({size, ML_TEXT("Ann"), Cut("Ann owes 42", size)});
    const std::string longResult = U8(longText) + " owes 42";
    cases.push_back({0x7FFFFFFF, longText.c_str(), longResult});  // longer than a first draft
    cases.push_back({200, longText.c_str(), Cut(longResult, 200)});
    cases.push_back({5, ML_TEXT("Ann"), "Ann "});
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + Hex(c.size) + ", " + std::to_string(c.expected.size()) +
                     " characters");
        EXPECT_EQ(U8(en.FormatString(2, c.size, 42, c.name)), c.expected);
        // The result's room, or LoadResString's first request where the size allows it.
        DWORD need = static_cast<DWORD>(c.expected.size() + 1);
        need = std::max(need, std::min<DWORD>(c.size == 0 ? 1 : c.size, 128));
        DWORD capacity = MultiLangSeamThreadRecord().cchString;
        EXPECT_GE(capacity, need);
        EXPECT_LE(capacity, 2 * need) << "the buffer is the result's, not the size's";
    }
}

TEST_F(Sizes, NewBufferRuleWithEveryNeed) {
    for (uint32_t need : kSizes) {
        SCOPED_TRACE("need " + Hex(need));
        LPWSTR buffer = nullptr;
        DWORD capacity = 0;
        PrivateMembers::GetNewBuffer(buffer, capacity, 128);
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(capacity, 128u);
        PrivateMembers::GetNewBuffer(buffer, capacity, need);
        ASSERT_NE(buffer, nullptr) << "the rule never leaves the buffer missing";
        EXPECT_EQ(buffer[0], 0);
        if (need <= 1) {
            EXPECT_EQ(capacity, 1u);
        } else if (need > 0x7FFFFFFF) {
            EXPECT_EQ(capacity, 128u) << "beyond the largest need: the buffer stays";
        } else {
            // As much as that may not be had (always so on 32-bit x86): then the buffer stays.
            EXPECT_TRUE(capacity == need || capacity == 128u) << capacity;
        }
        buffer[capacity - 1] = 'x';  // the capacity recorded is the buffer held
        PrivateMembers::GetNewBuffer(buffer, capacity, 1);
        delete[] buffer;
    }
}

TEST_F(Sizes, RegistryReadsWithEveryByteSize) {
    const WCHAR kInstallPath[] = ML_TEXT("SOFTWARE\\Talvor\\WF\\V8.610\\Install\\CurrentInstPath");
    const std::string language = "en-US";
    for (uint32_t size : kSizes) {
        SCOPED_TRACE("size " + Hex(size) + " bytes");
        HostBuffer data;
        data.Data()[0] = 0;  // the reader fills an empty buffer
        DWORD bytes = size;
        PrivateMembers::ReadRegistryString(kInstallPath, ML_TEXT(""), data.Data(), &bytes);
        std::string expected = size < sizeof(WCHAR) ? "" : install;
        EXPECT_EQ(U8(data.Data()), expected);
        EXPECT_LE(data.Touched(), expected.size() + 1);

        data.Reset();
        data.Data()[0] = 0;
        PrivateMembers::GetLangIDFromRegistry(data.Data(), size);
        expected = size < sizeof(WCHAR) ? "" : language;
        EXPECT_EQ(U8(data.Data()), expected);
        EXPECT_LE(data.Touched(), expected.size() + 1);
    }
}

// The count is the host's: the languages are read before anything is sized by it, and a count
// past the array's end (which ends here in a null) gives no table and allocates nothing.
TEST_F(Sizes, ServerLanguageCounts) {
    LPCWSTR languages[] = {ML_TEXT("en-US"), ML_TEXT("zh-CN"), nullptr};
    for (uint32_t count : kSizes) {
        SCOPED_TRACE("count " + Hex(count));
        CMultiLangSrv counted;
        counted.LoadResource(ML_TEXT("acc"), languages, Signed(count), ML_TEXT("en-US"));
        WCHAR out[16];
        EXPECT_EQ(counted.LoadResString(1, out, 16, ML_TEXT("en-US")), count == 1 ? 5 : 0);
    }
}

}  // namespace
