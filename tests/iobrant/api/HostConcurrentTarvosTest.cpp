// A host with a thread per module: several threads create Tarvo objects on links of their own,
// open them, read the inputs, switch an output, close and release them, at the same time and for
// a few seconds, while one more thread lists the Tarvo and link handles and asks each Tarvo
// listed whether it is open. Half the threads let their object listen by callback, half through
// their own window. No call fails, every life is told its link opened and closed (and nothing of
// a handle already released), and afterwards no handle of either library and no thread is left.
// A row per kind of link and one with every kind at once, on the module simulator; the converter
// is the stand-in driver's, bridged to it, so the table runs in a process of its own.
#include "iobrant/api/IobrantHost.h"
#include "conduvex/ftdi/FtdiStandInFiles.h"
#include "support/ChildSuite.h"
#include "support/ConcurrentLives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace concurrent_lives;

constexpr char kSuite[] = "HostConcurrentTarvosChild";
constexpr int kSerialComPort = 47;
constexpr int32_t kInputs = 8;
constexpr DWORD kRowMs = 2000;
constexpr auto kTold = &Told<Q_NOTIFY_LINK_OPENED, Q_NOTIFY_LINK_CLOSED>;

TEST(HostConcurrentTarvosTest, ThreadsWithAModuleEachAtOnce)
{
    EXPECT_EQ(0u, child_suite::RunChildSuite(kSuite, {{Beside("Iobrant.dll"), "Iobrant.dll"},
                                                      {Beside("Conduvex.dll"), "Conduvex.dll"},
                                                      {ftdi_standin::DriverPath("standin"), "ftd2xx.dll"}}));
}

TIobrantLibrary* iobrant = nullptr;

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
    if (failure.empty()) {
        uint8_t states[kInputs] = {};
        int32_t count = kInputs;
        failure = CodeFailure("qGetInputs", q.qGetInputs(handle, states, &count), q.ErrorText());
        if (failure.empty() && count != kInputs)
            failure = "qGetInputs gave " + std::to_string(count) + " inputs";
    }
    if (failure.empty())
        failure = CodeFailure("qSetOutput", q.qSetOutput(handle, static_cast<int32_t>(slotIndex % 8), 1), q.ErrorText());
    if (failure.empty())
        failure = CodeFailure("qClose", q.qClose(handle), q.ErrorText());
    if (failure.empty() && !slot.ToldOpenedAndClosed())
        failure = "not told: opened " + std::to_string(slot.opened) + ", closed " + std::to_string(slot.closed);
    const std::string released = CodeFailure("qReleaseTarvo", q.qReleaseTarvo(handle), q.ErrorText());
    slot.handle = 0;
    return failure.empty() ? released : failure;
}

// A handle may be released between listing and asking.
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

enum class TKind { Tcp, Udp, Serial, Converter };

struct TRow {
    const char* name;
    std::vector<TKind> threads;
};

class HostConcurrentTarvosChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!child_suite::IsChildSuite(kSuite))
            GTEST_SKIP() << "runs in a child process of HostConcurrentTarvosTest";
        ASSERT_TRUE(iobrant_.Complete());
        iobrant = &iobrant_;
        ASSERT_EQ(sockets_.Failure(), "");
        ASSERT_EQ(serial_.Failure(), "");
        std::vector<ftdi_standin::TDevice> converters;
        for (uint32_t slot = 0; slot < kSlots; ++slot)
            converters.push_back({ConverterName(slot), "Concurrent Tarvo", 0x0403, 0x6001, slot,
                                  static_cast<uint16_t>(sockets_.TcpPort())});
        standIn_.Attach(converters);
    }

    static std::string ConverterName(uint32_t slot) { return "FTQC" + std::to_string(slot); }

    std::string TextOf(TKind kind, uint32_t slot) const
    {
        switch (kind) {
        case TKind::Tcp:
            return sockets_.TcpConnectionString();
        case TKind::Udp:
            return sockets_.UdpConnectionString();
        case TKind::Serial:
            return serial_.ConnectionString();
        case TKind::Converter:
            break;
        }
        return "provider=FTD_USB;baudrate=115200;serial_number=" + ConverterName(slot);
    }

    TIobrantLibrary iobrant_;
    TModuleSimulator sockets_{TModuleSimulator::kSockets, "--address 3 --inputs 8 --outputs 8"};
    TModuleSimulator serial_{kSerialComPort, "--address 3 --inputs 8 --outputs 8"};
    ftdi_standin::TStandInFiles standIn_;
};

TEST_F(HostConcurrentTarvosChild, LivesOfModulesOnSeveralThreadsWhileAnotherListsThem)
{
    using enum TKind;
    const TRow rows[] = {
        {"six TCP", {Tcp, Tcp, Tcp, Tcp, Tcp, Tcp}},
        {"six UDP", {Udp, Udp, Udp, Udp, Udp, Udp}},
        {"four converters", {Converter, Converter, Converter, Converter}},
        {"every kind", {Tcp, Tcp, Udp, Udp, Serial, Converter, Converter}},
    };
    // One life of each kind first: whatever the system starts once and keeps is there before.
    for (const TKind kind : {Tcp, Udp, Serial, Converter})
        ASSERT_EQ(TarvoLife(TextOf(kind, 0), 0), "");
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<DWORD> before = ThreadIdsOfProcess();
        std::vector<TStep> lives;
        for (uint32_t slot = 0; slot < row.threads.size(); ++slot)
            lives.push_back([text = TextOf(row.threads[slot], slot), slot] { return TarvoLife(text, slot); });
        const TOutcome outcome = RunConcurrently(lives, &ListHandles, kRowMs);
        EXPECT_EQ(outcome.failed, 0) << "of " << outcome.lives << " lives and " << outcome.listings
                                     << " listings; first: " << ::testing::PrintToString(outcome.firstFailures);
        EXPECT_GE(outcome.lives, static_cast<int>(row.threads.size()));
        EXPECT_EQ(iobrant_.qHandlesCount(), 0);
        EXPECT_EQ(iobrant_.ciHandlesCount(), 0);
        EXPECT_EQ(ThreadsAddedSince(before), 0);
        for (const TSlot& slot : slots)
            EXPECT_EQ(slot.stray, 0);
    }
}

} // namespace
