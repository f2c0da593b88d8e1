// Threads that read while the test changes what they read.
#ifndef MULTILANG_TEST_READERS_H
#define MULTILANG_TEST_READERS_H

#include <atomic>
#include <thread>
#include <vector>

namespace mltest {

// Runs `threads` threads calling read() over and over while change() runs on the calling thread;
// returns how many of those reads returned false.
template <class Read, class Change>
int FailedReadsWhile(int threads, Read read, Change change) {
    std::atomic<bool> stop(false);
    std::atomic<int> failed(0);
    std::vector<std::thread> readers;
    for (int t = 0; t < threads; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                if (!read()) ++failed;
            }
        });
    }
    change();
    stop = true;
    for (std::thread& t : readers) t.join();
    return failed;
}

}  // namespace mltest

#endif
