// Strings from a loaded module, in the caller's buffer or the thread's, and positional patterns
// filled with the caller's arguments.
#include "MultiLangFormat.h"
#include "support/acc_texts.h"
#include "support/environment.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace mltest;

namespace {

// zh is loaded without a language tag: the store's default is zh-CN, and the tests expect that
// module's texts. Tests that need English load a second object by its tag.
class Strings : public ::testing::Test {
protected:
    Strings() {
        machine.Store().Set(kInstallPathKey, "", machine.InstallWith({"acczh-CN.dll", "accen-US.dll"}));
        machine.Store().Set(kSetupKey, "DefaultLanguage", "zh-CN");
        zh.LoadResource(ML_TEXT("acc.dll"), 0);
    }
    Machine machine;
    CMultiLang zh;
};

DWORD StringCapacity() { return MultiLangSeamThreadRecord().cchString; }

TEST_F(Strings, ThreadBufferGrowsInSteps) {
    // A load that fills the buffer to its last character cannot be told from a cut one, so 127
    // characters are loaded again although they fit in 128. The order of the rows matters: each
    // starts from the buffer the one before left, and the last needs the 384 of the third to show
    // that it is given up.
    struct Case {
        UINT id;
        size_t length;
        DWORD capacityAfter;
    } cases[] = {
        {3, 126, 128},  // 128 - 126 = 2: complete at the first load
        {4, 127, 256},  // fills 128, loaded again into 256
        {5, 300, 384},  // cut to 127, then 255, whole in 384
        {1, 2, 128},    // a buffer above 256 is not kept
    };
    for (const Case& c : cases) {
        LPCWSTR text = zh.LoadResString(c.id);
        EXPECT_EQ(WString(text).size(), c.length) << c.id;
        EXPECT_EQ(StringCapacity(), c.capacityAfter) << c.id;
    }
    zh.LoadResString(4);
    zh.LoadResString(1);
    EXPECT_EQ(StringCapacity(), 256u) << "a 256-character buffer stays";
    EXPECT_EQ(U8(zh.LoadResString(5)).substr(0, 6), "zh-CN ");
}

TEST_F(Strings, CopyFormCutsToTheCallersBuffer) {
    WCHAR out[16];
    EXPECT_EQ(zh.LoadResString(1, out, 16), 2);
    EXPECT_EQ(U8(out), U8(kAccZhCn.hello));
    EXPECT_EQ(zh.LoadResString(1, out, 2), 1);
    EXPECT_EQ(U8(out), "你");
    EXPECT_EQ(zh.LoadResString(7, out, 16), 8) << "a surrogate pair counts two";
    EXPECT_EQ(U8(out), "𝄞 zh-CN");
    EXPECT_EQ(zh.LoadResString(1000, out, 16), 5);

    // Longer strings are copied out of line: whole, and cut by one.
    WCHAR big[512];
    for (UINT id : {3u, 5u}) {
        LPCWSTR whole = zh.LoadResString(id);
        int length = static_cast<int>(WString(whole).size());
        EXPECT_EQ(zh.LoadResString(id, big, length + 1), length) << id;
        EXPECT_EQ(WString(big), WString(whole)) << id;
        EXPECT_EQ(zh.LoadResString(id, big, length), length - 1) << id;
        EXPECT_EQ(WString(big), WString(whole).substr(0, length - 1)) << id;
    }
}

TEST_F(Strings, MissingIdentifier) {
    WCHAR out[16] = {'#', 0};
    WCHAR id[6];
    // A size of 5 fails and leaves a known message, so that the load's own error can be seen to
    // replace it.
    zh.GetCurrentLangID(id, 5);
    EXPECT_EQ(zh.LoadResString(999, out, 16), 0);
    EXPECT_EQ(out[0], 0);
    std::string message = ErrorMessage();
    EXPECT_NE(message, "The buffer size less than minimum.") << "the load's error replaced it";
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.back(), '\n') << "the system's text keeps its line break";
    LPCWSTR text = zh.LoadResString(999);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], 0);
}

// The system's text for ERROR_INSUFFICIENT_BUFFER, as GetError records it.
std::string InsufficientBufferText() {
#ifdef _WIN32
    WCHAR* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores the address of a new buffer through
    // this argument, hence the cast of &text. The caller frees it with LocalFree, after the UTF-8
    // copy is made; a failed call leaves text null and gives an empty string.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                       FORMAT_MESSAGE_FROM_SYSTEM,
                   nullptr, 122, 0x0400, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string utf8 = text ? U8(text) : "";
    LocalFree(text);
    return utf8;
#else
    return "The data area passed to a system call is too small.\n";
#endif
}

