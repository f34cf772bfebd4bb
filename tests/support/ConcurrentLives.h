#pragma once
// Host threads that each live whole lives of a link of their own, over and over for a while,
// beside one more thread that lists the handles meanwhile: what a host with a thread per device
// does. A life or a listing returns what failed as a text (empty: nothing failed). Each thread
// has a slot that its handle's notifications are told to (the callback's user data), so that a
// life can wait for its own opened and closed notifications, and a notification of a handle no
// longer alive is seen. Links of every kind reach the module simulator: on sockets, on a pty of
// its own, and through stand-in converters bridged to its TCP port.
#include "conduvex/ftdi/FtdiStandInFiles.h"
#include "support/ModuleSimulator.h"
#include "support/ProcessProbe.h"
#include "support/SerialPeer.h"

#include <gtest/gtest.h>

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
// `listing` on one more thread meanwhile. The calling thread runs its messages, as a host's
// main thread does (serial links may report through its window).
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
    PumpMessagesFor(ms);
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
    std::atomic<int> data{0};
    // The thread the latest data notification ran on.
    std::atomic<DWORD> dataTeller{0};
    // Notifications of another handle: one released before, or never this thread's.
    std::atomic<int> stray{0};

    void Start(uint32_t live)
    {
        opened = 0;
        closed = 0;
        data = 0;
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
template <uint32_t Opened, uint32_t Closed, uint32_t Data>
void __stdcall Told(uint32_t handle, uint32_t kind, uint32_t, uint32_t slotIndex)
{
    TSlot& slot = slots[slotIndex % kSlots];
    if (handle != slot.handle) {
        ++slot.stray;
    } else if ((kind & 0xFFFF) == Opened) {
        ++slot.opened;
    } else if ((kind & 0xFFFF) == Closed) {
        ++slot.closed;
    } else if ((kind & 0xFFFF) == Data) {
        slot.dataTeller = GetCurrentThreadId();
        ++slot.data;
    }
}

// What the cause makes the peer send is told to the slot's handle within a second, as data
// (Conduvex) or a change of the inputs (Iobrant), on that thread. The caller runs no messages.
inline ::testing::AssertionResult ToldOn(const TSlot& slot, DWORD thread, const std::function<bool()>& cause)
{
    const int before = slot.data;
    if (!cause())
        return ::testing::AssertionFailure() << "the peer did not send";
    if (!WaitUntil([&] { return slot.data > before; }, 1000))
        return ::testing::AssertionFailure() << "not told within 1 s";
    if (slot.dataTeller != thread)
        return ::testing::AssertionFailure() << "told on thread " << slot.dataTeller << ", not " << thread;
    return ::testing::AssertionSuccess();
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

enum class TLinkKind { Tcp, Udp, Serial, Converter };

// A thread per kind listed.
struct TRow {
    const char* name;
    std::vector<TLinkKind> threads;
};

inline const std::vector<TRow>& Rows()
{
    using enum TLinkKind;
    static const std::vector<TRow> rows = {
        {"six TCP", {Tcp, Tcp, Tcp, Tcp, Tcp, Tcp}},
        {"six UDP", {Udp, Udp, Udp, Udp, Udp, Udp}},
        {"four converters", {Converter, Converter, Converter, Converter}},
        {"every kind", {Tcp, Tcp, Udp, Udp, Serial, Converter, Converter}},
    };
    return rows;
}

// The simulated module (address 3, 8 inputs and outputs) behind links of every kind; a
// converter per slot.
class TLinkPeers {
public:
    explicit TLinkPeers(int serialComPort) : serial_(serialComPort, kModule)
    {
        std::vector<ftdi_standin::TDevice> converters;
        for (uint32_t slot = 0; slot < kSlots; ++slot)
            converters.push_back({ConverterName(slot), "Concurrent converter", 0x0403, 0x6001, slot,
                                  static_cast<uint16_t>(sockets_.TcpPort())});
        standIn_.Attach(converters);
    }

    std::string Failure() const { return sockets_.Failure() + serial_.Failure(); }

    std::string TextOf(TLinkKind kind, uint32_t slot) const
    {
        switch (kind) {
        case TLinkKind::Tcp:
            return sockets_.TcpConnectionString();
        case TLinkKind::Udp:
            return sockets_.UdpConnectionString();
        case TLinkKind::Serial:
            return serial_.ConnectionString();
        case TLinkKind::Converter:
            break;
        }
        return "provider=FTD_USB;baudrate=115200;serial_number=" + ConverterName(slot);
    }

private:
    static constexpr char kModule[] = "--address 3 --inputs 8 --outputs 8";

    static std::string ConverterName(uint32_t slot) { return "FTCC" + std::to_string(slot); }

    TModuleSimulator sockets_{TModuleSimulator::kSockets, kModule};
    TModuleSimulator serial_;
    ftdi_standin::TStandInFiles standIn_;
};

using TLife = std::string (*)(const std::string& connectionString, uint32_t slot);

// One life of each kind first (whatever the system starts once and keeps is there before),
// then each row for `ms`: no failure, no thread left, nothing told of a released handle, and
// `handlesLeft` (the handles still listed, of every table it counts) 0.
inline void RunRows(const TLinkPeers& peers, TLife life, const TStep& listing,
                    const std::function<int()>& handlesLeft, DWORD ms)
{
    for (const TLinkKind kind : {TLinkKind::Tcp, TLinkKind::Udp, TLinkKind::Serial, TLinkKind::Converter})
        ASSERT_EQ(life(peers.TextOf(kind, 0), 0), "");
    for (const TRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        const std::vector<DWORD> before = ThreadIdsOfProcess();
        std::vector<TStep> lives;
        for (uint32_t slot = 0; slot < row.threads.size(); ++slot)
            lives.push_back([text = peers.TextOf(row.threads[slot], slot), slot, life] { return life(text, slot); });
        const TOutcome outcome = RunConcurrently(lives, listing, ms);
        EXPECT_EQ(outcome.failed, 0) << "of " << outcome.lives << " lives and " << outcome.listings
                                     << " listings; first: " << ::testing::PrintToString(outcome.firstFailures);
        EXPECT_GE(outcome.lives, static_cast<int>(row.threads.size()));
        EXPECT_EQ(handlesLeft(), 0);
        EXPECT_EQ(ThreadsAddedSince(before), 0);
        for (const TSlot& slot : slots)
            EXPECT_EQ(slot.stray, 0);
    }
}

} // namespace concurrent_lives
