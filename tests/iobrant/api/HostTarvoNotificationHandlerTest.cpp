// A host does real work inside Iobrant's notifications: in the first input change it reads the
// inputs again and releases the module, or releases it at once, from its callback on the
// library's thread and from its window. Every kind of link the simulator and the stand-in
// converter offer. The release comes back within 200 ms, and once the notification returned no
// thread of the link is left. And two threads that both bring news of the inputs leave the host
// with the states the module ends up with. The converter's driver is bound when Conduvex loads,
// so the suite runs in a process of its own with the stand-in driver beside it.
#include "conduvex/ftdi/FtdiStandInFiles.h"
#include "iobrant/api/IobrantHost.h"
#include "support/ChildSuite.h"
#include "support/ProcessProbe.h"
#include "support/SerialPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kSuite[] = "HostTarvoNotificationHandlerChild";
constexpr int kComPort = 44;
constexpr char kConverter[] = "TVHANDLE";
constexpr UINT kHostMessage = WM_APP + 12;
constexpr DWORD kInsideLimitMs = 200;
constexpr DWORD kWaitMs = 5000;
constexpr int kInputs = 8;

TEST(HostTarvoNotificationHandlerTest, EveryLinkKindAndRoad)
{
    EXPECT_EQ(0u, child_suite::RunChildSuite(kSuite, {{Beside("Iobrant.dll"), "Iobrant.dll"},
                                                      {Beside("Conduvex.dll"), "Conduvex.dll"},
                                                      {ftdi_standin::DriverPath("standin"), "ftd2xx.dll"}}));
}

enum class TRoad { LibraryThread, HostWindow };
enum class TAction { Release, ReadThenRelease };

struct THandled {
    Q_HANDLE handle = 0;
    TAction action = TAction::Release;
    int calls = 0;
    uint32_t read = 1;
    uint32_t released = 1;
    DWORD insideMs = 0;
    bool done = false;
};

THandled handled;
TIobrantLibrary* iobrant = nullptr;

void HandleChange(Q_HANDLE handle)
{
    if (handle != handled.handle || handled.calls++ > 0)
        return;
    const DWORD start = GetTickCount();
    if (handled.action == TAction::ReadThenRelease) {
        uint8_t states[kInputs];
        int32_t count = kInputs;
        handled.read = iobrant->qGetInputs(handle, states, &count);
    }
    handled.released = iobrant->qReleaseTarvo(handle);
    handled.insideMs = GetTickCount() - start;
    handled.done = true;
}

void Q_CALL OnNotified(Q_HANDLE handle, uint32_t kind, uint32_t, uint32_t)
{
    if ((kind & 0xFFFF) == Q_NOTIFY_INPUT_CHANGED)
        HandleChange(handle);
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kHostMessage && LOWORD(lParam) == Q_NOTIFY_INPUT_CHANGED)
        HandleChange(static_cast<Q_HANDLE>(wParam));
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND HostWindow()
{
    static const HWND window = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &HostWindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "HostTarvoHandlerWindow";
        RegisterClassA(&windowClass);
        return CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               windowClass.hInstance, nullptr);
    }();
    return window;
}

class HostTarvoNotificationHandlerChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!child_suite::IsChildSuite(kSuite))
            GTEST_SKIP() << "runs in a child process of HostTarvoNotificationHandlerTest";
        ASSERT_EQ(serialModule_.Failure(), "");
        ASSERT_EQ(socketModule_.Failure(), "");
        ASSERT_TRUE(iobrant_.Complete());
        iobrant = &iobrant_;
        standIn_.Attach({{kConverter, "Tarvo USB", 0x0403, 0x6001, 0x0301,
                          static_cast<uint16_t>(socketModule_.TcpPort())}});
    }

    // Opens a module on the link with automatic messages on and every input known.
    Q_HANDLE Open(const std::string& link, TRoad road)
    {
        const Q_HANDLE handle =
            iobrant_.qCreateTarvoEx(link.c_str(), "ADDR=3", road == TRoad::HostWindow ? Q_KIND_MESSAGE : Q_KIND_CALLBACK);
        EXPECT_NE(handle, 0u) << iobrant_.ErrorText();
        EXPECT_EQ(iobrant_.qOpen(handle), 0u) << iobrant_.ErrorText();
        EXPECT_EQ(iobrant_.qSetAutoNotify(handle, 1), 0u) << iobrant_.ErrorText();
        uint8_t states[kInputs];
        int32_t count = kInputs;
        EXPECT_EQ(iobrant_.qGetInputs(handle, states, &count), 0u) << iobrant_.ErrorText();
        return handle;
    }

    void Run(const char* kind, const std::string& link, TModuleSimulator& module, TRoad road, TAction action)
    {
        SCOPED_TRACE(std::string(kind) + (road == TRoad::LibraryThread ? " callback" : " window") +
                     (action == TAction::Release ? " release" : " read, release"));
        ASSERT_EQ(module.Command("set-inputs 00000000"), "OK");
        const std::vector<DWORD> before = ThreadIdsOfProcess();
        const Q_HANDLE handle = Open(link, road);
        ASSERT_NE(handle, 0u);
        const std::vector<DWORD> opened = ThreadIdsOfProcess();
        const uint32_t registered = road == TRoad::HostWindow
                                        ? iobrant_.qRegisterMsgNotifications(handle, HostWindow(), kHostMessage, 1)
                                        : iobrant_.qRegisterCallBackNotifications(handle, &OnNotified, 0);
        ASSERT_EQ(registered, 0u);
        handled = THandled{};
        handled.handle = handle;
        handled.action = action;
        ASSERT_EQ(module.Command("set-input 2 1"), "OK");
        ASSERT_TRUE(PumpMessagesUntil([] { return handled.done; }, kWaitMs)) << "no change was told";
        EXPECT_LT(handled.insideMs, kInsideLimitMs);
        EXPECT_EQ(handled.released, 0u);
        if (action == TAction::ReadThenRelease) {
            EXPECT_EQ(handled.read, 0u);
        }
        EXPECT_TRUE(PumpMessagesUntil([&] { return ThreadsLeft(before, opened) == 0; }, kInsideLimitMs))
            << ThreadsLeft(before, opened) << " threads left";
        Q_BOOL open = 0;
        EXPECT_NE(iobrant_.qIsOpened(handle, &open), 0u) << "the handle is gone";
    }

    TModuleSimulator serialModule_{kComPort, "--address 3 --inputs 8 --outputs 8"};
    TModuleSimulator socketModule_{TModuleSimulator::kSockets, "--address 3 --inputs 8 --outputs 8"};
    ftdi_standin::TStandInFiles standIn_;
    TIobrantLibrary iobrant_;
};

TEST_F(HostTarvoNotificationHandlerChild, ReadingAndReleasingFromInsideANotification)
{
    const std::string converter = std::string("provider=FTD_USB;serial_number=") + kConverter;
    const struct {
        const char* kind;
        std::string link;
        TModuleSimulator& module;
    } kinds[] = {{"serial", serialModule_.ConnectionString(), serialModule_},
                 {"tcp", socketModule_.TcpConnectionString(), socketModule_},
                 {"udp", socketModule_.UdpConnectionString(), socketModule_},
                 {"converter", converter, socketModule_}};
    for (const auto& kind : kinds) {
        for (const TRoad road : {TRoad::LibraryThread, TRoad::HostWindow}) {
            for (const TAction action : {TAction::Release, TAction::ReadThenRelease})
                Run(kind.kind, kind.link, kind.module, road, action);
        }
    }
}

// The last state each input was told in, in the order the host heard them.
std::mutex heardLock;
std::vector<int> lastHeard;

void Q_CALL RecordChange(Q_HANDLE, uint32_t kind, uint32_t data, uint32_t)
{
    if ((kind & 0xFFFF) != Q_NOTIFY_INPUT_CHANGED)
        return;
    const std::lock_guard guard(heardLock);
    lastHeard[data & 0xFF] = (data >> 9) & 1;
}

// Automatic messages on the converter's reader thread and reads on another thread of the host
// both update the states: whatever the host heard last agrees with what the module keeps.
TEST_F(HostTarvoNotificationHandlerChild, TheLastChangeToldIsTheStateKept)
{
    const Q_HANDLE handle = Open(std::string("provider=FTD_USB;serial_number=") + kConverter, TRoad::LibraryThread);
    ASSERT_NE(handle, 0u);
    lastHeard.assign(kInputs, 0);
    ASSERT_EQ(iobrant_.qRegisterCallBackNotifications(handle, &RecordChange, 0), 0u);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            uint8_t states[kInputs];
            int32_t count = kInputs;
            iobrant_.qGetInputs(handle, states, &count);
        }
    });
    for (int round = 0; round < 60; ++round)
        ASSERT_EQ(socketModule_.Command("set-inputs " + std::string(round % 2 ? "10101010" : "01010101")), "OK");
    stop = true;
    reader.join();
    PumpMessagesFor(200);
    uint8_t states[kInputs];
    int32_t count = kInputs;
    ASSERT_EQ(iobrant_.qGetRecentInputsState(handle, states, &count), 0u);
    const std::lock_guard guard(heardLock);
    for (int input = 0; input < kInputs; ++input)
        EXPECT_EQ(lastHeard[input], states[input]) << "input " << input + 1;
    EXPECT_EQ(iobrant_.qReleaseTarvo(handle), 0u);
}

} // namespace
