/*
 * Checks TThreadSlot. Find gives null until Mine makes the calling thread's object, and repeated
 * Mine calls return that same object. A thread's end releases its object, and the slot's end
 * releases the objects of threads still running.
 */
#include "faultguard/ThreadSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

std::atomic<int> released{0};

// Counts destructions, so each release of a thread's object shows in released.
struct TCounted {
    ~TCounted() { ++released; }
};

} // namespace

TEST(ThreadSlot, EachThreadKeepsItsObjectUntilTheThreadOrTheSlotEnds)
{
    released = 0;
    std::promise<void> holding;
    std::promise<void> slotEnded;
    const std::future<void> ended = slotEnded.get_future();
    std::thread outliving;
    {
        TThreadSlot<TCounted> slot;
        EXPECT_EQ(slot.Find(), nullptr) << "nothing before the first call";
        TCounted& mine = slot.Mine();
        EXPECT_EQ(&slot.Mine(), &mine);
        EXPECT_EQ(slot.Find(), &mine);

        const TCounted* other = nullptr;
        std::thread([&] { other = &slot.Mine(); }).join();
        EXPECT_NE(other, &mine);
        EXPECT_EQ(released, 1) << "the ended thread's object went with it";

        outliving = std::thread([&] {
            slot.Mine();
            holding.set_value();
            ended.wait();
        });
        holding.get_future().wait();
        EXPECT_EQ(released, 1);
    }
    // Three releases: the joined thread's object, the main thread's, and the still-running
    // thread's.
    EXPECT_EQ(released, 3) << "the slot's end releases the objects of the threads that are still running";
    slotEnded.set_value();
    outliving.join();
    // The later end of the thread that outlived the slot must not release its object again.
    EXPECT_EQ(released, 3) << "a thread that ends later releases nothing twice";
}
