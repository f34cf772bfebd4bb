/*
 * Implements the receiver and sender threads over a TMySocket's handle and queues. The receiver
 * drains every waiting datagram with non-blocking recvfrom into the receive queue and calls
 * PacketArrived for each one. When none is left, it sleeps on the socket's read-readiness event or
 * its stop event. The sender waits for sendQueued_, then sends the whole send queue with a 3 ms
 * pause after each datagram. Each destructor sets a manual-reset stop event that wakes the thread
 * from any of its waits, and faults from either thread go to the socket's ThreadFailed.
 */
#include "socket/MySocketThread.h"

#include "ConduvexError.h"
#include "runtime/FaultProbe.h"
#include "socket/Ipv4Address.h"
#include "socket/MySocket.h"
#include "socket/PacketException.h"

#include <vector>

namespace {

constexpr DWORD kSendSpacingMs = 3;

// Used in the member initializers, so a null socket throws before any event or thread is made.
TMySocket& Required(TMySocket* socket, const char* message)
{
    if (!socket)
        throw EConduvexError(message);
    return *socket;
}

// Stop events are manual-reset: once set, they stay set, and every later wait returns at once.
HANDLE NewEvent(bool manualReset)
{
    const HANDLE event = CreateEventA(nullptr, manualReset, FALSE, nullptr);
    if (!event)
        throw EConduvexError("Cannot create an event of a socket thread.", kErrApi);
    return event;
}

// An event the socket sets whenever a datagram waits to be received.
HANDLE ReadReadinessEvent(SOCKET socket)
{
    // The handle is released to the caller only after WSAEventSelect succeeds.
    TWinHandle event(NewEvent(false));
    if (WSAEventSelect(socket, event.Get(), FD_READ) != 0)
        throw TPacketException(WSAGetLastError());
    return event.Release();
}

} // namespace

// Members are initialized in declaration order, so both events exist before thread_ starts Run.
TMyReceiver::TMyReceiver(TMySocket* socket)
    : socket_(Required(socket, "TMyReceiver: construktor nemuze vytvorit objekt")),
      handle_(socket_.socket_.Get()),
      queue_(socket_.receiveQueue_),
      stop_(NewEvent(true)),
      readable_(ReadReadinessEvent(handle_)),
      thread_([this](const std::atomic<bool>& stop) { Run(stop); },
              [this](std::exception_ptr fault) { socket_.ThreadFailed(fault); })
{
}

TMyReceiver::~TMyReceiver()
{
    // Set before Stop, so a Run blocked in its wait returns.
    SetEvent(stop_.Get());
    thread_.Stop();
    // The socket outlives this thread: it must not set the event once it is closed.
    WSAEventSelect(handle_, nullptr, 0);
}

void TMyReceiver::Run(const std::atomic<bool>& stopRequested)
{
    std::vector<char> buffer(kLargestDatagram);
    const HANDLE wakers[] = {stop_.Get(), readable_.Get()};
    while (!stopRequested) {
        FaultPoint("udp-receive");
        // Datagrams are taken until recvfrom finds none waiting. readable_ then wakes the thread
        // to try again, while stop_ or a failed wait ends Run.
        if (!ReceiveOne(buffer) &&
            WaitForMultipleObjects(2, wakers, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            return;
    }
}

bool TMyReceiver::ReceiveOne(std::vector<char>& buffer)
{
    sockaddr_in from{};
    int fromLength = sizeof from;
    const int received = recvfrom(handle_, buffer.data(), kLargestDatagram, 0,
                                  reinterpret_cast<sockaddr*>(&from), &fromLength);
    // On this non-blocking socket, an empty socket gives SOCKET_ERROR; every error is handled as
    // nothing waiting.
    if (received < 0)
        return false;
    // A zero-length datagram is consumed but neither queued nor announced. Returning true keeps
    // draining.
    if (received > 0) {
        queue_.Push(TMyPacket{std::string(buffer.data(), static_cast<size_t>(received)),
                              DottedText(from.sin_addr), ntohs(from.sin_port)});
        socket_.PacketArrived();
    }
    return true;
}

TMySender::TMySender(TMySocket* socket)
    : socket_(Required(socket, "TMySender: construktor nemuze vytvorit objekt")),
      handle_(socket_.socket_.Get()),
      queue_(socket_.sendQueue_),
      queued_(socket_.sendQueued_.Get()),
      stop_(NewEvent(true)),
      thread_([this](const std::atomic<bool>& stop) { Run(stop); },
              [this](std::exception_ptr fault) { socket_.ThreadFailed(fault); })
{
}

TMySender::~TMySender()
{
    SetEvent(stop_.Get());
}

void TMySender::Run(const std::atomic<bool>& stopRequested)
{
    const HANDLE wakers[] = {stop_.Get(), queued_};
    while (!stopRequested) {
        // queued_ is auto-reset, so several SendData calls before the wake give one wake-up, and
        // the inner loop sends everything queued by then.
        if (WaitForMultipleObjects(2, wakers, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            return;
        FaultPoint("udp-send");
        TMyPacket packet;
        // For example, ten queued datagrams spend ten 3 ms pauses before the thread waits again.
        while (queue_.Pop(packet)) {
            send(handle_, packet.data.data(), static_cast<int>(packet.data.size()), 0);
            // The spacing between two datagrams; ends early only to stop.
            if (WaitForSingleObject(stop_.Get(), kSendSpacingMs) != WAIT_TIMEOUT)
                return;
        }
    }
}
