/*
 * Checks the shared list of thread entries in the thread name buffer: renaming, removing, dropping
 * entries of ended threads, giving up while another thread holds the list mutex, and reading
 * entries shorter than the current layout. The fixture opens the buffer once for the suite and
 * closes it at the end. Each TearDown passes SetThreadEntry no name and no start for the calling
 * thread, which removes its entry, so no test sees another's names.
 */
#include "threads/ThreadNames.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <tuple>

#include "settings/win/DualText.h"
#include "threads/ThreadNameBuffer.h"

namespace {

// Returns at once. Its address also serves as a start address to store and compare.
DWORD WINAPI QuickThread(void*)
{
    return 0;
}

// Shared with HoldMutex: the mutex to hold, an event set once it is held, and an event whose
// setting ends the hold.
struct THolderContext {
    HANDLE mutex;
    HANDLE taken;
    HANDLE release;
};

// Holds the mutex from when it sets taken until release is set.
DWORD WINAPI HoldMutex(void* parameter)
{
    auto* context = static_cast<THolderContext*>(parameter);
    WaitForSingleObject(context->mutex, INFINITE);
    SetEvent(context->taken);
    WaitForSingleObject(context->release, INFINITE);
    ReleaseMutex(context->mutex);
    return 0;
}

class ThreadNames : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NE(ThreadNameBuffer().Open(), TBufferOpen::Failed); }
    static void TearDownTestSuite() { ThreadNameBuffer().Close(); }
    // Runs after every test, because each test names the calling thread and the list outlives the
    // test.
    void TearDown() override { SetThreadEntry(GetCurrentThreadId(), nullptr, {}, 0, nullptr, {}); }

    // Walks the list from head through next without taking the list mutex, so it relies on no
    // other thread changing the list meanwhile.
    static size_t ListLength()
    {
        size_t count = 0;
        for (const TThreadEntry* entry = ThreadNameBuffer().Data()->head; entry; entry = entry->next)
            ++count;
        return count;
    }
};

TEST_F(ThreadNames, NamingTwiceKeepsOneEntryWithTheNewerNameAndTheOldStart)
{
    const uint32_t self = GetCurrentThreadId();
    const void* start = reinterpret_cast<const void*>(&QuickThread);
    SetThreadEntry(self, nullptr, u"worker", 77, start, u"TWorkerThread");
    const size_t entries = ListLength();
    // NameThread changes only the name. The count check proves it updated the entry in place
    // instead of adding a second one.
    NameThread(self, u"renamed \u20AC");
    EXPECT_EQ(ListLength(), entries);
    const auto entry = GetThreadEntry(self);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, u"renamed \u20AC");
    EXPECT_EQ(entry->startAddress, start);
    EXPECT_EQ(entry->creatorThreadId, 77u);
    EXPECT_EQ(entry->description, u"TWorkerThread");
    // The full listing is keyed by thread id and must carry the same four fields as the single
    // lookup.
    const auto all = GetThreadEntries();
    ASSERT_TRUE(all.count(self));
    const TThreadEntryInfo& listed = all.at(self);
    EXPECT_EQ(std::tie(listed.name, listed.startAddress, listed.creatorThreadId, listed.description),
              std::tie(entry->name, entry->startAddress, entry->creatorThreadId, entry->description));
}

TEST_F(ThreadNames, AnEmptyNameWithoutStartRemovesTheEntry)
{
    const uint32_t self = GetCurrentThreadId();
    NameThread(self, u"short-lived");
    ASSERT_TRUE(GetThreadEntry(self));
    NameThread(self, u"");
    EXPECT_FALSE(GetThreadEntry(self));
}

TEST_F(ThreadNames, TheEntryOfAnEndedThreadGoesWithALaterChange)
{
    DWORD id = 0;
    // Created suspended so the entry exists before the thread can run and end.
    const HANDLE thread = CreateThread(nullptr, 0, QuickThread, nullptr, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    SetThreadEntry(id, thread, u"quick", GetCurrentThreadId(), reinterpret_cast<const void*>(&QuickThread), {});
    ASSERT_TRUE(GetThreadEntry(id));
    ResumeThread(thread);
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_TRUE(GetThreadEntry(id)); // still listed until the list changes
    // Any later change to the list, here naming another thread, is what drops the ended thread's
    // entry.
    NameThread(GetCurrentThreadId(), u"tester");
    EXPECT_FALSE(GetThreadEntry(id));
}

TEST_F(ThreadNames, ALookUpGivesUpWhenTheListMutexIsHeldElsewhere)
{
    NameThread(GetCurrentThreadId(), u"tester");
    const HANDLE listMutex = ThreadNameBuffer().Data()->listMutex;
    // Both events are manual-reset and start unsignalled.
    THolderContext context{listMutex, CreateEventW(nullptr, TRUE, FALSE, nullptr),
                           CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    const HANDLE holder = CreateThread(nullptr, 0, HoldMutex, &context, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(context.taken, 10000), WAIT_OBJECT_0);
    const DWORD before = GetTickCount();
    // While the holder owns the mutex, lookups must come back empty within 2000 ms instead of
    // blocking.
    EXPECT_FALSE(GetThreadEntry(GetCurrentThreadId()));
    EXPECT_TRUE(GetThreadEntries().empty());
    EXPECT_LT(GetTickCount() - before, 2000u);
    SetEvent(context.release);
    WaitForSingleObject(holder, 10000);
    CloseHandle(holder);
    CloseHandle(context.taken);
    CloseHandle(context.release);
    // Once the mutex is free, the same lookups find the entry again.
    EXPECT_TRUE(GetThreadEntry(GetCurrentThreadId()));
    EXPECT_TRUE(GetThreadEntries().count(GetCurrentThreadId()));
}

TEST_F(ThreadNames, ShortEntriesOfOlderCopiesAreReadAndReplacedByTheirSize)
{
    // An entry as an older copy makes it: id, name and next only.
    constexpr uint32_t kOldThread = 0x7FFF0001;
    // The allocation ends right after next, so fields past it do not exist for this entry and must
    // not be read.
    const size_t shortSize = offsetof(TThreadEntry, next) + sizeof(TThreadEntry*);
    auto* entry = static_cast<TThreadEntry*>(SharedAlloc(shortSize));
    ASSERT_NE(entry, nullptr);
    entry->threadId = kOldThread;
    entry->name = MakeDualText(u"old style");
    TThreadNameBufferData& data = *ThreadNameBuffer().Data();
    {
        // Links the short entry in at the head by hand, under the list mutex.
        const TListMutexLock lock(data, INFINITE);
        entry->next = data.head;
        data.head = entry;
    }
    const auto read = GetThreadEntry(kOldThread);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, u"old style");
    EXPECT_EQ(read->startAddress, nullptr);
    const void* start = reinterpret_cast<const void*>(&QuickThread);
    // An empty name with a start replaces the short entry but keeps its old name. Giving neither
    // name nor start, as next, removes it.
    SetThreadEntry(kOldThread, nullptr, {}, 0, start, u"TOld");
    const auto replaced = GetThreadEntry(kOldThread);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->name, u"old style"); // kept from the short entry
    EXPECT_EQ(replaced->startAddress, start);
    SetThreadEntry(kOldThread, nullptr, {}, 0, nullptr, {});
    EXPECT_FALSE(GetThreadEntry(kOldThread));
}

} // namespace
