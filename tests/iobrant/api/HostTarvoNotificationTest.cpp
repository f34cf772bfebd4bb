// Iobrant's notifications as a host receives them, by callback and by window message, from
// the module simulator's automatic messages and the link's opening and closing; the last
// error shared with Conduvex.
#include "iobrant/api/IobrantHost.h"
#include "iobrant/api/PinnedIobrant.h"
#include "support/RecordingWindow.h"
#include "support/SerialPeer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A COM number no other test program links.
constexpr int kComPort = 42;
// The message number the window road is registered with; Messages keeps only messages with this
// number, so anything else the recording window gets stays out of the comparisons.
constexpr UINT kHostMessage = WM_APP + 5;
// Upper bound for each PumpMessagesUntil; if the awaited notification has not come within three
// seconds, the ASSERT_TRUE around the wait fails the test.
constexpr DWORD kNotificationWaitMs = 3000;

// One notification in a shape both roads share, so a callback record and a window record compare
// with ==. road tells them apart, and kind and data hold only 16 bits because a window message
// carries them as the two words of lParam.
struct THeard {
    std::string road;
    uint32_t handle;
    uint32_t kind;
    uint32_t data;
    friend bool operator==(const THeard&, const THeard&) = default;
};

std::vector<THeard>& Heard()
{
    // Function-local static, since HearCallBack is a plain function registered with user data 0
    // and has no object to write to; it outlives each test, so SetUp and Create clear it.
    static std::vector<THeard> heard;
    return heard;
}

void Q_CALL HearCallBack(uint32_t handle, uint32_t kind, uint32_t data, uint32_t)
{
    // Masks kind and data to their low 16 bits so the records match what Messages reads back from
    // LOWORD and HIWORD on the window road.
    Heard().push_back({"callback", handle, kind & 0xFFFF, data & 0xFFFF});
}

// The window road, read from a recording window.
std::vector<THeard> Messages(const TRecordingWindow& window)
{
    std::vector<THeard> messages;
    for (const TRecordedMessage& message : window.Received()) {
        // wParam is the Tarvo handle, the low word of lParam the kind and the high word the data;
        // for example, the inputs-changed notification becomes {"message", handle,
        // Q_NOTIFY_INPUTS_CHANGED, 0}.
        if (message.message == kHostMessage)
            messages.push_back({"message", static_cast<uint32_t>(message.wParam),
                                static_cast<uint32_t>(LOWORD(message.lParam)),
                                static_cast<uint32_t>(HIWORD(message.lParam))});
    }
    return messages;
}

bool HeardKind(uint32_t kind)
{
    // Linear search in arrival order; tests wait on the kind they expect last, such as
    // Q_NOTIFY_INPUTS_CHANGED after the single input changes.
    for (const THeard& heard : Heard()) {
        if (heard.kind == kind)
            return true;
    }
    return false;
}

// How many messages a window had got each time the callback ran.
struct TWindowWatch {
    const TRecordingWindow* window;
    std::vector<size_t> messagesSeen;

    // Registered with the address of its TWindowWatch as user data, which is turned back into a
    // pointer here; each call appends how many kHostMessage messages the window holds at that
    // moment.
    static void Q_CALL OnNotify(uint32_t, uint32_t, uint32_t, uint32_t userData)
    {
        auto* self = reinterpret_cast<TWindowWatch*>(static_cast<uintptr_t>(userData));
        self->messagesSeen.push_back(Messages(*self->window).size());
    }
};

class HostTarvoNotifications : public ::testing::Test {
protected:
    // Runs once for the whole suite: the Conduvex library is loaded before the simulator on COM 42
    // starts, and TearDownTestSuite undoes them in the opposite order.
    static void SetUpTestSuite()
    {
        conduvex = std::make_unique<TConduvexLibrary>();
        simulator = std::make_unique<TModuleSimulator>(kComPort, "--address 3 --inputs 8 --outputs 8");
    }

    static void TearDownTestSuite()
    {
        simulator.reset();
        conduvex.reset();
    }

