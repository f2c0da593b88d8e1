// What each thread and the process keep between calls: per-thread records and their sizing rule,
// the web-client language, the thread's error message and the empty resource object.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <thread>

using mltest::ErrorMessage;
using mltest::U8;

namespace {

MultiLangSeamRecord Record() { return MultiLangSeamThreadRecord(); }

// Brings the string buffer to exactly capacity, whatever it held.
void SetStringCapacity(DWORD capacity) {
    MultiLangSeamResizeStringBuffer(1);
    MultiLangSeamResizeStringBuffer(capacity);
}

TEST(ThreadBuffers, SizingRuleTable) {
    struct Case {
        DWORD capacity, need, expected;
        bool replaced;
    };
    const Case cases[] = {
        {128, 129, 129, true}, {128, 128, 128, false}, {128, 64, 128, false},
        {128, 63, 63, true},   {128, 1, 1, true},      {35, 36, 36, true},
    };
    for (const Case& c : cases) {
        SetStringCapacity(c.capacity);
        ASSERT_EQ(Record().cchString, c.capacity);
        MultiLangSeamFillStringBuffer(ML_TEXT("text written before"));
        LPCWSTR before = Record().pszString;
        MultiLangSeamResizeStringBuffer(c.need);
        MultiLangSeamRecord after = Record();
        EXPECT_EQ(after.cchString, c.expected) << c.capacity << " -> " << c.need;
        EXPECT_EQ(after.pszString != before, c.replaced) << c.capacity << " -> " << c.need;
        EXPECT_EQ(after.pszString[0], 0) << "the buffer is emptied";
    }
}

TEST(ThreadBuffers, NeedOutsideTheValidRangeKeepsAUsableBuffer) {
    SetStringCapacity(128);
    MultiLangSeamResizeStringBuffer(0);  // counts as 1
    EXPECT_EQ(Record().cchString, 1u);
    SetStringCapacity(128);
    MultiLangSeamResizeStringBuffer(0x80000000u);
    MultiLangSeamResizeStringBuffer(0xFFFFFFFFu);
    EXPECT_EQ(Record().cchString, 128u) << "an impossible need leaves the buffer it had";
    EXPECT_EQ(Record().pszString[0], 0);
}

TEST(ThreadBuffers, LoadingThreadAndNewThreadsHaveFreshRecords) {
    EXPECT_EQ(MultiLangSeamTouchThreadRecord(), 1);
    long before = MultiLangSeamLiveRecords();
    std::thread worker([] {
#ifdef _WIN32
        // Windows gives a thread started after the load its record at thread attach.
        EXPECT_EQ(Record().exists, 1);
#endif
        ASSERT_EQ(MultiLangSeamTouchThreadRecord(), 1);
        EXPECT_EQ(Record().cchString, 128u);
        EXPECT_EQ(Record().cchError, 128u);
        EXPECT_EQ(ErrorMessage(), "");
    });
    worker.join();
    EXPECT_EQ(MultiLangSeamLiveRecords(), before) << "the thread's end frees its record";
}

TEST(ThreadBuffers, EachThreadKeepsItsOwnStringBuffer) {
    MultiLangSeamFillStringBuffer(ML_TEXT("main"));
    LPCWSTR mine = Record().pszString;
    std::thread worker([] {
        MultiLangSeamTouchThreadRecord();
        MultiLangSeamFillStringBuffer(ML_TEXT("worker"));
        EXPECT_EQ(U8(Record().pszString), "worker");
    });
    worker.join();
    EXPECT_EQ(Record().pszString, mine);
    EXPECT_EQ(U8(mine), "main");
}

TEST(WebClientLang, SetGetAndLimits) {
    WCHAR value[10] = {'x', 0};
    ASSERT_EQ(GetWebClientLang(value), 1);
    EXPECT_EQ(U8(value), "") << "empty before any set";

    mltest::TraceRecorder trace;
    EXPECT_EQ(SetWebClientLang(ML_TEXT("zh-CN")), 1);
    EXPECT_TRUE(trace.Contains("Set web client LangID:zh-CN\n"));
    GetWebClientLang(value);
    EXPECT_EQ(U8(value), "zh-CN");

    EXPECT_EQ(SetWebClientLang(ML_TEXT("123456789")), 1) << "9 characters fit";
    GetWebClientLang(value);
    EXPECT_EQ(U8(value), "123456789");

    SetWebClientLang(ML_TEXT("zh-CN"));
    trace.Clear();
    EXPECT_EQ(SetWebClientLang(ML_TEXT("1234567890")), 0) << "10 characters do not";
    EXPECT_EQ(SetWebClientLang(nullptr), 0);
    EXPECT_TRUE(trace.Lines().empty());
    GetWebClientLang(value);
    EXPECT_EQ(U8(value), "zh-CN") << "a refused value keeps the old one";

    EXPECT_EQ(GetWebClientLang(nullptr), 0);
    EXPECT_EQ(SetWebClientLang(ML_TEXT("")), 1);
    GetWebClientLang(value);
    EXPECT_EQ(U8(value), "") << "the empty string clears it";
}

TEST(WebClientLang, ReadersNeverSeeATornValue) {
    std::atomic<bool> done{false};
    std::atomic<bool> reading{false};
    std::thread writer([&] {
        while (!reading) std::this_thread::yield();  // writes overlap reads even on a busy machine
        for (int i = 0; i < 20000; ++i) SetWebClientLang(i % 2 ? ML_TEXT("zh-CN") : ML_TEXT("en-US-xyz"));
        done = true;
    });
    int seen = 0;
    do {
        WCHAR value[10];
        GetWebClientLang(value);
        reading = true;
        std::string text = U8(value);
        EXPECT_TRUE(text == "zh-CN" || text == "en-US-xyz" || text == "") << text;
        ++seen;
    } while (!done && !::testing::Test::HasFailure());
    writer.join();
    SetWebClientLang(ML_TEXT(""));
    EXPECT_GT(seen, 0);
}

class ErrorChannel : public ::testing::Test {
protected:
    // Runs body on a thread of its own, so that it starts with no message.
    template <typename Body>
    void OnFreshThread(Body body) {
        std::thread worker(body);
        worker.join();
    }
};

TEST_F(ErrorChannel, EmptyBeforeAnyError) {
    OnFreshThread([] {
        CMultiLang object;
        WCHAR buffer[8] = {'x', 'x', 0};
        for (int size : {1, 2, 8}) {
            object.GetErrorMessage(buffer, size);
            EXPECT_EQ(buffer[0], 0) << size;
        }
    });
}

TEST_F(ErrorChannel, MessageIsCutToTheHostsBuffer) {
    OnFreshThread([] {
        CMultiLang object;
        WCHAR id[8];
        ASSERT_EQ(object.GetCurrentLangID(id, 5), 0);
        EXPECT_EQ(Record().cchError, 35u) << "128 is more than twice 35: replaced";
        struct Case {
            int size;
            const char* expected;
        };
        const Case cases[] = {
            {128, "The buffer size less than minimum."},
            {35, "The buffer size less than minimum."},
            {34, "The buffer size less than minimum"},
            {10, "The buffe"},
            {1, ""},
        };
        for (const Case& c : cases) {
            WCHAR buffer[128];
            for (WCHAR& ch : buffer) ch = '#';
            object.GetErrorMessage(buffer, c.size);
            EXPECT_EQ(U8(buffer), c.expected) << c.size;
            if (c.size < 128) EXPECT_EQ(buffer[c.size], '#') << "nothing written past size";
        }
    });
}

TEST_F(ErrorChannel, ZeroOrNegativeSizeWritesNothing) {
    CMultiLang object;
    WCHAR buffer[2] = {'#', '#'};
    object.GetErrorMessage(buffer, 0);
    object.GetErrorMessage(buffer, -5);
    object.GetErrorMessage(nullptr, 10);
    EXPECT_EQ(buffer[0], '#');
}

TEST_F(ErrorChannel, MessagesArePerThreadAndSurviveSuccess) {
    OnFreshThread([] {
        CMultiLang object;
        WCHAR id[8];
        object.GetCurrentLangID(id, -1);
        EXPECT_EQ(object.GetCurrentLangID(id, 6), 1);
        EXPECT_EQ(ErrorMessage(), "The buffer size less than minimum.") << "a success keeps it";
        std::thread other([] { EXPECT_EQ(ErrorMessage(), ""); });
        other.join();
    });
}

TEST(ResourceObject, DefaultConstructed) {
    mltest::TraceRecorder trace;
    {
        CMultiLang object;
        EXPECT_EQ(object.GetResourceHandle(), nullptr);
        WCHAR id[6] = {'x', 0};
        EXPECT_EQ(object.GetCurrentLangID(id, 6), 1);
        EXPECT_EQ(U8(id), "");
    }
    EXPECT_TRUE(trace.Lines().empty()) << "nothing to release, nothing traced";
}

TEST(Trace, KeepsTheLastErrorCode) {
    mltest::TraceRecorder trace;
    MultiLangSeamSetLastError(1234);
    SetWebClientLang(ML_TEXT(""));
    EXPECT_EQ(MultiLangSeamLastError(), 1234u);
    EXPECT_EQ(trace.Lines().size(), 1u);
}

}  // namespace
