// Loads the library at run time, so that threads can exist before it: such a thread gets its
// record on first use, and a thread that never used the library has none to free.
#include "testing/seam.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#ifdef _WIN32
namespace {
typedef HMODULE Library;
Library Open(const char* name) { return LoadLibraryA(name); }
void* Symbol(Library library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(library, name));
}
void Close(Library library) { FreeLibrary(library); }
}  // namespace
#else
#include <dlfcn.h>
namespace {
typedef void* Library;
Library Open(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }
void* Symbol(Library library, const char* name) { return dlsym(library, name); }
void Close(Library library) { dlclose(library); }
}  // namespace
#endif

namespace {

// A thread that waits for its next task, so that it can be started before the load.
class Worker {
public:
    Worker() : m_thread([this] { Run(); }) {}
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
    Library library = Open(MULTILANG_TESTING_LIBRARY);
    ASSERT_TRUE(library) << MULTILANG_TESTING_LIBRARY;
    auto record = reinterpret_cast<MultiLangSeamRecord (*)()>(
        Symbol(library, "MultiLangSeamThreadRecord"));
    auto touch = reinterpret_cast<int (*)()>(Symbol(library, "MultiLangSeamTouchThreadRecord"));
    auto live = reinterpret_cast<long (*)()>(Symbol(library, "MultiLangSeamLiveRecords"));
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

    Close(library);
}

TEST(Load, LoadUseUnloadRepeatedly) {
    for (int round = 0; round < 20; ++round) {
        Library library = Open(MULTILANG_TESTING_LIBRARY);
        ASSERT_TRUE(library);
        auto set = reinterpret_cast<int (*)(LPCWSTR)>(Symbol(library, "SetWebClientLang"));
        auto get = reinterpret_cast<int (*)(LPWSTR)>(Symbol(library, "GetWebClientLang"));
        ASSERT_TRUE(set && get);
        WCHAR value[10];
        ASSERT_EQ(get(value), 1);
        EXPECT_EQ(value[0], 0) << "each load starts with an empty web-client language";
        EXPECT_EQ(set(ML_TEXT("zh-TW")), 1);
        std::thread user([&] { EXPECT_EQ(get(value), 1); });
        user.join();
        Close(library);
    }
}

}  // namespace
