// Loading a component's resource module: the resolved language first, then the system
// language's zh-TW, zh-CN or en-US module under the install path and by bare name.
#include "support/environment.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace mltest;

namespace {

std::string Text(CMultiLang& object, UINT id) { return U8(object.LoadResString(id)); }

std::string LangID(CMultiLang& object) {
    WCHAR id[6];
    object.GetCurrentLangID(id, 6);
    return U8(id);
}

std::string HandleText(HINSTANCE handle) {
    char text[32];
    snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
    return text;
}

class Loading : public ::testing::Test {
protected:
    Loading() {
        install = machine.InstallWith({"acczh-CN.dll", "acczh-TW.dll", "accen-US.dll"});
        machine.Store().Set(kInstallPathKey, "", install);
        machine.Store().Set(kSetupKey, "DefaultLanguage", "zh-CN");
    }
    std::string Resources() const { return install + Separator() + "Resources" + Separator(); }

    Machine machine;
    std::string install;
};

TEST_F(Loading, ConstructorLoadsTheResolvedLanguage) {
    TraceRecorder trace;
    CMultiLang object(ML_TEXT("acc.dll"));
    ASSERT_NE(object.GetResourceHandle(), nullptr);
    EXPECT_EQ(LangID(object), "zh-CN");
    EXPECT_EQ(Text(object, 1), "你好");
    ASSERT_GE(trace.Lines().size(), 2u);
    EXPECT_EQ(trace.Lines().front(), "Resource parameter:acc.dll Registry parameter:0\n");
    EXPECT_EQ(trace.Lines().back(), "Load resource handle:0x" + HandleText(object.GetResourceHandle()) + "\n");
}

TEST_F(Loading, NameWithoutExtensionLoadsThePathWithDll) {
    CMultiLang object(ML_TEXT("acc"));
    ASSERT_NE(object.GetResourceHandle(), nullptr);
    EXPECT_EQ(Text(object, 1), "你好");
}

TEST_F(Loading, LanguageNamedInAnyCaseFindsTheModule) {
    machine.Store().Set(kSetupKey, "DefaultLanguage", "zh-tw");
    CMultiLang object(ML_TEXT("acc.dll"));
    EXPECT_EQ(Text(object, 1), "您好") << "file names match without regard to letter case";
}

TEST_F(Loading, MissingModuleFallsBackToTheSystemLanguage) {
    machine.Store().Set(kSetupKey, "DefaultLanguage", "fr-FR");
    TraceRecorder trace;
    CMultiLang object(ML_TEXT("acc"));
    EXPECT_EQ(LangID(object), "en-US");
    EXPECT_EQ(Text(object, 1), "Hello");
    EXPECT_TRUE(trace.Contains("Get Z9 default resource path:" + Resources() + "accen-US.dll\n"));
    EXPECT_FALSE(trace.Contains("Get system default resource path:accen-US.dll\n"))
        << "the install-path attempt loaded";
}

TEST_F(Loading, SystemLanguageMapping) {
    machine.Store().Set(kSetupKey, "DefaultLanguage", "fr-FR");
    struct Case {
        const char* locale;
        const char* language;
    } cases[] = {
        {"zh_TW", "zh-TW"}, {"zh_HK", "zh-TW"}, {"zh_CN", "zh-CN"}, {"zh_SG", "zh-CN"},
        {"zh_MO", "zh-CN"}, {"en_US", "en-US"}, {"ja_JP", "en-US"},
    };
    for (const Case& c : cases) {
        if (!machine.SetSystemLocale(c.locale)) continue;  // Windows keeps the prefix's language
        CMultiLang object(ML_TEXT("acc.dll"));
        EXPECT_EQ(LangID(object), c.language) << c.locale;
    }
}

TEST_F(Loading, BareNameAttemptAfterTheInstallPath) {
    machine.Store().Set(kSetupKey, "DefaultLanguage", "fr-FR");
    std::string bare = ProgramDirectory() + Separator() + "bareen-US.dll";
    CopyFile(FixtureDirectory() + Separator() + "accen-US.dll", bare);
    TraceRecorder trace;
    {
        CMultiLang object(ML_TEXT("bare.dll"));
        EXPECT_EQ(Text(object, 1), "Hello") << "found beside the host executable";
        std::vector<std::string> attempts;
        for (const std::string& line : trace.Lines()) {
            if (line.find("default resource path") != std::string::npos) attempts.push_back(line);
        }
        EXPECT_EQ(attempts, (std::vector<std::string>{
                                "Get Z9 default resource path:" + Resources() + "bareen-US.dll\n",
                                "Get system default resource path:bareen-US.dll\n"}));
    }
    std::filesystem::remove(bare);
}

TEST_F(Loading, BareNameIsNeverTakenFromTheCurrentDirectory) {
    machine.Store().Set(kSetupKey, "DefaultLanguage", "fr-FR");
    std::string planted = machine.Dir().File("cwd");
    CopyFile(FixtureDirectory() + Separator() + "accen-US.dll", planted + Separator() + "planteden-US.dll");
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(planted);
    CMultiLang object(ML_TEXT("planted.dll"));
    std::filesystem::current_path(before);
    EXPECT_EQ(object.GetResourceHandle(), nullptr);
}

TEST_F(Loading, MissingEverywhereKeepsTheOldModule) {
    CMultiLang object(ML_TEXT("acc.dll"));
    HINSTANCE held = object.GetResourceHandle();
    ASSERT_NE(held, nullptr);
    machine.Store().Set(kSetupKey, "DefaultLanguage", "fr-FR");
    EXPECT_EQ(object.LoadResource(ML_TEXT("missing.dll"), 0), nullptr);
    EXPECT_EQ(object.GetResourceHandle(), held);
    EXPECT_EQ(Text(object, 1), "你好") << "the old module still serves";
    EXPECT_EQ(LangID(object), "en-US") << "the fallback language stays";
    std::string message = ErrorMessage();
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message.back(), '\n') << "the system's text for the bare-name load: " << message;
}

