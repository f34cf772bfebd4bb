// A host with a thread per module: several threads create Tarvo objects on links of their own,
// open them, read the inputs, switch an output, close and release them, at the same time and for
// a few seconds, while one more thread lists the Tarvo and link handles and asks each Tarvo
// listed whether it is open. Half the threads let their object listen by callback, half through
// their own window. No call fails, every life is told its link opened and closed (and nothing of
// a handle already released), and afterwards no handle of either library and no thread is left.
// A row per kind of link and one with every kind at once (support/ConcurrentLives.h); the
// converters are the stand-in driver's, so the table runs in a process of its own. Then modules
// on serial links of threads of their own, of which one works without messages and ends.
#include "iobrant/api/IobrantHost.h"
#include "support/ChildSuite.h"
#include "support/ConcurrentLives.h"
#include "support/HostThread.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace concurrent_lives;

constexpr char kSuite[] = "HostConcurrentTarvosChild";
constexpr int kSerialComPort = 47;
constexpr int kThreadSerialPorts[] = {52, 53};
constexpr int32_t kInputs = 8;
constexpr DWORD kRowMs = 2000;
constexpr auto kTold = &Told<Q_NOTIFY_LINK_OPENED, Q_NOTIFY_LINK_CLOSED, Q_NOTIFY_INPUTS_CHANGED>;

TEST(HostConcurrentTarvosTest, ThreadsWithAModuleEachAtOnce)
{
    EXPECT_EQ(0u, child_suite::RunChildSuite(kSuite, {{Beside("Iobrant.dll"), "Iobrant.dll"},
                                                      {Beside("Conduvex.dll"), "Conduvex.dll"},
                                                      {ftdi_standin::DriverPath("standin"), "ftd2xx.dll"}}));
}

TIobrantLibrary* iobrant = nullptr;

std::string ReadAndSwitch(Q_HANDLE handle, uint32_t slotIndex)
{
    TIobrantLibrary& q = *iobrant;
    uint8_t states[kInputs] = {};
    int32_t count = kInputs;
    std::string failure = CodeFailure("qGetInputs", q.qGetInputs(handle, states, &count), q.ErrorText());
    if (failure.empty() && count != kInputs)
        failure = "qGetInputs gave " + std::to_string(count) + " inputs";
    if (failure.empty())
        failure = CodeFailure("qSetOutput", q.qSetOutput(handle, static_cast<int32_t>(slotIndex % 8), 1), q.ErrorText());
    return failure;
}

// One whole life of a Tarvo object; the first failure ends it, and the object is released all
// the same.
std::string TarvoLife(const std::string& text, uint32_t slotIndex)
{
    TIobrantLibrary& q = *iobrant;
    TSlot& slot = slots[slotIndex];
    const Q_HANDLE handle =
        q.qCreateTarvoEx(text.c_str(), "ADDR=3", slotIndex % 2 ? Q_KIND_MESSAGE : Q_KIND_CALLBACK);
    if (!handle)
        return "qCreateTarvoEx gave 0 (" + q.ErrorText() + ")";
    slot.Start(handle);
    std::string failure = CodeFailure("qRegisterCallBackNotifications",
                                      q.qRegisterCallBackNotifications(handle, kTold, slotIndex), q.ErrorText());
    if (failure.empty())
        failure = CodeFailure("qOpen", q.qOpen(handle), q.ErrorText());
    if (failure.empty())
        failure = ReadAndSwitch(handle, slotIndex);
    if (failure.empty())
        failure = CodeFailure("qClose", q.qClose(handle), q.ErrorText());
    if (failure.empty() && !slot.ToldOpenedAndClosed())
        failure = "not told: opened " + std::to_string(slot.opened) + ", closed " + std::to_string(slot.closed);
    const std::string released = CodeFailure("qReleaseTarvo", q.qReleaseTarvo(handle), q.ErrorText());
    slot.handle = 0;
    return failure.empty() ? released : failure;
}