    void SetUp() override
    {
        // A simulator that has failed, or an Iobrant library that did not load fully, makes every
        // later step meaningless, so the test stops here.
        ASSERT_EQ(simulator->Failure(), "");
        ASSERT_TRUE(iobrant->Complete());
        // All inputs off, so each test starts from the same module state whatever the previous
        // test switched on.
        ASSERT_EQ(simulator->Command("set-inputs 00000000"), "OK");
        Heard().clear();
    }

    void TearDown() override
    {
        // Zero means Create was not called, as in BothLibrariesShareOneLastError, or failed before
        // a handle came back. The member Iobrant library is destroyed only after this, so the
        // release still reaches it.
        if (handle != 0) {
            EXPECT_EQ(iobrant->qReleaseTarvo(handle), 0u);
        }
    }

    // A Tarvo object on its own link, open, with automatic messages on and every input
    // known; the notifications of reading them are dropped.
    void Create(int32_t kind)
    {
        // ADDR=3 matches the simulator's --address 3; the object gets its own link from the
        // simulator's connection string.
        handle = iobrant->qCreateTarvoEx(simulator->ConnectionString().c_str(), "ADDR=3", kind);
        ASSERT_NE(handle, 0u) << iobrant->ErrorText();
        ASSERT_EQ(iobrant->qOpen(handle), 0u) << iobrant->ErrorText();
        // The callback road is registered even for Q_KIND_MESSAGE; the window-road and link tests
        // rely on it still recording into Heard.
        ASSERT_EQ(iobrant->qRegisterCallBackNotifications(handle, &HearCallBack, 0), 0u);
        ASSERT_EQ(iobrant->qSetAutoNotify(handle, 1), 0u);
        uint8_t states[8];
        int32_t count = 8;
        // Reading every input and output makes all recent states known; count 8 matches the
        // simulator's 8 inputs and 8 outputs, and the notifications these reads cause are pumped
        // and cleared below.
        ASSERT_EQ(iobrant->qGetInputs(handle, states, &count), 0u);
        ASSERT_EQ(iobrant->qGetOutputs(handle, states, &count), 0u);
        PumpMessagesFor(50);
        Heard().clear();
        // Clearing the simulator's log lets a test check what was sent to the module after Create.
        ASSERT_EQ(simulator->Command("log clear"), "OK");
    }

    static std::unique_ptr<TConduvexLibrary> conduvex;
    static std::unique_ptr<TModuleSimulator> simulator;
    // Made anew for every test, so one test's registrations do not reach the next; the Conduvex
    // library and simulator stay shared.
    std::unique_ptr<TIobrantLibrary> iobrant = std::make_unique<TIobrantLibrary>();
    Q_HANDLE handle = 0;
};

std::unique_ptr<TConduvexLibrary> HostTarvoNotifications::conduvex;
std::unique_ptr<TModuleSimulator> HostTarvoNotifications::simulator;

TEST_F(HostTarvoNotifications, AnAutomaticMessageReachesTheCallbackAndTheRecentStatesWithNoTraffic)
{
    Create(Q_KIND_CALLBACK);
    ASSERT_EQ(simulator->Command("set-input 2 1"), "OK");
    // Waits for the inputs-changed notification because it comes last, after the single change of
    // input 2.
    ASSERT_TRUE(PumpMessagesUntil([] { return HeardKind(Q_NOTIFY_INPUTS_CHANGED); }, kNotificationWaitMs));
    EXPECT_EQ(Heard(), (std::vector<THeard>{{"callback", handle, Q_NOTIFY_INPUT_CHANGED, 0x0201},
                                            {"callback", handle, Q_NOTIFY_INPUTS_CHANGED, 0}}));

    Q_BOOL state = 0;
    // The simulator counts inputs from one and the recent-state exports from zero: input 2 is
    // index 1 here and byte 1 of the states below.
    ASSERT_EQ(iobrant->qGetRecentInputByIndex(handle, 1, &state), 0u);
    EXPECT_EQ(state, Q_TRUE);
    uint8_t states[8];
    int32_t count = 8;
    ASSERT_EQ(iobrant->qGetRecentInputsState(handle, states, &count), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(states), 8), std::string("\0\1\0\0\0\0\0\0", 8));
    // A log that answers only OK shows that the recent-state reads above sent nothing to the
    // module; their values come from the automatic message.
    EXPECT_EQ(simulator->Command("log"), "OK");
}

