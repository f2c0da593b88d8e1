// Many threads on shared objects: string and format requests against a changing web-client
// language, and threads racing into their first call.
#include "MultiLang.h"
#include "support/acc_texts.h"
#include "support/environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using mltest::U8;
using mltest::WString;

// Wine runs the stress far slower: it takes a tenth of the requests, and the native stages
// (ThreadSanitizer among them) the whole of them.
#ifdef _WIN32
const int kRequestsPerThread = 10000;
#else
const int kRequestsPerThread = 100000;
#endif
const int kStressThreads = 64;
const int kRaceThreads = 16;
// A thread has just one first call, so each round starts new threads: 300 rounds of 16 give 4800
// first calls.
const int kRaceRounds = 300;

using Texts = mltest::AccTexts;
// The reference is to an array of exactly three, which the `% 3` indexes below rely on.
const Texts (&kTexts)[3] = mltest::kAccModules;
const Texts& kEnglish = mltest::kAccEnUs;

// Both texts must be non-null and end in a zero. The loop stops at the first difference or at the
// end of a, and the last comparison tells a prefix from a match: "Hell" against "Hello" ends on 0
// and 'o', which differ.
bool Same(const WCHAR* a, const WCHAR* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Keeps the count of wrong answers and the first of them, from any thread.
class Mismatches {
public:
    // fetch_add returns the count before the addition, so exactly one thread sees 0 and writes
    // m_first. The count rises before the text is stored, so a reader that needs both must first
    // join the checking threads. The text in got is read only when the answer is wrong.
    void Check(bool right, const char* what, const WCHAR* got) {
        if (right) return;
        if (m_count.fetch_add(1) == 0) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_first = std::string(what) + ": \"" + U8(got) + "\"";
        }
    }
    long Count() const { return m_count.load(); }
    std::string First() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_first;
    }

private:
    std::atomic<long> m_count{0};
    std::mutex m_lock;
    std::string m_first;
};

// Releases every waiting thread at once.
class StartLine {
public:
    // The number must equal the threads that will call Wait: with fewer callers, those waiting
    // spin for ever.
    explicit StartLine(int threads) : m_waiting(threads) {}
    // Good for one use, because the counter is not reset. The last thread to arrive brings it to
    // 0, which lets the spinning ones go on.
    void Wait() {
        m_waiting.fetch_sub(1);
        while (m_waiting.load() > 0) std::this_thread::yield();
    }

private:
    std::atomic<int> m_waiting;
};

// The objects load their modules by full path, so nothing here reads or writes the registry:
// under Wine that is the machine's, shared with the tests running beside these.
class SharedObjects : public ::testing::Test {
protected:
    void SetUp() override {
        const WString base = mltest::W(mltest::FixtureDirectory() + mltest::Separator() + "acc");
        m_object.reset(new CMultiLang());
        // A fatal failure in SetUp keeps the test body from running, so the tests may use m_object
        // without checking it.
        ASSERT_TRUE(m_object->LoadResource(base.c_str(), kEnglish.language));
        LPCWSTR languages[] = {kTexts[0].language, kTexts[1].language, kTexts[2].language};
        m_server.LoadResource(base.c_str(), languages, 3, kEnglish.language);
        m_base = base;
        // Copied into a string of its own, since later requests on this thread reuse the buffer
        // that the call returns.
        m_longText = m_object->LoadResString(5);
        ASSERT_EQ(m_longText.size(), 300u);
        ASSERT_EQ(U8(m_object->LoadResString(1)), "Hello");
        // Ends in the component's name with no language: the tests append one to get the path they
        // expect.
        m_webDirectory = mltest::W(mltest::SystemDirectory() + mltest::Separator() + "TLCOMSQL" +
                                   mltest::Separator() + "Resources" + mltest::Separator() + "acc");
    }
    // The web-client language belongs to the process, not to these objects, so it is emptied for
    // whichever test runs next.
    void TearDown() override { SetWebClientLang(ML_TEXT("")); }
    std::unique_ptr<CMultiLang> m_object;
    CMultiLangSrv m_server;
    WString m_base;
    WString m_longText;
    WString m_webDirectory;
};

