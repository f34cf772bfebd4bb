// A host with a thread per link: several threads create, open, configure, exchange with, close
// and release links of their own at the same time, for a few seconds, while one more thread
// lists the handles and asks each one listed whether it is open. No call fails, every life is
// told its link opened and closed (and nothing of a handle already released), and afterwards no
// handle and no thread is left. A row per kind of link and one with every kind at once
// (support/ConcurrentLives.h); the converters are the stand-in driver's, so the table runs in a
// process of its own with that driver beside the library. Then serial links on threads of
// their own, of which some end or work without messages, and links shared by threads.
#include "conduvex/api/HostLinkLibrary.h"
#include "support/ChildSuite.h"
#include "support/ConcurrentLives.h"
#include "support/HostThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace concurrent_lives;

constexpr char kSuite[] = "HostConcurrentLinksChild";
constexpr int kSerialComPort = 46;
// Serial links on threads of their own, and the serial link that two threads read.
constexpr int kThreadSerialPorts[] = {48, 49, 50};
constexpr int kSharedSerialPort = 51;
constexpr char kModule[] = "--address 3 --inputs 8 --outputs 8";
constexpr uint8_t kAddress = 3;
constexpr DWORD kRowMs = 2000;
constexpr uint32_t kAnswerTimeoutMs = 2000;
constexpr auto kTold = &Told<CI_NOTIFY_OPENED, CI_NOTIFY_CLOSED, CI_NOTIFY_DATA_RECEIVED>;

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

std::string Exchange(CI_HANDLE handle)
{
    THostLinkLibrary& ci = THostLinkLibrary::Get();
    const std::string request = IdentifyRequest();
    int32_t answerLength = 0;
    std::string failure = CodeFailure(
        "ciSndGetVantel97",
        ci.ciSndGetVantel97(handle, reinterpret_cast<const uint8_t*>(request.data()),
                            static_cast<int32_t>(request.size()), &answerLength, kAnswerTimeoutMs),
        ci.ErrorText());
    uint8_t answer[128] = {};
    int32_t taken = sizeof answer;
    if (failure.empty())
        failure = CodeFailure("ciRead", ci.ciRead(handle, answer, &taken), ci.ErrorText());
    if (failure.empty() && (answerLength <= 0 || taken < answerLength || answer[0] != '*'))
        failure = "no answer: " + std::to_string(answerLength) + " bytes announced, " + std::to_string(taken) + " read";
    return failure;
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
    if (failure.empty())
        failure = Exchange(handle);
    if (failure.empty())
        failure = CodeFailure("ciClose", ci.ciClose(handle), ci.ErrorText());
    if (failure.empty() && !slot.ToldOpenedAndClosed())
        failure = "not told: opened " + std::to_string(slot.opened) + ", closed " + std::to_string(slot.closed);
    const std::string released = CodeFailure("ciRelease", ci.ciRelease(handle), ci.ErrorText());
    slot.handle = 0;
    return failure.empty() ? released : failure;
}

// Every listing export, then a question to each handle listed, which may have been released
// since.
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
    for (const CI_HANDLE handle : enumerated) {
        if (handle == 0)
            return "ciEnumHandles listed a handle 0";
    }
    listed.insert(listed.end(), enumerated.begin(), enumerated.end());
    for (const CI_HANDLE handle : listed) {
        CI_BOOL active = CI_FALSE;
        const uint32_t code = handle ? ci.ciIsActive(handle, &active) : 0;
        if (code != 0 && code != CI_ERR_INVALID_HANDLE)
            return CodeFailure("ciIsActive", code, ci.ErrorText());
    }
    return {};
}

class HostConcurrentLinksChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!child_suite::IsChildSuite(kSuite))
            GTEST_SKIP() << "runs in a child process of HostConcurrentLinksTest";
        ASSERT_TRUE(ci_.Loaded());
        ASSERT_EQ(peers_.Failure(), "");
    }

    THostLinkLibrary& ci_ = THostLinkLibrary::Get();
    TLinkPeers peers_{kSerialComPort};
};

TEST_F(HostConcurrentLinksChild, LivesOfLinksOnSeveralThreadsWhileAnotherListsThem)
{
    RunRows(peers_, &LinkLife, &ListHandles, [this] { return ci_.ciHandlesCount(); }, kRowMs);
}

// A link of the calling thread, opened, telling the slot.
CI_HANDLE OpenedLink(const std::string& text, uint32_t slotIndex)
{
    THostLinkLibrary& ci = THostLinkLibrary::Get();
    const CI_HANDLE handle = ci.ciCreateCB(text.c_str(), kTold, slotIndex);
    slots[slotIndex].Start(handle);
    return handle && ci.ciOpen(handle) == 0 ? handle : 0;
}

