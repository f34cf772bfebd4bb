/*
 * Hands every TSerialPortTurn the one critical section of the process, held from its construction
 * to its destruction.
 */
#include "serial/SerialPortTurn.h"

namespace {

TCriticalSection& Turns()
{
    static TCriticalSection turns;
    return turns;
}

} // namespace

TSerialPortTurn::TSerialPortTurn() : turn_(Turns()) {}