// The requests with a named language and those on m_object must give the same text whatever the
// changer does. Only the default case below depends on the value being changed, and it accepts any
// of the three languages.
TEST_F(SharedObjects, StressAgainstAChangingWebClientLanguage) {
    const WString& webDirectory = m_webDirectory;
    // Set before any thread starts, because the default case would count an empty value as wrong.
    ASSERT_EQ(SetWebClientLang(kTexts[0].language), 1);
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        // Starts at 1 since language 0 is already set, then goes round 1, 2, 0.
        for (unsigned i = 1; !stop.load(); ++i) {
            SetWebClientLang(kTexts[i % 3].language);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    Mismatches wrong;
    auto requests = [&](int thread) {
        WCHAR out[512];
        for (int i = 0; i < kRequestsPerThread; ++i) {
            // Neighbouring threads ask for different languages at the same step. As 3 and 8 share
            // no factor, each thread meets every server request in every language within 24 steps:
            // thread 0 takes case 0 with languages 0, 2 and 1 at i = 0, 8 and 16.
            const Texts& texts = kTexts[(i + thread) % 3];
            switch (i % 8) {
                case 0:
                    m_server.LoadResString(1, out, 64, texts.language);
                    wrong.Check(Same(out, texts.hello), "server string", out);
                    break;
                case 1: {
                    // The text is checked before this thread makes another request, which could
                    // overwrite the returned buffer.
                    LPCWSTR text = m_server.LoadResString(1, texts.language);
                    wrong.Check(Same(text, texts.hello), "server string buffer", text);
                    break;
                }
                case 2:
                    m_server.FormatString(2, out, 64, texts.language, 42, ML_TEXT("Ann"));
                    wrong.Check(Same(out, texts.owes), "server format", out);
                    break;
                case 3: {
                    LPCWSTR text = m_object->LoadResString(1);
                    wrong.Check(Same(text, kEnglish.hello), "string buffer", text);
                    break;
                }
                case 4: {
                    // 300 characters, then short strings again: the buffer grows and shrinks.
                    LPCWSTR text = m_object->LoadResString(5);
                    wrong.Check(Same(text, m_longText.c_str()), "long string", text);
                    break;
                }
                case 5: {
                    LPCWSTR text = m_object->FormatString(2, 128, 42, ML_TEXT("Ann"));
                    wrong.Check(Same(text, kEnglish.owes), "format buffer", text);
                    break;
                }
                case 6:
                    // The placeholders name their arguments by number, so the second argument
                    // comes first and the result is "Ann owes 42", the same text as string 2
                    // gives.
                    m_object->FormatString(out, ML_TEXT("{1:%s} owes {0:%d}"), 42, ML_TEXT("Ann"));
                    wrong.Check(Same(out, kEnglish.owes), "format", out);
                    break;
                default: {
                    // Whatever value it meets, a reader sees one whole language.
                    WCHAR language[10];
                    GetWebClientLang(language);
                    bool whole = false;
                    for (const Texts& each : kTexts) whole = whole || Same(language, each.language);
                    wrong.Check(whole, "web-client language", language);
                    // One in eight of the default cases also asks for a path: i = 7, 71, 135 and
                    // so on, which makes 157 of 10000 requests.
                    if (i % 64 == 7) {
                        LoadResourcePath(ML_TEXT("acc"), out, 512, 0);
                        bool known = false;
                        // The language may have changed since it was read above, so the path may
                        // carry any of the three and is not compared with that value.
                        for (const Texts& each : kTexts) {
                            known = known || Same(out, (webDirectory + each.language).c_str());
                        }
                        wrong.Check(known, "web path", out);
                    }
                }
            }
        }
    };
    std::vector<std::thread> threads;
    // Each thread gets a copy of the lambda, but the copy still refers to this function's locals,
    // so all threads must be joined before it returns.
    for (int t = 0; t < kStressThreads; ++t) threads.emplace_back(requests, t);
    for (std::thread& t : threads) t.join();
    // Stopped only after the requests have ended, so that the language keeps changing during all
    // of them.
    stop = true;
    changer.join();
    EXPECT_EQ(wrong.Count(), 0) << "first: " << wrong.First();
}

TEST_F(SharedObjects, ThreadsRaceIntoTheirFirstCall) {
    // The language stays the same throughout this test, so the path has a single right answer.
    const WString webPath = m_webDirectory + kEnglish.language;
    ASSERT_EQ(SetWebClientLang(kEnglish.language), 1);
    // Taken after SetUp has used the library on this thread, so this thread's own record is
    // already in the count.
    long recordsBefore = MultiLangSeamLiveRecords();
    Mismatches wrong;
    for (int round = 0; round < kRaceRounds; ++round) {
        // On Linux the system directory's UTF-16 form is built anew, by whichever thread is first.
        MultiLangSeamSetLocations(mltest::SystemDirectory().c_str(), nullptr, nullptr);
        StartLine start(kRaceThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kRaceThreads; ++t) {
            // The index is captured by value because the loop goes on changing t while the threads
            // start.
            threads.emplace_back([&, t] {
#ifndef _WIN32
                // Windows gives a thread its record when it starts; here the first call does.
                bool fresh = MultiLangSeamThreadRecord().exists == 0;
                // Asked ahead of the start line and of every request, since a request would create
                // the record. There is no text to show, hence the empty one.
                wrong.Check(fresh, "record before the first call", ML_TEXT(""));
#endif
                WCHAR out[261] = {0};
                // Last step before the request, so that the first calls fall as close together as
                // possible.
                start.Wait();
                // With 16 threads, cases 0 and 1 get three threads each and the other five get
                // two, so every kind of first call races with itself as well as with the others.
                switch (t % 7) {
                    case 0: {
                        LPCWSTR text = m_object->LoadResString(1);
                        wrong.Check(Same(text, kEnglish.hello), "string buffer", text);
                        break;
                    }
                    case 1: {
                        LPCWSTR text = m_object->FormatString(2, 128, 42, ML_TEXT("Ann"));
                        wrong.Check(Same(text, kEnglish.owes), "format buffer", text);
                        break;
                    }
                    case 2:
                        m_server.LoadResString(1, out, 64, kTexts[1].language);
                        wrong.Check(Same(out, kTexts[1].hello), "server string", out);
                        break;
                    case 3: {
                        LPCWSTR text = m_server.LoadResString(1, kTexts[0].language);
                        wrong.Check(Same(text, kTexts[0].hello), "server string buffer", text);
                        break;
                    }
                    case 4:
                        LoadResourcePath(ML_TEXT("acc"), out, 261, 0);
                        wrong.Check(Same(out, webPath.c_str()), "path", out);
                        break;
                    case 5: {
                        // Lives until the end of this case, so the text is checked before the
                        // object goes.
                        CMultiLang own;
                        own.LoadResource(m_base.c_str(), kEnglish.language);
                        LPCWSTR text = own.LoadResString(1);
                        wrong.Check(Same(text, kEnglish.hello), "own object", text);
                        break;
                    }
                    default:
                        // The request for an unknown string leaves this thread an error, which the
                        // next call must find on the same thread.
                        m_object->LoadResString(9999, out, 64);
                        m_object->GetErrorMessage(out, 261);
                        wrong.Check(out[0] != 0, "error message", out);
                }
            });
        }
        // Joined in each round: the threads refer to start, and the next round sets the locations
        // again, which must not happen under running requests.
        for (std::thread& t : threads) t.join();
    }
    EXPECT_EQ(wrong.Count(), 0) << "first: " << wrong.First();
#ifndef _WIN32
    // Wine starts threads of its own, which get records at thread attach: count only here.
    EXPECT_EQ(MultiLangSeamLiveRecords(), recordsBefore) << "each thread's end frees its record";
#else
    (void)recordsBefore;
#endif
}

}  // namespace
