#pragma once
// The driver keeps one device list per process: each make replaces the list that every
// later read takes its entries from. Whoever makes the list and reads it holds a turn from
// the make to the last read, so that no other thread's make comes in between; a read alone
// holds one too. Only driver calls run during a turn: never host code, nor anything that
// shows the user a window. Turns are given in the order they were asked for, so that a
// thread that counts the devices again and again keeps no other thread waiting for long.
// A thread holds one turn at a time.
class TFtdiListTurn {
public:
    // Waits for the turn.
    TFtdiListTurn();
    ~TFtdiListTurn();
    TFtdiListTurn(const TFtdiListTurn&) = delete;
    TFtdiListTurn& operator=(const TFtdiListTurn&) = delete;
};
