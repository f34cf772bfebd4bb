/*
 * Implements the datagram socket's life. CreateSocket makes a non-blocking UDP socket, sizes its
 * buffers, then builds the arrival window and both worker threads. TearDown stops both threads
 * before it closes the handle, and only then destroys the window. Datagrams reach receiveQueue_ in
 * one of two ways: from the receiver thread, which calls PacketArrived, or from an answer receive
 * that TakeAnswer collects on the opening thread. arrivalPending_ keeps at most one arrival
 * message in flight. failed_ is set by the first failure, makes IsOpen false, and stays set until
 * TearDown clears it.
 */
#include "socket/MySocket.h"

#include "socket/Ipv4Address.h"
#include "socket/PacketException.h"
#include "ConduvexError.h"

namespace {

// Not 65535: the buffers were always asked for this size.
constexpr int kSocketBufferSize = 65565;
// The only message the arrival window's handler acts on; it ignores every other message.
constexpr UINT kArrivalMessage = WM_APP + 1;

} // namespace

// arrived_ and sendQueued_ are auto-reset, so each wake-up consumes one signal. answerArrived_ is
// manual-reset, as the overlapped receive needs.
TMySocket::TMySocket()
    : arrived_(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      sendQueued_(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      answerArrived_(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
    if (!arrived_ || !sendQueued_ || !answerArrived_)
        throw EConduvexError("Cannot create an event of the datagram socket.", kErrApi);
}

TMySocket::~TMySocket()
{
    TearDown();
}

void TMySocket::CreateSocket()
{
    // A socket that is still valid but failed is not open, so it is torn down here, which clears
    // failed_, before a new socket is made.
    if (IsOpen())
        return;
    TearDown();
    socket_.Reset(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!socket_)
        throw TPacketException(WSAGetLastError());
    u_long nonBlocking = 1;
    if (ioctlsocket(socket_.Get(), FIONBIO, &nonBlocking) != 0) {
        const int error = WSAGetLastError();
        // The error is read before TearDown makes further socket calls.
        TearDown();
        throw TPacketException(error);
    }
    SetBufferSizes();
    // Started last because the threads take socket_'s handle in their constructors, and the
    // receiver registers read readiness on it.
    StartThreads();
}

void TMySocket::SetBufferSizes()
{
    const int size = kSocketBufferSize;
    setsockopt(socket_.Get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size),
               sizeof size);
    setsockopt(socket_.Get(), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size),
               sizeof size);
}

void TMySocket::StartThreads()
{
    try {
        // Made before the threads, since the receiver posts to it. A fault in the window goes to
        // ThreadFailed, just like a thread's.
        arrivalWindow_ = std::make_unique<TMessageWindow>(
            [this](UINT message, WPARAM, LPARAM) {
                if (message == kArrivalMessage)
                    AnnounceArrival();
            },
            [this](std::exception_ptr fault) { ThreadFailed(fault); });
        receiver_ = std::make_unique<TMyReceiver>(this);
        sender_ = std::make_unique<TMySender>(this);
    } catch (...) {
        // Whatever was built so far goes with the socket, so CreateSocket never leaves a
        // half-started socket open.
        TearDown();
        throw;
    }
}

std::string TMySocket::Host() const
{
    const TLockGuard guard(addressLock_);
    return host_;
}

void TMySocket::SetHost(const std::string& host)
{
    const TLockGuard guard(addressLock_);
    host_ = host;
}

uint16_t TMySocket::Port() const
{
    const TLockGuard guard(addressLock_);
    return port_;
}

void TMySocket::SetPort(uint16_t port)
{
    const TLockGuard guard(addressLock_);
    port_ = port;
}

uint16_t TMySocket::LocalPort() const
{
    const TLockGuard guard(addressLock_);
    return localPort_;
}

void TMySocket::SetLocalPort(uint16_t port)
{
    const TLockGuard guard(addressLock_);
    localPort_ = port;
}

