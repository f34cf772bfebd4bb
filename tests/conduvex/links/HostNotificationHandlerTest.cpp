// A host does real work inside a notification: on the first arrival of data it reads it, closes
// and releases the link, or releases it at once, from a callback or from a window message the
// library sends. Every kind of link, told on the library's threads and through the host's
// window. Closing and releasing come back within 200 ms, and once the notification returned the
// link has no thread left and its handle is gone. The converter is the stand-in driver's, bound
// when the library loads, so the table runs in a process of its own with the driver beside it.
#include "conduvex/api/HostLinkLibrary.h"
#include "conduvex/ftdi/FtdiStandInFiles.h"
#include "support/ChildSuite.h"
#include "support/ProcessProbe.h"
#include "support/SerialPeer.h"
#include "support/SerialPeers.h"
#include "support/SocketPeer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kSuite[] = "HostNotificationHandlerChild";
constexpr int kPair = 3;
constexpr char kConverter[] = "FTHOST01";
constexpr char kBytes[] = "arrived";
constexpr UINT kHostMessage = WM_APP + 11;
constexpr DWORD kInsideLimitMs = 200;
constexpr DWORD kWaitMs = 5000;

TEST(HostNotificationHandlerTest, EveryLinkKindAndRoad)
{
    EXPECT_EQ(0u, child_suite::RunChildSuite(kSuite, {{Beside("Conduvex.dll"), "Conduvex.dll"},
                                                      {ftdi_standin::DriverPath("standin"), "ftd2xx.dll"}}));
}

enum class TRoad { CallBack, Window };
enum class TAction { Release, ReadCloseRelease };

// What the handler did, on the first data notification.
struct THandled {
    CI_HANDLE handle = 0;
    TAction action = TAction::Release;
    int calls = 0;
    std::string read;
    uint32_t closed = 1;
    uint32_t released = 1;
    DWORD insideMs = 0;
    bool done = false;
};

THandled handled;

void HandleArrival(CI_HANDLE handle)
{
    THostLinkLibrary& ci = THostLinkLibrary::Get();
    if (handle != handled.handle || handled.calls++ > 0)
        return;
    const DWORD start = GetTickCount();
    if (handled.action == TAction::ReadCloseRelease) {
        char bytes[64] = {};
        int32_t length = sizeof bytes;
        if (ci.ciRead(handle, reinterpret_cast<uint8_t*>(bytes), &length) == 0)
            handled.read.assign(bytes, static_cast<size_t>(length));
        handled.closed = ci.ciClose(handle);
    }
    handled.released = ci.ciRelease(handle);
    handled.insideMs = GetTickCount() - start;
    handled.done = true;
}

void CI_CALL OnNotified(CI_HANDLE handle, uint32_t kind, uint32_t, uint32_t)
{
    if ((kind & 0xFFFF) == CI_NOTIFY_DATA_RECEIVED)
        HandleArrival(handle);
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kHostMessage && LOWORD(lParam) == CI_NOTIFY_DATA_RECEIVED)
        HandleArrival(static_cast<CI_HANDLE>(wParam));
    return DefWindowProcA(window, message, wParam, lParam);
}

// A message-only window of the test's thread.
class THostWindow {
public:
    THostWindow()
    {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &HostWindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "HostNotificationHandlerWindow";
        RegisterClassA(&windowClass);
        window_ = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
    }
    ~THostWindow() { DestroyWindow(window_); }
    THostWindow(const THostWindow&) = delete;
    THostWindow& operator=(const THostWindow&) = delete;

    HWND Handle() const { return window_; }

private:
    HWND window_ = nullptr;
};

// A link of one kind with its peer, and what makes data arrive on it.
class TLinkKind {
public:
    virtual ~TLinkKind() = default;
    virtual const char* Name() const = 0;
    virtual std::string ConnectionString() = 0;
    virtual void MakeDataArrive(CI_HANDLE handle) = 0;
};

class TSerialKind : public TLinkKind {
public:
    const char* Name() const override { return "serial"; }
    std::string ConnectionString() override
    {
        peer_ = std::make_unique<TSerialPeer>(serial_peers::PeerPort(kPair), serial_peers::LinkPort(kPair));
        return "provider=COM;comport=" + std::to_string(serial_peers::LinkPort(kPair)) + ";baudrate=115200";
    }
    void MakeDataArrive(CI_HANDLE) override { peer_->Write(kBytes); }

private:
    std::unique_ptr<TSerialPeer> peer_;
};

