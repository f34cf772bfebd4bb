/*
 * Adapts a socket client to the communication-interface contract. The host opens, writes, reads
 * and configures through this class, and the socket's callbacks become DoOpen, DoDataReceived,
 * DoClose or AnnounceFaultClose. Open starts a connect, then pumps messages in 10 ms steps for up
 * to 1500 ms so that the connect callback can arrive on this thread. connecting_ keeps a nested
 * Open from starting a second connect. Host and port live in the socket, and the connection string
 * changes them only while the link is held inactive.
 */
#include "socket/TcpClientInterface.h"

#include "InterfaceLockScope.h"
#include "runtime/MessageWindow.h"
#include "dialogs/TCPIPDialog.h"
#include "Ticks.h"

namespace {

constexpr uint32_t kConnectWaitMs = 1500;
constexpr DWORD kConnectStepMs = 10;

} // namespace

TTCPClientInterface::TTCPClientInterface(const std::string& connectionString) : socket_(*this)
{
    // An empty string leaves the socket's host and port as they are.
    if (!connectionString.empty())
        SetConnectionString(connectionString);
}

TTCPClientInterface::TTCPClientInterface(const std::string& host, uint16_t port)
    : socket_(*this)
{
    // Set straight on the socket, so construction raises no configuration change.
    socket_.SetHost(host);
    socket_.SetPort(port);
}

void* TTCPClientInterface::FindInterface(REFIID iid)
{
    if (IsEqualIID(iid, IID_ITCPClientInterface))
        return static_cast<ITCPClientInterface*>(this);
    return TSockClientCoreInterface::FindInterface(iid);
}

bool TTCPClientInterface::IsActive()
{
    return socket_.Connected();
}

bool TTCPClientInterface::Open()
{
    TCommunicationInterface::Open();
    // Already connected gives true at once. An Open reentered from a message pumped during a
    // connect gives false and starts nothing.
    if (socket_.Connected() || connecting_)
        return socket_.Connected();
    // A message run below may hand the host's last reference back.
    const TIntfPtr<ITCPClientInterface> keepAlive(this);
    // Set before StartConnect, so a callback that arrives during the connect or the pumping can
    // clear it. The catch clears it too, so a throw does not block later Opens.
    connecting_ = true;
    try {
        socket_.StartConnect();
        WaitForConnection();
    } catch (...) {
        connecting_ = false;
        throw;
    }
    connecting_ = false;
    // Reports whether the connection stood when the wait ended.
    return socket_.Connected();
}

void TTCPClientInterface::WaitForConnection()
{
    // For example, a wait started at tick 1000 ends by the deadline 1500 ms later, or sooner once
    // a callback clears connecting_ or the socket connects.
    const TTickDeadline deadline(GetTickCount(), kConnectWaitMs);
    while (connecting_ && !socket_.Connected() && !deadline.Passed(GetTickCount())) {
        Sleep(kConnectStepMs);
        // Pumping lets the socket's notifications reach this thread, and the sleep keeps the loop
        // from spinning.
        ProcessPendingMessages();
    }
}

bool TTCPClientInterface::Close()
{
    socket_.Close();
    return !socket_.Connected();
}

int32_t TTCPClientInterface::Write(const std::string& bytes)
{
    Trace(1, bytes);
    socket_.Send(bytes);
    // The count returned is the full length handed to Send.
    return static_cast<int32_t>(bytes.size());
}

std::string TTCPClientInterface::Read()
{
    const TInterfaceLockScope lock(*this);
    std::string bytes = socket_.ReceiveAll();
    Trace(2, bytes);
    return bytes;
}

std::string TTCPClientInterface::ReadWaiting()
{
    const TInterfaceLockScope lock(*this);
    std::string bytes = socket_.ReceiveTakenOrWaiting();
    // Traces only when something was read, so empty polls leave no entries.
    if (!bytes.empty())
        Trace(2, bytes);
    return bytes;
}

int32_t TTCPClientInterface::ReadLength()
{
    return static_cast<int32_t>(socket_.ReceiveLength());
}

