// The typed forms of MultiLangFormat.h against a hostile translation: every pattern that does not
// take a host's (42, "Ann") is refused with a reason before a value is read, and no result runs
// past the host's buffer.
#include "MultiLangFormat.h"
#include "support/environment.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <functional>
#include <string>

using namespace mltest;

namespace {

// Fills the buffer before a call, so that a unit the call has overwritten can be told from one it
// left alone.
const WCHAR kGuard = 0x7777;
// Room for 31 characters and the terminator.
const size_t kOut = 32;

std::string FormatMessage() {
    WCHAR text[400];
    multilang::GetFormatErrorMessage(text, 400);
    return U8(text);
}

struct Expected {
    UINT id;
    int result;          // characters, or a kFormat* refusal
    const char* text;    // what out holds: the result, or its first kOut - 1 characters
    const char* reason;  // a part of the message, for a result of 0 or less
};

// Each row is a string of the hostile module formatted with 42 and "Ann", so argument 0 is an
// integer and argument 1 is wide text. The refused rows leave out empty, while the rows with
// kFormatCut keep the first 31 characters.
const Expected kHostileCases[] = {
    {1, 11, "Ann owes 42", nullptr},
    {2, 10, "42 for Ann", nullptr},
    {3, multilang::kFormatWrongArgument, "",
     "Placeholder {0:%s} reads wide text; argument 0 is an integer."},
    {4, multilang::kFormatNoArgument, "", "Placeholder {9:%p} has no argument: the call passes 2."},
    {5, multilang::kFormatTooLong, "", "The result could need 2147483647 characters"},
    {6, multilang::kFormatRefused, "",
     "The pattern is refused: a % outside placeholders that is not %%, at character 3."},
    {7, multilang::kFormatWrongArgument, "", "{0:%c} reads a wide character; argument 0 is an integer"},
    {8, multilang::kFormatWrongArgument, "", "{1:%S} reads narrow text; argument 1 is wide text"},
    {9, multilang::kFormatRefused, "", "placeholder {0:%n} holds no conversion the formatter takes"},
    {10, multilang::kFormatNoArgument, "", "Placeholder {2:%d} has no argument"},
    {11, multilang::kFormatCut, "                               ",
     "The result of 5000 characters was cut to the output's 31."},
    {12, multilang::kFormatCut, "Ann owes 42, and this translati", "was cut to the output's 31"},
    {13, multilang::kFormatRefused, "", "it has more than 10 placeholders"},
    {14, multilang::kFormatRefused, "", "placeholder {0:%f} holds no conversion"},
};

class TypedFormat : public ::testing::Test {
protected:
    TypedFormat() {
        // The install path has to be in the registry before the two objects below load their
        // resources.
        machine.Store().Set(kInstallPathKey, "", machine.InstallWith({"hostileen-US.dll"}));
        EXPECT_NE(lang.LoadResource(ML_TEXT("hostile"), ML_TEXT("en-US")), nullptr);
        LPCWSTR languages[] = {ML_TEXT("en-US")};
        server.LoadResource(ML_TEXT("hostile"), languages, 1, ML_TEXT("en-US"));
        std::fill(buffer, buffer + kOut + 8, kGuard);
    }
    template <typename Format>
    void ExpectEveryCase(Format format) {
        for (const Expected& c : kHostileCases) {
            // Filled again for each row, so that text left by the row before cannot pass for this
            // one's result.
            std::fill(buffer, buffer + kOut + 8, kGuard);
            EXPECT_EQ(format(c.id), c.result) << "string " << c.id;
            EXPECT_EQ(U8(buffer), c.text) << "string " << c.id;
            if (c.reason) {
                // Some rows name just a part of the message, so it is searched for and not
                // compared whole.
                EXPECT_NE(FormatMessage().find(c.reason), std::string::npos)
                    << "string " << c.id << ": " << FormatMessage();
            }
            // The call is told of kOut units, so index 32 is the first it may not touch. The eight
            // spare units keep a short overrun inside the array, where it can be seen.
            EXPECT_EQ(buffer[kOut], kGuard) << "string " << c.id << " wrote past out";
        }
    }

