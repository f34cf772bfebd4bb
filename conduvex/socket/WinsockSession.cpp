#include "socket/WinsockSession.h"

#include "CriticalSection.h"
#include "socket/PacketException.h"

namespace {

// The layer's last end closes every socket of the process; a start on another thread at the
// same moment would have its new socket closed under it. Starts and ends take turns.
TCriticalSection& SessionTurns()
{
    static TCriticalSection turns;
    return turns;
}

} // namespace

TWinsockSession::TWinsockSession(WORD version)
{
    WSADATA data{};
    int error = 0;
    {
        const TLockGuard turn(SessionTurns());
        error = WSAStartup(version, &data);
    }
    if (error != 0)
        throw TPacketException(error);
}

TWinsockSession::~TWinsockSession()
{
    const TLockGuard turn(SessionTurns());
    WSACleanup();
}