TEST_F(Loading, ReloadingTheHeldModule) {
    CMultiLang object(ML_TEXT("acc.dll"));
    HINSTANCE held = object.GetResourceHandle();
    TraceRecorder trace;
    EXPECT_EQ(object.LoadResource(ML_TEXT("acc.dll"), 0), held) << "the same handle comes back";
    std::string handle = HandleText(held);
    EXPECT_TRUE(trace.Contains("Free resource handle:0x" + handle + "\n"));
    EXPECT_EQ(trace.Lines().back(), "Load resource handle:0x" + handle + "\n");
    EXPECT_EQ(Text(object, 1), "你好");
}

TEST_F(Loading, SecondObjectKeepsTheModuleAlive) {
    auto* first = new CMultiLang(ML_TEXT("acc.dll"));
    CMultiLang second(ML_TEXT("acc.dll"));
    EXPECT_EQ(first->GetResourceHandle(), second.GetResourceHandle());
    TraceRecorder trace;
    delete first;
    EXPECT_EQ(trace.Lines().size(), 1u);
    EXPECT_EQ(Text(second, 1), "你好");
}

TEST_F(Loading, NamedLanguage) {
    CMultiLang object;
    TraceRecorder trace;
    EXPECT_NE(object.LoadResource(ML_TEXT("acc"), ML_TEXT("zh-TW")), nullptr);
    EXPECT_EQ(Text(object, 1), "您好");
    EXPECT_EQ(trace.Lines().size(), 1u) << "only the swap is traced";

    CopyFile(FixtureDirectory() + Separator() + "acczh-TW.dll", Resources() + "acczh-TW-x.dll");
    EXPECT_NE(object.LoadResource(ML_TEXT("acc.dll"), ML_TEXT("zh-TW-x")), nullptr)
        << "the file name carries the whole language";
    EXPECT_EQ(LangID(object), "zh-TW");

    HINSTANCE held = object.GetResourceHandle();
    EXPECT_EQ(object.LoadResource(ML_TEXT("acc"), ML_TEXT("ja-JP")), nullptr) << "no fallback";
    EXPECT_EQ(object.GetResourceHandle(), held);
    EXPECT_EQ(LangID(object), "ja-JP");
    EXPECT_EQ(object.LoadResource(ML_TEXT("acc"), ML_TEXT("../acczh-CN")), nullptr)
        << "a language that may not enter a path loads nothing";
}

TEST_F(Loading, NameLimit) {
    CMultiLang object;
    TraceRecorder trace;
    WString tooLong(261, 'n');
    EXPECT_EQ(object.LoadResource(tooLong.c_str(), 0), nullptr);
    EXPECT_EQ(object.LoadResource(static_cast<LPCWSTR>(nullptr), 0), nullptr);
    EXPECT_TRUE(trace.Lines().empty());
    WString limit(260, 'n');
    EXPECT_EQ(object.LoadResource(limit.c_str(), 0), nullptr);
    EXPECT_FALSE(trace.Lines().empty()) << "260 characters are accepted";
}

TEST_F(Loading, BrokenModuleIsRefused) {
    CopyFile(FixtureDirectory() + Separator() + "broken.dll", Resources() + "badzh-CN.dll");
    machine.SetSystemLocale("zh_CN");
    CMultiLang object;
    EXPECT_EQ(object.LoadResource(ML_TEXT("bad"), ML_TEXT("zh-CN")), nullptr);
}

}  // namespace
