// Several languages side by side: each request routed to the module of the language it names,
// the default language serving the rest.
#include "support/acc_texts.h"
#include "support/environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace mltest;

namespace {

// Each test starts with three modules installed and nothing loaded, so that it can choose its own
// table and leave a language out or name one that has no module.
class Server : public ::testing::Test {
protected:
    Server() {
        machine.Store().Set(kInstallPathKey, "",
                            machine.InstallWith({"acczh-CN.dll", "acczh-TW.dll", "accen-US.dll"}));
    }
    void Load(std::initializer_list<LPCWSTR> languages, LPCWSTR defaultLanguage) {
        std::vector<LPCWSTR> list(languages);
        server.LoadResource(ML_TEXT("acc"), list.data(), static_cast<int>(list.size()), defaultLanguage);
    }
    std::string Text(UINT id, LPCWSTR language) { return U8(server.LoadResString(id, language)); }

    // Declared before server and so destroyed after it: the machine is still there while the
    // server releases its modules.
    Machine machine;
    CMultiLangSrv server;
};

TEST_F(Server, RoutesByLanguageWithTheDefaultForTheRest) {
    Load({ML_TEXT("zh-CN"), ML_TEXT("zh-TW"), ML_TEXT("en-US")}, ML_TEXT("zh-CN"));
    const std::string en = U8(kAccEnUs.hello), zhTW = U8(kAccZhTw.hello), zhCN = U8(kAccZhCn.hello);
    struct Case {
        LPCWSTR language;
        std::string text;
    } cases[] = {
        {ML_TEXT("en-US"), en},         {ML_TEXT("en-us"), en},  // any letter case
        {ML_TEXT("EN-US"), en},         {ML_TEXT("zh-TW"), zhTW},
        {ML_TEXT("ZH-tw"), zhTW},       {ML_TEXT("Zh-Tw"), zhTW},
        {ML_TEXT("zh-TW-x"), zhTW},     // the first 5 characters decide
        {ML_TEXT("ja-JP"), zhCN},       {nullptr, zhCN},  // the default serves the rest
        {ML_TEXT("zh"), zhCN},          {ML_TEXT(""), zhCN},
        {ML_TEXT("en-U"), zhCN},        // a prefix is another language
        {ML_TEXT("\u0115n-US"), zhCN},  // only a to z fold
        {ML_TEXT("en\u2010US"), zhCN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(1, c.language), c.text) << U8(c.language ? c.language : ML_TEXT("(null)"));
        WCHAR out[16];
        EXPECT_GT(server.LoadResString(1, out, 16, c.language), 0);
        EXPECT_EQ(U8(out), c.text);
    }
}

TEST_F(Server, LongerLanguageIsStoredAsItsFirstFive) {
    CopyFile(FixtureDirectory() + Separator() + "acczh-CN.dll",
             machine.Dir().File("install") + Separator() + "Resources" + Separator() + "acczh-CN.dll");
    Load({ML_TEXT("zh-CN-Hans"), ML_TEXT("en-US")}, ML_TEXT("en-US"));
    EXPECT_EQ(Text(1, ML_TEXT("zh-CN")), U8(kAccZhCn.hello)) << "module file acczh-CN.dll";
}

TEST_F(Server, LanguageWithoutModuleIsNotServedByAnother) {
    Load({ML_TEXT("zh-CN"), ML_TEXT("ja-JP")}, ML_TEXT("zh-CN"));
    WCHAR out[16] = {'#', 0};
    // ja-JP has an entry here but no installed module, so the request ends at that entry with 0
    // and an emptied buffer. The fallback to 你好 is for languages outside the table.
    EXPECT_EQ(server.LoadResString(1, out, 16, ML_TEXT("ja-JP")), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(Text(1, ML_TEXT("ja-JP")), "");
}

TEST_F(Server, FormatWithReversedArguments) {
    Load({ML_TEXT("zh-CN"), ML_TEXT("zh-TW"), ML_TEXT("en-US")}, ML_TEXT("zh-CN"));
    WCHAR out[32];
    EXPECT_EQ(server.FormatString(2, out, 32, ML_TEXT("en-US"), 42, ML_TEXT("Ann")), 11);
    EXPECT_EQ(U8(out), U8(kAccEnUs.owes));
    EXPECT_EQ(server.FormatString(2, out, 32, ML_TEXT("zh-TW"), 42, ML_TEXT("Ann")), 8);
    EXPECT_EQ(U8(out), U8(kAccZhTw.owes));
    out[5] = '#';
    EXPECT_EQ(server.FormatString(2, out, 5, ML_TEXT("en-US"), 42, ML_TEXT("Ann")), 0)
        << "a result longer than size fails";
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[5], '#');
    EXPECT_EQ(server.FormatString(999, out, 32, ML_TEXT("en-US"), 1), 0) << "missing string";
}

TEST_F(Server, CurrentLanguageAndRelease) {
    Load({ML_TEXT("zh-CN"), ML_TEXT("en-US")}, ML_TEXT("en-US"));
    WCHAR id[6] = {'#', 0};
    WCHAR id5[5] = {'#', 0};
    CMultiLang any;
    WCHAR none[6];
    // Messages are kept per thread, so a new thread starts with none and an earlier error cannot
    // be mistaken for one from this call. A size of 5 has no room for the terminator after a
    // five-character tag.
    std::thread([&] {
        EXPECT_EQ(server.GetCurrentLangID(id5, 5), 0);
        EXPECT_EQ(id5[0], '#');
        EXPECT_EQ(ErrorMessage(), "") << "no message for a small buffer";
        (void)none;
    }).join();
    EXPECT_EQ(server.GetCurrentLangID(id, 6), 1);
    EXPECT_EQ(U8(id), "en-US");
    TraceRecorder trace;
    server.ReleaseResource();
    server.ReleaseResource();
    int released = 0;
    for (const std::string& line : trace.Lines()) released += line == "Released CMultiLangSrv Class";
    EXPECT_EQ(released, 1) << "the second release does nothing";
    EXPECT_EQ(server.GetCurrentLangID(id, 6), 1);
    EXPECT_EQ(U8(id), "en-US") << "the default language survives a release";
    // The default is still en-US but no entry carries it any more, so the fallback must end in a
    // failure instead of looking for the default again.
    EXPECT_EQ(Text(1, ML_TEXT("en-US")), "") << "no table: requests fail, never loop";
}

TEST_F(Server, DefaultOutsideTheTableNeverLoops) {
    Load({ML_TEXT("zh-CN")}, ML_TEXT("fr-FR"));
    EXPECT_EQ(Text(1, ML_TEXT("zh-CN")), U8(kAccZhCn.hello));
    EXPECT_EQ(Text(1, ML_TEXT("ja-JP")), "");
    WCHAR out[16];
    EXPECT_EQ(server.FormatString(1, out, 16, ML_TEXT("ja-JP")), 0);
}

// A large table routes by the same rule: the languages with modules sit among 253 without.
TEST_F(Server, LargeTableRoutesAsTheSmallOne) {
    std::vector<std::basic_string<WCHAR>> names;
    for (int i = 0; i < 253; ++i) {
        std::basic_string<WCHAR> tag = ML_TEXT("qa-AA");
        tag[1] = static_cast<WCHAR>('a' + i % 26);
        tag[3] = static_cast<WCHAR>('A' + i / 26);
        names.push_back(tag);
    }
    std::vector<LPCWSTR> languages;
    for (const auto& name : names) languages.push_back(name.c_str());
    languages.insert(languages.begin() + 100, ML_TEXT("zh-TW"));
    languages.push_back(ML_TEXT("en-US"));
    languages.push_back(ML_TEXT("zh-CN"));
    server.LoadResource(ML_TEXT("acc"), languages.data(), static_cast<int>(languages.size()),
                        ML_TEXT("ZH-cn"));
    EXPECT_EQ(Text(1, ML_TEXT("EN-us")), U8(kAccEnUs.hello));
    EXPECT_EQ(Text(1, ML_TEXT("zh-tw-x")), U8(kAccZhTw.hello));
    EXPECT_EQ(Text(1, ML_TEXT("ja-JP")), U8(kAccZhCn.hello)) << "the default serves the rest";
    EXPECT_EQ(Text(1, nullptr), U8(kAccZhCn.hello));
    EXPECT_EQ(Text(1, ML_TEXT("QB-aa")), "") << "an entry without a module serves its language";
}

TEST_F(Server, LoadingAgainReleasesTheOldTable) {
    Load({ML_TEXT("zh-CN")}, ML_TEXT("zh-CN"));
    TraceRecorder trace;
    Load({ML_TEXT("en-US")}, ML_TEXT("en-US"));
    EXPECT_TRUE(trace.Contains("Released CMultiLangSrv Class"));
    EXPECT_EQ(Text(1, nullptr), U8(kAccEnUs.hello));
}

TEST_F(Server, ConstructionAndDestructionAreTraced) {
    TraceRecorder trace;
    {
        CMultiLangSrv local;
        LPCWSTR languages[] = {ML_TEXT("zh-CN")};
        local.LoadResource(ML_TEXT("acc"), languages, 1, ML_TEXT("zh-CN"));
    }
    ASSERT_FALSE(trace.Lines().empty());
    EXPECT_EQ(trace.Lines().front(), "Initialized CMultiLangSrv Class");
    EXPECT_EQ(trace.Lines().back(), "Released CMultiLangSrv Class");
}

// Many threads on one loaded server, beside threads that build and use their own objects: every
// result is the right language's text.
TEST_F(Server, ManyThreadsGetTheirOwnLanguagesText) {
    Load({ML_TEXT("zh-CN"), ML_TEXT("zh-TW"), ML_TEXT("en-US")}, ML_TEXT("zh-CN"));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                int k = (t + i) % 3;
                const AccTexts& texts = kAccModules[k];
                if (U8(server.LoadResString(1, texts.language)) != U8(texts.hello)) ++wrong;
                WCHAR out[32];
                server.FormatString(2, out, 32, texts.language, 42, ML_TEXT("Ann"));
                if (U8(out) != U8(texts.owes)) ++wrong;
            }
        });
    }
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                CMultiLang own;
                own.LoadResource(ML_TEXT("acc"), ML_TEXT("zh-TW"));
                if (U8(own.LoadResString(1)) != U8(kAccZhTw.hello)) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
