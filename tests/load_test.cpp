// Loads the library at run time, so that threads can exist before it: such a thread gets its
// record on first use, and a thread that never used the library has none to free.
#include "support/dynamic_library.h"
#include "testing/seam.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using mltest::Library;

namespace {

// A thread that waits for its next task, so that it can be started before the load.
class Worker {
public:
    // Returns once the thread runs its first task: a thread still starting when the library
    // loads would get the library's thread-attach call, as on Windows, and its record with it.
    Worker() : m_thread([this] { Run(); }) {
        Do([] {});
    }
    ~Worker() {
        if (m_thread.joinable()) Finish();
    }
    template <typename Task>
    void Do(Task task) {
        std::unique_lock<std::mutex> guard(m_lock);
        m_task = task;
        m_wake.notify_all();
        m_wake.wait(guard, [this] { return !m_task; });
    }
    void Finish() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;) {
            m_wake.wait(guard, [this] { return m_quit || m_task; });
            if (m_task) {
                m_task();
                m_task = nullptr;
                m_wake.notify_all();
            } else {
                return;
            }
        }
    }
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::function<void()> m_task;
    bool m_quit = false;
    std::thread m_thread;
};

TEST(Load, ThreadsFromBeforeTheLoadGetRecordsOnFirstUse) {
    auto* user = new Worker;
    auto* idle = new Worker;
    Library library = mltest::OpenLibrary(MULTILANG_TESTING_LIBRARY);
    ASSERT_TRUE(library) << MULTILANG_TESTING_LIBRARY;
    auto record = mltest::LibraryFunction<MultiLangSeamRecord (*)()>(library, "MultiLangSeamThreadRecord");
    auto touch = mltest::LibraryFunction<int (*)()>(library, "MultiLangSeamTouchThreadRecord");
    auto live = mltest::LibraryFunction<long (*)()>(library, "MultiLangSeamLiveRecords");
    ASSERT_TRUE(record && touch && live);

    MultiLangSeamRecord loader = record();
    EXPECT_EQ(loader.exists, 1) << "the loading thread has its record at once";
    EXPECT_EQ(loader.cchString, 128u);
    EXPECT_EQ(loader.cchError, 128u);
    long before = live();

    user->Do([&] {
        EXPECT_EQ(record().exists, 0);
        EXPECT_EQ(touch(), 1);
        EXPECT_EQ(record().cchString, 128u);
    });
    user->Finish();
    delete user;
    idle->Finish();
    delete idle;
#ifndef _WIN32
    // Wine starts threads of its own, which get records at thread attach: count only here.
    EXPECT_EQ(live(), before) << "the user's end frees its record; the idle thread had none";
#endif

    mltest::CloseLibrary(library);
}

TEST(Load, LoadUseUnloadRepeatedly) {
    for (int round = 0; round < 20; ++round) {
        Library library = mltest::OpenLibrary(MULTILANG_TESTING_LIBRARY);
        ASSERT_TRUE(library);
        auto set = mltest::LibraryFunction<int (*)(LPCWSTR)>(library, "SetWebClientLang");
        auto get = mltest::LibraryFunction<int (*)(LPWSTR)>(library, "GetWebClientLang");
        ASSERT_TRUE(set && get);
        WCHAR value[10];
        ASSERT_EQ(get(value), 1);
        EXPECT_EQ(value[0], 0) << "each load starts with an empty web-client language";
        EXPECT_EQ(set(ML_TEXT("zh-TW")), 1);
        std::thread user([&] { EXPECT_EQ(get(value), 1); });
        user.join();
        mltest::CloseLibrary(library);
    }
}

}  // namespace
