#pragma once
// Host threads that each live whole lives of a link of their own, over and over for a while,
// beside one more thread that lists the handles meanwhile: what a host with a thread per device
// does. A life or a listing returns what failed as a text (empty: nothing failed). Each thread
// has a slot that its handle's notifications are told to (the callback's user data), so that a
// life can wait for its own opened and closed notifications, and a notification of a handle no
// longer alive is seen.
#include "support/ProcessProbe.h"
#include "support/SerialPeer.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace concurrent_lives {

// One step of a thread: a whole life, or one listing of the handles.
using TStep = std::function<std::string()>;

struct TOutcome {
    int lives = 0;
    int listings = 0;
    int failed = 0;
    std::vector<std::string> firstFailures;
};

// `lives[i]` runs again and again on thread i until `ms` have passed (a life under way ends),
// `listing` on one more thread meanwhile.
inline TOutcome RunConcurrently(const std::vector<TStep>& lives, const TStep& listing, DWORD ms)
{
    TOutcome outcome;
    std::mutex lock;
    std::atomic<bool> stop{false};
    const auto loop = [&](const TStep& step, int TOutcome::*count) {
        while (!stop) {
            const std::string failure = step();
            const std::lock_guard guard(lock);
            ++(outcome.*count);
            if (failure.empty())
                continue;
            ++outcome.failed;
            if (outcome.firstFailures.size() < 8)
                outcome.firstFailures.push_back(failure);
        }
    };
    std::vector<std::thread> threads;
    for (const TStep& life : lives)
        threads.emplace_back(loop, std::cref(life), &TOutcome::lives);
    threads.emplace_back(loop, std::cref(listing), &TOutcome::listings);
    Sleep(ms);
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    return outcome;
}

// How many threads that were not there before still run once the library's own have had a
// moment to end.
inline int ThreadsAddedSince(const std::vector<DWORD>& before)
{
    int added = 0;
    PumpMessagesUntil([&] { return (added = ThreadsLeft(before, ThreadIdsOfProcess())) == 0; }, 3000);
    return added;
}

// What a thread's current handle was told.
struct TSlot {
    std::atomic<uint32_t> handle{0};
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
    // Notifications of another handle: one released before, or never this thread's.
    std::atomic<int> stray{0};

    void Start(uint32_t live)
    {
        opened = 0;
        closed = 0;
        handle = live;
    }
    // Waits (running the thread's messages, where socket links and window roads tell) until
    // the handle was told it opened and closed.
    bool ToldOpenedAndClosed() const
    {
        return PumpMessagesUntil([this] { return opened > 0 && closed > 0; }, 2000);
    }
};

inline constexpr size_t kSlots = 16;
inline std::array<TSlot, kSlots> slots;

// The notification callback of both libraries; the user data is the slot.
template <uint32_t Opened, uint32_t Closed>
void __stdcall Told(uint32_t handle, uint32_t kind, uint32_t, uint32_t slotIndex)
{
    TSlot& slot = slots[slotIndex % kSlots];
    if (handle != slot.handle)
        ++slot.stray;
    else if ((kind & 0xFFFF) == Opened)
        ++slot.opened;
    else if ((kind & 0xFFFF) == Closed)
        ++slot.closed;
}

inline std::string Hex(uint32_t value)
{
    char text[16];
    wsprintfA(text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

// "" for 0, else what failed with the code it gave and the last error's text (another
// thread's failure may have replaced it: the last error is one for the process).
inline std::string CodeFailure(const char* call, uint32_t code, const std::string& errorText)
{
    return code == 0 ? std::string() : std::string(call) + " gave " + Hex(code) + " (" + errorText + ")";
}

} // namespace concurrent_lives