void TMySocket::Bind()
{
    CreateSocket();
    // A failed bind leaves bound_ false, so a later Connect(true) tries again.
    const sockaddr_in address = SocketAddress(DottedHostAddress(""), LocalPort());
    if (bind(socket_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        bound_ = true;
}

void TMySocket::Connect(bool bindFirst)
{
    CreateSocket();
    // The socket is bound at most once while it stays open; TearDown clears bound_.
    if (bindFirst && !bound_)
        Bind();
    const sockaddr_in address = SocketAddress(DottedHostAddress(Host()), Port());
    if (connect(socket_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = WSAGetLastError();
        TearDown();
        throw TPacketException(error);
    }
    // Runs the handler on the calling thread before Connect returns.
    Announce(onConnectSocket_);
}

void TMySocket::Close()
{
    if (!socket_.Valid())
        return;
    // After a failure, OnFailure has already told of the end, so only a socket that had not failed
    // announces its close.
    if (!TearDown())
        Announce(onCloseSocket_);
}

bool TMySocket::TearDown()
{
    // The threads use the socket until they stop, so they stop first.
    sender_.reset();
    receiver_.reset();
    socket_.Reset();
    bound_ = false;
    // Destroyed only after both threads are gone, because they post to it.
    arrivalWindow_.reset();
    arrivalPending_ = false;
    sendQueue_.Clear();
    // Clearing failed_ lets a later CreateSocket open again; the old value tells Close whether a
    // failure was reported.
    return failed_.exchange(false);
}

uint16_t TMySocket::GetLocalPort() const
{
    return IsOpen() ? BoundPort(socket_.Get()) : 0;
}

void TMySocket::SendData(const std::string& bytes)
{
    sendQueue_.PushData(bytes);
    SetEvent(sendQueued_.Get());
}

bool TMySocket::WaitForArrival(uint32_t maxMs)
{
    if (!IsOpen())
        return false;
    // With no answer receive pending, a signal set since the last wait wakes this at once. The
    // result is true after a time-out too.
    if (!answerReceive_) {
        WaitForSingleObject(arrived_.Get(), maxMs);
        return true;
    }
    // A datagram the receiver thread took just before the answer's receive began counts too.
    const HANDLE wakers[] = {answerArrived_.Get(), arrived_.Get()};
    // Only the answer's event finishes the receive here. A wake by arrived_, or a time-out, leaves
    // it for EndAnswerWait.
    if (WaitForMultipleObjects(2, wakers, FALSE, maxMs) == WAIT_OBJECT_0)
        TakeAnswer();
    return true;
}

bool TMySocket::BeginAnswerWait()
{
    // At most one answer receive exists at a time.
    if (!IsOpen() || answerReceive_)
        return false;
    answerReceive_ = std::make_unique<TOverlappedReceive>(socket_.Get(), answerArrived_.Get(), kLargestDatagram, true);
    if (answerReceive_->Running())
        return true;
    // If the receive completed or failed at once, whatever it found is queued, and false tells the
    // caller that no wait is pending.
    TakeAnswer();
    return false;
}

void TMySocket::EndAnswerWait() noexcept
{
    try {
        if (answerReceive_)
            TakeAnswer();
    } catch (...) {
        // Only a datagram that met the cancellation can be lost, and only for want of memory.
    }
}

void TMySocket::TakeAnswer()
{
    // Moving the receive out empties answerReceive_ even if Push throws. Wait(0) cancels a receive
    // that is still running, and only bytes that came with it are queued.
    const std::unique_ptr<TOverlappedReceive> receive = std::move(answerReceive_);
    if (receive->Wait(0) != TOverlappedReceive::TOutcome::Bytes)
        return;
    receiveQueue_.Push(TMyPacket{receive->Bytes(), DottedText(receive->Sender().sin_addr), ntohs(receive->Sender().sin_port)});
    AnnounceQueued();
}

void TMySocket::PacketArrived()
{
    if (failed_)
        return;
    // arrived_ wakes a WaitForArrival caller at once; the posted message announces on the opening
    // thread.
    SetEvent(arrived_.Get());
    PostArrival();
}

// Only the first failure counts; the threads stop when the socket is closed.
void TMySocket::ThreadFailed(std::exception_ptr fault)
{
    if (!failed_.exchange(true) && onFailure_)
        onFailure_(fault);
}

void TMySocket::AnnounceQueued()
{
    // On the window's own thread the read is announced at once. Elsewhere a message is posted, so
    // onRead_ still runs on the opening thread.
    if (arrivalWindow_->OwnedByCallingThread())
        Announce(onRead_);
    else
        PostArrival();
}

// For example, three datagrams queued before the window runs give one message and one onRead_
// call.
void TMySocket::PostArrival()
{
    // One message at a time: the announcement stands for everything queued before it.
    if (!arrivalPending_.exchange(true))
        PostMessageA(arrivalWindow_->Handle(), kArrivalMessage, 0, 0);
}

void TMySocket::AnnounceArrival()
{
    // Cleared before the handler runs, so a datagram queued meanwhile posts a fresh message.
    arrivalPending_ = false;
    Announce(onRead_);
}

void TMySocket::Announce(const TNotify& handler)
{
    if (handler)
        handler();
}
