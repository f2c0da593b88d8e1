// Threads that live across loads and unloads of the library, for the unload tests.
#ifndef MULTILANG_TEST_RELIABILITY_CREW_H
#define MULTILANG_TEST_RELIABILITY_CREW_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mltest {

// Threads that run one task at a time together; between tasks they wait here, outside the
// library.
class Crew {
public:
    explicit Crew(int size) {
        for (int i = 0; i < size; ++i) m_threads.emplace_back([this] { Serve(); });
    }
    ~Crew() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_quit = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads) t.join();
    }
    void Run(const std::function<void()>& task) {
        std::unique_lock<std::mutex> guard(m_lock);
        m_task = task;
        m_done = 0;
        ++m_generation;
        m_wake.notify_all();
        m_finished.wait(guard, [this] { return m_done == static_cast<int>(m_threads.size()); });
    }

private:
    void Serve() {
        unsigned seen = 0;
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;) {
            m_wake.wait(guard, [&] { return m_quit || m_generation != seen; });
            if (m_quit) return;
            seen = m_generation;
            std::function<void()> task = m_task;
            guard.unlock();
            task();
            guard.lock();
            if (++m_done == static_cast<int>(m_threads.size())) m_finished.notify_all();
        }
    }
    std::mutex m_lock;
    std::condition_variable m_wake, m_finished;
    std::function<void()> m_task;
    unsigned m_generation = 0;
    int m_done = 0;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

}  // namespace mltest

#endif
