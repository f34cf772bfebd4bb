// A host with a thread per link: several threads create, open, configure, exchange with, close
// and release links of their own at the same time, for a few seconds, while one more thread
// lists the handles and asks each one listed whether it is open. No call fails, every life is
// told its link opened and closed (and nothing of a handle already released), and afterwards no
// handle and no thread is left. A row per kind of link and one with every kind at once; the
// module simulator answers on each (the converter is the stand-in driver's, bridged to it, so
// the table runs in a process of its own with that driver beside the library).
#include "conduvex/api/HostLinkLibrary.h"
#include "conduvex/ftdi/FtdiStandInFiles.h"
#include "support/ChildSuite.h"
#include "support/ConcurrentLives.h"
#include "support/ModuleSimulator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace concurrent_lives;

constexpr char kSuite[] = "HostConcurrentLinksChild";
constexpr int kSerialComPort = 46;
constexpr uint8_t kAddress = 3;
constexpr DWORD kRowMs = 2000;
constexpr uint32_t kAnswerTimeoutMs = 2000;
constexpr auto kTold = &Told<CI_NOTIFY_OPENED, CI_NOTIFY_CLOSED>;

TEST(HostConcurrentLinksTest, ThreadsWithALinkEachAtOnce)
{
    EXPECT_EQ(0u, child_suite::RunChildSuite(kSuite, {{Beside("Conduvex.dll"), "Conduvex.dll"},
                                                      {ftdi_standin::DriverPath("standin"), "ftd2xx.dll"}}));
}

// The module's identification request as a whole Vantel 97 frame.
std::string IdentifyRequest()
{
    std::string frame = {'*', 'a', 0, 5, static_cast<char>(kAddress), 1, static_cast<char>(0xF3)};
    uint8_t sum = 0;
    for (const char byte : frame)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(byte));
    frame += static_cast<char>(255 - sum);
    frame += '\r';
    return frame;
}

// One whole life of a link; the first failure ends it, and the link is released all the same.
std::string LinkLife(const std::string& text, uint32_t slotIndex)
{
    THostLinkLibrary& ci = THostLinkLibrary::Get();
    TSlot& slot = slots[slotIndex];
    const CI_HANDLE handle = ci.ciCreateCB(text.c_str(), kTold, slotIndex);
    if (!handle)
        return "ciCreateCB gave 0 (" + ci.ErrorText() + ")";
    slot.Start(handle);
    std::string failure = CodeFailure("ciOpen", ci.ciOpen(handle), ci.ErrorText());
    if (failure.empty()) {
        char config[256] = {};
        int32_t length = sizeof config;
        failure = CodeFailure("ciGetConfig", ci.ciGetConfig(handle, config, &length), ci.ErrorText());
    }
    if (failure.empty()) {
        const std::string request = IdentifyRequest();
        int32_t answerLength = 0;
        failure = CodeFailure("ciSndGetVantel97",
                              ci.ciSndGetVantel97(handle, reinterpret_cast<const uint8_t*>(request.data()),
                                                  static_cast<int32_t>(request.size()), &answerLength,
                                                  kAnswerTimeoutMs),
                              ci.ErrorText());
        uint8_t answer[128] = {};
        int32_t taken = sizeof answer;
        if (failure.empty())
            failure = CodeFailure("ciRead", ci.ciRead(handle, answer, &taken), ci.ErrorText());
        if (failure.empty() && (answerLength <= 0 || taken < answerLength || answer[0] != '*'))
            failure = "no answer: " + std::to_string(answerLength) + " bytes announced, " +
                      std::to_string(taken) + " read";
    }
    if (failure.empty())
        failure = CodeFailure("ciClose", ci.ciClose(handle), ci.ErrorText());
    if (failure.empty() && !slot.ToldOpenedAndClosed())
        failure = "not told: opened " + std::to_string(slot.opened) + ", closed " + std::to_string(slot.closed);
    const std::string released = CodeFailure("ciRelease", ci.ciRelease(handle), ci.ErrorText());
    slot.handle = 0;
    return failure.empty() ? released : failure;
}

