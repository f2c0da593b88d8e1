// Failure sweeps: every allocation, and every file read and look at an open file of the POSIX
// backend or Win32 call of the Windows one, that a call makes is made to fail in turn, once and
// from then on. Each call must then fail by its return value (nothing thrown out of it, nothing
// leaked: the asan stage checks leaks at exit, and on Windows the heap must be flat), what was
// loaded before must still answer, and the same call made next, with nothing failing, must give
// the whole right answer: no fault is kept as an answer. The store and the login file are written
// anew before each faulted call, so that it reads them cold.
//
// On POSIX the library's objects are linked in and this program's operator new serves them; on
// Windows the calls go to the testing DLL, whose own allocation functions and backend take the
// failures from its seam.
#include "MultiLang.h"
#include "support/acc_texts.h"
#include "support/environment.h"
#include "testing/seam.h"

#ifdef _WIN32
#include <malloc.h>
#else
#include "allocation_failure.h"
#include "testing/injection.h"
#endif

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <thread>

namespace {

using mltest::U8;
using mltest::WString;

#ifdef _WIN32
enum class Fault { kAllocation, kSystemCall };
const Fault kFaults[] = {Fault::kAllocation, Fault::kSystemCall};

void Arm(Fault fault, long n, bool persistent) {
    MultiLangSeamFailCalls(fault == Fault::kAllocation ? 0 : 1, n, persistent);
}
long Counted(Fault fault) { return MultiLangSeamCallsCounted(fault == Fault::kAllocation ? 0 : 1); }
void Disarm() {
    MultiLangSeamFailCalls(0, 0, 0);
    MultiLangSeamFailCalls(1, 0, 0);
}
const char* Name(Fault fault) { return fault == Fault::kAllocation ? "allocation" : "Win32 call"; }
#else
enum class Fault { kAllocation, kFileRead, kFileStatus };
const Fault kFaults[] = {Fault::kAllocation, Fault::kFileRead, Fault::kFileStatus};

void Arm(Fault fault, long n, bool persistent) {
    switch (fault) {
    case Fault::kAllocation: mltest::FailAllocations(n, persistent); break;
    case Fault::kFileRead: ml::testing::FailFileReads(n, persistent); break;
    case Fault::kFileStatus: ml::testing::FailFileStatus(n, persistent); break;
    }
}
long Counted(Fault fault) {
    switch (fault) {
    case Fault::kAllocation: return mltest::AllocationsCounted();
    case Fault::kFileRead: return ml::testing::FileReads();
    case Fault::kFileStatus: return ml::testing::FileStatusCalls();
    }
    return 0;
}
void Disarm() {
    mltest::FailAllocations(0, false);
    ml::testing::FailFileReads(0, false);
    ml::testing::FailFileStatus(0, false);
}
const char* Name(Fault fault) {
    switch (fault) {
    case Fault::kAllocation: return "allocation";
    case Fault::kFileRead: return "file read";
    case Fault::kFileStatus: return "file status";
    }
    return "";
}
#endif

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
        Arm(injection.fault, injection.n, injection.persistent);
    }
    ~Armed() {
        long counted = Counted(m_injection.fault);
        Disarm();
        m_injection.reached = m_injection.reached || counted >= m_injection.n;
    }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;

private:
    Injection& m_injection;
};

#ifdef _WIN32
// Bytes in use on the C run-time's heap, which the DLL and this program share.
size_t HeapBytesInUse() {
    size_t used = 0;
    _HEAPINFO entry = {};
    while (_heapwalk(&entry) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY) used += entry._size;
    }
    return used;
}
#endif

// Runs scenario for n = 1, 2, ... until it no longer reaches an n-th fault, each n failing once
// and then from then on; stops at the first scenario that goes wrong.
#ifdef _WIN32
// What the heap may grow by over a whole sweep without a leak: what a first fault path keeps once
// (under 1 KiB seen) and the test's own bookkeeping, below one block kept by each faulted call
// of the shortest sweep.
const size_t kHeapSlack = 4 * 1024;
#endif

void Sweep(const char* scenario, Fault fault, const std::function<void(Injection&)>& run) {
#ifdef _WIN32
    // Once with nothing failing first, so that what the library keeps is in place before the heap
    // is measured.
    Injection warm{fault, 0, false};
    run(warm);
    const size_t heapBefore = HeapBytesInUse();
#endif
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
#ifdef _WIN32
    const size_t heapAfter = HeapBytesInUse();
    EXPECT_LE(heapAfter, heapBefore + kHeapSlack) << "the faulted calls left memory behind";
    std::cout << "[ heap     ] " << scenario << ": " << static_cast<long long>(heapAfter) -
                     static_cast<long long>(heapBefore) << " bytes\n";
#endif
    std::cout << "[ sweep    ] " << scenario << ": " << n - 1 << " " << Name(fault)
              << " points\n";
}

