// The Win32 thread record: what SetThreadRecord stores, read in every TLS slot.
#include "platform/win32/windows.h"

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace ml::platform;

// What SetThreadRecord stores, on this thread and on a thread that has stored nothing yet; the
// last-error code stays as it was.
void ExpectRecordsRead(DWORD slot) {
    SCOPED_TRACE(slot);
    const DWORD kUntouched = 4321;
    int mine = 0, theirs = 0;
    ::SetLastError(kUntouched);
    EXPECT_EQ(nullptr, ThreadRecord());
    ASSERT_TRUE(SetThreadRecord(&mine));
    ::SetLastError(kUntouched);
    EXPECT_EQ(&mine, ThreadRecord());
    EXPECT_EQ(kUntouched, ::GetLastError());
    EXPECT_EQ(&mine, ::TlsGetValue(slot));
    std::thread other([&theirs] {
        EXPECT_EQ(nullptr, ThreadRecord());
        EXPECT_TRUE(SetThreadRecord(&theirs));
        EXPECT_EQ(&theirs, ThreadRecord());
    });
    other.join();
    EXPECT_EQ(&mine, ThreadRecord());
    CloseThreadSlot();
    EXPECT_EQ(nullptr, ThreadRecord());
}

// The first 64 slots live in the thread's block, the rest in slots it gets on first use.
TEST(ThreadRecord, ReadsWhatTlsGetValueReadsInEverySlot) {
    const DWORD low = OpenThreadSlot(nullptr);
    ASSERT_NE(kTlsOutOfIndexes, low);
    ExpectRecordsRead(low);
    std::vector<DWORD> taken;
    DWORD index;
    while ((index = ::TlsAlloc()) < 64) taken.push_back(index);
    ASSERT_NE(TLS_OUT_OF_INDEXES, index);
    ::TlsFree(index);  // the first slot past the block's is the record's
    const DWORD high = OpenThreadSlot(nullptr);
    EXPECT_EQ(index, high);
    ExpectRecordsRead(high);
    for (DWORD held : taken) ::TlsFree(held);
}

}  // namespace