TEST_F(Strings, OneCharacterBufferIsTooSmallForAStringThatExists) {
    WCHAR out[1] = {'#'};
    // One character holds just the terminator, so a string that exists returns 0 like a missing
    // one. Only the recorded message tells the two apart.
    EXPECT_EQ(zh.LoadResString(1, out, 1), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(ErrorMessage(), InsufficientBufferText());
    EXPECT_EQ(zh.LoadResString(999, out, 1), 0);
    EXPECT_NE(ErrorMessage(), InsufficientBufferText()) << "a missing string is not found";
}

TEST_F(Strings, NoModuleLooksInTheHostExecutable) {
    CMultiLang empty;
    WCHAR out[16] = {'#', 0};
    EXPECT_EQ(empty.LoadResString(1, out, 16), 0) << "the test program has no string table";
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(empty.LoadResString(1)[0], 0);
}

TEST_F(Strings, EachThreadHasItsOwnResult) {
    LPCWSTR mine = zh.LoadResString(1);
    std::thread other([this] {
        for (int i = 0; i < 100; ++i) EXPECT_EQ(U8(zh.LoadResString(8)).size(), 120u);
    });
    other.join();
    EXPECT_EQ(U8(mine), U8(kAccZhCn.hello));
}

TEST(Formatting, PlaceholdersTakeTheCallersArguments) {
    CMultiLang any;
    WCHAR out[64];
    EXPECT_EQ(any.FormatString(out, ML_TEXT("{1:%s} owes {0:%d}"), 42, ML_TEXT("Ann")), 11);
    EXPECT_EQ(U8(out), "Ann owes 42");
    // The pattern never uses arguments 0 and 1, yet they must be stepped over to reach argument 2,
    // with no conversion to tell their types.
    EXPECT_EQ(any.FormatString(out, ML_TEXT("[{2:%d}]"), 1, 2, 3), 3) << "skipped slots";
    EXPECT_EQ(U8(out), "[3]");
    EXPECT_EQ(any.FormatString(out, ML_TEXT("{0:%x}{0:%X}{1:%c}"), 255, 'z'), 5) << "repeated";
    EXPECT_EQ(U8(out), "ffFFz");
    // Precision cuts before width pads: %05.1s takes x from xyz and fills it with zeros to 5, and
    // %+.3d turns 5 into +005. The count is 5 + 1 + 5 + 1 + 4 = 16.
    EXPECT_EQ(any.FormatString(out, ML_TEXT("{0:%-5d}|{1:%05.1s}|{2:%+.3d}"), 7, ML_TEXT("xyz"), 5), 16);
    EXPECT_EQ(U8(out), "7    |0000x|+005");
    EXPECT_EQ(any.FormatString(out, ML_TEXT("{0:%hs} {1:%S} 100%%"), "narrow", "wide"), 16);
    EXPECT_EQ(U8(out), "narrow wide 100%");
}

TEST(Formatting, OutMayBeThePatternsOwnBuffer) {
    CMultiLang any;
    WCHAR buffer[64];
    WString pattern = W("{1:%s} owes {0:%d}");
    std::copy(pattern.begin(), pattern.end(), buffer);
    buffer[pattern.size()] = 0;
    EXPECT_EQ(any.FormatString(buffer, buffer, 42, ML_TEXT("Ann")), 11);
    EXPECT_EQ(U8(buffer), "Ann owes 42");
}

TEST(Formatting, EmptyResultIsReportedLikeAFailure) {
    CMultiLang any;
    WCHAR id[6];
    any.GetCurrentLangID(id, 5);
    WCHAR out[8] = {'#', 0};
    // A return of 0 can mean an empty result as well as a failure, and the empty result also
    // replaces the message left by the call above.
    EXPECT_EQ(any.FormatString(out, ML_TEXT("")), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(any.FormatString(out, ML_TEXT("{0:%s}"), ML_TEXT("")), 0);
    EXPECT_NE(ErrorMessage(), "The buffer size less than minimum.") << "the message was replaced";
}

TEST(Formatting, RefusedConversionsReadNoArgument) {
    CMultiLang any;
    // %n would write through its argument, * would take one more, and %f and the 64-bit forms do
    // not take an int; the rest put a conversion outside the placeholder, two inside it, or none.
    const char* refused[] = {"{0:%n}", "{0:%*d}", "{0:%f}", "{0:%I64d}", "{0:%lld}", "x%d{0:%d}",
                             "{0:%d%d}", "{0:abc}"};
    for (const char* pattern : refused) {
        WCHAR out[32] = {'#', 0};
        int dummy = 0;
        // A refused pattern returns a negative number, apart from the 0 of an empty result. The
        // address of dummy is passed so that a %n let through would show as a changed value.
        EXPECT_LT(any.FormatString(out, W(pattern).c_str(), &dummy), 0) << pattern;
        EXPECT_EQ(out[0], 0) << pattern;
        EXPECT_EQ(dummy, 0) << pattern;
    }
}

TEST_F(Strings, IdentifierFormFormatsTheModulesPattern) {
    EXPECT_EQ(U8(zh.FormatString(2, 64, 42, ML_TEXT("Ann"))), U8(kAccZhCn.owes));
    CMultiLang en;
    ASSERT_NE(en.LoadResource(ML_TEXT("acc"), ML_TEXT("en-US")), nullptr);
    LPCWSTR result = en.FormatString(2, 64, 42, ML_TEXT("Ann"));
    EXPECT_EQ(U8(result), U8(kAccEnUs.owes));
    EXPECT_EQ(U8(en.FormatString(2, 5, 42, ML_TEXT("Ann"))), "Ann ") << "cut to size - 1";
    EXPECT_LE(StringCapacity(), 10u);
    LPCWSTR missing = en.FormatString(999, 64, 1);
    EXPECT_EQ(missing[0], 0);
    EXPECT_FALSE(ErrorMessage().empty());
    // 127 characters: the buffer the result takes (128) is the one the next load keeps.
    result = en.FormatString(4, 200);
    EXPECT_EQ(WString(result).size(), 127u);
    en.LoadResString(1);
    EXPECT_EQ(U8(result), U8(kAccEnUs.hello)) << "the next string call replaces the result";
}

// A short result sized the buffer to itself, so the next LoadResString replaced it again: two
// allocations for every pair of calls.
TEST_F(Strings, LoadAndFormatTakingTurnsKeepOneBuffer) {
    CMultiLang en;
    ASSERT_NE(en.LoadResource(ML_TEXT("acc"), ML_TEXT("en-US")), nullptr);
    for (UINT size : {128u, 256u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(size);
        en.LoadResString(1);
        en.FormatString(2, size, 42, ML_TEXT("Ann"));
        const LPCWSTR buffer = MultiLangSeamThreadRecord().pszString;
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(U8(en.LoadResString(1)), U8(kAccEnUs.hello));
            EXPECT_EQ(U8(en.FormatString(2, size, 42, ML_TEXT("Ann"))), U8(kAccEnUs.owes));
        }
        EXPECT_EQ(MultiLangSeamThreadRecord().pszString, buffer);
        EXPECT_EQ(StringCapacity(), 128u);
    }
}

// A result in the thread's string buffer passed as an argument: it was freed under the call (the
// identifier form) or overwritten by the pattern (the server form, "{1:%s} owes {0:%d} owes 42").
TEST_F(Strings, ArgumentFromTheThreadsBufferStaysValidForTheCall) {
    CMultiLang en;
    ASSERT_NE(en.LoadResource(ML_TEXT("acc"), ML_TEXT("en-US")), nullptr);
    const std::string longText = U8(en.LoadResString(5));
    struct Case {
        const char* name;
        // A function rather than a pointer, because the forms below may replace the thread's
        // buffer and each needs a fresh result.
        std::function<LPCWSTR()> argument;  // the thread-buffer result passed on
        std::string expected;
    } cases[] = {
        {"a string", [&] { return en.LoadResString(1); }, "Hello owes 42"},
        {"a long string", [&] { return en.LoadResString(5); }, longText + " owes 42"},
        {"a formatted string", [&] { return en.FormatString(2, 64, 7, ML_TEXT("Ann")); },
         "Ann owes 7 owes 42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The argument is evaluated first and points into the buffer this call returns its result
        // in, so its text must last until the formatting is done. A size of 400 leaves room for
        // the longest case, 300 + 8 characters and the terminator.
        EXPECT_EQ(U8(en.FormatString(2, 400, 42, c.argument())), c.expected) << "identifier form";
        WCHAR out[400];
        EXPECT_GT(en.FormatString(out, ML_TEXT("{1:%s} owes {0:%d}"), 42, c.argument()), 0);
        EXPECT_EQ(U8(out), c.expected) << "buffer form";
        LPCWSTR languages[] = {ML_TEXT("en-US")};
        CMultiLangSrv server;
        server.LoadResource(ML_TEXT("acc"), languages, 1, ML_TEXT("en-US"));
        LPCWSTR argument = c.argument();
        EXPECT_GT(server.FormatString(2, out, 400, ML_TEXT("en-US"), 42, argument), 0);
        EXPECT_EQ(U8(out), c.expected) << "server form";
        // Removing the 8 characters of " owes 42" gives back the argument's own text: "Ann owes 7
        // owes 42" becomes "Ann owes 7".
        EXPECT_EQ(U8(argument), c.expected.substr(0, c.expected.size() - 8))
            << "the server form leaves the thread's buffer as it is";
        EXPECT_GT(multilang::FormatString(en, 2, out, 42, c.argument()), 0);
        EXPECT_EQ(U8(out), c.expected) << "typed identifier form";
        EXPECT_GT(multilang::FormatString(server, 2, out, ML_TEXT("en-US"), 42, c.argument()), 0);
        EXPECT_EQ(U8(out), c.expected) << "typed server form";
    }
}

}  // namespace
