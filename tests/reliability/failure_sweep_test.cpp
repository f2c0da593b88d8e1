// Failure sweeps: every allocation, and every file read of the POSIX backend, that a call makes
// is made to fail in turn, once and from then on. Each call must then fail by its return value
// (nothing thrown out of it, nothing leaked: the asan stage checks leaks at exit), and what was
// loaded before must still answer.
#include "MultiLang.h"
#include "allocation_failure.h"
#include "language/language.h"
#include "platform/platform.h"
#include "support/environment.h"
#include "testing/injection.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <thread>

namespace {

using mltest::U8;
using mltest::WString;

enum class Fault { kAllocation, kFileRead };

struct Injection {
    Fault fault;
    long n;
    bool persistent;
    bool reached = false;  // the armed calls made an n-th allocation or read
};

// Arms the injection while it lives, on the calling thread.
class Armed {
public:
    explicit Armed(Injection& injection) : m_injection(injection) {
        if (injection.fault == Fault::kAllocation) {
            mltest::FailAllocations(injection.n, injection.persistent);
        } else {
            ml::testing::FailFileReads(injection.n, injection.persistent);
        }
    }
    ~Armed() {
        long counted = m_injection.fault == Fault::kAllocation ? mltest::AllocationsCounted()
                                                               : ml::testing::FileReads();
        mltest::FailAllocations(0, false);
        ml::testing::FailFileReads(0, false);
        m_injection.reached = m_injection.reached || counted >= m_injection.n;
    }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;

private:
    Injection& m_injection;
};

const char* Name(Fault fault) { return fault == Fault::kAllocation ? "allocation" : "file read"; }

// Runs scenario for n = 1, 2, ... until it no longer reaches an n-th fault, each n failing once
// and then from then on; stops at the first scenario that goes wrong.
void Sweep(const char* scenario, Fault fault, const std::function<void(Injection&)>& run) {
    long n = 1;
    for (;; ++n) {
        bool reached = false;
        for (bool persistent : {false, true}) {
            Injection injection{fault, n, persistent};
            SCOPED_TRACE(std::string(Name(fault)) + " " + std::to_string(n) +
                         (persistent ? " and every later one" : " only") + " fails");
            try {
                run(injection);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "an exception left the library: " << e.what();
            }
            if (::testing::Test::HasFailure()) return;
            reached = reached || injection.reached;
        }
        if (!reached) break;
    }
    std::cout << "[ sweep    ] " << scenario << ": " << n - 1 << " " << Name(fault)
              << " points\n";
}

void SweepBoth(const char* scenario, const std::function<void(Injection&)>& run) {
    Sweep(scenario, Fault::kAllocation, run);
    Sweep(scenario, Fault::kFileRead, run);
}

// On a thread of its own, so the thread's record is created under the injection too.
void OnNewThread(const std::function<void()>& work) {
    std::thread([&] {
        try {
            work();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "an exception left the library: " << e.what();
        }
    }).join();
}

struct Texts {
    const WCHAR* language;
    const WCHAR* hello;
    const WCHAR* owes;  // string 2 with 42 and "Ann"
};

const Texts kTexts[] = {
    {ML_TEXT("en-US"), ML_TEXT("Hello"), ML_TEXT("Ann owes 42")},
    {ML_TEXT("zh-CN"), ML_TEXT("你好"), ML_TEXT("Ann欠42元")},
    {ML_TEXT("zh-TW"), ML_TEXT("您好"), ML_TEXT("Ann積欠42元")},
};

const Texts* TextsOf(const WString& language) {
    for (const Texts& texts : kTexts) {
        if (language == texts.language) return &texts;
    }
    return nullptr;
}

WString LanguageOf(CMultiLang& object) {
    WCHAR language[6] = {0};
    object.GetCurrentLangID(language, 6);
    return language;
}

// A loaded object serves its own language's text; an object without a module serves nothing.
void ExpectServesItsLanguage(CMultiLang& object) {
    WCHAR out[64];
    int length = object.LoadResString(1, out, 64);
    if (!object.GetResourceHandle()) {
        EXPECT_EQ(length, 0);
        return;
    }
    const Texts* texts = TextsOf(LanguageOf(object));
    ASSERT_TRUE(texts) << U8(LanguageOf(object));
    EXPECT_EQ(U8(out), U8(texts->hello));
}

// Copies a result out without allocating, while failures are armed.
template <size_t N>
void Keep(WCHAR (&kept)[N], LPCWSTR text) {
    size_t i = 0;
    for (; text && text[i] && i + 1 < N; ++i) kept[i] = text[i];
    kept[i] = 0;
}

void ExpectHello(CMultiLang& object, const WCHAR* hello) {
    WCHAR out[64];
    EXPECT_GT(object.LoadResString(1, out, 64), 0);
    EXPECT_EQ(U8(out), U8(hello));
}

class FailureSweep : public ::testing::Test {
protected:
    void SetUp() override {
        std::string install =
            m_machine.InstallWith({"accen-US.dll", "acczh-CN.dll", "acczh-TW.dll"});
        m_machine.Store().Set(mltest::kInstallPathKey, "", install);
        m_machine.Store().Set(mltest::kSetupKey, "DefaultLanguage", "zh-TW");
        m_expectedPath = mltest::W(install + "/Resources/acczh-TW");
    }
    // A registry that cannot be read counts as one without the install path, so the bare file
    // name is the other answer a failure may give.
    bool IsExpectedPath(const WCHAR* path) const {
        return path == m_expectedPath || WString(path) == ML_TEXT("acczh-TW");
    }
    mltest::Machine m_machine;
    WString m_expectedPath;
};

TEST_F(FailureSweep, Load) {
    CMultiLang before(ML_TEXT("acc"));
    ExpectHello(before, ML_TEXT("您好"));
    SweepBoth("construct", [&](Injection& injection) {
        std::optional<CMultiLang> object;
        {
            Armed armed(injection);
            object.emplace(ML_TEXT("acc"));
        }
        // Without the registry's answer the system language's module is the documented fallback.
        ExpectServesItsLanguage(*object);
        ExpectHello(before, ML_TEXT("您好"));
    });
    SweepBoth("reload", [&](Injection& injection) {
        CMultiLang object(ML_TEXT("acc"));
        HINSTANCE loaded;
        {
            Armed armed(injection);
            loaded = object.LoadResource(ML_TEXT("acc"), 0);
        }
        if (loaded) {
            ExpectServesItsLanguage(object);
        } else {
            ExpectHello(object, ML_TEXT("您好"));  // the module held before stays
        }
    });
    SweepBoth("load by language", [&](Injection& injection) {
        CMultiLang object(ML_TEXT("acc"));
        HINSTANCE loaded;
        {
            Armed armed(injection);
            loaded = object.LoadResource(ML_TEXT("acc"), ML_TEXT("zh-CN"));
        }
        ExpectHello(object, loaded ? ML_TEXT("你好") : ML_TEXT("您好"));
    });
}

TEST_F(FailureSweep, Resolve) {
    const char login[] = "<z9login><languageid subid=\"DP\" name=\"zh-CN\"/></z9login>";
    mltest::WriteLoginFile(login);
    SweepBoth("resolve", [&](Injection& injection) {
        for (int registry : {0, 1}) {
            WCHAR path[261] = {0};
            int result;
            {
                Armed armed(injection);
                result = LoadResourcePath(ML_TEXT("acc"), path, 261, registry);
            }
            if (result) EXPECT_TRUE(IsExpectedPath(path)) << U8(path);
        }
        WCHAR path[261] = {0};
        ASSERT_EQ(LoadResourcePath(ML_TEXT("acc"), path, 261, 0), 1) << "a failure is not kept";
        EXPECT_EQ(U8(path), U8(m_expectedPath));
    });
    SweepBoth("login file", [&](Injection& injection) {
        mltest::WriteLoginFile(login);  // written anew, so that no answer kept of it serves
        WCHAR language[12] = {0};
        int result;
        {
            Armed armed(injection);
            // CMultiLang::GetLangIDFromLoginFile is a shell over it.
            result = ml::GetLangIDFromLoginFile(ML_TEXT("z9login/languageid[@subid='DP']"), language);
        }
        // A read error is a missing file: no language, which resolution then refuses.
        if (result && language[0]) EXPECT_EQ(U8(language), "zh-CN");
    });
    SetWebClientLang(ML_TEXT("zh-CN"));
    WString webPath =
        mltest::W(mltest::SystemDirectory() + "/TLCOMSQL/Resources/acczh-CN");
    SweepBoth("resolve for the web client", [&](Injection& injection) {
        WCHAR path[261] = {0};
        int result;
        {
            Armed armed(injection);
            result = LoadResourcePath(ML_TEXT("acc"), path, 261, 0);
        }
        if (result) EXPECT_EQ(U8(path), U8(webPath));
    });
}

TEST_F(FailureSweep, StringsAndFormats) {
    m_machine.Store().Set(mltest::kSetupKey, "DefaultLanguage", "en-US");
    CMultiLang object(ML_TEXT("acc"));
    ExpectHello(object, ML_TEXT("Hello"));
    const WString longText = object.LoadResString(5);
    ASSERT_EQ(longText.size(), 300u);
    // Over 256 characters, so the formatter copies the pattern to the heap.
    const WString longPattern = WString(270, 'x') + ML_TEXT("{1:%s} owes {0:%d}");
    const std::string longResult = U8(WString(270, 'x') + ML_TEXT("Ann owes 42"));

    SweepBoth("strings", [&](Injection& injection) {
        OnNewThread([&] {
            WCHAR whole[512], missing[64];
            WCHAR out[64] = {0};
            int length;
            {
                Armed armed(injection);
                Keep(whole, object.LoadResString(5));
                length = object.LoadResString(1, out, 64);
                Keep(missing, object.LoadResString(9999));
            }
            EXPECT_TRUE(!whole[0] || whole == longText) << U8(whole);
            EXPECT_TRUE(length == 0 ? out[0] == 0 : U8(out) == "Hello") << U8(out);
            EXPECT_EQ(missing[0], 0);
            EXPECT_EQ(object.LoadResString(5), longText) << "the thread's buffer still serves";
        });
        ExpectHello(object, ML_TEXT("Hello"));
    });
    SweepBoth("formats", [&](Injection& injection) {
        OnNewThread([&] {
            WCHAR shortOut[64] = {1};
            WCHAR longOut[512] = {1};
            int shortResult, longResultLength;
            WCHAR owes[128], whole[512];
            {
                Armed armed(injection);
                shortResult = object.FormatString(shortOut, ML_TEXT("{1:%s} owes {0:%d}"), 42,
                                                  ML_TEXT("Ann"));
                longResultLength = object.FormatString(longOut, longPattern.c_str(), 42,
                                                       ML_TEXT("Ann"));
                Keep(owes, object.FormatString(2, 128, 42, ML_TEXT("Ann")));
                Keep(whole, object.FormatString(5, 512));
            }
            EXPECT_TRUE(shortResult > 0 ? U8(shortOut) == "Ann owes 42" : shortOut[0] == 0)
                << shortResult << " " << U8(shortOut);
            EXPECT_TRUE(longResultLength > 0 ? U8(longOut) == longResult : longOut[0] == 0)
                << longResultLength;
            EXPECT_TRUE(!owes[0] || U8(owes) == "Ann owes 42") << U8(owes);
            EXPECT_TRUE(!whole[0] || whole == longText) << U8(whole);
        });
    });
}

TEST_F(FailureSweep, Server) {
    CMultiLang before(ML_TEXT("acc"));
    LPCWSTR languages[] = {ML_TEXT("zh-CN"), ML_TEXT("zh-TW"), ML_TEXT("en-US")};
    SweepBoth("server", [&](Injection& injection) {
        CMultiLangSrv server;
        struct Answer {
            int length;
            WCHAR out[64];
            WCHAR fromBuffer[64];
            int formatted;
            WCHAR formatOut[64];
        } answers[3] = {};
        {
            Armed armed(injection);
            server.LoadResource(ML_TEXT("acc"), languages, 3, ML_TEXT("en-US"));
            for (int i = 0; i < 3; ++i) {
                Answer& a = answers[i];
                a.length = server.LoadResString(1, a.out, 64, languages[i]);
                Keep(a.fromBuffer, server.LoadResString(1, languages[i]));
                a.formatted = server.FormatString(2, a.formatOut, 64, languages[i], 42,
                                                  ML_TEXT("Ann"));
            }
        }
        for (int i = 0; i < 3; ++i) {
            const Texts& texts = kTexts[i == 2 ? 0 : i + 1];
            const Answer& a = answers[i];
            SCOPED_TRACE(U8(languages[i]));
            EXPECT_TRUE(a.length ? U8(a.out) == U8(texts.hello) : a.out[0] == 0) << U8(a.out);
            EXPECT_TRUE(!a.fromBuffer[0] || U8(a.fromBuffer) == U8(texts.hello))
                << U8(a.fromBuffer);
            EXPECT_TRUE(a.formatted > 0 ? U8(a.formatOut) == U8(texts.owes) : a.formatOut[0] == 0)
                << U8(a.formatOut);
        }
        ExpectHello(before, ML_TEXT("您好"));
    });
}

}  // namespace