std::string HexBytes(const std::string& bytes)
{
    std::string hex;
    char digits[3];
    for (const char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<uint8_t>(byte));
        hex += digits;
    }
    return hex;
}

// The peer sends the bytes unasked, in pieces.
bool Send(TModuleSimulator& peer, const std::string& bytes)
{
    constexpr size_t kPiece = 1000;
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
        if (peer.Command("send-unsolicited " + HexBytes(bytes.substr(at, kPiece))) != "OK")
            return false;
    }
    return true;
}

// The process's first serial link was made on the main thread, which runs no messages here.
TEST_F(HostConcurrentLinksChild, SerialLinksTellOnTheThreadsThatMadeThem)
{
    std::vector<std::unique_ptr<TModuleSimulator>> peers;
    for (const int port : kThreadSerialPorts) {
        peers.push_back(std::make_unique<TModuleSimulator>(port, kModule));
        ASSERT_EQ(peers.back()->Failure(), "");
    }
    THostThread first, second, ended;
    const CI_HANDLE a = first.Run([&] { return OpenedLink(peers[0]->ConnectionString(), 0); });
    const CI_HANDLE b = second.Run([&] { return OpenedLink(peers[1]->ConnectionString(), 1); });
    const CI_HANDLE c = ended.Run([&] { return OpenedLink(peers[2]->ConnectionString(), 2); });
    ASSERT_TRUE(a && b && c) << ci_.ErrorText();
    ended.End();

    first.Busy(4000);
    const auto peerSends = [&] { return Send(*peers[1], "data"); };
    EXPECT_TRUE(ToldOn(slots[1], second.Id(), peerSends)) << "while another creator works";
    second.Run([&] { ci_.ciClearReadBuffer(b); });
    EXPECT_EQ(first.Run([&] { return ci_.ciRelease(a); }), 0u);
    first.End();
    EXPECT_TRUE(ToldOn(slots[1], second.Id(), peerSends)) << "after another creator ended";
    EXPECT_EQ(second.Run([&] { return ci_.ciRelease(b); }), 0u);

    // A link whose thread has ended tells nothing, and any thread still reads and releases it.
    ASSERT_TRUE(Send(*peers[2], "abc"));
    EXPECT_TRUE(WaitUntil([&] { return ci_.ciReadLength(c) >= 3; }, 2000));
    uint8_t bytes[8] = {};
    int32_t length = sizeof bytes;
    EXPECT_EQ(ci_.ciRead(c, bytes, &length), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(length)), "abc");
    EXPECT_EQ(slots[2].data, 0);
    EXPECT_EQ(ci_.ciClose(c), 0u);
    EXPECT_EQ(ci_.ciRelease(c), 0u);
    EXPECT_EQ(ci_.ciHandlesCount(), 0);
}

// What the threads reading one link took, together.
struct TTaken {
    std::atomic<size_t> count{0};
    std::atomic<uint32_t> sum{0};

    void Read(CI_HANDLE link, int32_t capacity = 997)
    {
        uint8_t bytes[997];
        int32_t length = std::min<int32_t>(capacity, sizeof bytes);
        if (THostLinkLibrary::Get().ciRead(link, bytes, &length) != 0 || length == 0) {
            Sleep(1);
            return;
        }
        uint32_t added = 0;
        for (int32_t at = 0; at < length; ++at)
            added += bytes[at];
        sum += added;
        count += static_cast<size_t>(length);
    }
};

