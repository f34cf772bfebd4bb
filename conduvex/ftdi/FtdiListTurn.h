#pragma once
// The driver keeps one device list per process: each make replaces the list that every
// later read takes its entries from. Whoever makes the list and reads it holds a turn from
// the make to the last read, so that no other thread's make comes in between; a read alone
// holds one too. Only driver calls run during a turn: never host code, nor anything that
// shows the user a window.
#include "CriticalSection.h"

class TFtdiListTurn {
public:
    // Waits for the turn.
    TFtdiListTurn();
    TFtdiListTurn(const TFtdiListTurn&) = delete;
    TFtdiListTurn& operator=(const TFtdiListTurn&) = delete;

private:
    TLockGuard turn_;
};