class TSocketKind : public TLinkKind {
public:
    explicit TSocketKind(int type) : type_(type) {}
    const char* Name() const override { return type_ == SOCK_STREAM ? "tcp" : "udp"; }
    std::string ConnectionString() override
    {
        peer_ = std::make_unique<TSocketPeer>(type_);
        return std::string("provider=") + (type_ == SOCK_STREAM ? "TCP" : "UDP") +
               ";host=127.0.0.1;port=" + std::to_string(peer_->Port());
    }
    void MakeDataArrive(CI_HANDLE handle) override
    {
        if (type_ == SOCK_STREAM) {
            peer_->Send(kBytes);
            return;
        }
        // The link's own port is learnt from its datagram.
        THostLinkLibrary::Get().ciWrite(handle, reinterpret_cast<const uint8_t*>("?"), 1);
        peer_->Answer(kBytes);
    }

private:
    int type_;
    std::unique_ptr<TSocketPeer> peer_;
};

// The stand-in converter gives back what is written to it; its reader thread tells of it.
class TConverterKind : public TLinkKind {
public:
    const char* Name() const override { return "converter"; }
    std::string ConnectionString() override
    {
        files_.Attach({{kConverter, "Handler converter"}});
        return std::string("provider=FTD_USB;serial_number=") + kConverter;
    }
    void MakeDataArrive(CI_HANDLE handle) override
    {
        THostLinkLibrary::Get().ciWrite(handle, reinterpret_cast<const uint8_t*>(kBytes), sizeof kBytes - 1);
    }

private:
    ftdi_standin::TStandInFiles files_;
};

class HostNotificationHandlerChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!child_suite::IsChildSuite(kSuite))
            GTEST_SKIP() << "runs in a child process of HostNotificationHandlerTest";
        ASSERT_TRUE(ci_.Loaded());
        WSADATA winsock;
        WSAStartup(MAKEWORD(2, 2), &winsock);
    }
    void TearDown() override { WSACleanup(); }

    void Run(TLinkKind& kind, TRoad road, TAction action)
    {
        SCOPED_TRACE(std::string(kind.Name()) + (road == TRoad::CallBack ? " callback" : " window") +
                     (action == TAction::Release ? " release" : " read, close, release"));
        const THostWindow window;
        const std::vector<DWORD> before = ThreadIdsOfProcess();
        const std::string text = kind.ConnectionString();
        const CI_HANDLE handle = road == TRoad::CallBack
                                     ? ci_.ciCreateCB(text.c_str(), &OnNotified, 0)
                                     : ci_.ciCreateM(text.c_str(), window.Handle(), kHostMessage, CI_TRUE);
        ASSERT_NE(handle, 0u) << ci_.ErrorText();
        handled = THandled{};
        handled.handle = handle;
        handled.action = action;
        ASSERT_EQ(ci_.ciOpen(handle), 0u) << ci_.ErrorText();
        const std::vector<DWORD> opened = ThreadIdsOfProcess();
        kind.MakeDataArrive(handle);
        ASSERT_TRUE(PumpMessagesUntil([] { return handled.done; }, kWaitMs)) << "no data notification";
        EXPECT_LT(handled.insideMs, kInsideLimitMs);
        EXPECT_EQ(handled.released, 0u);
        if (action == TAction::ReadCloseRelease) {
            EXPECT_EQ(handled.read, kBytes);
            EXPECT_EQ(handled.closed, 0u);
        }
        // The link's threads end once the notification is over, without help from the host.
        EXPECT_TRUE(PumpMessagesUntil([&] { return ThreadsLeft(before, opened) == 0; }, kInsideLimitMs))
            << ThreadsLeft(before, opened) << " threads left";
        CI_BOOL active = CI_FALSE;
        EXPECT_EQ(ci_.ciIsActive(handle, &active), CI_ERR_INVALID_HANDLE);
        EXPECT_EQ(handled.calls, 1);
    }

    THostLinkLibrary& ci_ = THostLinkLibrary::Get();
};

TEST_F(HostNotificationHandlerChild, ReadingClosingAndReleasingFromInsideANotification)
{
    TSerialKind serial;
    TSocketKind tcp(SOCK_STREAM);
    TSocketKind udp(SOCK_DGRAM);
    TConverterKind converter;
    for (TLinkKind* kind : std::initializer_list<TLinkKind*>{&serial, &tcp, &udp, &converter}) {
        for (const TRoad road : {TRoad::CallBack, TRoad::Window}) {
            for (const TAction action : {TAction::Release, TAction::ReadCloseRelease})
                Run(*kind, road, action);
        }
    }
}

} // namespace
