/*
 * Wraps one TMySocket as a UDP client link whose callbacks turn socket events into the link's
 * open, close, data and fault announcements. Both constructors bind those callbacks before they
 * apply any settings. Open and Close run under the link's announcing lock. Write checks the link's
 * state and the datagram's size before queueing the bytes, and Read and ReadLength pass the
 * socket's received data straight through. Every settings path writes the socket's fields and then
 * announces a configuration change, and SetConnectionString also closes the link around the change
 * and restores its earlier activity.
 */
#include "socket/UdpClientInterface.h"

#include "socket/PacketException.h"
#include "dialogs/TCPIPDialog.h"

TUDPClientInterface::TUDPClientInterface(const std::string& connectionString)
{
    BindSocketEvents();
    // An empty string leaves host and port as the socket has them.
    if (!connectionString.empty())
        SetConnectionString(connectionString);
}

TUDPClientInterface::TUDPClientInterface(const std::string& host, uint16_t port,
                                         uint16_t localPort)
{
    BindSocketEvents();
    socket_.SetHost(host);
    socket_.SetPort(port);
    socket_.SetLocalPort(localPort);
}

void TUDPClientInterface::BindSocketEvents()
{
    socket_.SetOnConnectSocket([this] {
        const auto keepAlive = KeepAlive();
        DoOpen();
    });
    socket_.SetOnCloseSocket([this] {
        const auto keepAlive = KeepAlive();
        DoClose();
    });
    socket_.SetOnRead([this] {
        const auto keepAlive = KeepAlive();
        DoDataReceived();
    });
    // Told on a thread of the socket, which a link being freed joins: that link hears nothing.
    socket_.SetOnFailure([this](std::exception_ptr fault) {
        // TryAddRef fails once the link's count has reached zero and it is being freed; the fault
        // is then dropped unannounced.
        if (!TryAddRef())
            return;
        // Attach adopts the reference TryAddRef just took, so it is released once when the lambda
        // returns, not counted twice.
        const auto keepAlive = TIntfPtr<IUDPClientInterface>::Attach(this);
        AnnounceFaultClose(fault);
    });
}

void* TUDPClientInterface::FindInterface(REFIID iid)
{
    // Only this link's own IID is answered here; every other IID goes to the base class.
    if (IsEqualIID(iid, IID_IUDPClientInterface))
        return static_cast<IUDPClientInterface*>(this);
    return TSockClientCoreInterface::FindInterface(iid);
}

bool TUDPClientInterface::IsActive()
{
    return socket_.IsOpen();
}

// Opening and closing take the link's lock: threads sharing the link would otherwise make and
// tear down its socket and threads at once.
bool TUDPClientInterface::Open()
{
    const TAnnouncingLockScope lock(*this);
    TCommunicationInterface::Open();
    // The flag is true only when a nonzero local port is configured; with 0 the socket is left to
    // choose.
    socket_.Connect(socket_.LocalPort() != 0);
    // A one-millisecond pause comes before the open state is read back as the result.
    Sleep(1);
    return socket_.IsOpen();
}

bool TUDPClientInterface::Close()
{
    const TAnnouncingLockScope lock(*this);
    socket_.Close();
    // True when the socket reports itself closed afterwards, which is also the case if it was
    // never open.
    return !socket_.IsOpen();
}

int32_t TUDPClientInterface::Write(const std::string& bytes)
{
    // Traced before the checks, so a refused write still appears in the trace.
    Trace(1, bytes);
    if (!socket_.IsOpen())
        throw TPacketException(WSAENOTCONN);
    // The sender would have it refused later, with the write already reported done.
    if (bytes.size() > kLargestUdpPayload)
        throw TPacketException(WSAEMSGSIZE);
    socket_.SendData(bytes);
    // The whole datagram is queued, so its full size is reported as written.
    return static_cast<int32_t>(bytes.size());
}

std::string TUDPClientInterface::Read()
{
    std::string bytes = socket_.ReadData();
    Trace(2, bytes);
    return bytes;
}

int32_t TUDPClientInterface::ReadLength()
{
    return static_cast<int32_t>(socket_.ReceivedLength());
}

bool TUDPClientInterface::WaitForNewBytes(uint32_t maxMs)
{
    // Bytes already waiting answer at once; only an empty buffer waits, up to maxMs, for new
    // arrivals.
    return ReadLength() != 0 || socket_.WaitForArrival(maxMs);
}

std::string TUDPClientInterface::GetID()
{
    return "UDPC " + GetHost() + ":" + std::to_string(GetPort());
}

std::string TUDPClientInterface::GetConnectionString()
{
    return "Host=" + GetHost() + ";Port=" + std::to_string(GetPort());
}

void TUDPClientInterface::SetConnectionString(const std::string& text)
{
    const TParamSet settings = SplitSettings(text);
    const std::optional<std::string> host = settings.GetValue("host");
    const std::optional<std::string> portText = settings.GetValue("port");
    // Checked before anything changes, so a bad port leaves the link as it was.
    const uint16_t port = portText ? PortFromText(*portText) : 0;
    const bool active = IsActive();
    // The link is closed while host and port change and is reopened only if it was active before.
    SetActive(false);
    if (host)
        socket_.SetHost(*host);
    if (portText)
        socket_.SetPort(port);
    SetActive(active);
    // Announced even when neither key was present and nothing changed.
    DoConfigChanged();
}

void TUDPClientInterface::SetValid(bool valid)
{
    TCommunicationInterface::SetValid(valid);
    // Invalidating also closes the link; making it valid again does not reopen it.
    if (!valid)
        Close();
}

// "Nastavení UDP" in the code page of the dialog's captions.
constexpr char kUdpDialogCaption[] = "Nastaven\xED UDP";

bool TUDPClientInterface::ExecuteConfigDialog()
{
    std::string host = GetHost();
    uint16_t port = GetPort();
    // The old local port is kept so that SetLocalPort, and its announcement, run only when the
    // dialog changes it; host and port are always set, each announcing.
    const uint16_t oldLocalPort = socket_.LocalPort();
    uint16_t localPort = oldLocalPort;
    if (!ShowUDPDialog(kUdpDialogCaption, host, port, localPort))
        return false;
    SetHost(host);
    SetPort(port);
    if (localPort != oldLocalPort)
        SetLocalPort(localPort);
    DoConfigChanged();
    return true;
}

bool TUDPClientInterface::ConfigDialogAvailable()
{
    return true;
}

std::string TUDPClientInterface::GetHost()
{
    return socket_.Host();
}

void TUDPClientInterface::SetHost(const std::string& host)
{
    socket_.SetHost(host);
    DoConfigChanged();
}

uint16_t TUDPClientInterface::GetPort()
{
    return socket_.Port();
}

void TUDPClientInterface::SetPort(uint16_t port)
{
    socket_.SetPort(port);
    DoConfigChanged();
}

uint16_t TUDPClientInterface::GetLocalPort()
{
    // While open, the port the socket reports as bound; while closed, the configured one.
    return socket_.IsOpen() ? socket_.GetLocalPort() : socket_.LocalPort();
}

void TUDPClientInterface::SetLocalPort(uint16_t port)
{
    // Takes effect at the next Open, which reads the configured local port when connecting.
    socket_.SetLocalPort(port);
    DoConfigChanged();
}
