/*
 * Tests the SafeSync table: a method registered under an id is called from another thread and runs
 * on the thread that registered it while that thread pumps messages. SafeSyncCall returns true
 * only when the entry exists, is enabled, runs within the time-out and is still enabled
 * afterwards. Each fixture registers one TRecorder in SetUp, where entries start disabled, and
 * unregisters it in TearDown. CallFromWorker makes the call from a worker while this thread pumps.
 */
#include "serial/SyncDispatch.h"

#include "support/SerialPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A registered method that records where and with what it ran.
struct TRecorder {
    // Atomic because they are written on whichever thread runs the method and read by the test
    // thread.
    std::atomic<int> runs{0};
    std::atomic<DWORD> threadId{0};
    std::atomic<int> lastValue{0};
    uint32_t id = 0;
    bool disableWhileRunning = false;
    bool throwOnFirstRun = false;

    void Run(const void* record)
    {
        const int run = ++runs;
        threadId = GetCurrentThreadId();
        // A call without a record is seen as -1.
        lastValue = record ? *static_cast<const int*>(record) : -1;
        // Disables its own entry while it runs, to test a result decided after the method.
        if (disableWhileRunning)
            SafeSyncSetEnabled(id, false);
        // Throws only on the first run, so a later call shows the table survived it.
        if (throwOnFirstRun && run == 1)
            throw std::runtime_error("method failure");
    }
};

class SyncDispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Zero is never a valid id: the calls below treat 0 as unknown.
        recorder_.id = SafeSyncRegister(MakeMethod<&TRecorder::Run>(&recorder_));
        ASSERT_NE(recorder_.id, 0u);
    }
    void TearDown() override { SafeSyncUnregister(recorder_.id); }

    // Calls from a worker thread while this (the owning) thread runs its messages.
    bool CallFromWorker(int value, uint32_t timeoutMs = 2000)
    {
        std::atomic<bool> done{false};
        bool result = false;
        std::thread worker([&] {
            // Each call gets a fresh shared record, so the value seen is that call's own.
            result = SafeSyncCall(recorder_.id, timeoutMs, std::make_shared<int>(value));
            done = true;
        });
        // This thread must pump, since the method runs here; result is read only after join.
        PumpMessagesUntil([&] { return done.load(); }, 10000);
        worker.join();
        return result;
    }

    TRecorder recorder_;
};

TEST_F(SyncDispatch, RunsTheMethodOnTheOwningThreadWithTheCallersRecord)
{
    ASSERT_TRUE(SafeSyncSetEnabled(recorder_.id, true));
    EXPECT_TRUE(CallFromWorker(42));
    EXPECT_EQ(recorder_.runs, 1);
    EXPECT_EQ(recorder_.threadId, GetCurrentThreadId());
    EXPECT_EQ(recorder_.lastValue, 42);
    EXPECT_TRUE(CallFromWorker(43));
    EXPECT_EQ(recorder_.lastValue, 43) << "each call carries its own record";
}

TEST_F(SyncDispatch, DisabledOrUnknownEntriesAreNotCalled)
{
    EXPECT_FALSE(CallFromWorker(1)) << "a new entry starts disabled";
    // Id 0 and an id 1000 past the entry both fail without running anything.
    EXPECT_FALSE(SafeSyncCall(0, 100));
    EXPECT_FALSE(SafeSyncCall(recorder_.id + 1000, 100));
    PumpMessagesFor(50);
    EXPECT_EQ(recorder_.runs, 0);
    EXPECT_FALSE(SafeSyncSetEnabled(0, true));
    EXPECT_FALSE(SafeSyncUnregister(0));
}

TEST_F(SyncDispatch, DisablingDuringTheCallMakesItFailAlthoughTheMethodRan)
{
    recorder_.disableWhileRunning = true;
    ASSERT_TRUE(SafeSyncSetEnabled(recorder_.id, true));
    // The method ran once, but the entry was disabled by the time it finished, so the call reports
    // false.
    EXPECT_FALSE(CallFromWorker(7));
    EXPECT_EQ(recorder_.runs, 1);
}