// A handle listed may have been released since.
std::string ListHandles()
{
    TIobrantLibrary& q = *iobrant;
    const int32_t count = q.qHandlesCount();
    if (count < 0)
        return "qHandlesCount gave " + std::to_string(count) + " (" + q.ErrorText() + ")";
    if (q.ciHandlesCount() < 0)
        return "ciHandlesCount gave -1 (" + q.ErrorText() + ")";
    for (int32_t index = 0; index < count; ++index) {
        const Q_HANDLE handle = q.qHandleByIndex(index);
        Q_BOOL opened = Q_FALSE;
        const uint32_t code = handle ? q.qIsOpened(handle, &opened) : 0;
        if (code != 0 && code != Q_ERR_INVALID_HANDLE)
            return CodeFailure("qIsOpened", code, q.ErrorText());
    }
    return {};
}

class HostConcurrentTarvosChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!child_suite::IsChildSuite(kSuite))
            GTEST_SKIP() << "runs in a child process of HostConcurrentTarvosTest";
        ASSERT_TRUE(iobrant_.Complete());
        iobrant = &iobrant_;
        ASSERT_EQ(peers_.Failure(), "");
    }

    TIobrantLibrary iobrant_;
    TLinkPeers peers_{kSerialComPort};
};

TEST_F(HostConcurrentTarvosChild, LivesOfModulesOnSeveralThreadsWhileAnotherListsThem)
{
    RunRows(peers_, &TarvoLife, &ListHandles,
            [this] { return iobrant_.qHandlesCount() + iobrant_.ciHandlesCount(); }, kRowMs);
}

// A module of the calling thread on a serial link, opened, its inputs known, telling the slot
// their changes.
Q_HANDLE OpenedModule(const TModuleSimulator& peer, uint32_t slotIndex, int32_t listening)
{
    TIobrantLibrary& q = *iobrant;
    const Q_HANDLE handle = q.qCreateTarvoEx(peer.ConnectionString().c_str(), "ADDR=3", listening);
    slots[slotIndex].Start(handle);
    uint8_t states[kInputs] = {};
    int32_t count = kInputs;
    const bool ready = handle && q.qRegisterCallBackNotifications(handle, kTold, slotIndex) == 0 &&
                       q.qOpen(handle) == 0 && q.qSetAutoNotify(handle, 1) == 0 &&
                       q.qGetInputs(handle, states, &count) == 0;
    return ready ? handle : 0;
}

// The process's first serial link was made on the main thread, which runs no messages here.
TEST_F(HostConcurrentTarvosChild, ModulesOnSerialLinksTellOnTheThreadsThatMadeThem)
{
    TModuleSimulator peerA(kThreadSerialPorts[0], "--address 3 --inputs 8 --outputs 8");
    TModuleSimulator peerB(kThreadSerialPorts[1], "--address 3 --inputs 8 --outputs 8");
    ASSERT_EQ(peerA.Failure() + peerB.Failure(), "");
    THostThread first, second;
    const Q_HANDLE a = first.Run([&] { return OpenedModule(peerA, 0, Q_KIND_CALLBACK); });
    const Q_HANDLE b = second.Run([&] { return OpenedModule(peerB, 1, Q_KIND_MESSAGE); });
    ASSERT_TRUE(a && b) << iobrant_.ErrorText();

    first.Busy(4000);
    int input = 0;
    const auto inputChanges = [&] { return peerB.Command("set-input 1 " + std::to_string(input ^= 1)) == "OK"; };
    EXPECT_TRUE(ToldOn(slots[1], second.Id(), inputChanges)) << "while another module's thread works";
    EXPECT_EQ(first.Run([&] { return iobrant_.qReleaseTarvo(a); }), 0u);
    first.End();
    EXPECT_TRUE(ToldOn(slots[1], second.Id(), inputChanges)) << "after another module's thread ended";
    EXPECT_EQ(second.Run([&] { return iobrant_.qReleaseTarvo(b); }), 0u);
    EXPECT_EQ(iobrant_.qHandlesCount() + iobrant_.ciHandlesCount(), 0);
}

} // namespace
