// A host with a thread per link: several threads create, open, configure, exchange with, close
// and release links of their own at the same time, for a few seconds, while one more thread
// lists the handles and asks each one listed whether it is open. No call fails, every life is
// told its link opened and closed (and nothing of a handle already released), and afterwards no
// handle and no thread is left. A row per kind of link and one with every kind at once
// (support/ConcurrentLives.h); the converters are the stand-in driver's, so the table runs in a
// process of its own with that driver beside the library.
#include "conduvex/api/HostLinkLibrary.h"
#include "support/ChildSuite.h"
#include "support/ConcurrentLives.h"

#include <gtest/gtest.h>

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

} // namespace