bool TTCPClientInterface::WaitForNewBytes(uint32_t maxMs)
{
    return socket_.WaitForInput(maxMs);
}

bool TTCPClientInterface::BeginAnswerWait()
{
    return socket_.ArmReceive();
}

void TTCPClientInterface::EndAnswerWait()
{
    socket_.DisarmReceive();
}

std::string TTCPClientInterface::GetID()
{
    // For example, host h and port 502 give "TCPC h:502".
    return "TCPC " + GetHost() + ":" + std::to_string(GetPort());
}

std::string TTCPClientInterface::GetConnectionString()
{
    return "provider=TCP_CLIENT;host=" + GetHost() + ";port=" + std::to_string(GetPort());
}

void TTCPClientInterface::SetConnectionString(const std::string& text)
{
    TCommunicationInterface::SetConnectionString(text);
    const TParamSet settings = SplitSettings(text);
    const std::optional<std::string> host = settings.GetValue("host");
    const std::optional<std::string> portText = settings.GetValue("port");
    // Checked before anything changes, so a bad port leaves the link as it was.
    const uint16_t port = portText ? PortFromText(*portText) : 0;
    bool active = IsActive();
    // The link is held inactive while host and port change, then restored to its former state,
    // unless the text gives "active", which decides instead.
    SetActive(false);
    if (host)
        socket_.SetHost(*host);
    if (portText)
        socket_.SetPort(port);
    if (const std::optional<std::string> activeText = settings.GetValue("active"))
        active = IsTrueText(*activeText);
    SetActive(active);
    // One change notice covers every setting taken from the text.
    DoConfigChanged();
}

void TTCPClientInterface::SetValid(bool valid)
{
    TCommunicationInterface::SetValid(valid);
    // Becoming invalid closes the connection; becoming valid opens nothing.
    if (!valid)
        Close();
}

// "Nastavení TCP" in the code page of the dialog's captions.
constexpr char kTcpDialogCaption[] = "Nastaven\xED TCP";

bool TTCPClientInterface::ExecuteConfigDialog()
{
    std::string host = GetHost();
    uint16_t port = GetPort();
    // A cancelled dialog changes nothing. Accepting it raises three configuration changes: one
    // from SetHost, one from SetPort, and a final one.
    if (!ShowTCPDialog(kTcpDialogCaption, host, port))
        return false;
    SetHost(host);
    SetPort(port);
    DoConfigChanged();
    return true;
}

bool TTCPClientInterface::ConfigDialogAvailable()
{
    return true;
}

std::string TTCPClientInterface::GetHost()
{
    return socket_.Host();
}

void TTCPClientInterface::SetHost(const std::string& host)
{
    socket_.SetHost(host);
    DoConfigChanged();
}

uint16_t TTCPClientInterface::GetPort()
{
    return socket_.Port();
}

void TTCPClientInterface::SetPort(uint16_t port)
{
    socket_.SetPort(port);
    DoConfigChanged();
}

uint16_t TTCPClientInterface::GetLocalPort()
{
    return socket_.LocalPort();
}

void TTCPClientInterface::SocketConnected()
{
    // Held so that handlers run by DoOpen may drop the host's last reference while this method is
    // still running.
    const TIntfPtr<ITCPClientInterface> keepAlive(this);
    // Clearing connecting_ ends WaitForConnection's loop at its next step.
    connecting_ = false;
    DoOpen();
}

void TTCPClientInterface::SocketDataArrived()
{
    const TIntfPtr<ITCPClientInterface> keepAlive(this);
    DoDataReceived();
}

void TTCPClientInterface::SocketDisconnected()
{
    const TIntfPtr<ITCPClientInterface> keepAlive(this);
    connecting_ = false;
    DoClose();
}

void TTCPClientInterface::SocketFailed(std::exception_ptr fault)
{
    const TIntfPtr<ITCPClientInterface> keepAlive(this);
    connecting_ = false;
    AnnounceFaultClose(fault);
}

void TTCPClientInterface::SocketConnectFailed(int)
{
    // A failed connect only ends Open's wait; the error code is ignored and nothing is announced.
    connecting_ = false;
}
