// Loading, thread churn and unloading: the library is loaded at run time (itself, or through a
// small client of it), so threads can exist before it is loaded and after it is gone.
#include "MultiLang.h"
#include "reliability/crew.h"
#include "support/dynamic_library.h"
#include "testing/seam.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ML_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ML_SANITIZED_HEAP 1
#endif
#endif
#ifdef ML_SANITIZED_HEAP
// The sanitizers' allocator figure; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#ifdef _WIN32
#include "support/committed_memory.h"
namespace {
const char kSeparator = '\\';
}  // namespace
#else
#include <limits.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>
namespace {
const char kSeparator = '/';
}  // namespace
#endif

using mltest::Crew;
using mltest::Library;

namespace {

const int kUnloadRounds = 1000;
const int kChurnRounds = 10;
const int kChurnThreadsPerHalf = 500;  // started before the load, and as many after it
const int kCrewThreads = 8;

std::string ProgramDirectory() {
#ifdef _WIN32
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text = path;
#else
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string text(path, length > 0 ? static_cast<size_t>(length) : 0);
#endif
    return text.substr(0, text.rfind(kSeparator));
}

std::basic_string<WCHAR> FixtureBase() {
    std::string base = ProgramDirectory() + kSeparator + "fixtures" + kSeparator + "acc";
    return std::basic_string<WCHAR>(base.begin(), base.end());
}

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

// The client's entry points in one loaded copy of the library.
struct Client {
    Library library = nullptr;
    void* (*load)(LPCWSTR) = nullptr;
    void (*free)(void*) = nullptr;
    int (*serve)(void*) = nullptr;
    int (*touch)() = nullptr;
    long (*liveRecords)() = nullptr;
    int (*setWebClientLang)(LPCWSTR) = nullptr;
    int (*webClientLangIsEmpty)() = nullptr;

    bool Open() {
        library = mltest::OpenLibrary(MULTILANG_RELIABILITY_USER);
        if (!library) return false;
        Bind(load, "UserLoad");
        Bind(free, "UserFree");
        Bind(serve, "UserServe");
        Bind(touch, "UserTouch");
        Bind(liveRecords, "UserLiveRecords");
        Bind(setWebClientLang, "UserSetWebClientLang");
        Bind(webClientLangIsEmpty, "UserWebClientLangIsEmpty");
        return load && free && serve && touch && liveRecords && setWebClientLang &&
               webClientLangIsEmpty;
    }
    void Close() { mltest::CloseLibrary(library); }

private:
    template <typename Function>
    void Bind(Function& function, const char* name) {
        function = mltest::LibraryFunction<Function>(library, name);
    }
};

// Slots still free for the process: thread-local indexes on Windows, pthread keys elsewhere.
int FreeThreadSlots() {
    int count = 0;
#ifdef _WIN32
    std::vector<DWORD> taken;
    for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
    for (DWORD index : taken) TlsFree(index);
    count = static_cast<int>(taken.size());
#else
    std::vector<pthread_key_t> taken;
    for (pthread_key_t key; pthread_key_create(&key, nullptr) == 0;) taken.push_back(key);
    for (pthread_key_t key : taken) pthread_key_delete(key);
    count = static_cast<int>(taken.size());
#endif
    return count;
}

TEST(Churn, ShortLivedThreadsBeforeAndAfterTheLoadLeaveNoRecords) {
    const std::basic_string<WCHAR> base = FixtureBase();
    std::atomic<int> wrong{0};
    for (int round = 0; round < kChurnRounds; ++round) {
        std::promise<void> loaded;
        std::shared_future<void> released = loaded.get_future().share();
        Client client;
        void* object = nullptr;
        auto use = [&] {
            if (!client.serve(object)) wrong.fetch_add(1);
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < kChurnThreadsPerHalf; ++t) {
            threads.emplace_back([&] {
                released.wait();
                use();
            });
        }
        ASSERT_TRUE(client.Open()) << MULTILANG_RELIABILITY_USER;
        object = client.load(base.c_str());
        ASSERT_TRUE(object);
        long records = client.liveRecords();
        loaded.set_value();
        for (int t = 0; t < kChurnThreadsPerHalf; ++t) threads.emplace_back(use);
        for (std::thread& t : threads) t.join();
#ifdef _WIN32
        // Wine may start threads of its own meanwhile; a record left per thread would be hundreds.
        EXPECT_LE(client.liveRecords(), records + 8) << "round " << round;
#else
        EXPECT_EQ(client.liveRecords(), records) << "round " << round;
#endif
        client.free(object);
        client.Close();
    }
    EXPECT_EQ(wrong.load(), 0);
}

// Bytes the process holds: allocated on the heap and not freed, or committed on Windows.
size_t MemoryInUse() {
#if defined(_WIN32)
    return mltest::CommittedBytes();
#elif defined(ML_SANITIZED_HEAP)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// The crew's threads outlive every unload, each with the record its calls made: the unload frees
// them, so memory stays flat across the rounds, and leak checking finds none of them.
TEST(Unload, RoundsOfLoadUseAndUnloadWithThreadsAlive) {
    const std::basic_string<WCHAR> base = FixtureBase();
    Crew crew(kCrewThreads);
    std::atomic<int> wrong{0};
    auto round = [&](int number) {
        Client client;
        ASSERT_TRUE(client.Open()) << MULTILANG_RELIABILITY_USER;
        ASSERT_TRUE(client.webClientLangIsEmpty()) << "round " << number << " found the last copy";
        client.setWebClientLang(ML_TEXT("zh-TW"));
        void* object = client.load(base.c_str());
        ASSERT_TRUE(object);
        crew.Run([&] {
            if (!client.touch() || !client.serve(object)) wrong.fetch_add(1);
        });
        client.free(object);
        client.Close();
    };
    round(-1);  // the first load leaves the loader's and the threads' lasting state
    int slotsBefore = FreeThreadSlots();
    const size_t memoryBefore = MemoryInUse();
    for (int number = 0; number < kUnloadRounds && !HasFatalFailure(); ++number) round(number);
    const size_t memoryAfter = MemoryInUse();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(FreeThreadSlots(), slotsBefore - 2) << "slots leaked by the unloads";
    const double bytesPerRound =
        (static_cast<double>(memoryAfter) - static_cast<double>(memoryBefore)) / kUnloadRounds;
    printf("%d rounds, %d threads alive across each unload: memory %zu -> %zu bytes "
           "(%.1f a round)\n",
           kUnloadRounds, kCrewThreads, memoryBefore, memoryAfter, bytesPerRound);
    // One crew thread's record alone is about 1.9 KB. Under the sanitizers glibc's table of exit
    // handlers keeps a few dozen bytes a load.
    EXPECT_LT(bytesPerRound, 256.0) << "records or other memory kept by the unloads";
}

}  // namespace