TEST_F(SyncDispatch, AFailingMethodDoesNotStopLaterCalls)
{
    recorder_.throwOnFirstRun = true;
    ASSERT_TRUE(SafeSyncSetEnabled(recorder_.id, true));
    // The first call's result is ignored; it only has to not stop the second.
    CallFromWorker(1);
    EXPECT_TRUE(CallFromWorker(2));
    EXPECT_EQ(recorder_.runs, 2);
    EXPECT_EQ(recorder_.lastValue, 2);
}

TEST_F(SyncDispatch, ACallTheOwnerDoesNotTakeInTimeFailsAndIsNeverRunLate)
{
    ASSERT_TRUE(SafeSyncSetEnabled(recorder_.id, true));
    bool result = true;
    DWORD elapsed = 0;
    std::thread worker([&] {
        const DWORD start = GetTickCount();
        result = SafeSyncCall(recorder_.id, 300, std::make_shared<int>(5));
        elapsed = GetTickCount() - start;
    });
    // With no pumping, the call must time out: about 300 ms, allowing for tick granularity between
    // 250 and 1500 ms.
    worker.join(); // this thread runs no messages meanwhile
    EXPECT_FALSE(result);
    EXPECT_GE(elapsed, 250u);
    EXPECT_LT(elapsed, 1500u);
    PumpMessagesFor(200);
    // Pumping after the time-out must not run the stale call.
    EXPECT_EQ(recorder_.runs, 0) << "a call delivered after its sender gave up is dropped";
    EXPECT_TRUE(CallFromWorker(6));
    EXPECT_EQ(recorder_.lastValue, 6);
}

// Calls each entry from a worker while the calling thread runs its messages; the entries that
// ran, each on the thread it expects.
int RunEachFromWorker(std::vector<TRecorder>& recorders, DWORD expectedThread)
{
    std::atomic<int> delivered{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int value = 0; value < static_cast<int>(recorders.size()); ++value)
            delivered += SafeSyncCall(recorders[value].id, 2000, std::make_shared<int>(value)) ? 1 : 0;
        done = true;
    });
    PumpMessagesUntil([&] { return done.load(); }, 20000);
    worker.join();
    int ran = 0;
    for (int value = 0; value < static_cast<int>(recorders.size()); ++value)
        ran += recorders[value].runs == 1 && recorders[value].lastValue == value &&
               recorders[value].threadId == expectedThread;
    // Returns -1 when the true results and the correct runs differ in number, so a wrong result
    // for any entry shows even if the counts look right.
    return delivered == ran ? ran : -1;
}

// No count of entries past which calls stop: each entry has a window of the thread that
// registered it, and an entry of a thread that ended fails at once without touching the rest.
TEST(SyncDispatchTable, EachEntryRunsOnItsOwnThreadHoweverManyThereAre)
{
    // 65 entries, all registered and enabled on this thread.
    std::vector<TRecorder> recorders(65);
    for (TRecorder& recorder : recorders) {
        recorder.id = SafeSyncRegister(MakeMethod<&TRecorder::Run>(&recorder));
        ASSERT_NE(recorder.id, 0u);
        ASSERT_TRUE(SafeSyncSetEnabled(recorder.id, true));
    }
    TRecorder ofEndedThread;
    // The thread registers an entry and ends, so no one can ever run it.
    std::thread([&] {
        ofEndedThread.id = SafeSyncRegister(MakeMethod<&TRecorder::Run>(&ofEndedThread));
        SafeSyncSetEnabled(ofEndedThread.id, true);
    }).join();
    ASSERT_NE(ofEndedThread.id, 0u);
    const DWORD start = GetTickCount();
    EXPECT_FALSE(SafeSyncCall(ofEndedThread.id, 2000, std::make_shared<int>(1)));
    // The ended thread's call fails well within its 2000 ms time-out.
    EXPECT_LT(GetTickCount() - start, 1000u);
    EXPECT_EQ(RunEachFromWorker(recorders, GetCurrentThreadId()), 65);
    EXPECT_EQ(ofEndedThread.runs, 0);
    // Unregistering works once; a second try finds nothing.
    EXPECT_TRUE(SafeSyncUnregister(ofEndedThread.id));
    EXPECT_FALSE(SafeSyncUnregister(ofEndedThread.id));
    for (const TRecorder& recorder : recorders)
        EXPECT_TRUE(SafeSyncUnregister(recorder.id));
}

} // namespace