// Every export on the handles listed: a handle may be released between listing and asking.
std::string ListHandles()
{
    THostLinkLibrary& ci = THostLinkLibrary::Get();
    const int32_t count = ci.ciHandlesCount();
    if (count < 0)
        return "ciHandlesCount gave " + std::to_string(count) + " (" + ci.ErrorText() + ")";
    std::vector<CI_HANDLE> listed;
    for (int32_t index = 0; index < count; ++index)
        listed.push_back(ci.ciHandleByIndex(index));
    std::vector<CI_HANDLE> enumerated(64);
    int32_t size = static_cast<int32_t>(enumerated.size() * sizeof(CI_HANDLE));
    const int32_t enumeratedCount = ci.ciEnumHandles(enumerated.data(), &size);
    if (enumeratedCount < 0)
        return "ciEnumHandles gave " + std::to_string(enumeratedCount) + " (" + ci.ErrorText() + ")";
    enumerated.resize(static_cast<size_t>(enumeratedCount));
    listed.insert(listed.end(), enumerated.begin(), enumerated.end());
    for (const CI_HANDLE handle : enumerated) {
        if (handle == 0)
            return "ciEnumHandles listed a handle 0";
    }
    for (const CI_HANDLE handle : listed) {
        CI_BOOL active = CI_FALSE;
        const uint32_t code = handle ? ci.ciIsActive(handle, &active) : 0;
        if (code != 0 && code != CI_ERR_INVALID_HANDLE)
            return CodeFailure("ciIsActive", code, ci.ErrorText());
    }
    return {};
}

enum class TKind { Tcp, Udp, Serial, Converter };

struct TRow {
    const char* name;
    std::vector<TKind> threads;
};

class HostConcurrentLinksChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!child_suite::IsChildSuite(kSuite))
            GTEST_SKIP() << "runs in a child process of HostConcurrentLinksTest";
        ASSERT_TRUE(ci_.Loaded());
        ASSERT_EQ(sockets_.Failure(), "");
        ASSERT_EQ(serial_.Failure(), "");
        std::vector<ftdi_standin::TDevice> converters;
        for (uint32_t slot = 0; slot < kSlots; ++slot)
            converters.push_back({ConverterName(slot), "Concurrent converter", 0x0403, 0x6001, slot,
                                  static_cast<uint16_t>(sockets_.TcpPort())});
        standIn_.Attach(converters);
    }

    static std::string ConverterName(uint32_t slot) { return "FTCC" + std::to_string(slot); }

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

    THostLinkLibrary& ci_ = THostLinkLibrary::Get();
    TModuleSimulator sockets_{TModuleSimulator::kSockets, "--address 3"};
    TModuleSimulator serial_{kSerialComPort, "--address 3"};
    ftdi_standin::TStandInFiles standIn_;
};

TEST_F(HostConcurrentLinksChild, LivesOfLinksOnSeveralThreadsWhileAnotherListsThem)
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
        ASSERT_EQ(LinkLife(TextOf(kind, 0), 0), "");
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<DWORD> before = ThreadIdsOfProcess();
        std::vector<TStep> lives;
        for (uint32_t slot = 0; slot < row.threads.size(); ++slot)
            lives.push_back([text = TextOf(row.threads[slot], slot), slot] { return LinkLife(text, slot); });
        const TOutcome outcome = RunConcurrently(lives, &ListHandles, kRowMs);
        EXPECT_EQ(outcome.failed, 0) << "of " << outcome.lives << " lives and " << outcome.listings
                                     << " listings; first: " << ::testing::PrintToString(outcome.firstFailures);
        EXPECT_GE(outcome.lives, static_cast<int>(row.threads.size()));
        EXPECT_EQ(ci_.ciHandlesCount(), 0);
        EXPECT_EQ(ThreadsAddedSince(before), 0);
        for (const TSlot& slot : slots)
            EXPECT_EQ(slot.stray, 0);
    }
}

} // namespace