// An automatic message whose start is read before a request and whose end comes with the answer
// is not lost: its change is told, in the order of arrival, before the answer's newer states.
TEST_F(HostTarvoNotifications, AnAutomaticMessageSplitAcrossTheStartOfAReadIsNotLost)
{
    Create(Q_KIND_CALLBACK);
    // Code 13 from address 3, signature 0: input 2 on, which the module itself does not say.
    const std::string frame = Frame(3, 13, {2});
    // The first ten characters of the frame go out now and are read before the request; the rest
    // is put in front of the next answer, once.
    ASSERT_EQ(simulator->Command("send-unsolicited " + frame.substr(0, 10)), "OK");
    PumpMessagesFor(50);
    ASSERT_EQ(simulator->Command("fault prefix " + frame.substr(10) + " once"), "OK");
    uint8_t states[8];
    int32_t count = 8;
    ASSERT_EQ(iobrant->qGetInputs(handle, states, &count), 0u);
    EXPECT_EQ(states[1], 0) << "the answer says what the module has";
    // The first pair is the automatic message's input 2 on; the second pair is the answer's input
    // 2 off, told after it because it arrived later.
    EXPECT_EQ(Heard(), (std::vector<THeard>{{"callback", handle, Q_NOTIFY_INPUT_CHANGED, 0x0201},
                                            {"callback", handle, Q_NOTIFY_INPUTS_CHANGED, 0},
                                            {"callback", handle, Q_NOTIFY_INPUT_CHANGED, 0x0101},
                                            {"callback", handle, Q_NOTIFY_INPUTS_CHANGED, 0}}));
    ASSERT_EQ(iobrant->qGetRecentInputsState(handle, states, &count), 0u);
    // The recent state ends on the answer, the newer of the two.
    EXPECT_EQ(states[1], 0);
}

TEST_F(HostTarvoNotifications, TheWindowRoadDeliversCallbackFirstThenTheSentMessage)
{
    Create(Q_KIND_MESSAGE);
    TRecordingWindow window;
    ASSERT_EQ(iobrant->qRegisterMsgNotifications(handle, window.Handle(), kHostMessage, 0), 0u);
    // Two inputs switched on give two single-change notifications and then one inputs-changed
    // notification, three messages in all, which is what the wait counts.
    ASSERT_EQ(simulator->Command("set-inputs 00101000"), "OK");
    ASSERT_TRUE(PumpMessagesUntil([&] { return Messages(window).size() >= 3; }, kNotificationWaitMs));
    const std::vector<THeard> expected{{"message", handle, Q_NOTIFY_INPUT_CHANGED, 0x0202},
                                       {"message", handle, Q_NOTIFY_INPUT_CHANGED, 0x0204},
                                       {"message", handle, Q_NOTIFY_INPUTS_CHANGED, 0}};
    EXPECT_EQ(Messages(window), expected);
    // The callback Create registered still runs alongside the window road, so the same three
    // notifications reach Heard too.
    ASSERT_EQ(Heard().size(), 3u);
    EXPECT_EQ(Heard()[0].kind, Q_NOTIFY_INPUT_CHANGED);

    // The message is sent after the callback: when the callback runs, the window has not
    // got the message of that notification yet.
    const size_t before = Messages(window).size();
    TWindowWatch watch{&window, {}};
    // Replaces HearCallBack; watch lives to the end of the test, so the address in the user data
    // stays valid for each notification below.
    ASSERT_EQ(iobrant->qRegisterCallBackNotifications(handle, &TWindowWatch::OnNotify,
                                                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&watch))),
              0u);
    ASSERT_EQ(iobrant->qSetOutput(handle, 1, 1), 0u);
    // No pump comes between the set and this check, so both messages and callbacks have arrived
    // when qSetOutput returns. At the first callback the window had before messages and at the
    // second before + 1, so each message follows its callback.
    EXPECT_EQ(watch.messagesSeen, (std::vector<size_t>{before, before + 1}));
    const std::vector<THeard> all = Messages(window);
    const std::vector<THeard> outputs(all.begin() + static_cast<ptrdiff_t>(before), all.end());
    EXPECT_EQ(outputs, (std::vector<THeard>{{"message", handle, Q_NOTIFY_OUTPUT_CHANGED, 0x0201},
                                            {"message", handle, Q_NOTIFY_OUTPUTS_CHANGED, 0}}));
}

