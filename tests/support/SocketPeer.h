#pragma once
// The other end of a socket link, in the test's own process, on 127.0.0.1: a TCP listener that
// takes the link's connection on its first send, or a UDP socket that answers the link's
// datagram. Winsock must be started.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

class TSocketPeer {
public:
    explicit TSocketPeer(int type) : socket_(socket(AF_INET, type, 0))
    {
        sockaddr_in address = Loopback(0);
        bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int length = sizeof address;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (type == SOCK_STREAM)
            listen(socket_, 1);
    }
    ~TSocketPeer()
    {
        closesocket(accepted_);
        closesocket(socket_);
    }
    TSocketPeer(const TSocketPeer&) = delete;
    TSocketPeer& operator=(const TSocketPeer&) = delete;

    uint16_t Port() const { return port_; }

    // The link's connection, taken on the first send.
    void Send(const char* bytes)
    {
        if (accepted_ == INVALID_SOCKET)
            accepted_ = accept(socket_, nullptr, nullptr);
        send(accepted_, bytes, static_cast<int>(std::strlen(bytes)), 0);
    }

    // Waits for the link's datagram and sends the bytes back to where it came from.
    void Answer(const char* bytes)
    {
        char buffer[64];
        sockaddr_in from{};
        int length = sizeof from;
        recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        sendto(socket_, bytes, static_cast<int>(std::strlen(bytes)), 0, reinterpret_cast<sockaddr*>(&from), length);
    }

private:
    static sockaddr_in Loopback(uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    SOCKET socket_;
    SOCKET accepted_ = INVALID_SOCKET;
    uint16_t port_ = 0;
};
