#include "ftdi/FtdiListTurn.h"

namespace {

TCriticalSection& Turns()
{
    static TCriticalSection turns;
    return turns;
}

} // namespace

TFtdiListTurn::TFtdiListTurn() : turn_(Turns()) {}