TEST_F(HostTarvoNotifications, ClosingAndOpeningTheLinkAreNotified)
{
    Create(Q_KIND_MESSAGE);
    ASSERT_EQ(iobrant->qClose(handle), 0u);
    // Link closing is told by callback even though the object was made with Q_KIND_MESSAGE.
    ASSERT_TRUE(PumpMessagesUntil([] { return HeardKind(Q_NOTIFY_LINK_CLOSED); }, kNotificationWaitMs));
    ASSERT_EQ(iobrant->qOpen(handle), 0u);
    ASSERT_TRUE(PumpMessagesUntil([] { return HeardKind(Q_NOTIFY_LINK_OPENED); }, kNotificationWaitMs));
    EXPECT_EQ(Heard(), (std::vector<THeard>{{"callback", handle, Q_NOTIFY_LINK_CLOSED, 0},
                                            {"callback", handle, Q_NOTIFY_LINK_OPENED, 0}}));
    // After unregistering, closing the link again must add nothing to Heard; the 100 ms pump gives
    // a late notification time to show.
    ASSERT_EQ(iobrant->qUnregisterCallBackNotifications(handle), 0u);
    ASSERT_EQ(iobrant->qClose(handle), 0u);
    PumpMessagesFor(100);
    EXPECT_EQ(Heard().size(), 2u);
}

TEST_F(HostTarvoNotifications, BothLibrariesShareOneLastError)
{
    // No Tarvo is created here, so handle stays 0 and TearDown releases nothing; SetLastError
    // returns the code it was given.
    ASSERT_EQ(iobrant->SetLastError(0x20000011, "seen from both"), 0x20000011u);
    EXPECT_EQ(conduvex->LastError(), 0x20000011u);
    EXPECT_EQ(conduvex->ErrorText(), "seen from both");
    // With a null text, Conduvex's own text for the code is used, as Iobrant's ErrorText then
    // shows.
    conduvex->SetLastError(0x20000007, nullptr);
    EXPECT_EQ(iobrant->LastError(), 0x20000007u);
    EXPECT_EQ(iobrant->ErrorText(), "Index out of band.");
    // Iobrant's text export keeps Conduvex's rules: a short buffer gets what fits.
    char start[5] = "....";
    // The buffer holds four characters and a terminator; the export fills what fits, still
    // terminated, and sets length to 19, the 18 characters of "Index out of band." plus one.
    int32_t length = sizeof start;
    EXPECT_EQ(iobrant->LastErrorText(start, &length), Q_ERR_BUFFER_TOO_SMALL);
    EXPECT_STREQ(start, "Inde");
    EXPECT_EQ(length, 19);
    // A too-short buffer does not change the last error.
    EXPECT_EQ(iobrant->LastError(), 0x20000007u);
    // A successful call clears the shared last error: with no Tarvo created the count is 0, and
    // the last error becomes 0.
    EXPECT_EQ(iobrant->qHandlesCount(), 0);
    EXPECT_EQ(iobrant->LastError(), 0u);
    // An index equal to the count is one past the last handle: Iobrant's export returns 0 and
    // leaves 0x20000007 in the shared last error, which Conduvex then reports.
    EXPECT_EQ(iobrant->ciHandleByIndex(conduvex->ciHandlesCount()), 0u);
    EXPECT_EQ(conduvex->LastError(), 0x20000007u);
}

} // namespace
