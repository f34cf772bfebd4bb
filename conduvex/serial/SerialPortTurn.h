#pragma once
// Opens of serial ports take turns in the process. An open is exclusive: the probe of the port
// list, which opens each port for a moment, would otherwise make a link's open of that port on
// another thread fail, and a link's open would make the probe count the port as in use.
#include "CriticalSection.h"

class TSerialPortTurn {
public:
    // Waits for the turn.
    TSerialPortTurn();
    TSerialPortTurn(const TSerialPortTurn&) = delete;
    TSerialPortTurn& operator=(const TSerialPortTurn&) = delete;

private:
    TLockGuard turn_;
};