void SweepAll(const char* scenario, const std::function<void(Injection&)>& run) {
    for (Fault fault : kFaults) {
        Sweep(scenario, fault, run);
    }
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

using mltest::AccTexts;
using mltest::kAccModules;

const AccTexts* TextsOf(const WString& language) {
    for (const AccTexts& texts : kAccModules) {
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
    const AccTexts* texts = TextsOf(LanguageOf(object));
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
        m_machine.Store().Set(mltest::kSetupKey, "DefaultLanguage", m_defaultLanguage);
        const char separator = mltest::Separator();
        m_expectedPath = mltest::W(install + separator + "Resources" + separator + "acczh-TW");
    }
    // Writes the store and the login file anew, so that the next call reads both cold.
    void Refresh() {
        m_machine.Store().Set(mltest::kSetupKey, "DefaultLanguage", m_defaultLanguage);
        mltest::WriteLoginFile(kLogin);
    }
    // A registry that cannot be read counts as one without the install path, so the bare file
    // name is the other answer a failure may give.
    bool IsExpectedPath(const WCHAR* path) const {
        return path == m_expectedPath || WString(path) == ML_TEXT("acczh-TW");
    }
    static constexpr const char* kLogin =
        "<z9login><languageid subid=\"DP\" name=\"zh-CN\"/></z9login>";
    mltest::Machine m_machine;
    std::string m_defaultLanguage = "zh-TW";
    WString m_expectedPath;
};

TEST_F(FailureSweep, Load) {
    CMultiLang before(ML_TEXT("acc"));
    ExpectHello(before, mltest::kAccZhTw.hello);
    SweepAll("construct", [&](Injection& injection) {
        Refresh();
        std::optional<CMultiLang> object;
        {
            Armed armed(injection);
            object.emplace(ML_TEXT("acc"));
        }
        // Without the registry's answer the system language's module is the documented fallback.
        ExpectServesItsLanguage(*object);
        ExpectHello(before, mltest::kAccZhTw.hello);
        CMultiLang next(ML_TEXT("acc"));
        EXPECT_EQ(U8(LanguageOf(next)), "zh-TW") << "the next object takes the registry's language";
        ExpectHello(next, mltest::kAccZhTw.hello);
    });
    SweepAll("reload", [&](Injection& injection) {
        CMultiLang object(ML_TEXT("acc"));
        Refresh();
        HINSTANCE loaded;
        {
            Armed armed(injection);
            loaded = object.LoadResource(ML_TEXT("acc"), 0);
        }
        if (loaded) {
            ExpectServesItsLanguage(object);
        } else {
            ExpectHello(object, mltest::kAccZhTw.hello);  // the module held before stays
        }
        EXPECT_TRUE(object.LoadResource(ML_TEXT("acc"), 0));
        EXPECT_EQ(U8(LanguageOf(object)), "zh-TW");
        ExpectHello(object, mltest::kAccZhTw.hello);
    });
    SweepAll("load by language", [&](Injection& injection) {
        CMultiLang object(ML_TEXT("acc"));
        Refresh();
        HINSTANCE loaded;
        {
            Armed armed(injection);
            loaded = object.LoadResource(ML_TEXT("acc"), ML_TEXT("zh-CN"));
        }
        ExpectHello(object, loaded ? mltest::kAccZhCn.hello : mltest::kAccZhTw.hello);
        CMultiLang next;
        EXPECT_TRUE(next.LoadResource(ML_TEXT("acc"), ML_TEXT("zh-CN")));
        ExpectHello(next, mltest::kAccZhCn.hello);
    });
}

TEST_F(FailureSweep, Resolve) {
    SweepAll("resolve", [&](Injection& injection) {
        Refresh();
        for (int registry : {0, 1}) {
            WCHAR path[261] = {0};
            int result;
            {
                Armed armed(injection);
                result = LoadResourcePath(ML_TEXT("acc"), path, 261, registry);
            }
            if (result) EXPECT_TRUE(IsExpectedPath(path)) << U8(path);
        }
        for (int registry : {0, 1}) {
            WCHAR path[261] = {0};
            ASSERT_EQ(LoadResourcePath(ML_TEXT("acc"), path, 261, registry), 1)
                << "a failure is not kept; registry flag " << registry;
            EXPECT_EQ(U8(path), U8(m_expectedPath));
        }
    });
#ifndef _WIN32
    // Windows takes the host's kind from the running program alone.
    const std::string portal = m_machine.Dir().Path() + "/PORTAL.EXE";
    const WString loginPath = m_expectedPath.substr(0, m_expectedPath.size() - 5) + ML_TEXT("zh-CN");
    SweepAll("resolve for a known host", [&](Injection& injection) {
        Refresh();
        // The locations' UTF-16 forms are built anew by the faulted call too.
        MultiLangSeamSetLocations(mltest::SystemDirectory().c_str(), "", "");
        MultiLangSeamSetHostExecutable(portal.c_str());
        WCHAR path[261] = {0};
        int result;
        {
            Armed armed(injection);
            result = LoadResourcePath(ML_TEXT("acc"), path, 261, 0);
        }
        // A failed read of the login file gives no language, and the host kind takes no other;
        // without its path the host's kind is unknown, and the call fails.
        if (result) EXPECT_TRUE(path == loginPath || WString(path) == ML_TEXT("acczh-CN")) << U8(path);
        ASSERT_EQ(LoadResourcePath(ML_TEXT("acc"), path, 261, 0), 1) << "a failure is not kept";
        EXPECT_EQ(U8(path), U8(loginPath));
    });
    MultiLangSeamSetHostExecutable(nullptr);
#endif
    SweepAll("login file", [&](Injection& injection) {
        Refresh();
        const WCHAR query[] = ML_TEXT("z9login/languageid[@subid='DP']");
        WCHAR language[12] = {0};
        int result;
        {
            Armed armed(injection);
            // CMultiLang::GetLangIDFromLoginFile, through the function it is a shell over.
            result = MultiLangSeamGetLangIDFromLoginFile(query, language);
        }
        // A read error is a missing file: no language, which resolution then refuses.
        if (result && language[0]) EXPECT_EQ(U8(language), "zh-CN");
        WCHAR next[12] = {0};
        EXPECT_EQ(MultiLangSeamGetLangIDFromLoginFile(query, next), 1);
        EXPECT_EQ(U8(next), "zh-CN");
    });
    SetWebClientLang(ML_TEXT("zh-CN"));
    WString webPath =
        mltest::W(mltest::SystemDirectory() + mltest::Separator() + "TLCOMSQL" +
                  mltest::Separator() + "Resources" + mltest::Separator() + "acczh-CN");
    SweepAll("resolve for the web client", [&](Injection& injection) {
        Refresh();
        MultiLangSeamSetLocations(mltest::SystemDirectory().c_str(), "", "");
        WCHAR path[261] = {0};
        int result;
        {
            Armed armed(injection);
            result = LoadResourcePath(ML_TEXT("acc"), path, 261, 0);
        }
        if (result) EXPECT_EQ(U8(path), U8(webPath));
        ASSERT_EQ(LoadResourcePath(ML_TEXT("acc"), path, 261, 0), 1);
        EXPECT_EQ(U8(path), U8(webPath));
    });
    SetWebClientLang(ML_TEXT(""));
}

TEST_F(FailureSweep, StringsAndFormats) {
    m_defaultLanguage = "en-US";
    Refresh();
    CMultiLang object(ML_TEXT("acc"));
    ExpectHello(object, mltest::kAccEnUs.hello);
    const WString longText = object.LoadResString(5);
    ASSERT_EQ(longText.size(), 300u);
    // Over 256 characters, so the formatter copies the pattern to the heap.
    const WString longPattern = WString(270, 'x') + ML_TEXT("{1:%s} owes {0:%d}");
    const std::string longResult = U8(WString(270, 'x') + ML_TEXT("Ann owes 42"));

    struct Strings {
        WCHAR whole[512];
        WCHAR out[64];
        int length;
        WCHAR missing[64];
    };
    auto loadStrings = [&](Strings& got) {
        got.out[0] = 0;
        Keep(got.whole, object.LoadResString(5));
        got.length = object.LoadResString(1, got.out, 64);
        Keep(got.missing, object.LoadResString(9999));
    };
    SweepAll("strings", [&](Injection& injection) {
        OnNewThread([&] {
            Strings got;
            {
                Armed armed(injection);
                loadStrings(got);
            }
            EXPECT_TRUE(!got.whole[0] || got.whole == longText) << U8(got.whole);
            EXPECT_TRUE(got.length == 0 ? got.out[0] == 0 : U8(got.out) == U8(mltest::kAccEnUs.hello)) << U8(got.out);
            EXPECT_EQ(got.missing[0], 0);
            loadStrings(got);
            EXPECT_EQ(got.whole, longText) << "the thread's buffer still serves";
            EXPECT_EQ(U8(got.out), U8(mltest::kAccEnUs.hello));
            EXPECT_EQ(got.missing[0], 0);
        });
        ExpectHello(object, mltest::kAccEnUs.hello);
    });

    struct Formats {
        WCHAR shortOut[64];
        WCHAR longOut[512];
        int shortResult;
        int longResultLength;
        WCHAR owes[128];
        WCHAR whole[512];
    };
    auto format = [&](Formats& got) {
        got.shortOut[0] = got.longOut[0] = 1;
        got.shortResult =
            object.FormatString(got.shortOut, ML_TEXT("{1:%s} owes {0:%d}"), 42, ML_TEXT("Ann"));
        got.longResultLength =
            object.FormatString(got.longOut, longPattern.c_str(), 42, ML_TEXT("Ann"));
        Keep(got.owes, object.FormatString(2, 128, 42, ML_TEXT("Ann")));
        Keep(got.whole, object.FormatString(5, 512));
    };
    SweepAll("formats", [&](Injection& injection) {
        OnNewThread([&] {
            Formats got;
            {
                Armed armed(injection);
                format(got);
            }
            EXPECT_TRUE(got.shortResult > 0 ? U8(got.shortOut) == "Ann owes 42" : got.shortOut[0] == 0)
                << got.shortResult << " " << U8(got.shortOut);
            EXPECT_TRUE(got.longResultLength > 0 ? U8(got.longOut) == longResult : got.longOut[0] == 0)
                << got.longResultLength;
            EXPECT_TRUE(!got.owes[0] || U8(got.owes) == U8(mltest::kAccEnUs.owes)) << U8(got.owes);
            EXPECT_TRUE(!got.whole[0] || got.whole == longText) << U8(got.whole);
            format(got);
            EXPECT_EQ(U8(got.shortOut), "Ann owes 42");
            EXPECT_EQ(U8(got.longOut), longResult);
            EXPECT_EQ(U8(got.owes), U8(mltest::kAccEnUs.owes));
            EXPECT_EQ(got.whole, longText);
        });
    });
}

TEST_F(FailureSweep, Server) {
    CMultiLang before(ML_TEXT("acc"));
    LPCWSTR languages[] = {ML_TEXT("zh-CN"), ML_TEXT("zh-TW"), ML_TEXT("en-US")};
    struct Answer {
        int length;
        WCHAR out[64];
        WCHAR fromBuffer[64];
        int formatted;
        WCHAR formatOut[64];
    };
    auto serve = [&](CMultiLangSrv& server, Answer (&answers)[3]) {
        server.LoadResource(ML_TEXT("acc"), languages, 3, ML_TEXT("en-US"));
        for (int i = 0; i < 3; ++i) {
            Answer& a = answers[i];
            a = Answer{};
            a.length = server.LoadResString(1, a.out, 64, languages[i]);
            Keep(a.fromBuffer, server.LoadResString(1, languages[i]));
            a.formatted = server.FormatString(2, a.formatOut, 64, languages[i], 42, ML_TEXT("Ann"));
        }
    };
    SweepAll("server", [&](Injection& injection) {
        Refresh();
        CMultiLangSrv server;
        Answer answers[3];
        {
            Armed armed(injection);
            serve(server, answers);
        }
        for (int i = 0; i < 3; ++i) {
            const AccTexts& texts = kAccModules[i];
            const Answer& a = answers[i];
            SCOPED_TRACE(U8(languages[i]));
            EXPECT_TRUE(a.length ? U8(a.out) == U8(texts.hello) : a.out[0] == 0) << U8(a.out);
            EXPECT_TRUE(!a.fromBuffer[0] || U8(a.fromBuffer) == U8(texts.hello))
                << U8(a.fromBuffer);
            EXPECT_TRUE(a.formatted > 0 ? U8(a.formatOut) == U8(texts.owes) : a.formatOut[0] == 0)
                << U8(a.formatOut);
        }
        ExpectHello(before, mltest::kAccZhTw.hello);
        serve(server, answers);
        for (int i = 0; i < 3; ++i) {
            const AccTexts& texts = kAccModules[i];
            SCOPED_TRACE(U8(languages[i]) + ", the next load");
            EXPECT_EQ(U8(answers[i].out), U8(texts.hello));
            EXPECT_EQ(U8(answers[i].fromBuffer), U8(texts.hello));
            EXPECT_EQ(U8(answers[i].formatOut), U8(texts.owes));
        }
    });
}

}  // namespace