    // Declared first, so it is built before lang and server and outlives them: the install folder
    // is removed after both are gone.
    Machine machine;
    CMultiLang lang;
    CMultiLangSrv server;
    WCHAR buffer[kOut + 8];
};

TEST_F(TypedFormat, IdentifierFormRefusesWhatTheHostDidNotPass) {
    ExpectEveryCase([&](UINT id) {
        return multilang::FormatString(lang, id, multilang::Output(buffer, kOut), 42, ML_TEXT("Ann"));
    });
}

TEST_F(TypedFormat, ServerFormRefusesWhatTheHostDidNotPass) {
    ExpectEveryCase([&](UINT id) {
        // The language was loaded as en-US and is asked for as en-us, so the case of the name must
        // not matter.
        return multilang::FormatString(server, id, multilang::Output(buffer, kOut), ML_TEXT("en-us"),
                                       42, ML_TEXT("Ann"));
    });
}

TEST_F(TypedFormat, PatternFormTakesTheArraysSize) {
    // Passed as an array, whose size of 8 leaves seven characters and the terminator.
    WCHAR out[8];
    EXPECT_EQ(multilang::FormatString(lang, out, ML_TEXT("{1:%s}={0:%d}"), 42, ML_TEXT("Ann")), 6);
    EXPECT_EQ(U8(out), "Ann=42");
    EXPECT_EQ(multilang::FormatString(lang, out, ML_TEXT("{1:%s} owes {0:%d}"), 42, ML_TEXT("Ann")),
              multilang::kFormatCut);
    // The whole text, "Ann owes 42", has eleven characters, of which seven fit.
    EXPECT_EQ(U8(out), "Ann owe");
    // A cut never leaves half of a surrogate pair.
    EXPECT_EQ(multilang::FormatString(lang, out, ML_TEXT("abcdef{0:%s}"), ML_TEXT("\U0001D11E")),
              multilang::kFormatCut);
    // U+1D11E takes two units, so the text needs eight and seven fit. The seventh would be a lone
    // high surrogate, so the cut falls back to six.
    EXPECT_EQ(U8(out), "abcdef");
}

TEST_F(TypedFormat, EachConversionTakesItsOwnKindOfArgument) {
    // The lambdas take the array by reference, which keeps its size of 64 in the type for
    // FormatString to find.
    typedef WCHAR Out[64];
    std::basic_string<WCHAR> owned = ML_TEXT("owned");
    const int x = 7;
    struct Case {
        int result;
        const char* text;
        std::function<int(Out&)> format;
    } cases[] = {
        {5, "owned", [&](Out& o) { return multilang::FormatString(lang, o, ML_TEXT("{0:%s}"), owned); }},
        {3, "abc", [&](Out& o) { return multilang::FormatString(lang, o, ML_TEXT("{0:%hs}"), "abc"); }},
        {2, "xy", [&](Out& o) {
             return multilang::FormatString(lang, o, ML_TEXT("{0:%c}{1:%C}"), WCHAR('x'), 'y');
         }},
        {10, "4294967295", [&](Out& o) {
             // The argument is 64 bits wide, but its value is the largest that 32 bits hold, so it
             // is accepted.
             return multilang::FormatString(lang, o, ML_TEXT("{0:%u}"), 0xFFFFFFFFull);
         }},
        {multilang::kFormatWrongArgument, "", [&](Out& o) {
             // This is 2 to the power of 32, one more than 32 bits hold. Cut to 32 bits it would
             // print as 0, so it is refused.
             return multilang::FormatString(lang, o, ML_TEXT("{0:%d}"), 0x100000000ll);
         }},
        {multilang::kFormatWrongArgument, "", [&](Out& o) {
             return multilang::FormatString(lang, o, ML_TEXT("{0:%d}"), 'A');  // a character
         }},
        {multilang::kFormatWrongArgument, "", [&](Out& o) {
             return multilang::FormatString(lang, o, ML_TEXT("{0:%s}"), &x);  // not text
         }},
        {multilang::kFormatNoArgument, "", [&](Out& o) {
             return multilang::FormatString(lang, o, ML_TEXT("{0:%d}"));
         }},
        {0, "", [&](Out& o) {
             // Here 0 is the length of an empty result and no refusal. A string that does not
             // exist gives 0 as well, as the last test shows.
             return multilang::FormatString(lang, o, ML_TEXT("{0:%s}"), ML_TEXT(""));  // empty
         }},
    };
    for (const Case& c : cases) {
        Out out;
        // Makes sure that an empty text found afterwards was written by the call.
        out[0] = kGuard;
        EXPECT_EQ(c.format(out), c.result) << c.text;
        EXPECT_EQ(U8(out), c.text);
    }
    // Any pointer, text included, goes to %p.
    Out out;
    // How a pointer prints differs from run to run, so just the presence of text is tested.
    EXPECT_GT(multilang::FormatString(lang, out, ML_TEXT("{0:%p}{1:%p}"), &x, ML_TEXT("t")), 0);
}

TEST_F(TypedFormat, LibraryFailuresKeepTheLibrarysReason) {
    WCHAR out[16];
    EXPECT_EQ(multilang::FormatString(lang, 999, out, 42), 0) << "no string 999";
    // The output is left empty on this failure too, so a host that ignores the result shows no
    // stale text.
    EXPECT_EQ(out[0], 0);
    std::string reason = FormatMessage();
    EXPECT_FALSE(reason.empty());
    // ErrorMessage asks a new CMultiLang object, so equal texts also show that the message does
    // not belong to lang.
    EXPECT_EQ(reason, ErrorMessage()) << "the library's own message, copied";
    // A null output with a size and a real output of size 0 are both refused, since neither has
    // room for a terminator.
    EXPECT_EQ(multilang::FormatString(lang, multilang::Output(nullptr, 16), ML_TEXT("x")),
              multilang::kFormatBadOutput);
    EXPECT_EQ(multilang::FormatString(lang, multilang::Output(out, 0), ML_TEXT("x")),
              multilang::kFormatBadOutput);
}

}  // namespace
