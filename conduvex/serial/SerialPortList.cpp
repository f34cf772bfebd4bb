/*
 * Finds the COM ports that exist by opening each number from 1 to kHighestPort exclusively, while
 * holding the process-wide port turn. A port that opens is free, a missing one is absent, and any
 * other failure counts as in use; absent ports are left out of the list. The first Numbers call
 * enumerates and caches the result, later ones return the cache, and Enumerate refreshes it.
 * SerialPorts hands out the one list of the process.
 */
#include "serial/SerialPortList.h"

#include "WinHandle.h"
#include "serial/SerialPortTurn.h"

#include <windows.h>

#include <string>

namespace {

// Windows 9x knows the ports only by their plain names.
std::string PortFileName(int32_t number)
{
    // The high bit of GetVersion is set on the Windows 9x family.
    const bool windows9x = (GetVersion() & 0x80000000u) != 0;
    // Other systems open through the device namespace, which ports above COM9 need.
    return (windows9x ? "COM" : "\\\\.\\COM") + std::to_string(number);
}

} // namespace

TSerialPortState ProbeSerialPort(int32_t number)
{
    // The turn is held across both the open and the close.
    const TSerialPortTurn turn;
    // Share mode 0 asks for exclusive access, so a port held elsewhere fails to open.
    const TWinHandle port(CreateFileA(PortFileName(number).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (port)
        return TSerialPortState::Free;
    // Any error other than file-not-found, such as access denied, counts as in use.
    return GetLastError() == ERROR_FILE_NOT_FOUND ? TSerialPortState::Absent
                                                   : TSerialPortState::InUse;
}

std::vector<int32_t> TSerialPortList::Enumerate()
{
    // Probing takes a while: done outside the lock, so readers are not held up.
    std::vector<int32_t> found;
    for (int32_t number = 1; number <= kHighestPort; ++number) {
        if (ProbeSerialPort(number) != TSerialPortState::Absent)
            found.push_back(number);
    }
    const std::lock_guard lock(mutex_);
    numbers_ = found;
    enumerated_ = true;
    return found;
}

std::vector<int32_t> TSerialPortList::Numbers()
{
    {
        const std::lock_guard lock(mutex_);
        // An empty cached list still counts as enumerated and is not probed again.
        if (enumerated_)
            return numbers_;
    }
    // Two first callers at once may both enumerate; the later result stays in the cache.
    return Enumerate();
}

std::optional<int32_t> TSerialPortList::NumberAt(int32_t index)
{
    const std::vector<int32_t> numbers = Numbers();
    // The index refers to the list as it stands at this call.
    if (index < 0 || index >= static_cast<int32_t>(numbers.size()))
        return std::nullopt;
    return numbers[static_cast<size_t>(index)];
}

TSerialPortList& SerialPorts()
{
    static TSerialPortList list;
    return list;
}
