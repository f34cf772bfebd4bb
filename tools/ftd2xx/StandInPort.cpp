/*
 * Emulates one opened device port. Incoming bytes queue in received_ under lock_, and Read,
 * Waiting and Purge drain or inspect that queue. Arrived is the only path into the queue: Write
 * calls it directly when no bridge port is set, and otherwise a bridge thread calls it with data
 * read from a loopback TCP socket opened in the constructor.
 */
#include "StandInPort.h"

#include <algorithm>

namespace {

constexpr uint32_t kEventRxChar = 1;
constexpr uint32_t kPurgeRx = 1;

} // namespace

TStandInPort::TStandInPort(TStandInDevice device) : device_(std::move(device))
{
    if (device_.bridgePort != 0)
        Connect();
}

TStandInPort::~TStandInPort()
{
    if (socket_ != INVALID_SOCKET) {
        // Shutting down first makes the blocked recv in BridgeLoop return, so the join below can
        // finish.
        shutdown(socket_, SD_BOTH);
        closesocket(socket_);
    }
    if (bridge_.joinable())
        bridge_.join();
}

void TStandInPort::Connect()
{
    // Started once for the driver's life: the sockets layer's last end closes every socket of
    // the process, also one another port is opening at that moment.
    static const bool winsockStarted = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!winsockStarted)
        return;
    const SOCKET candidate = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (candidate == INVALID_SOCKET)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(device_.bridgePort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(candidate, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        closesocket(candidate);
        return;
    }
    socket_ = candidate;
    // The thread starts only after socket_ is assigned, because BridgeLoop reads socket_ directly.
    bridge_ = std::thread([this] { BridgeLoop(); });
}

void TStandInPort::BridgeLoop()
{
    try {
        char chunk[4096];
        for (;;) {
            const int count = recv(socket_, chunk, sizeof chunk, 0);
            // Zero means the peer closed and negative means an error or local shutdown; either
            // ends the thread.
            if (count <= 0)
                return;
            Arrived(chunk, static_cast<size_t>(count));
        }
    } catch (...) {
        // The bridge just stops; the device stays open without incoming data.
    }
}

uint32_t TStandInPort::Write(const char* bytes, uint32_t length)
{
    if (device_.bridgePort == 0) {
        // In loopback mode the written bytes become received bytes and are always reported as
        // fully written.
        Arrived(bytes, length);
        return length;
    }
    uint32_t sent = 0;
    while (sent < length) {
        const int count = send(socket_, bytes + sent, static_cast<int>(length - sent), 0);
        // On a failed send the loop stops and returns the partial count, e.g. 10 of 16 bytes.
        if (count <= 0)
            break;
        sent += static_cast<uint32_t>(count);
    }
    return sent;
}

uint32_t TStandInPort::Read(char* buffer, uint32_t length)
{
    const std::lock_guard<std::mutex> guard(lock_);
    // With 5 bytes queued and length 8, 5 are copied and the queue is left empty.
    const uint32_t count = std::min<uint32_t>(length, static_cast<uint32_t>(received_.size()));
    std::copy_n(received_.data(), count, buffer);
    received_.erase(0, count);
    return count;
}

uint32_t TStandInPort::Waiting()
{
    const std::lock_guard<std::mutex> guard(lock_);
    return static_cast<uint32_t>(received_.size());
}

void TStandInPort::Purge(uint32_t mask)
{
    const std::lock_guard<std::mutex> guard(lock_);
    if (mask & kPurgeRx)
        received_.clear();
}

void TStandInPort::SetNotification(uint32_t mask, HANDLE event)
{
    const std::lock_guard<std::mutex> guard(lock_);
    eventMask_ = mask;
    event_ = event;
}

void TStandInPort::Arrived(const char* bytes, size_t length)
{
    const std::lock_guard<std::mutex> guard(lock_);
    received_.append(bytes, length);
    // The handle is checked and signalled under the lock, so SetNotification cannot swap it
    // mid-check.
    if (event_ && (eventMask_ & kEventRxChar))
        SetEvent(event_);
}