// Two threads read one link while the peer streams to it: together they take every byte once.
TEST_F(HostConcurrentLinksChild, TwoReadersOfOneLinkTakeEveryByteOnce)
{
    std::string stream(60000, '\0');
    uint32_t sum = 0;
    for (size_t at = 0; at < stream.size(); ++at) {
        stream[at] = static_cast<char>(at * 31 + 7);
        sum += static_cast<uint8_t>(stream[at]);
    }
    TModuleSimulator sockets(TModuleSimulator::kSockets, kModule);
    TModuleSimulator serial(kSharedSerialPort, kModule);
    for (const auto& [name, peer, text] :
         {std::tuple{"TCP", &sockets, sockets.TcpConnectionString()},
          std::tuple{"serial", &serial, serial.ConnectionString()}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(peer->Failure(), "");
        const CI_HANDLE link = OpenedLink(text, 3);
        ASSERT_NE(link, 0u) << ci_.ErrorText();
        TTaken taken;
        std::atomic<bool> stop{false};
        std::vector<std::thread> readers;
        for (int reader = 0; reader < 2; ++reader)
            readers.emplace_back([&] {
                while (!stop)
                    taken.Read(link);
            });
        EXPECT_TRUE(Send(*peer, stream));
        PumpMessagesUntil([&] { return taken.count >= stream.size(); }, 20000);
        Sleep(100);
        stop = true;
        for (std::thread& reader : readers)
            reader.join();
        EXPECT_EQ(taken.count, stream.size());
        EXPECT_EQ(taken.sum, sum);
        EXPECT_EQ(ci_.ciRelease(link), 0u);
    }
}

// A thread reads a link in small pieces while another exchanges on it: the answers' bytes are
// each taken once, by one thread or the other (which one is the host's race).
TEST_F(HostConcurrentLinksChild, AReaderBesideAnExchangeTakesNoByteTwice)
{
    TModuleSimulator sockets(TModuleSimulator::kSockets, kModule);
    ASSERT_EQ(sockets.Failure(), "");
    const CI_HANDLE link = OpenedLink(sockets.UdpConnectionString(), 4);
    ASSERT_NE(link, 0u) << ci_.ErrorText();
    const std::string request = IdentifyRequest();
    const auto exchange = [&] {
        int32_t answerLength = 0;
        ci_.ciSndGetVantel97(link, reinterpret_cast<const uint8_t*>(request.data()),
                             static_cast<int32_t>(request.size()), &answerLength, 500);
        return answerLength;
    };
    const int32_t answerLength = exchange();
    ASSERT_GT(answerLength, 0) << ci_.ErrorText();
    ASSERT_EQ(ci_.ciClearReadBuffer(link), 0u);
    constexpr int kExchanges = 100;
    TTaken taken;
    std::atomic<bool> exchanging{true};
    std::thread reader([&] {
        while (exchanging)
            taken.Read(link, 3);
    });
    for (int round = 0; round < kExchanges; ++round) {
        exchange();
        taken.Read(link);
    }
    exchanging = false;
    reader.join();
    taken.Read(link);
    EXPECT_EQ(taken.count, static_cast<size_t>(kExchanges) * static_cast<size_t>(answerLength));
    EXPECT_EQ(ci_.ciRelease(link), 0u);
}

// Threads opening and closing one link at once: every call succeeds, and the link works after.
TEST_F(HostConcurrentLinksChild, ThreadsOpenAndCloseOneLinkAtOnce)
{
    TModuleSimulator sockets(TModuleSimulator::kSockets, kModule);
    ASSERT_EQ(sockets.Failure(), "");
    const CI_HANDLE link = OpenedLink(sockets.UdpConnectionString(), 5);
    ASSERT_NE(link, 0u) << ci_.ErrorText();
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (const auto call : {ci_.ciOpen, ci_.ciClose, ci_.ciOpen, ci_.ciClose})
        threads.emplace_back([&, call] {
            for (int round = 0; round < 100; ++round)
                failed += call(link) != 0;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failed, 0) << ci_.ErrorText();
    EXPECT_EQ(ci_.ciOpen(link), 0u);
    EXPECT_EQ(Exchange(link), "");
    EXPECT_EQ(ci_.ciRelease(link), 0u);
}

// Whether another thread's write reached the link while the host's opened handler waited for it.
std::atomic<bool> writtenWhileTold{false};

void __stdcall AwaitAnotherThreadsWrite(uint32_t handle, uint32_t kind, uint32_t, uint32_t)
{
    if ((kind & 0xFFFF) != CI_NOTIFY_OPENED)
        return;
    // Left to finish on its own should the link's lock keep it waiting.
    std::thread([handle] {
        writtenWhileTold = THostLinkLibrary::Get().ciWrite(handle, reinterpret_cast<const uint8_t*>("x"), 1) == 0;
    }).detach();
    WaitUntil([] { return writtenWhileTold.load(); }, 2000);
}

// No lock of the link is held while the host's code runs: an opened handler may wait for
// another thread's use of the link.
TEST_F(HostConcurrentLinksChild, AnOpenedHandlerMayWaitForAnotherThreadsUseOfTheLink)
{
    TModuleSimulator peer(kThreadSerialPorts[0], kModule);
    ASSERT_EQ(peer.Failure(), "");
    const CI_HANDLE link = ci_.ciCreateCB(peer.ConnectionString().c_str(), &AwaitAnotherThreadsWrite, 0);
    ASSERT_NE(link, 0u) << ci_.ErrorText();
    EXPECT_EQ(ci_.ciOpen(link), 0u);
    EXPECT_TRUE(writtenWhileTold);
    EXPECT_EQ(ci_.ciRelease(link), 0u);
}

} // namespace
